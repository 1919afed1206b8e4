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
%     'weights'     X the T-by-N emission weights (or 'logweights', their
%                   logarithms), given by the caller and kept: only Q and p0
%                   are fitted.
%   The start's Q has 0.8 on the diagonal (or is given by MODEL0), its p0 is
%   uniform. Gaussian and Poisson states come back ordered by their means.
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
%     'MaxIterations', 500  at most this many updates.
%     'EstimateInitial', true   false keeps p0 as it starts (MODEL0.p0).
%     'Verbose', false      true prints one line per iteration.
%     'MinSigma'            floor of the gaussian sigmas (default 1e-3 times
%                           the data's std), against a state collapsing onto
%                           one value, where the likelihood has no maximum.
%     'Symbols', M          number of symbols of a discrete model (default
%                           the largest symbol in X).
%   CONVERGED is true when the tolerance stopped the loop. TIMING has, per
%   iteration, its seconds (E-step and update) and those of its CORVASH call.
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
%
%   See also HMMK_MODEL, HMMK_POSTERIOR, HMMK_DECODE, HMMK_SAMPLE, CORVASH.

  if isstruct(start)
    model = hmmk_model(start);
    family = model.family;
    options = varargin;
  elseif isnumeric(start) && isscalar(start) && start >= 1 && start == round(start)
    if isempty(varargin) || ~ischar(varargin{1})
      error('hmmk:badOption', 'hmmk_fit: with a number of states, give the family: hmmk_fit(X, N, ''gaussian'').');
    end
    model = [];
    family = lower(varargin{1});
    options = varargin(2:end);
  else
    error('hmmk:badOption', 'hmmk_fit: the second argument is the number of states or a start model.');
  end

  tolerance = 1e-8;
  maxIterations = 500;
  estimateInitial = true;
  verbose = false;
  minSigma = [];
  symbols = [];
  trajectory = {};
  if mod(numel(options), 2) ~= 0
    error('hmmk:badOption', 'hmmk_fit: options come in name-value pairs.');
  end
  for i = 1:2:numel(options)
    name = options{i};
    value = options{i + 1};
    if ~ischar(name)
      error('hmmk:badOption', 'hmmk_fit: option names must be text.');
    end
    switch lower(name)
      case {'ends', 'lengths'}
        trajectory(end + 1:end + 2) = options(i:i + 1);
      case 'tolerance'
        tolerance = positive_scalar(value, name, true);
      case 'maxiterations'
        maxIterations = positive_scalar(value, name, true);
      case 'estimateinitial'
        estimateInitial = logical(value);
      case 'verbose'
        verbose = logical(value);
      case 'minsigma'
        minSigma = positive_scalar(value, name, false);
      case 'symbols'
        symbols = positive_scalar(value, name, false);
      otherwise
        error('hmmk:badOption', ['hmmk_fit: unknown option ''%s''; it takes Lengths, Ends, Tolerance, ', ...
                                 'MaxIterations, EstimateInitial, Verbose, MinSigma and Symbols.'], name);
    end
  end

  isWeights = any(strcmp(family, {'weights', 'logweights'}));
  columns = 1;
  if isWeights
    if isempty(model)
      columns = start;
    else
      columns = size(model.Q, 1);
    end
  end
  [ends, X] = hmmk_ends(X, 'Columns', columns, 'Caller', 'hmmk_fit', trajectory{:});
  if isempty(model)
    prep = hmmk_emission('prepare', family, X);
    model = start_model(prep, start, symbols);
  else
    prep = hmmk_emission('prepare', model, X);
  end
  if strcmp(family, 'discrete')
    M = size(model.B, 2);
    if prep.symbols > M
      error('hmmk:badData', 'hmmk_fit: the data hold symbol %d, but the model has %d symbols.', prep.symbols, M);
    end
    index = prep.index;
    index(index > M) = M + 1;
    indicator = sparse((1:numel(index))', index, 1, numel(index), M + 1);
  end
  if strcmp(family, 'gaussian') && isempty(minSigma)
    minSigma = 1e-3 * std(prep.x(prep.observed));
    if ~(minSigma > 0)
      minSigma = 1e-3 * max(abs(prep.centre), 1);
    end
  end
  starts = [1; ends(1:end - 1) + 1];

  LL = zeros(maxIterations + 1, 1);
  timing = struct('iteration', zeros(maxIterations + 1, 1), 'corvash', zeros(maxIterations + 1, 1));
  converged = false;
  previous = model;
  for iteration = 1:maxIterations + 1
    began = tic;
    [H, offset] = hmmk_emission(model, prep, 'total');
    H(starts, :) = H(starts, :) .* model.p0;
    kernel = tic;
    [L, counts, gamma] = corvash(model.Q, H, ends);
    timing.corvash(iteration) = toc(kernel);
    L = L + offset;
    if ~(L > -Inf && L < Inf)
      % Names the trajectory and row that the model cannot explain.
      hmmk_posterior(model, X, 'Ends', ends, 'Caller', 'hmmk_fit');
      error('hmmk:impossibleTrajectory', 'hmmk_fit: the log-likelihood is %g at iteration %d.', L, iteration);
    end
    LL(iteration) = L;
    if iteration > 1
      gain = L - LL(iteration - 1);
      if gain < 0
        if verbose
          fprintf('hmmk_fit: update %d lost %.3g; the model before it is kept\n', iteration - 1, -gain);
        end
        if -gain > 1e-9 * abs(L)
          warning('hmmk:likelihoodFell', ...
                  'hmmk_fit: the log-likelihood fell by %g at iteration %d; the model before it is returned.', ...
                  -gain, iteration);
        end
        model = previous;
        iteration = iteration - 1;
        converged = true;
        break;
      end
      if verbose
        fprintf('hmmk_fit: iteration %4d  log-likelihood %.12g  gain %.3g\n', iteration, L, gain);
      end
      if gain <= tolerance * abs(L)
        converged = true;
        break;
      end
    elseif verbose
      fprintf('hmmk_fit: iteration %4d  log-likelihood %.12g\n', iteration, L);
    end
    if iteration > maxIterations
      break;
    end

    % M-step.
    previous = model;
    totals = sum(counts, 2);
    used = totals > 0;
    model.Q(used, :) = counts(used, :) ./ totals(used);
    if estimateInitial
      first = sum(gamma(starts, :), 1);
      model.p0 = first / sum(first);
    end
    switch family
      case 'gaussian'
        S = prep.design' * gamma;          % [sum g x^2; sum g x; sum g] per state, x centred
        weight = S(3, :);
        keep = weight > 0;
        mloc = S(2, keep) ./ weight(keep);
        variance = S(1, keep) ./ weight(keep) - mloc .^ 2;
        model.mu(keep) = mloc + prep.centre;
        model.sigma(keep) = sqrt(max(variance, minSigma ^ 2));
      case 'poisson'
        S = prep.design' * gamma;
        keep = S(2, :) > 0;
        model.lambda(keep) = S(1, keep) ./ S(2, keep);
      case 'discrete'
        C = full(indicator' * gamma);
        C = C(1:M, :);
        total = sum(C, 1);
        keep = total > 0;
        model.B(keep, :) = (C(:, keep) ./ total(keep))';
    end
    timing.iteration(iteration) = toc(began);
  end
  LL = LL(1:iteration);
  timing.iteration = timing.iteration(1:iteration);
  timing.corvash = timing.corvash(1:iteration);

  if any(strcmp(family, {'gaussian', 'poisson'}))
    if strcmp(family, 'gaussian')
      [~, order] = sort(model.mu);
    else
      [~, order] = sort(model.lambda);
    end
    model.Q = model.Q(order, order);
    model.p0 = model.p0(order);
    if strcmp(family, 'gaussian')
      model.mu = model.mu(order);
      model.sigma = model.sigma(order);
    else
      model.lambda = model.lambda(order);
    end
  end
end

function v = positive_scalar(v, name, allowZero)
  if ~isnumeric(v) || ~isscalar(v) || ~isreal(v) || isnan(v) || v < 0 || (~allowZero && v == 0)
    error('hmmk:badOption', 'hmmk_fit: ''%s'' must be a positive number.', name);
  end
  v = double(v);
end

function model = start_model(prep, N, symbols)
  Q = 0.8 * eye(N) + 0.2 / max(N - 1, 1) * (1 - eye(N));
  if N == 1
    Q = 1;
  end
  p0 = ones(1, N) / N;
  switch prep.family
    case 'gaussian'
      x = sort(prep.x(prep.observed));
      if isempty(x)
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      at = max(1, min(numel(x), round(((1:N) - 0.5) / N * numel(x))));
      spread = std(x);
      if ~(spread > 0)
        spread = max(abs(x(1)), 1);
      end
      model = hmmk_model('gaussian', Q, p0, x(at)', spread * ones(1, N));
    case 'poisson'
      x = sort(prep.x(prep.observed));
      if isempty(x)
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      at = max(1, min(numel(x), round(((1:N) - 0.5) / N * numel(x))));
      level = max(mean(x), 1);
      lambda = 0.5 * (x(at)' + level * 2 * (1:N) / (N + 1));
      model = hmmk_model('poisson', Q, p0, lambda);
    case 'discrete'
      M = prep.symbols;
      if ~isempty(symbols)
        if symbols < M
          error('hmmk:badData', 'hmmk_fit: the data hold symbol %d, more than ''Symbols'' (%d).', M, symbols);
        end
        M = symbols;
      end
      if M == 0
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      x = prep.x(prep.observed);
      frequency = accumarray(x, 1, [M, 1])' + 1;
      tilt = ((1:N)' - (N + 1) / 2) / N * ((1:M) - (M + 1) / 2) / M;
      B = frequency .* exp(2 * tilt);
      model = hmmk_model('discrete', Q, p0, B ./ sum(B, 2));
    otherwise
      model = hmmk_model(prep.family, Q, p0);
  end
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
