function [path, logp] = hmmk_decode(model, X, varargin)
%HMMK_DECODE Most probable state path of each trajectory (Viterbi).
%   path = HMMK_DECODE(MODEL, X)
%   [path, logp] = HMMK_DECODE(MODEL, X, 'Lengths', n)
%   [...] = HMMK_DECODE(MODEL, X, 'Ends', e)
%   [...] = HMMK_DECODE(MODEL, {x1, x2, ...})
%
%   path(t) is the state (1..N) of row t on the most probable path of its
%   trajectory, a T-by-1 double (a cell array of columns when X is a cell
%   array). logp(k) is the log joint probability of trajectory k's path and
%   observations, log P(path, x), with MODEL's initial distribution p0.
%
%   All trajectories go to QUENMORE in one call, in the log domain: log(Q),
%   the log emission weights of HMMK_EMISSION, and log(p0) added to each
%   trajectory's first row. A zero probability (log 0 = -Inf) in Q, p0 or the
%   emissions makes that step or state impossible, and the path is the most
%   probable one through the possible states; ties go to the lowest state.
%
%   Example:
%     model = hmmk_model('poisson', [0.9 0.1; 0.2 0.8], [0.5 0.5], [1 8]);
%     [x, truth] = hmmk_sample(model, 1000);
%     path = hmmk_decode(model, x);
%     mean(path == truth)
%
%   See also HMMK_POSTERIOR, HMMK_FIT, QUENMORE.

  trajectory = {};
  if mod(numel(varargin), 2) ~= 0
    error('hmmk:badOption', 'hmmk_decode: options come in name-value pairs.');
  end
  for i = 1:2:numel(varargin)
    if ~ischar(varargin{i}) || ~any(strcmpi(varargin{i}, {'ends', 'lengths'}))
      error('hmmk:badOption', 'hmmk_decode: unknown option; it takes ''Lengths'' or ''Ends''.');
    end
    trajectory(end + 1:end + 2) = varargin(i:i + 1);
  end
  model = hmmk_model(model);
  N = size(model.Q, 1);
  columns = 1;
  if any(strcmp(model.family, {'weights', 'logweights'}))
    columns = N;
  end
  [ends, X, wasCell] = hmmk_ends(X, 'Columns', columns, 'Caller', 'hmmk_decode', trajectory{:});
  [~, ~, lnW] = hmmk_emission(model, X);
  starts = [1; ends(1:end - 1) + 1];
  lnW(starts, :) = lnW(starts, :) + log(model.p0);
  logQ = log(model.Q);
  path = double(quenmore(logQ, lnW, ends));

  if nargout > 1
    T = ends(end);
    K = numel(ends);
    first = false(T, 1);
    first(starts) = true;
    score = lnW((1:T)' + T * (path - 1));
    inner = find(~first);
    score(inner) = score(inner) + logQ(path(inner - 1) + N * (path(inner) - 1));
    trajectoryOf = cumsum(double(first));
    logp = accumarray(trajectoryOf, score, [K, 1]);
  end
  if wasCell
    path = mat2cell(path, ends - starts + 1, 1);
  end
end
