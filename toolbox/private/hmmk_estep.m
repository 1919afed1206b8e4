function [L, counts, first, stats, gamma, kernelSeconds] = hmmk_estep(model, prep, ends, opts)
% One E-step of the fit over the prepared data: the log-likelihood L (with p0
% and the rows' offsets), the expected transition counts, the sum of the
% first rows' posteriors (for p0), the family's emission statistics and,
% when asked for, the posteriors themselves. OPTS are hmmk_fit's options;
% opts.plan, when there, are the pieces (hmmk_pieces) to run the kernel on.
% Each piece's results are added in piece order, wherever it was computed
% (opts.Workers, opts.Cluster), so every way of running gives the same bits.
  N = size(model.Q, 1);
  if isfield(opts, 'plan')
    plan = opts.plan;
  else
    plan = hmmk_pieces(ends, hmmk_piece_rows(opts, N, 'hmmk_fit'), true);
  end
  % The fit asks for the kernel's seconds, after gamma, without gamma (~):
  % Octave says so, and gamma (T-by-N) is then neither kept nor sent back.
  wantGamma = nargout > 4;
  if wantGamma && exist('isargout', 'builtin')
    wantGamma = isargout(5);
  end
  want = struct('stats', true, 'gamma', wantGamma, 'segments', false);
  out = hmmk_spread('hmmk_fit', model, prep, plan, opts, want);
  L = 0;
  counts = zeros(N);
  first = zeros(1, N);
  stats = [];
  for i = 1:numel(out.L)
    L = L + out.L(i);
    counts = counts + out.counts{i};
    first = first + out.first{i};
    stats = hmmk_stats_add(stats, out.collected{i}.stats);
  end
  gamma = [];
  if wantGamma
    results = [out.collected{:}];
    gamma = vertcat(results.gamma);
  end
  kernelSeconds = sum(out.seconds);
end
