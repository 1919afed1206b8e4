function [model, LL, converged, timing, finalLL] = hmmk_fit(X, start, varargin)
%HMMK_FIT Fit a hidden Markov model to one or several trajectories by EM.
%   [MODEL, LL] = HMMK_FIT(X, N, FAMILY)
%   [MODEL, LL] = HMMK_FIT(X, MODEL0)
%   [MODEL, LL, CONVERGED] = HMMK_FIT(..., NAME, VALUE, ...)
%   [MODEL, LL, CONVERGED, TIMING, FINALLL] = HMMK_FIT(..., 'Replicates', R)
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
%     'product'     X mixed columns (see HMMK_MODEL), with the option
%                   'Parts', {{FAMILY, COLUMNS}, ...}: each part starts as
%                   its family's start on its columns, and every part is
%                   updated by its own family's M-step on its columns.
%   The start's Q has 0.8 on the diagonal (or is given by MODEL0), its p0 is
%   uniform. Gaussian and Poisson states come back ordered by their means,
%   mvn states by the mean of their first channel (unless 'Fixed' names a
%   parameter). An mvn start model's Sigma sets the covariance type, sharing
%   and number of components.
%
%   LL(i) is the log-likelihood (with p0) of the model before the i-th update,
%   so LL(1) is the start's and LL(end) that of the returned MODEL (with
%   pseudo-counts or 'viterbi', the objective they maximise; see below). It
%   never decreases: should rounding make a step lose, the model before that
%   step is returned (with a warning if the loss is larger than rounding).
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
%                           do not set; for a product's gaussian parts, that
%                           of each part's column), against a state
%                           collapsing onto one value, where the likelihood
%                           has no maximum. The start's sigmas are raised to
%                           it; a sigma that ends on it is named in a warning.
%     'Symbols', M          number of symbols of a discrete model (default
%                           the largest symbol in X).
%     'Pseudotransitions', P    N-by-N pseudo-counts (or one number for all)
%                           added to the expected transition counts of every
%                           update, so that little data never yields a zero
%                           probability by accident.
%     'Pseudoemissions', E  the same for the symbol counts of a discrete
%                           model (N-by-M, or one number; every discrete part
%                           of a product).
%     'Pseudoinitial', p    the same for the first states' counts (1-by-N).
%                           A zero of the start's Q (or p0, B) gets no
%                           pseudo-count: structural zeros of Q stay zero.
%                           With pseudo-counts each update is the maximum of
%                           the log-likelihood plus sum(P .* log(Q)) (and the
%                           like for p0 and B), and LL is that sum.
%     'Fixed', names        parameters kept bit for bit as they start: any of
%                           'Q', 'p0', 'mu', 'Sigma', 'sigma', 'B', 'lambda',
%                           'proportion' (a product's parts of that name
%                           alike). Gaussian sigmas and mvn covariances are
%                           then fitted about the fixed mu.
%     'Replicates', R       R fits: the first from MODEL0 (or the data start),
%                           the others from random starts of the same shape
%                           (Q and p0 drawn at random on the start's non-zero
%                           entries, means and rates at random rows of the
%                           data; what 'Fixed' names, and p0 when it is not
%                           estimated, as given; repeatable through rand's and randn's state:
%                           rand('twister', s) in Octave, rng(s) in MATLAB).
%                           The fit of the largest final LL is returned, with
%                           its LL, CONVERGED and TIMING; FINALLL(r) is the
%                           final LL of fit r, R-by-1.
%     'Algorithm', 'baumwelch'  or 'viterbi': Viterbi training, each
%                           update made from the most probable state paths
%                           (one QUENMORE call) as if they were known (see
%                           HMMK_ESTIMATE), until the paths stop changing.
%                           LL is then log P(paths, X), the objective it
%                           maximises, which never falls; CONVERGED says the
%                           paths came back unchanged (an mvn mixture's
%                           components take one EM update per iteration, so
%                           they may still move then).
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
%   Pieces, workers, a cluster:
%     'PieceRows', R        rows per kernel call (default: 2^19 / N rounded
%                           to a power of two, 1024 to 262144; Inf: one call).
%                           Memory stays bounded by the pieces, and a
%                           trajectory longer than R is cut and joined
%                           exactly; see below.
%     'Workers', W          W processes on this machine share the pieces
%                           (default 1): in Octave the background processes
%                           of PARCELLFUN (the parallel package), each
%                           keeping its share of the data for the whole fit;
%                           in MATLAB a PARFOR over the open pool (without a
%                           pool it runs here).
%     'Cluster', C          the servers of HMMK_CLUSTER compute the E-step:
%                           each keeps its share of the data for the whole
%                           fit; per iteration the model goes out and the
%                           statistics come back.
%   Warnings: fewer rows or (gaussian, mvn) distinct values than states, a
%   state ending with less than one row's posterior weight, a sigma on the
%   floor, and MaxIterations reached before the tolerance.
%   CONVERGED is true when the tolerance stopped the loop: an update gained at
%   most Tolerance*|LL|, a loss within rounding included. It is false when
%   MaxIterations stopped it, or when an update lost more than rounding (the
%   model before it is returned, with a warning). TIMING has, per iteration,
%   its seconds (E-step and update) and those of its CORVASH calls (summed
%   over the workers, with Workers or a Cluster).
%
%   Each iteration runs CORVASH over pieces of about PieceRows rows (whole
%   trajectories packed together), each with its emission weights from
%   HMMK_EMISSION on data prepared once and its sufficient statistics as
%   matrix products; only those statistics outlive the piece. A trajectory
%   longer than a piece is cut: the filtered distribution at the end of one
%   piece weights the next piece's first row, and the backward message from
%   the next piece's posteriors weights the end of the one before (that
%   piece's kernel call is made twice); the log-likelihood, the counts and
%   the parameters then equal those of one call over all rows to rounding.
%   The pieces' results are added in piece order, so any number of Workers,
%   and a Cluster, give the same bits as one process. Viterbi training
%   ('Algorithm') decodes all rows in one QUENMORE call, here. NaN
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

  if strcmp(family, 'mvn')
    [opts, columns] = mvn_options(opts, model, X);
  elseif ~isempty(model)
    columns = hmmk_columns(model);
  elseif any(strcmp(family, {'weights', 'logweights'}))
    columns = start;
  elseif strcmp(family, 'product')
    if ~opts.given.Parts
      error('hmmk:badOption', ['hmmk_fit: a product model from N takes its parts: ', ...
                               'hmmk_fit(X, N, ''product'', ''Parts'', {{FAMILY, COLUMNS}, ...}), or a start model.']);
    end
    if iscell(X) && ~isempty(X)
      columns = size(X{1}, 2);        % the parts' columns are checked against it
    else
      columns = size(X, 2);
    end
  else
    columns = 1;
  end
  [ends, X] = hmmk_trajectories('hmmk_fit', X, columns, opts.trajectory);
  if isempty(model) && strcmp(family, 'product')
    model = hmmk_product_start('hmmk_fit', opts.Parts, X, start, opts);
    prep = hmmk_emission('prepare', model, X);
  elseif isempty(model)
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
  opts = hmmk_prior('check', 'hmmk_fit', opts, model);
  % A start below the floor would let the first floored update lose (a
  % fixed sigma stays as given).
  if strcmp(family, 'gaussian')
    opts.MinSigma = hmmk_sigma_floor(opts, prep);
    if ~opts.Fixed.sigma
      model.sigma = max(model.sigma, opts.MinSigma);
    end
  elseif strcmp(family, 'product') && ~opts.Fixed.sigma
    for k = find(cellfun(@(part) strcmp(part.family, 'gaussian'), model.parts))
      prep.parts{k}.minSigma = hmmk_sigma_floor(opts, prep.parts{k});
      model.parts{k}.sigma = max(model.parts{k}.sigma, prep.parts{k}.minSigma);
    end
  end
  warn_degenerate(prep, size(model.Q, 1));
  if ~any(strcmpi(opts.Algorithm, {'baumwelch', 'viterbi'}))
    error('hmmk:badOption', 'hmmk_fit: ''Algorithm'' must be ''baumwelch'' or ''viterbi''.');
  end
  opts.Algorithm = lower(opts.Algorithm);

  opts.plan = hmmk_pieces(ends, hmmk_piece_rows(opts, size(model.Q, 1), 'hmmk_fit'), true);
  if ~isempty(opts.Cluster)
    % The servers keep their pieces' data until the fit ends, however it ends.
    opts.Cluster = hmmk_cluster('share', opts.Cluster, prep, opts.plan);
    shared = onCleanup(@() hmmk_cluster('release', opts.Cluster));
  elseif opts.Workers > 1 && exist('OCTAVE_VERSION', 'builtin') && opts.plan.chain(end) > 1
    opts.workerShare = hmmk_workers('share', 'hmmk_fit', opts.Workers, prep, opts.plan);
    shared = onCleanup(@() hmmk_workers('release', opts.workerShare));
  end

  finalLL = zeros(opts.Replicates, 1);
  first = model;
  for r = 1:opts.Replicates
    if r > 1
      start = hmmk_restart(first, prep, opts);
    else
      start = first;
    end
    fit = cell(1, 5);
    [fit{:}] = em(start, prep, ends, opts);
    finalLL(r) = fit{2}(end);
    if r == 1 || finalLL(r) > max(finalLL(1:r - 1))
      [model, LL, converged, timing, occupancy] = fit{:};
    end
  end
  warn_outcome(model, occupancy, opts);
  if ~any(cell2mat(struct2cell(opts.Fixed)))
    model = hmmk_sort_states(model);   % reordered, fixed values would not stay as given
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
  table = [{'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
           'Tolerance', 1e-8, 'nonnegative'; 'MaxIterations', 500, 'wholeOrInf'; ...
           'EstimateInitial', true, 'logical'; 'Verbose', false, 'logical'; ...
           'MinSigma', [], 'positive'; 'Symbols', [], 'whole'; ...
           'CovarianceType', 'full', 'text'; 'SharedCovariance', false, 'logical'; ...
           'RegularizationValue', 0, 'nonnegative'; 'Components', 1, 'whole'; ...
           'Replicates', 1, 'whole'; 'Algorithm', 'baumwelch', 'text'; 'Parts', {}, 'any'; ...
           'PieceRows', [], 'wholeOrInf'; 'Workers', 1, 'whole'; 'Cluster', [], 'any'}; hmmk_prior('table')];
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
  viterbi = strcmp(opts.Algorithm, 'viterbi');
  path = [];
  withPrior = any([opts.Pseudotransitions(:); opts.Pseudoinitial(:); opts.Pseudoemissions(:)] > 0);
  while true
    iteration = iteration + 1;
    if iteration > numel(LL)          % MaxIterations Inf, or above 999
      LL(2 * end) = 0;
      timing.iteration(2 * end) = 0;
      timing.corvash(2 * end) = 0;
    end
    began = tic;
    if viterbi
      lastPath = path;
      [L, counts, first, stats, path, timing.corvash(iteration)] = hmmk_vstep(model, prep, ends);
    else
      [L, counts, first, stats, ~, timing.corvash(iteration)] = hmmk_estep(model, prep, ends, opts);
    end
    if withPrior
      L = L + hmmk_prior('log', model, opts);
    end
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
      if (viterbi && isequal(path, lastPath)) || (~viterbi && gain <= opts.Tolerance * abs(L))
        converged = true;
        break;
      end
    elseif opts.Verbose
      fprintf('hmmk_fit: iteration %4d  log-likelihood %.12g\n', iteration, L);
    end
    if iteration > opts.MaxIterations
      if opts.MaxIterations > 0 && viterbi
        warning('hmmk:notConverged', ...
                'hmmk_fit: stopped by ''MaxIterations'' after %d updates, before the Viterbi paths stopped changing.', ...
                opts.MaxIterations);
      elseif opts.MaxIterations > 0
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
%!test
%! % One MAP step by hand: pseudo-counts added to corvash's expected counts
%! % where the start is positive (its zero in Q stays), the first rows' and
%! % the symbols'; LL is the log-likelihood plus sum(pseudo .* log(p)).
%! rand('seed', 15);
%! Q = [0.6 0.4 0; 0.1 0.8 0.1; 0.2 0.2 0.6]; p0 = [0.5 0.3 0.2];
%! B = [0.5 0.3 0.2 0; 0.25 0.25 0.25 0.25; 0.1 0.1 0.3 0.5];
%! m0 = hmmk_model('discrete', Q, p0, B);
%! x = ceil(3 * rand(40, 1)); ends = [15; 40]; starts = [1; 16];
%! P = [1 2 3; 0.5 0.5 0.5; 0 1 2]; Pi = [1 0 2]; E = 0.25;
%! W = B(:, x)'; W(starts, :) = W(starts, :) .* p0;
%! [L, counts, gamma] = corvash(Q, W, ends);
%! [m1, LL] = hmmk_fit(x, m0, 'Ends', ends, 'MaxIterations', 1, 'Tolerance', 0, ...
%!                     'Pseudotransitions', P, 'Pseudoinitial', Pi, 'Pseudoemissions', E);
%! C = counts + P .* (Q > 0);
%! assert(m1.Q, C ./ sum(C, 2), 1e-12);
%! assert(m1.Q(1, 3), 0);
%! f = sum(gamma(starts, :)) + Pi;
%! assert(m1.p0, f / sum(f), 1e-12);
%! S = zeros(3, 4);
%! for m = 1:4
%!   S(:, m) = sum(gamma(x == m, :), 1)' + E * (B(:, m) > 0);
%! end
%! assert(m1.B, S ./ sum(S, 2), 1e-12);
%! assert(m1.B(1, 4), 0);
%! use = P > 0 & Q > 0;
%! prior = sum(P(use) .* log(Q(use))) + sum(Pi(Pi > 0) .* log(p0(Pi > 0))) + E * sum(log(B(B > 0)));
%! assert(LL(1), L + prior, -1e-12);
%! [~, LL] = hmmk_fit(x, m0, 'Ends', ends, 'Pseudotransitions', P, 'Pseudoinitial', Pi, 'Pseudoemissions', E);
%! assert(all(diff(LL) >= 0));
%!test
%! % 'Fixed' keeps the named parameters bit for bit; the others are the
%! % maximum given them (sigma about the fixed mu, worked out by hand).
%! rand('seed', 16); randn('seed', 16);
%! truth = hmmk_model('gaussian', [0.9 0.1; 0.2 0.8], [0.3 0.7], [0 3], [1 0.5]);
%! x = hmmk_sample(truth, 500);
%! m0 = hmmk_model('gaussian', [0.7 0.3; 0.4 0.6], [0.5 0.5], [0.1 2.9], [2 2]);
%! for fixed = {{'Q', 'mu'}, {'p0', 'sigma'}, 'Q'}
%!   m = hmmk_fit(x, m0, 'Fixed', fixed{1});
%!   for name = cellstr(fixed{1})
%!     assert(isequal(m.(name{1}), m0.(name{1})), name{1});
%!   end
%!   others = setdiff({'Q', 'p0', 'mu', 'sigma'}, fixed{1});
%!   assert(all(cellfun(@(n) ~isequal(m.(n), m0.(n)), others)));
%! end
%! [m1, LL] = hmmk_fit(x, m0, 'Fixed', 'mu', 'MaxIterations', 1, 'Tolerance', 0);
%! [g, ~] = hmmk_posterior(m0, x);
%! assert(m1.sigma, sqrt(sum(g .* (x - m0.mu) .^ 2) ./ sum(g)), 1e-12);
%! parts = {{'gaussian', 1, [0 3], [1 1]}, {'poisson', 2, [1 5]}};
%! p0model = hmmk_model('product', m0.Q, [], parts{:});
%! xp = [x, hmmk_sample(hmmk_model('poisson', truth.Q, [], [1 5]), 500)];
%! mp = hmmk_fit(xp, p0model, 'Fixed', {'lambda', 'p0'});
%! assert(isequal(mp.parts{2}.lambda, [1 5]) && isequal(mp.p0, p0model.p0));
%! assert(~isequal(mp.parts{1}.mu, [0 3]));
%! mv = hmmk_model('mvn', m0.Q, [], [0 0; 3 1], cat(3, [1 0.2; 0.2 1], [2 0; 0 1]));
%! mm = hmmk_fit([x, x .^ 2 / 9 + xp(:, 2)], mv, 'Fixed', {'Sigma'}, 'MaxIterations', 20);
%! assert(isequal(mm.Sigma, mv.Sigma)); assert(~isequal(mm.mu, mv.mu));
%! Y = [x, x .^ 2 / 9 + xp(:, 2)];
%! for shape = {mv.Sigma, cat(3, [1 2], [3 4])}
%!   mv = hmmk_model('mvn', m0.Q, [], [0 0; 3 1], shape{1});
%!   mm = hmmk_fit(Y, mv, 'Fixed', 'mu', 'MaxIterations', 1, 'Tolerance', 0);
%!   g = hmmk_posterior(mv, Y);
%!   for j = 1:2
%!     R = Y - mv.mu(j, :);
%!     C = R' * (R .* g(:, j)) / sum(g(:, j));
%!     if size(shape{1}, 1) == 1
%!       assert(mm.Sigma(1, :, j), diag(C)', 1e-12);
%!     else
%!       assert(mm.Sigma(:, :, j), C, 1e-12);
%!     end
%!   end
%!   assert(isequal(mm.mu, mv.mu));
%! end
%!test
%! % 'Replicates': the first fit is the one from the given start, the best
%! % final log-likelihood is returned, every one is reported.
%! rand('seed', 17); randn('seed', 17);
%! truth = hmmk_model('gaussian', [0.9 0.05 0.05; 0.05 0.9 0.05; 0.05 0.05 0.9], [], [0 2 4], [0.5 0.5 0.5]);
%! x = hmmk_sample(truth, 600);
%! bad = hmmk_model('gaussian', truth.Q, [], [-1 -0.9 -0.8], [3 3 3]);
%! [m1, LL1] = hmmk_fit(x, bad, 'MaxIterations', 30);
%! [m, LL, ~, ~, finalLL] = hmmk_fit(x, bad, 'Replicates', 6, 'MaxIterations', 30);
%! assert(size(finalLL), [6 1]);
%! assert(finalLL(1), LL1(end));
%! assert(LL(end), max(finalLL));
%! assert(hmmk_loglik(m, x), max(finalLL), -1e-10);
%! assert(max(finalLL) > finalLL(1));
%! % Random starts of a product keep the start's zeros of Q (structural).
%! start = hmmk_model('product', [0.9 0.1 0; 0.05 0.9 0.05; 0 0.1 0.9], [], {'gaussian', 1, [0 1 2], [1 1 1]}, ...
%!                    {'discrete', 2, [0.5 0.5; 0.5 0.5; 0.5 0.5]});
%! xp = [x, 1 + (x > 2)];
%! [m, LL, ~, ~, finalLL] = hmmk_fit(xp, start, 'Replicates', 4, 'MaxIterations', 30);
%! assert(all(isfinite(finalLL))); assert(LL(end), max(finalLL));
%! assert([m.Q(1, 3), m.Q(3, 1)], [0 0]);
%! % What the fit keeps, every start keeps.
%! [m, ~, ~, ~, finalLL] = hmmk_fit(xp, start, 'Replicates', 3, 'MaxIterations', 5, 'Fixed', {'Q', 'B'}, ...
%!                                  'EstimateInitial', false);
%! assert(isequal(m.Q, start.Q) && isequal(m.p0, start.p0) && isequal(m.parts{2}.B, start.parts{2}.B));
%! assert(numel(unique(finalLL)) > 1);
%! % and of an mvn model, whose means start at random rows.
%! Y = [x, x + 0.5 * randn(600, 1)];
%! [m, LL, ~, ~, finalLL] = hmmk_fit(Y, 3, 'mvn', 'Replicates', 3, 'MaxIterations', 30);
%! assert(all(isfinite(finalLL))); assert(LL(end), max(finalLL));
%! assert(numel(unique(finalLL)) > 1);
%!test
%! % Viterbi training: its objective log P(paths, X) never falls, it stops on
%! % paths that come back unchanged, and the model is then the estimate from
%! % its own decoded paths; products and pseudo-counts alike.
%! rand('seed', 18); randn('seed', 18);
%! truth = hmmk_model('product', [0.95 0.05; 0.1 0.9], [], {'gaussian', 1, [0 1.5], [1 1]}, ...
%!                    {'discrete', 2, [0.6 0.3 0.1; 0.2 0.3 0.5]}, {'poisson', 3, [2 4]});
%! x = hmmk_sample(truth, [3000 2000]);
%! start = hmmk_model('product', [0.8 0.2; 0.2 0.8], [], {'gaussian', 1, [-0.5 2], [2 2]}, ...
%!                    {'discrete', 2, ones(2, 3) / 3}, {'poisson', 3, [3 3.5]});
%! for pseudo = {0, 1}
%!   [m, LL, converged] = hmmk_fit(x, start, 'Lengths', [3000 2000], 'Algorithm', 'viterbi', ...
%!                                 'Pseudotransitions', pseudo{1});
%!   assert(converged); assert(numel(LL) > 2);
%!   assert(all(diff(LL) >= 0));
%!   [path, logp] = hmmk_decode(m, x, 'Lengths', [3000 2000]);
%!   again = hmmk_estimate(x, path, m, 'Lengths', [3000 2000], 'Pseudotransitions', pseudo{1});
%!   assert(again.Q, m.Q, 1e-12);
%!   assert(again.parts{1}.mu, m.parts{1}.mu, 1e-12);
%!   assert(again.parts{2}.B, m.parts{2}.B, 1e-12);
%!   if pseudo{1} == 0
%!     assert(LL(end), sum(logp), -1e-12);
%!   end
%! end
%!test
%! % A product model (a two-channel mvn on columns 1-2, discrete on 3,
%! % poisson on 4) recovered from 2e5 sampled rows, from a given start and
%! % from its parts alone: each part by its own M-step. Tolerances: several
%! % standard errors.
%! rand('seed', 19); randn('seed', 19);
%! B = [0.7 0.2 0.1; 0.1 0.3 0.6];
%! Sigma = cat(3, [0.8 0.3; 0.3 0.5], [0.4 -0.1; -0.1 0.6]);
%! truth = hmmk_model('product', [0.97 0.03; 0.04 0.96], [], {'mvn', [1 2], [0 0; 1 0.5], Sigma}, ...
%!                    {'discrete', 3, B}, {'poisson', 4, [3 6]});
%! lengths = [1e5 1e5];
%! x = hmmk_sample(truth, lengths);
%! start = hmmk_model('product', [0.8 0.2; 0.2 0.8], [], {'mvn', [1 2], [-0.5 0; 1.5 1], cat(3, eye(2), eye(2))}, ...
%!                    {'discrete', 3, [0.4 0.3 0.3; 0.3 0.3 0.4]}, {'poisson', 4, [2 8]});
%! fromParts = {'Parts', {{'mvn', [1 2]}, {'discrete', 3}, {'poisson', 4}}};
%! for fit = {{start}, [{2, 'product'}, fromParts]}
%!   [m, LL, converged] = hmmk_fit(x, fit{1}{:}, 'Lengths', lengths);
%!   assert(converged); assert(all(diff(LL) >= 0));
%!   if m.parts{3}.lambda(1) > m.parts{3}.lambda(2)     % label switching
%!     m = hmmk_model('product', m.Q([2 1], [2 1]), m.p0([2 1]), ...
%!                    {'mvn', [1 2], m.parts{1}.mu([2 1], :), m.parts{1}.Sigma(:, :, [2 1])}, ...
%!                    {'discrete', 3, m.parts{2}.B([2 1], :)}, {'poisson', 4, m.parts{3}.lambda([2 1])});
%!   end
%!   assert(m.Q, truth.Q, 0.005);
%!   assert(m.parts{1}.mu, [0 0; 1 0.5], 0.01);
%!   assert(size(m.parts{1}.Sigma), [2 2 2]);
%!   assert(m.parts{1}.Sigma, Sigma, 0.015);
%!   assert(m.parts{2}.B, B, 0.01);
%!   assert(m.parts{3}.lambda, [3 6], 0.02);
%! end
%!test
%! % Messages naming the option or the argument.
%! x = [zeros(50, 1); 3 * ones(50, 1)] + 0.1 * sin(1:100)';
%! product = hmmk_model('product', eye(2), [], {'gaussian', 1, [0 3], [1 1]}, {'poisson', 2, [1 2]});
%! bad = {{x, 2, 'gaussian', 'Replicates', 2.5}, 'hmmk_fit: ''Replicates'' must be a whole number >= 1.'
%!        {x, 2, 'gaussian', 'Replicates', 0}, 'hmmk_fit: ''Replicates'' must be a whole number >= 1.'
%!        {x, 2, 'gaussian', 'Algorithm', 'kmeans'}, 'hmmk_fit: ''Algorithm'' must be ''baumwelch'' or ''viterbi''.'
%!        {x, 2, 'gaussian', 'Fixed', {'mu', 'means'}}, ...
%!          'hmmk_fit: ''Fixed'' names an unknown parameter ''means''; it takes Q, p0, mu, Sigma, sigma, B, lambda, proportion.'
%!        {x, 2, 'gaussian', 'Pseudotransitions', -1}, ...
%!          'hmmk_fit: ''Pseudotransitions'' must be one number >= 0 or a 2-by-2 matrix of them.'
%!        {x, 2, 'gaussian', 'Pseudoinitial', [1 2 3]}, ...
%!          'hmmk_fit: ''Pseudoinitial'' must be one number >= 0 or a 1-by-2 matrix of them.'
%!        {ceil(3 * rand(20, 1)), 2, 'discrete', 'Pseudoemissions', ones(2)}, ...
%!          'hmmk_fit: ''Pseudoemissions'' must be one number >= 0 or a 2-by-3 matrix of them.'
%!        {x, 2, 'product'}, ['hmmk_fit: a product model from N takes its parts: ', ...
%!                            'hmmk_fit(X, N, ''product'', ''Parts'', {{FAMILY, COLUMNS}, ...}), or a start model.']
%!        {[x, x], 2, 'product', 'Parts', {{'gaussian', 1}, {'poisson', 3}}}, ...
%!          'hmmk_fit: the columns of part 2 must be whole numbers from 1 to 2, the columns of the data.'
%!        {[x, x], 2, 'product', 'Parts', {'gaussian', 1}}, 'hmmk_fit: ''Parts'' must be a cell array of {FAMILY, COLUMNS} pairs.'
%!        {[x, x], 2, 'product', 'Parts', {{'gaussian', 1}, {'gaussian', 1}}}, ...
%!          'hmmk_model: column 1 is in part 1 and in part 2; the parts'' columns must not overlap.'
%!        {[x, x, x], product}, 'hmmk_fit: each row of the data must have 2 columns, not 3.'};
%! for i = 1:rows(bad)
%!   try
%!     hmmk_fit(bad{i, 1}{:});
%!     error('no error for case %d', i);
%!   catch err
%!     assert(err.message, bad{i, 2});
%!   end
%! end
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
%!test
%! % In pieces of 700 rows (one trajectory cut into four, others packed)
%! % the fit equals the one-call fit to rounding; 2 and 4 workers give the
%! % same bits as one process.
%! rand('seed', 21); randn('seed', 21);
%! truth = hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [], [0 2], [0.6 0.8]);
%! lengths = [2500 40 900 1 1300 260];
%! x = hmmk_sample(truth, lengths);
%! warning('off', 'hmmk:notConverged', 'local');
%! fit = @(varargin) hmmk_fit(x, 2, 'gaussian', 'Lengths', lengths, 'MaxIterations', 6, varargin{:});
%! [m0, L0] = fit('PieceRows', Inf);
%! [m1, L1] = fit('PieceRows', 700);
%! assert(L1, L0, -1e-12);
%! assert([m1.mu m1.sigma m1.p0 m1.Q(:)'], [m0.mu m0.sigma m0.p0 m0.Q(:)'], 1e-10);
%! rand('seed', 5);
%! fit('PieceRows', 700);
%! next = rand();
%! for W = [2 4]
%!   rand('seed', 5);
%!   [mW, LW] = fit('PieceRows', 700, 'Workers', W);
%!   assert(isequal(LW, L1) && isequal(mW, m1), 'Workers %d differ', W);
%!   assert(rand(), next);             % and leave rand's state as one process does
%! end
%! % The package's processes keep their job between fits; one killed in
%! % between, the next fit starts them afresh, with the same bits.
%! pids = parcellfun(2, @(i) getpid(), {1, 2}, 'VerboseLevel', 0);
%! system(sprintf('kill -9 %d', pids(1)));
%! [mW, LW] = fit('PieceRows', 700, 'Workers', 2);
%! assert(isequal(LW, L1) && isequal(mW, m1), 'Workers 2 after a lost process differ');
%!function package_lists(lists)
%!  % Points pkg at the package lists LISTS (local, global); an absent file
%!  % is an empty list and is left alone.
%!  for i = 1:2
%!    if exist(lists{i}, 'file')
%!      pkg({'local_list', 'global_list'}{i}, lists{i});
%!    end
%!  end
%!endfunction
%!test
%! % Without the parallel package 'Workers' says how to get it: pkg is
%! % pointed at empty package lists for the test.
%! pkg('unload', 'parallel');
%! lists = {pkg('local_list'), pkg('global_list')};
%! restore = onCleanup(@() package_lists(lists));
%! empty = [tempname() '.lst'];
%! fclose(fopen(empty, 'w'));
%! for i = find(cellfun(@(f) exist(f, 'file') > 0, lists))
%!   pkg({'local_list', 'global_list'}{i}, empty);
%! end
%! try
%!   hmmk_fit([zeros(50, 1); 3 * ones(50, 1)] + 0.1 * sin(1:100)', 2, 'gaussian', 'Lengths', [50 50], ...
%!            'Workers', 2, 'PieceRows', 50);
%!   error('no error');
%! catch e
%!   assert(e.identifier, 'hmmk:noParallel');
%!   assert(regexp(e.message, '^hmmk_fit: ''Workers'' and ''Cluster'' need Octave''s parallel package, which is not installed \(Debian: apt-get install octave-parallel'));
%! end
%! delete(empty);
