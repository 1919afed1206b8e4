function [model, LL, converged, timing] = hmmk_fit(X, start, varargin)
%HMMK_FIT Fit a hidden Markov model to one or several trajectories by EM.
%   [MODEL, LL] = HMMK_FIT(X, N, FAMILY)
%   [MODEL, LL] = HMMK_FIT(X, MODEL0)
%   [MODEL, LL, CONVERGED] = HMMK_FIT(..., NAME, VALUE, ...)
%
%   Fits transition matrix, initial distribution and emission parameters by
%   expectation-maximisation (Baum-Welch), starting from MODEL0 (see
%   HMMK_MODEL) or, given the number of states N and the FAMILY, from a start
%   made from the data:
%     'gaussian'    X values; mu from the data's quantiles, sigma their std.
%     'poisson'     X counts; rates spread around the mean count.
%     'discrete'    X symbols 1..M; B from the symbol frequencies, tilted
%                   differently for each state.
%     'mvn'         X T-by-D, one row of D channels per time point; states
%                   from k-means++ seeds and Lloyd rounds on the channels
%                   scaled to unit spread, each state's covariance that of
%                   its cluster. The seeds are drawn with rand: set its
%                   state for a repeatable start (rand('twister', s) in
%                   Octave, rng(s) in MATLAB).
%     'weights'     X the T-by-N emission weights (or 'logweights', their
%                   logarithms), given by the caller and kept: only Q and p0
%                   are fitted.
%   The start's Q has 0.8 on the diagonal (or is given by MODEL0), its p0 is
%   uniform. Gaussian and Poisson states come back ordered by their means,
%   mvn states by the mean of their first channel. An mvn start model's
%   Sigma sets the covariance type, sharing and number of components.
%
%   LL(i) is the log-likelihood (with p0) of the model before the i-th update,
%   so LL(1) is the start's and LL(end) that of the returned MODEL. It never
%   decreases: should rounding make a step lose, the model before that step
%   is returned (with a warning if the loss is larger than rounding).
%
%   Options:
%     'Lengths', n / 'Ends', e  several trajectories in X (or give X as a
%                           cell array of sequences); see HMMK_ENDS.
%     'Tolerance', 1e-8     stop once an update gains at most Tolerance*|LL|.
%     'MaxIterations', 500  at most this many updates (Inf: no limit); a fit
%                           stopped by it before the tolerance warns.
%     'EstimateInitial', true   false keeps p0 as it starts (MODEL0.p0).
%     'Verbose', false      true prints one line per iteration.
%     'MinSigma'            floor of the gaussian sigmas (default 1e-3 times
%                           a robust scale of the data: the median absolute
%                           deviation as a standard deviation, which outliers
%                           do not set), against a state collapsing onto one
%                           value, where the likelihood has no maximum. The
%                           start's sigmas are raised to it; a sigma that
%                           ends on it is named in a warning.
%     'Symbols', M          number of symbols of a discrete model (default
%                           the largest symbol in X).
%   For 'mvn', fitgmdist's names:
%     'CovarianceType', 'full'  or 'diagonal' (the channels' variances alone).
%     'SharedCovariance', false true: one covariance for every state.
%     'RegularizationValue', 0  added to the diagonal of every covariance
%                           update; an update that is not positive definite
%                           (a state on a subspace of the channels, a constant
%                           channel) is an error that asks for it.
%     'Components', 1       M > 1: each state's emission a mixture of M normals
%                           of the same covariance type, fitted with the
%                           components' responsibilities within the state.
%   A row of all NaN is a missing sample; an mvn row with some NaN channels
%   takes the marginal density of its observed ones, and the M-step the
%   missing ones' conditional expectations given the state (and component):
%   the exact EM update, so LL still never falls.
%   Warnings: fewer rows or (gaussian, mvn) distinct values than states, a
%   state ending with less than one row's posterior weight, a sigma on the
%   floor, and MaxIterations reached before the tolerance.
%   CONVERGED is true when the tolerance stopped the loop: an update gained at
%   most Tolerance*|LL|, a loss within rounding included. It is false when
%   MaxIterations stopped it, or when an update lost more than rounding (the
%   model before it is returned, with a warning). TIMING has, per iteration,
%   its seconds (E-step and update) and those of its CORVASH calls.
%
%   Each iteration is one CORVASH call over all trajectories (posteriors and
%   expected transition counts), emission weights from HMMK_EMISSION computed
%   by matrix products on data prepared once, and the M-step's sums as one
%   more matrix product; nothing loops over rows or trajectories. NaN
%   observations are missing samples; see HMMK_EMISSION.
%
%   Example:
%     truth = hmmk_model('gaussian', [0.98 0.02; 0.03 0.97], [], [0 2], [0.5 0.7]);
%     x = hmmk_sample(truth, 5000);
%     [model, LL] = hmmk_fit(x, 2, 'gaussian', 'Verbose', true);
%     path = hmmk_decode(model, x);
%     y = [randn(500, 2); randn(500, 2) * [1 0.5; 0 1] + 3];    % 2 channels
%     model = hmmk_fit(y, 2, 'mvn', 'CovarianceType', 'diagonal');
%
%   See also HMMK_MODEL, HMMK_POSTERIOR, HMMK_DECODE, HMMK_SAMPLE, CORVASH.

  if nargin < 2
    error('hmmk:badOption', 'hmmk_fit: give the data and the number of states or a start model: hmmk_fit(X, N, ''gaussian'') or hmmk_fit(X, MODEL0).');
  end
  if isstruct(start)
    model = hmmk_model(start);
    family = model.family;
    args = varargin;
  elseif isnumeric(start) && isscalar(start) && start >= 1 && start == round(start)
    if isempty(varargin) || ~ischar(varargin{1})
      error('hmmk:badOption', 'hmmk_fit: with a number of states, give the family: hmmk_fit(X, N, ''gaussian'').');
    end
    model = [];
    family = lower(varargin{1});
    args = varargin(2:end);
  else
    error('hmmk:badOption', 'hmmk_fit: the second argument is the number of states or a start model.');
  end
  opts = hmmk_options('hmmk_fit', args, option_table());

  isWeights = any(strcmp(family, {'weights', 'logweights'}));
  columns = 1;
  if isWeights
    if isempty(model)
      columns = start;
    else
      columns = size(model.Q, 1);
    end
  elseif strcmp(family, 'mvn')
    [opts, columns] = mvn_options(opts, model, X);
  end
  [ends, X] = hmmk_trajectories('hmmk_fit', X, columns, opts.trajectory);
  if isempty(model)
    prep = hmmk_emission('prepare', family, X);
    model = hmmk_start(prep, start, opts);
  else
    prep = hmmk_emission('prepare', model, X);
  end
  if strcmp(family, 'mvn')
    prep = hmmk_mvn_pairs(prep);
  end
  if strcmp(family, 'discrete') && prep.symbols > size(model.B, 2)
    error('hmmk:badData', 'hmmk_fit: the data hold symbol %d, but the model has %d symbols.', ...
          prep.symbols, size(model.B, 2));
  end
  if strcmp(family, 'gaussian')
    if isempty(opts.MinSigma)
      opts.MinSigma = 1e-3 * robust_scale(prep.x(prep.observed), prep.centre);
    end
    % A start below the floor would let the first floored update lose.
    model.sigma = max(model.sigma, opts.MinSigma);
  end
  warn_degenerate(prep, size(model.Q, 1));

  [model, LL, converged, timing, occupancy] = em(model, prep, ends, opts);
  warn_outcome(model, occupancy, opts);
  model = hmmk_sort_states(model);
end

function scale = robust_scale(x, centre)
  % The data's spread that a few outliers do not set: the median absolute
  % deviation as a standard deviation, else the interquartile range, else
  % the standard deviation (more than half the values equal).
  x = sort(x);
  n = numel(x);
  scale = 0;
  if n > 0
    middle = @(v) (v(floor((n + 1) / 2)) + v(ceil((n + 1) / 2))) / 2;
    deviation = sort(abs(x - middle(x)));
    scale = 1.482602218505602 * middle(deviation);
    if ~(scale > 0)
      scale = (x(max(1, round(0.75 * n))) - x(max(1, round(0.25 * n)))) / 1.3489795003921634;
    end
    if ~(scale > 0)
      scale = std(x);
    end
  end
  if ~(scale > 0)
    scale = max(abs(centre), 1);
  end
end

function warn_degenerate(prep, N)
  % Fewer rows or distinct values than states: some state can sit on one
  % value, where a continuous density's likelihood has no maximum.
  switch prep.family
    case {'gaussian', 'poisson', 'discrete'}
      values = prep.x(prep.observed);
      rows = numel(values);
      distinct = numel(unique(values));
    case 'mvn'
      rows = nnz(prep.observed);
      % Rows told apart by one fixed projection (sorting rows is slower);
      % distinct rows that it merges would only make this count smaller.
      distinct = numel(unique(prep.Xc1(prep.observed, :) * (1 + sqrt(2 + (0:prep.D))')));
    otherwise
      return;
  end
  if N >= rows
    warning('hmmk:degenerate', 'hmmk_fit: %d states for %d observed rows: the fit is degenerate; use fewer states or more data.', ...
            N, rows);
  elseif N >= distinct && any(strcmp(prep.family, {'gaussian', 'mvn'}))
    warning('hmmk:degenerate', ['hmmk_fit: %d states for %d distinct values: a state can sit on one value, ', ...
             'where the likelihood has no maximum; use fewer states.'], N, distinct);
  end
end

function warn_outcome(model, occupancy, opts)
  % States that ended without data, and gaussian sigmas held by the floor.
  empty = find(occupancy < 1);
  if ~isempty(empty)
    warning('hmmk:emptyState', ['hmmk_fit: %s ended with less than one row''s worth of posterior weight ', ...
             '(%s): it describes no data; fewer states may fit as well.'], ...
            states(empty), mat2str(occupancy(empty), 3));
  end
  if strcmp(model.family, 'gaussian')
    floored = find(model.sigma <= opts.MinSigma * (1 + 1e-12));
    if ~isempty(floored)
      warning('hmmk:sigmaOnFloor', ['hmmk_fit: the sigma of %s ended on the floor MinSigma = %g: the data ', ...
               'ask for less; a state on (nearly) one value has no maximum of the likelihood.'], ...
              states(floored), opts.MinSigma);
    end
  end
end

function s = states(list)
  if isscalar(list)
    s = sprintf('state %d', list);
  else
    s = ['states ' strjoin(arrayfun(@num2str, list(:)', 'UniformOutput', false), ', ')];
  end
end

function [opts, columns] = mvn_options(opts, model, X)
  % An 'mvn' fit's covariance options: from the start model's shapes, or as
  % given (fitgmdist's names); D from the model or the data.
  if ~ischar(opts.CovarianceType) || ~any(strcmpi(opts.CovarianceType, {'full', 'diagonal'}))
    error('hmmk:badOption', 'hmmk_fit: ''CovarianceType'' must be ''full'' or ''diagonal''.');
  end
  opts.CovarianceType = lower(opts.CovarianceType);
  if isempty(model)
    if iscell(X) && ~isempty(X)
      X = X{1};
    end
    columns = size(X, 2);
    if isvector(X)
      columns = 1;
    end
    return;
  end
  [type, shared, columns, ~, M] = hmmk_mvn_shape(model);
  given = {'CovarianceType', type; 'SharedCovariance', shared; 'Components', M};
  for i = 1:size(given, 1)
    name = given{i, 1};
    if opts.given.(name) && ~isequal(opts.(name), given{i, 2})
      error('hmmk:badOption', 'hmmk_fit: the start model''s Sigma sets ''%s''; it is %s, not the %s given.', ...
            name, shown(given{i, 2}), shown(opts.(name)));
    end
    opts.(name) = given{i, 2};
  end
end

function table = option_table()
  table = {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
           'Tolerance', 1e-8, 'nonnegative'; 'MaxIterations', 500, 'wholeOrInf'; ...
           'EstimateInitial', true, 'logical'; 'Verbose', false, 'logical'; ...
           'MinSigma', [], 'positive'; 'Symbols', [], 'whole'; ...
           'CovarianceType', 'full', 'text'; 'SharedCovariance', false, 'logical'; ...
           'RegularizationValue', 0, 'nonnegative'; 'Components', 1, 'whole'};
end

function s = shown(v)
  if ischar(v)
    s = ['''' v ''''];
  elseif islogical(v)
    s = mat2str(v);
  else
    s = num2str(v);
  end
end

function [model, LL, converged, timing, occupancy] = em(model, prep, ends, opts)
  % Baum-Welch from MODEL: E-step, the test for convergence on its
  % log-likelihood, then the M-step. LL(i) belongs to the model before the
  % i-th update, so the loop makes one more E-step than updates.
  room = min(opts.MaxIterations, 999) + 1;
  LL = zeros(room, 1);
  timing = struct('iteration', zeros(room, 1), 'corvash', zeros(room, 1));
  converged = false;
  previous = model;
  iteration = 0;
  while true
    iteration = iteration + 1;
    if iteration > numel(LL)          % MaxIterations Inf, or above 999
      LL(2 * end) = 0;
      timing.iteration(2 * end) = 0;
      timing.corvash(2 * end) = 0;
    end
    began = tic;
    [L, counts, first, stats, ~, timing.corvash(iteration)] = hmmk_estep(model, prep, ends, opts);
    % Each state's expected number of rows, for the warning about empty ones.
    if iteration > 1
      before = occupancy;
    end
    occupancy = sum(counts, 1) + first;
    if ~(L > -Inf && L < Inf)
      % Names the trajectory and row that the model cannot explain.
      hmmk_explain_impossible('hmmk_fit', model, prep, ends);
      error('hmmk:impossibleTrajectory', 'hmmk_fit: the log-likelihood is %g at iteration %d.', L, iteration);
    end
    LL(iteration) = L;
    if iteration > 1
      gain = L - LL(iteration - 1);
      if gain < 0
        % An update that loses is undone. A loss within rounding is the
        % tolerance reached; a larger one is a fault of the update.
        lostMore = -gain > 1e-9 * abs(L);
        if opts.Verbose
          fprintf('hmmk_fit: update %d lost %.3g; the model before it is kept\n', iteration - 1, -gain);
        end
        if lostMore
          warning('hmmk:likelihoodFell', ...
                  'hmmk_fit: the log-likelihood fell by %g at iteration %d; the model before it is returned.', ...
                  -gain, iteration);
        end
        model = previous;
        occupancy = before;
        iteration = iteration - 1;
        converged = ~lostMore;
        break;
      end
      if opts.Verbose
        fprintf('hmmk_fit: iteration %4d  log-likelihood %.12g  gain %.3g\n', iteration, L, gain);
      end
      if gain <= opts.Tolerance * abs(L)
        converged = true;
        break;
      end
    elseif opts.Verbose
      fprintf('hmmk_fit: iteration %4d  log-likelihood %.12g\n', iteration, L);
    end
    if iteration > opts.MaxIterations
      if opts.MaxIterations > 0
        warning('hmmk:notConverged', ...
                ['hmmk_fit: stopped by ''MaxIterations'' after %d updates, before the tolerance: ', ...
                 'the last gained %g (Tolerance*|LL| is %g).'], opts.MaxIterations, gain, opts.Tolerance * abs(L));
      end
      break;
    end
    previous = model;
    model = hmmk_mstep(model, counts, first, stats, prep, opts);
    timing.iteration(iteration) = toc(began);
  end
  LL = LL(1:iteration);
  timing.iteration = timing.iteration(1:iteration);
  timing.corvash = timing.corvash(1:iteration);
end

%!test
%! % One EM step worked out by hand from corvash's outputs on the densities
%! % written out, for each family: the fit's first update must agree.
%! rand('seed', 11); randn('seed', 11);
%! Q = [0.7 0.2 0.1; 0.1 0.8 0.1; 0.2 0.2 0.6]; p0 = [0.5 0.3 0.2];
%! ends = [120; 200; 300];
%! starts = [1; ends(1:end - 1) + 1];
%! for family = {'gaussian', 'poisson', 'discrete'}
%!   switch family{1}
%!     case 'gaussian'
%!       m0 = hmmk_model('gaussian', Q, p0, [-1 0.5 2], [0.8 1 1.2]);
%!       x = 4 * rand(300, 1) - 1.5;
%!       W = exp(-(x - m0.mu) .^ 2 ./ (2 * m0.sigma .^ 2)) ./ (sqrt(2 * pi) * m0.sigma);
%!     case 'poisson'
%!       m0 = hmmk_model('poisson', Q, p0, [1 3 7]);
%!       x = floor(9 * rand(300, 1));
%!       W = m0.lambda .^ x .* exp(-m0.lambda) ./ factorial(x);
%!     case 'discrete'
%!       B = [0.5 0.3 0.1 0.1; 0.25 0.25 0.25 0.25; 0.1 0.1 0.3 0.5];
%!       m0 = hmmk_model('discrete', Q, p0, B);
%!       x = ceil(4 * rand(300, 1));
%!       W = B(:, x)';
%!   end
%!   W(starts, :) = W(starts, :) .* p0;
%!   [L, counts, gamma] = corvash(Q, W, ends);
%!   [m1, LL] = hmmk_fit(x, m0, 'Ends', ends, 'MaxIterations', 1, 'Tolerance', 0);
%!   assert(LL(1), L, -1e-12);
%!   assert(m1.Q, counts ./ sum(counts, 2), 1e-12);
%!   assert(m1.p0, sum(gamma(starts, :)) / 3, 1e-12);
%!   w = sum(gamma);
%!   switch family{1}
%!     case 'gaussian'
%!       mu = x' * gamma ./ w;
%!       assert(m1.mu, mu, 1e-12);
%!       assert(m1.sigma, sqrt(sum(gamma .* (x - mu) .^ 2) ./ w), 1e-12);
%!     case 'poisson'
%!       assert(m1.lambda, x' * gamma ./ w, 1e-12);
%!     case 'discrete'
%!       counted = zeros(3, 4);
%!       for m = 1:4
%!         counted(:, m) = sum(gamma(x == m, :), 1)';
%!       end
%!       assert(m1.B, counted ./ w', 1e-12);
%!   end
%!   % Its log-likelihood is the one the second E-step reports.
%!   [~, LL2] = hmmk_fit(x, m0, 'Ends', ends, 'MaxIterations', 2, 'Tolerance', 0);
%!   [~, loglik] = hmmk_posterior(m1, x, 'Ends', ends);
%!   assert(LL2(2), sum(loglik), -1e-12);
%!   assert(LL2(2) >= LL2(1));
%! end
%!test
%! % Recovery of known parameters from long simulated data, from the fit's own
%! % start, and a log-likelihood that never falls. Tolerances: several
%! % standard errors at these lengths (2e5 rows in 4 trajectories).
%! rand('seed', 12); randn('seed', 12);
%! truth = hmmk_model('gaussian', [0.95 0.04 0.01; 0.03 0.94 0.03; 0.02 0.03 0.95], [], ...
%!                    [0 1.5 3], [0.5 0.4 0.6]);
%! lengths = [50000 70000 30000 50000];
%! x = hmmk_sample(truth, lengths);
%! [model, LL, converged] = hmmk_fit(x, 3, 'gaussian', 'Lengths', lengths);
%! assert(converged);
%! assert(all(diff(LL) >= 0));
%! assert(model.mu, truth.mu, 0.02);
%! assert(model.sigma, truth.sigma, 0.02);
%! assert(model.Q, truth.Q, 0.01);
%! [~, loglik] = hmmk_posterior(model, x, 'Lengths', lengths);
%! assert(LL(end), sum(loglik), -1e-10);
%!
%! truth = hmmk_model('poisson', [0.97 0.03; 0.05 0.95], [], [2 9]);
%! x = hmmk_sample(truth, 1e5);
%! [model, LL] = hmmk_fit(x, 2, 'poisson');
%! assert(all(diff(LL) >= 0));
%! assert(model.lambda, truth.lambda, -0.02);
%! assert(model.Q, truth.Q, 0.01);
%!
%! truth = hmmk_model('discrete', [0.9 0.1; 0.2 0.8], [], [0.6 0.3 0.1; 0.1 0.2 0.7]);
%! x = hmmk_sample(truth, 1e5);
%! [model, LL] = hmmk_fit(x, 2, 'discrete');
%! assert(all(diff(LL) >= 0));
%! if model.B(1, 1) < model.B(2, 1)          % label switching
%!   model.B = model.B([2 1], :); model.Q = model.Q([2 1], [2 1]);
%! end
%! assert(model.B, truth.B, 0.02);
%! assert(model.Q, truth.Q, 0.02);
%!test
%! % The initial distribution estimated from many trajectories, or kept; given
%! % weights keep the emissions and fit Q and p0 alone.
%! rand('seed', 13); randn('seed', 13);
%! truth = hmmk_model('gaussian', [0.9 0.1; 0.1 0.9], [0.8 0.2], [0 4], [1 1]);
%! lengths = 20 * ones(1, 2000);
%! x = hmmk_sample(truth, lengths);
%! model = hmmk_fit(x, 2, 'gaussian', 'Lengths', lengths);
%! assert(model.p0, truth.p0, 0.03);
%! start = hmmk_model('gaussian', [0.5 0.5; 0.5 0.5], [0.5 0.5], [-1 5], [2 2]);
%! kept = hmmk_fit(x, start, 'Lengths', lengths, 'EstimateInitial', false);
%! assert(kept.p0, [0.5 0.5]);
%! W = exp(-(x - truth.mu) .^ 2 / 2);
%! weights = hmmk_fit(W, 2, 'weights', 'Lengths', lengths);
%! assert(weights.Q, truth.Q, 0.01);
%! assert(weights.p0, truth.p0, 0.03);
%! logweights = hmmk_fit(log(W), 2, 'logweights', 'Lengths', lengths);
%! assert(logweights.Q, weights.Q, 1e-8);
%!test
%! % The progress line, one per iteration.
%! x = [zeros(50, 1); 3 * ones(50, 1)] + 0.1 * sin(1:100)';
%! out = evalc('[~, LL] = hmmk_fit(x, 2, ''gaussian'', ''Verbose'', true);');
%! assert(numel(strfind(out, 'log-likelihood')), numel(LL));
%!error <hmmk_fit: the lengths add up to 90, but the data have 100 rows.>
%! hmmk_fit(randn(100, 1), 2, 'gaussian', 'Lengths', [40 50]);
%!error <hmmk_fit: unknown option 'Tol'>
%! hmmk_fit(randn(100, 1), 2, 'gaussian', 'Tol', 1e-3);
%!error <hmmk_fit: with a number of states, give the family>
%! hmmk_fit(randn(100, 1), 2);
%!test
%! % Options checked by type, each message naming the option; Inf iterations
%! % are allowed and a tolerance reached stops the loop.
%! x = [zeros(50, 1); 3 * ones(50, 1)] + 0.1 * sin(1:100)';
%! bad = {{'MaxIterations', 2.5}, 'MaxIterations'' must be a whole number >= 0, or Inf'; ...
%!        {'MaxIterations', -1}, 'MaxIterations'' must be a whole number >= 0, or Inf'; ...
%!        {'Verbose', 'yes'}, 'Verbose'' must be true or false'; ...
%!        {'Tolerance', NaN}, 'Tolerance'' must be a number >= 0'; ...
%!        {'MinSigma', 0}, 'MinSigma'' must be a positive number'; ...
%!        {'Symbols', 1.5}, 'Symbols'' must be a whole number >= 1'; ...
%!        {'Verbose'}, 'options come in name-value pairs'; ...
%!        {3, 4}, 'option names must be text'};
%! for i = 1:rows(bad)
%!   try
%!     hmmk_fit(x, 2, 'gaussian', bad{i, 1}{:});
%!     error('no error');
%!   catch err
%!     assert(strncmp(err.message, 'hmmk_fit: ', 10), err.message);
%!     assert(~isempty(strfind(err.message, bad{i, 2})), err.message);
%!   end
%! end
%! [~, LL, converged] = hmmk_fit(x, 2, 'gaussian', 'MaxIterations', Inf);
%! assert(converged); assert(all(diff(LL) >= 0));
%!test
%! % A fit stopped by MaxIterations says so and is not reported converged.
%! rand('seed', 14); randn('seed', 14);
%! x = hmmk_sample(hmmk_model('gaussian', [0.9 0.1; 0.1 0.9], [], [0 1], [1 1]), 2000);
%! lastwarn('');
%! [~, LL, converged] = hmmk_fit(x, 2, 'gaussian', 'MaxIterations', 2, 'Tolerance', 0);
%! [~, id] = lastwarn();
%! assert(id, 'hmmk:notConverged');
%! assert(~converged); assert(numel(LL), 3);
%!error <hmmk_fit: give the data and the number of states or a start model>
%! hmmk_fit(randn(100, 1));
%!function [mu, Sigma, proportion] = mvn_step(model, x, gamma)
%!  % One M-step of an mvn model written out row by row: each row's inner
%!  % responsibilities from its observed channels' densities, the missing
%!  % channels' conditional means and covariance given the observed ones.
%!  [N, D, M] = size(model.mu);
%!  w = zeros(N, M); s1 = zeros(N, D, M); s2 = zeros(D, D, N, M);
%!  for t = 1:rows(x)
%!    o = ~isnan(x(t, :)); u = ~o;
%!    if ~any(o), continue; end
%!    for j = 1:N
%!      dens = zeros(1, M); xh = zeros(M, D); C = zeros(D, D, M);
%!      for m = 1:M
%!        if size(model.Sigma, 1) == 1
%!          S = diag(model.Sigma(1, :, j, m));
%!        else
%!          S = model.Sigma(:, :, j, m);
%!        end
%!        y = x(t, o) - model.mu(j, o, m);
%!        dens(m) = model.proportion(j, m) * exp(-0.5 * y * (S(o, o) \ y')) / sqrt(det(2 * pi * S(o, o)));
%!        xh(m, :) = x(t, :);
%!        xh(m, u) = model.mu(j, u, m) + (y / S(o, o)) * S(o, u);
%!        C(u, u, m) = S(u, u) - S(u, o) * (S(o, o) \ S(o, u));
%!      end
%!      r = gamma(t, j) * dens / sum(dens);
%!      for m = 1:M
%!        w(j, m) += r(m);
%!        s1(j, :, m) += r(m) * xh(m, :);
%!        s2(:, :, j, m) += r(m) * (xh(m, :)' * xh(m, :) + C(:, :, m));
%!      end
%!    end
%!  end
%!  mu = s1 ./ reshape(w, N, 1, M);
%!  Sigma = zeros(size(model.Sigma));
%!  for j = 1:N
%!    for m = 1:M
%!      S = s2(:, :, j, m) / w(j, m) - mu(j, :, m)' * mu(j, :, m);
%!      if size(model.Sigma, 1) == 1
%!        S = diag(S)';
%!      end
%!      Sigma(:, :, j, m) = S;
%!    end
%!  end
%!  proportion = w ./ sum(w, 2);
%!endfunction
%!test
%! % mvn: one EM step against the update written out row by row (full,
%! % diagonal, a mixture), on rows missing some channels, so the missing
%! % channels' conditional expectations are checked; then the log-likelihood
%! % never falls over a longer fit.
%! rand('seed', 15); randn('seed', 15);
%! Q = [0.8 0.2; 0.3 0.7]; p0 = [0.6 0.4];
%! full = cat(3, [1 0.6 0.2; 0.6 2 -0.3; 0.2 -0.3 0.5], [0.5 0.1 0; 0.1 0.3 0.1; 0 0.1 1]);
%! starts = {hmmk_model('mvn', Q, p0, [-2 0 1; 2 1 0], full), ...
%!           hmmk_model('mvn', Q, p0, [-2 0 1; 2 1 0], cat(3, [1 2 0.5], [0.5 0.3 1])), ...
%!           hmmk_model('mvn', Q, p0, cat(3, [-3 0 1; 2 1 0], [-1 1 0; 3 0 0]), cat(4, full, full(:, :, [2 1])), [0.3 0.7; 0.5 0.5])};
%! x = hmmk_sample(starts{1}, 400);
%! x(rand(size(x)) < 0.2) = NaN;
%! x(7, :) = NaN;
%! for i = 1:numel(starts)
%!   m0 = starts{i};
%!   gamma = hmmk_posterior(m0, x, 'Lengths', [150 250]);
%!   [mu, Sigma, proportion] = mvn_step(m0, x, gamma);
%!   m1 = hmmk_fit(x, m0, 'Lengths', [150 250], 'MaxIterations', 1, 'Tolerance', 0);
%!   assert(m1.mu, mu, 1e-12);
%!   assert(m1.Sigma, Sigma, 1e-12);
%!   assert(m1.proportion, proportion, 1e-12);
%!   [~, LL] = hmmk_fit(x, m0, 'Lengths', [150 250], 'MaxIterations', 30, 'Tolerance', 0);
%!   assert(all(diff(LL) > 0));
%! end
%!test
%! % mvn recovery from 2e5 sampled rows, from the fit's own k-means++ start,
%! % for each covariance type, shared or not, and a mixture. Tolerances:
%! % several standard errors.
%! rand('twister', 16); randn('state', 16);
%! Q = [0.95 0.03 0.02; 0.04 0.94 0.02; 0.03 0.03 0.94];
%! mu = [-2 0 1; 0 2 0; 3 -1 2];
%! full = cat(3, [1 0.5 0; 0.5 1 0.3; 0 0.3 0.8], [0.6 -0.2 0; -0.2 0.4 0; 0 0 1], [1.2 0 0.4; 0 0.5 0; 0.4 0 0.9]);
%! cases = {full, {}; cat(3, [1 0.5 0.8], [0.6 0.4 1], [1.2 0.5 0.9]), {'CovarianceType', 'diagonal'}; ...
%!          full(:, :, 1), {'SharedCovariance', true}; [1 0.5 0.8], {'CovarianceType', 'diagonal', 'SharedCovariance', true}};
%! for i = 1:rows(cases)
%!   truth = hmmk_model('mvn', Q, [], mu, cases{i, 1});
%!   x = hmmk_sample(truth, 2e5);
%!   [model, LL, converged] = hmmk_fit(x, 3, 'mvn', cases{i, 2}{:});
%!   assert(converged); assert(all(diff(LL) >= 0));
%!   assert(model.mu, truth.mu, 0.02);
%!   assert(model.Sigma, truth.Sigma, 0.02);
%!   assert(model.Q, truth.Q, 0.005);
%! end
%! truth = hmmk_model('mvn', [0.95 0.05; 0.05 0.95], [], cat(3, [-4 0; 4 0], [-4 6; 4 6]), ...
%!                    cat(4, cat(3, [1 0.3; 0.3 1], [1 0; 0 0.5]), cat(3, [0.5 0; 0 0.5], [1 -0.4; -0.4 1])), [0.3 0.7; 0.6 0.4]);
%! x = hmmk_sample(truth, 2e5);
%! [model, LL, converged] = hmmk_fit(x, 2, 'mvn', 'Components', 2);
%! assert(converged); assert(all(diff(LL) >= 0));
%! for j = 1:2                               % components in either order
%!   if model.mu(j, 2, 1) > model.mu(j, 2, 2)
%!     model.mu(j, :, :) = model.mu(j, :, [2 1]); model.Sigma(:, :, j, :) = model.Sigma(:, :, j, [2 1]);
%!     model.proportion(j, :) = model.proportion(j, [2 1]);
%!   end
%! end
%! assert(model.mu, truth.mu, 0.03);
%! assert(model.Sigma, truth.Sigma, 0.03);
%! assert(model.proportion, truth.proportion, 0.01);
%! assert(model.Q, truth.Q, 0.005);
%!test
%! % The data start is the same for the same state of rand.
%! x = [randn(300, 2); randn(300, 2) + 3];
%! rand('twister', 5); a = hmmk_fit(x, 2, 'mvn', 'MaxIterations', 0);
%! rand('twister', 5); b = hmmk_fit(x, 2, 'mvn', 'MaxIterations', 0);
%! assert(a, b);
%!error <hmmk_fit: 'CovarianceType' must be 'full' or 'diagonal'.>
%! hmmk_fit(randn(50, 2), 2, 'mvn', 'CovarianceType', 'spherical');
%!error <hmmk_fit: the start model's Sigma sets 'CovarianceType'; it is 'full', not the 'diagonal' given.>
%! hmmk_fit(randn(50, 2), hmmk_model('mvn', eye(2), [], [0 0; 1 1], cat(3, eye(2), eye(2))), 'CovarianceType', 'diagonal');
%!error <hmmk_fit: each row of the data must have 2 columns, not 3.>
%! hmmk_fit(randn(50, 3), hmmk_model('mvn', eye(2), [], [0 0; 1 1], cat(3, eye(2), eye(2))));
%!error <hmmk_fit: the updated Sigma of state 1 is not positive definite: .* 'RegularizationValue'>
%! % A constant channel: its variance is 0 in every state.
%! hmmk_fit([randn(100, 1), 5 * ones(100, 1)], 2, 'mvn');
%!test
%! % The same fit with 'RegularizationValue': definite covariances, the
%! % constant channel's variance the value itself.
%! rand('twister', 17); randn('state', 17);
%! model = hmmk_fit([randn(100, 1), 5 * ones(100, 1)], 2, 'mvn', 'RegularizationValue', 1e-3);
%! assert(squeeze(model.Sigma(2, 2, :)), [1e-3; 1e-3], 1e-15);
%! assert(model.mu(:, 2), [5; 5]);
%!test
%! % What a new user hits: one outlier neither sets the sigma floor nor spoils
%! % the other states (the floor comes from a robust scale), and the state it
%! % takes is named on the floor; a start below 'MinSigma' is raised to it, so
%! % no update loses; too few rows or values and states left without data warn.
%! rand('seed', 18); randn('seed', 18);
%! x = hmmk_sample(hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [0.5 0.5], [0 3], [1 0.8]), 1000);
%! out = evalc('model = hmmk_fit([x(1:999); 65535], 3, ''gaussian'');');
%! assert(model.sigma(1:2), [1 0.8], 0.1);
%! assert(model.sigma(3) < 0.01);
%! assert(~isempty(strfind(out, 'the sigma of state 3 ended on the floor')), out);
%! out = evalc('[model, LL] = hmmk_fit(x, 2, ''gaussian'', ''MinSigma'', 2);');
%! assert(model.sigma, [2 2]); assert(all(diff(LL) >= 0));
%! assert(isempty(strfind(out, 'fell')) && ~isempty(strfind(out, 'the sigma of states 1, 2 ended on the floor')), out);
%! cases = {{randn(3, 1), 3, 'gaussian'}, '3 states for 3 observed rows'; ...
%!          {repmat([1; 2], 50, 1), 2, 'gaussian'}, '2 states for 2 distinct values'; ...
%!          {[0 0; 0 0; 1 1; 1 1], 2, 'mvn', 'RegularizationValue', 0.1}, '2 states for 2 distinct values'; ...
%!          {x, hmmk_model('gaussian', [0.9 0.05 0.05; 0.05 0.9 0.05; 0.05 0.05 0.9], [], [0 3 1000], [1 1 1])}, ...
%!          'state 3 ended with less than one row''s worth of posterior weight'};
%! for i = 1:rows(cases)
%!   args = cases{i, 1};
%!   out = evalc('hmmk_fit(args{:});');
%!   assert(~isempty(strfind(out, cases{i, 2})), out);
%! end
