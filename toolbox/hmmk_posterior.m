function [gamma, loglik, counts] = hmmk_posterior(model, X, varargin)
%HMMK_POSTERIOR Posterior state probabilities and log-likelihood per trajectory.
%   gamma = HMMK_POSTERIOR(MODEL, X)
%   [gamma, loglik] = HMMK_POSTERIOR(MODEL, X, 'Lengths', n)
%   [gamma, loglik, counts] = HMMK_POSTERIOR(MODEL, X, 'Ends', e)
%   [...] = HMMK_POSTERIOR(MODEL, {x1, x2, ...})
%
%   gamma(t,j) = P(state j at row t | the observations of row t's trajectory),
%   T-by-N (a cell array of one matrix per sequence when X is a cell array).
%   loglik(k) is the log-likelihood of trajectory k, K-by-1, with MODEL's
%   initial distribution p0; sum(loglik) is that of all the data. counts(i,j)
%   is the expected number of steps from state i to state j, summed over all
%   trajectories.
%
%   One CORVASH call over all trajectories gives gamma and counts; the
%   emission weights come row-scaled from HMMK_EMISSION, and p0 is multiplied
%   into each trajectory's first row. The per-trajectory log-likelihoods take
%   one more forward pass per trajectory (CORVASH with one output).
%
%   When the model gives a trajectory probability 0 (p0, Q and the emissions
%   leave no possible path through it), the error names the trajectory and
%   the first row that no path reaches.
%
%   Example:
%     model = hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [], [0 3], [1 1]);
%     [x, states] = hmmk_sample(model, [200 300]);
%     [gamma, loglik] = hmmk_posterior(model, x, 'Lengths', [200 300]);
%
%   See also HMMK_FIT, HMMK_DECODE, HMMK_EMISSION, CORVASH.

  [trajectory, caller] = split_options(varargin);
  model = hmmk_model(model);
  N = size(model.Q, 1);
  columns = 1;
  if any(strcmp(model.family, {'weights', 'logweights'}))
    columns = N;
  end
  [ends, X, wasCell] = hmmk_ends(X, 'Columns', columns, 'Caller', caller, trajectory{:});
  [H, offset] = hmmk_emission(model, X);
  starts = [1; ends(1:end - 1) + 1];
  H(starts, :) = H(starts, :) .* model.p0;

  if nargout > 2
    [L, counts, gamma] = corvash(model.Q, H, ends);
  else
    [L, ~, gamma] = corvash(model.Q, H, ends);
  end
  if ~(L > -Inf)
    explain_impossible(model.Q, H, ends, caller);
  end
  if nargout > 1
    K = numel(ends);
    loglik = zeros(K, 1);
    lengths = ends - starts + 1;
    for k = 1:K
      loglik(k) = corvash(model.Q, H(starts(k):ends(k), :), lengths(k));
    end
    trajectoryOf = cumsum(accumarray(starts, 1, [ends(end), 1]));
    loglik = loglik + accumarray(trajectoryOf, offset, [K, 1]);
  end
  if wasCell
    gamma = mat2cell(gamma, ends - starts + 1, N);
  end
end

function [trajectory, caller] = split_options(args)
  trajectory = {};
  caller = 'hmmk_posterior';
  if mod(numel(args), 2) ~= 0
    error('hmmk:badOption', '%s: options come in name-value pairs.', caller);
  end
  for i = 1:2:numel(args)
    if ~ischar(args{i})
      error('hmmk:badOption', '%s: option names must be text.', caller);
    end
    switch lower(args{i})
      case {'ends', 'lengths'}
        trajectory(end + 1:end + 2) = args(i:i + 1);
      case 'caller'
        caller = args{i + 1};
      otherwise
        error('hmmk:badOption', '%s: unknown option ''%s''; it takes ''Lengths'' or ''Ends''.', caller, args{i});
    end
  end
end

function explain_impossible(Q, H, ends, caller)
  % The first trajectory whose likelihood is 0, then by bisection the shortest
  % of its prefixes that no path explains: its last row is where paths end.
  starts = [1; ends(1:end - 1) + 1];
  for k = 1:numel(ends)
    if ~(corvash(Q, H(starts(k):ends(k), :), ends(k) - starts(k) + 1) > -Inf)
      break;
    end
  end
  s = starts(k);
  lo = 0;                       % a prefix of lo rows is possible
  hi = ends(k) - s + 1;         % one of hi rows is not
  while hi - lo > 1
    mid = floor((lo + hi) / 2);
    if corvash(Q, H(s:s + mid - 1, :), mid) > -Inf
      lo = mid;
    else
      hi = mid;
    end
  end
  error('hmmk:impossibleTrajectory', ...
        ['%s: trajectory %d has probability 0 under the model: no path of possible states ', ...
         '(p0, Q and the emissions) reaches row %d.'], caller, k, s + hi - 1);
end
