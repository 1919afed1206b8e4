function model = hmmk_estimate(X, states, spec, varargin)
%HMMK_ESTIMATE Estimate a hidden Markov model from observations and known states.
%   MODEL = HMMK_ESTIMATE(X, STATES, FAMILY)
%   MODEL = HMMK_ESTIMATE(X, STATES, MODEL0)
%   MODEL = HMMK_ESTIMATE(..., NAME, VALUE, ...)
%
%   The maximum-likelihood model of the observations X given their states,
%   STATES(t) in 1..N the state of row t (what HMMESTIMATE does for discrete
%   models, here for every family): Q from the steps i -> j counted on the
%   paths inside each trajectory, p0 from the trajectories' first states, and
%   each state's emission parameters from its rows alone (gaussian: their
%   mean and standard deviation; poisson: their mean; discrete: their symbol
%   frequencies; mvn and product as HMMK_FIT's M-step does with posteriors
%   of 0 and 1). Missing samples (NaN) count for the steps, not for the
%   emissions.
%
%   FAMILY is one of HMMK_FIT's families (N = max(STATES) unless 'States' says
%   more); MODEL0 gives the family, N and the shape (mvn covariance type,
%   product parts, discrete symbols). States that no row is in, and rows of
%   Q of states never left, keep MODEL0's values (with FAMILY, those of
%   HMMK_FIT's start from the data). A zero of MODEL0.Q, MODEL0.p0 or
%   MODEL0.B gets no pseudo-count, so with none counted it stays zero.
%
%   Options:
%     'Lengths', n / 'Ends', e   several trajectories (or cell arrays of X and
%                           STATES, one cell per trajectory).
%     'Pseudotransitions', P    N-by-N (or one number for all) added to the
%                           step counts.
%     'Pseudoemissions', E      N-by-M (or one number) added to the symbol
%                           counts of a discrete model (or of every discrete
%                           part of a product).
%     'Pseudoinitial', p        1-by-N (or one number) added to the counts of
%                           first states.
%     'Fixed', names        parameters kept as MODEL0 has them, as in HMMK_FIT.
%     'EstimateInitial', true   false keeps p0.
%     'States', N           number of states with a FAMILY (default max(STATES)).
%     'Symbols', M, 'MinSigma', s   as in HMMK_FIT.
%
%   Example:
%     truth = hmmk_model('discrete', [0.9 0.1; 0.2 0.8], [], [0.7 0.3; 0.1 0.9]);
%     [x, s] = hmmk_sample(truth, 1000);
%     model = hmmk_estimate(x, s, 'discrete', 'Pseudotransitions', 1);
%
%   See also HMMK_FIT, HMMK_MODEL, HMMK_DECODE.

  if nargin < 3
    error('hmmk:badOption', 'hmmk_estimate: give the data, the states and the family or a model: hmmk_estimate(X, STATES, FAMILY).');
  end
  table = [hmmk_fit_options('hmmk_estimate'); {'States', [], 'whole'}];
  opts = hmmk_options('hmmk_estimate', varargin, table);
  if isstruct(spec)
    model = hmmk_model(spec);
    if opts.given.States && opts.States ~= size(model.Q, 1)
      error('hmmk:badOption', 'hmmk_estimate: ''States'' is %d, but the model has %d states.', opts.States, size(model.Q, 1));
    end
  elseif ~ischar(spec)
    error('hmmk:badOption', 'hmmk_estimate: the third argument is the family or a model.');
  else
    model = [];
  end
  if isempty(model)
    columns = hmmk_columns(struct('family', lower(spec)));
  else
    columns = hmmk_columns(model);
  end
  [ends, X] = hmmk_ends(X, 'Columns', columns, 'Caller', 'hmmk_estimate', opts.trajectory{:});
  [pathEnds, states] = hmmk_ends(states, 'Caller', 'hmmk_estimate', opts.trajectory{:});
  T = ends(end);
  if ~isequal(pathEnds, ends)
    error('hmmk:badData', 'hmmk_estimate: the states must have one row per row of the data (%d), in the same trajectories.', T);
  end
  bad = find(~(states >= 1 & states == round(states)), 1);
  if ~isempty(bad)
    error('hmmk:badData', 'hmmk_estimate: row %d of the states holds %g; states are whole numbers 1..N.', bad, states(bad));
  end
  if isempty(model)
    N = max(states);
    if opts.given.States
      if opts.States < N
        error('hmmk:badData', 'hmmk_estimate: the states reach %d, more than ''States'' (%d).', N, opts.States);
      end
      N = opts.States;
    end
    prep = hmmk_emission('prepare', lower(spec), X);
    model = hmmk_start(prep, N, opts);
  else
    N = size(model.Q, 1);
    if max(states) > N
      error('hmmk:badData', 'hmmk_estimate: the states reach %d, but the model has %d states.', max(states), N);
    end
    prep = hmmk_emission('prepare', model, X);
  end

  starts = [1; ends(1:end - 1) + 1];
  inner = true(T, 1);
  inner(starts) = false;
  inner = find(inner);
  counts = accumarray([states(inner - 1), states(inner)], 1, [N N]);
  first = accumarray(states(starts), 1, [N 1])';
  gamma = zeros(T, N);
  gamma((1:T)' + T * (states - 1)) = 1;
  stats = hmmk_stats(model, prep, gamma);
  model = hmmk_mstep(model, counts, first, stats, prep, opts);
end
