function [L, counts, gamma, paths] = scale_out(Q, H, iEnds, nChunks, nWorkers)
%SCALE_OUT Forward-backward and Viterbi paths of many trajectories, spread over workers.
%   [L, counts, gamma, paths] = SCALE_OUT(Q, H, iEnds, nChunks, nWorkers)
%
%   Gives what
%     [L, counts, gamma] = corvash(Q, H, iEnds);
%     paths = quenmore(log(Q), log(H), iEnds);
%   give, with the trajectories split into up to nChunks chunks of about equal
%   rows and the chunks computed side by side on nWorkers workers (default: one
%   per chunk; 1 computes them here, one after another).
%
%   The kernels keep no state between calls and run on the caller's thread, so
%   trajectories can go anywhere: chunks are cut only at trajectory ends, each
%   chunk is one corvash and one quenmore call, and the results combine as
%     gamma, paths  chunk results stacked in row order: bit for bit the same as
%                   one call over all trajectories;
%     L, counts     chunk results summed: equal to one call up to rounding, since
%                   the terms are added in another order.
%   Rows after iEnds(end) go with the last chunk, as in a single call.
%
%   Workers: in MATLAB, parfor (with the Parallel Computing Toolbox it runs the
%   chunks on the pool's workers, without it one after another); in Octave,
%   parcellfun of the parallel package (Debian: octave-parallel), which forks
%   nWorkers processes on this machine. Across machines, Octave's parallel package
%   has pconnect/netcellfun, and MATLAB has clusters behind parfor: the same chunks
%   and the same combination apply.
%
%   SCALE_OUT without arguments runs on a synthetic data set and compares the
%   combined results with a single call.
%
%   See also CORVASH, QUENMORE.

  if nargin == 0
    demo();
    return;
  end
  if nargin < 4
    nChunks = 4;
  end
  ends = double(iEnds(:)');
  T = size(H, 1);
  [first, last, localEnds] = split_at_trajectories(ends, T, nChunks);
  if nargin < 5
    nWorkers = numel(first);
  end
  lnQ = log(Q);
  pieces = cell(1, numel(first));
  for c = 1:numel(first)
    pieces{c} = H(first(c):last(c), :);
  end

  n = numel(pieces);
  Ls = cell(1, n);
  countsOf = cell(1, n);
  gammas = cell(1, n);
  pathsOf = cell(1, n);
  if exist('OCTAVE_VERSION', 'builtin') && nWorkers > 1
    % The workers are forked processes that get the function handle passed:
    % handles to the kernels themselves, since they cannot see subfunctions here.
    pkg('load', 'parallel');
    [Ls, countsOf, gammas] = parcellfun(nWorkers, @(h, e) corvash(Q, h, e), ...
        pieces, localEnds, 'UniformOutput', false, 'VerboseLevel', 0);
    pathsOf = parcellfun(nWorkers, @(h, e) quenmore(lnQ, log(h), e), ...
        pieces, localEnds, 'UniformOutput', false, 'VerboseLevel', 0);
  elseif nWorkers > 1
    parfor c = 1:n
      [Ls{c}, countsOf{c}, gammas{c}] = corvash(Q, pieces{c}, localEnds{c});
      pathsOf{c} = quenmore(lnQ, log(pieces{c}), localEnds{c});
    end
  else
    for c = 1:n
      [Ls{c}, countsOf{c}, gammas{c}] = corvash(Q, pieces{c}, localEnds{c});
      pathsOf{c} = quenmore(lnQ, log(pieces{c}), localEnds{c});
    end
  end

  L = 0;
  counts = zeros(size(Q));
  for c = 1:n
    L = L + Ls{c};
    counts = counts + countsOf{c};
  end
  gamma = vertcat(gammas{:});
  paths = vertcat(pathsOf{:});
end

function [first, last, localEnds] = split_at_trajectories(ends, T, nChunks)
  % Chunk c ends at the first trajectory end at or past c*T/nChunks, so that the
  % chunks hold about T/nChunks rows each and no trajectory is cut.
  first = [];
  last = [];
  localEnds = {};
  start = 1;
  k = 1;
  K = numel(ends);
  for c = 1:nChunks
    if k > K
      break;
    end
    j = k;
    while j < K && ends(j) < c * T / nChunks
      j = j + 1;
    end
    if c == nChunks
      j = K;
    end
    stop = ends(j);
    if j == K
      stop = T;
    end
    first(end + 1) = start;
    last(end + 1) = stop;
    localEnds{end + 1} = ends(k:j) - (start - 1);
    start = ends(j) + 1;
    k = j + 1;
  end
end

function demo()
  N = 3;
  Q = [0.95 0.04 0.01; 0.03 0.9 0.07; 0.02 0.08 0.9];
  lengths = 200 + floor(800 * rand(1, 300));
  iEnds = cumsum(lengths);
  T = iEnds(end);
  states = 1 + mod(floor((1:T)' / 150), N);
  means = [0 2 4];
  y = means(states)' + randn(T, 1);
  H = exp(-0.5 * (repmat(y, 1, N) - repmat(means, T, 1)) .^ 2);

  tic;
  [L1, counts1, gamma1] = corvash(Q, H, iEnds);
  paths1 = quenmore(log(Q), log(H), iEnds);
  oneCall = toc;
  tic;
  [L, counts, gamma, paths] = scale_out(Q, H, iEnds, 8, 4);
  chunked = toc;
  fprintf('%d rows in %d trajectories: one call %.3f s, 8 chunks on 4 workers %.3f s\n', ...
          T, numel(iEnds), oneCall, chunked);
  fprintf('gamma identical: %d, paths identical: %d\n', isequal(gamma, gamma1), isequal(paths, paths1));
  fprintf('L differs by %.3g (relative %.3g), counts by at most %.3g\n', ...
          abs(L - L1), abs(L - L1) / abs(L1), max(abs(counts(:) - counts1(:))));
end
