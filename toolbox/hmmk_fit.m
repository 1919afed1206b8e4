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
%     'MaxIterations', 500  at most this many updates (Inf: no limit); a fit
%                           stopped by it before the tolerance warns.
%     'EstimateInitial', true   false keeps p0 as it starts (MODEL0.p0).
%     'Verbose', false      true prints one line per iteration.
%     'MinSigma'            floor of the gaussian sigmas (default 1e-3 times
%                           the data's std), against a state collapsing onto
%                           one value, where the likelihood has no maximum.
%     'Symbols', M          number of symbols of a discrete model (default
%                           the largest symbol in X).
%     'PieceRows', R        rows per kernel call (default: 2^19 / N rounded
%                           to a power of two, 1024 to 262144; Inf: one call).
%                           Memory stays bounded by the pieces, and a
%                           trajectory longer than R is cut and joined
%                           exactly; see Pieces below.
%     'Workers', W          W processes on this machine share the pieces
%                           (default 1): in Octave forked by PARCELLFUN of
%                           the parallel package, in MATLAB a PARFOR over the
%                           open pool (without a pool it runs here).
%     'Cluster', C          the servers of HMMK_CLUSTER compute the E-step:
%                           each keeps its share of the data for the whole
%                           fit; per iteration the model goes out and the
%                           statistics come back.
%   CONVERGED is true when the tolerance stopped the loop: an update gained at
%   most Tolerance*|LL|, a loss within rounding included. It is false when
%   MaxIterations stopped it, or when an update lost more than rounding (the
%   model before it is returned, with a warning). TIMING has, per iteration,
%   its seconds (E-step and update) and those of its CORVASH calls (summed
%   over the workers, with Workers or a Cluster).
%
%   Pieces: each iteration runs CORVASH over pieces of about PieceRows rows
%   (whole trajectories packed together), each with its emission weights
%   from HMMK_EMISSION on data prepared once and its sufficient statistics as
%   matrix products; only those statistics outlive the piece. A trajectory
%   longer than a piece is cut: the filtered distribution at the end of one
%   piece weights the next piece's first row, and the backward message from
%   the next piece's posteriors weights the end of the one before (that
%   piece's kernel call is made twice); the log-likelihood, the counts and
%   the parameters then equal those of one call over all rows to rounding.
%   The pieces' results are added in piece order, so any number of Workers,
%   and a Cluster, give the same bits as one process. NaN observations are
%   missing samples; see HMMK_EMISSION.
%
%   Example:
%     truth = hmmk_model('gaussian', [0.98 0.02; 0.03 0.97], [], [0 2], [0.5 0.7]);
%     x = hmmk_sample(truth, 5000);
%     [model, LL] = hmmk_fit(x, 2, 'gaussian', 'Verbose', true);
%     path = hmmk_decode(model, x);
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
  end
  [ends, X] = hmmk_trajectories('hmmk_fit', X, columns, opts.trajectory);
  if isempty(model)
    prep = hmmk_emission('prepare', family, X);
    model = hmmk_start(prep, start, opts);
  else
    prep = hmmk_emission('prepare', model, X);
  end
  if strcmp(family, 'discrete') && prep.symbols > size(model.B, 2)
    error('hmmk:badData', 'hmmk_fit: the data hold symbol %d, but the model has %d symbols.', ...
          prep.symbols, size(model.B, 2));
  end
  if strcmp(family, 'gaussian') && isempty(opts.MinSigma)
    opts.MinSigma = 1e-3 * std(prep.x(prep.observed));
    if ~(opts.MinSigma > 0)
      opts.MinSigma = 1e-3 * max(abs(prep.centre), 1);
    end
  end

  opts.plan = hmmk_pieces(ends, hmmk_piece_rows(opts, size(model.Q, 1), 'hmmk_fit'), true);
  if ~isempty(opts.Cluster)
    % The servers keep their pieces' data until the fit ends, however it ends.
    opts.Cluster = hmmk_cluster('share', opts.Cluster, prep, opts.plan);
    shared = onCleanup(@() hmmk_cluster('release', opts.Cluster));
  elseif opts.Workers > 1 && exist('OCTAVE_VERSION', 'builtin') && opts.plan.chain(end) > 1
    opts.workerShare = hmmk_workers('share', 'hmmk_fit', opts.Workers, prep, opts.plan);
    shared = onCleanup(@() hmmk_workers('release', opts.workerShare));
  end
  [model, LL, converged, timing] = em(model, prep, ends, opts);
  model = hmmk_sort_states(model);
end

function table = option_table()
  table = {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
           'Tolerance', 1e-8, 'nonnegative'; 'MaxIterations', 500, 'wholeOrInf'; ...
           'EstimateInitial', true, 'logical'; 'Verbose', false, 'logical'; ...
           'MinSigma', [], 'positive'; 'Symbols', [], 'whole'; ...
           'PieceRows', [], 'wholeOrInf'; 'Workers', 1, 'whole'; 'Cluster', [], 'any'};
end

function [model, LL, converged, timing] = em(model, prep, ends, opts)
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
%! for W = [2 4]
%!   [mW, LW] = fit('PieceRows', 700, 'Workers', W);
%!   assert(isequal(LW, L1) && isequal(mW, m1), 'Workers %d differ', W);
%! end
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
