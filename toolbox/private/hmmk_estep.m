function [L, counts, first, stats, gamma, kernelSeconds] = hmmk_estep(model, prep, ends, opts)
% One E-step of the fit over the prepared data: the log-likelihood L (with p0
% and the rows' offsets), the expected transition counts, the sum of the
% first rows' posteriors (for p0), the family's emission statistics and,
% when asked for, the posteriors themselves. OPTS are hmmk_fit's options.
  starts = [1; ends(1:end - 1) + 1];
  [H, offset] = hmmk_emission(model, prep, 'total');
  H(starts, :) = H(starts, :) .* model.p0;
  kernel = tic;
  [L, counts, g] = corvash(model.Q, H, ends);
  kernelSeconds = toc(kernel);
  L = L + offset;
  first = sum(g(starts, :), 1);
  stats = hmmk_stats(model, prep, g);
  if nargout > 4
    gamma = g;
  end
end
