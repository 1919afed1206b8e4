function model = hmmk_estimate(X, states, template, varargin)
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
%   of 0 and 1, which for mvn mixtures is one EM update of the components
%   within each state, not their maximum). Missing samples (NaN) count for
%   the steps, not for the emissions.
%
%   FAMILY is one of HMMK_FIT's families (N = max(STATES) unless 'States' says
%   more; 'product' with 'Parts' as in HMMK_FIT); MODEL0 gives the family, N and the shape (mvn covariance type,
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
%     'Symbols', M, 'MinSigma', s, 'RegularizationValue', r   as in HMMK_FIT;
%     'CovarianceType', 'SharedCovariance', 'Components'   the shape of an
%                           mvn model given by its FAMILY, as in HMMK_FIT.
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
  table = [{'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; 'EstimateInitial', true, 'logical'; ...
            'MinSigma', [], 'positive'; 'Symbols', [], 'whole'; 'States', [], 'whole'; 'Parts', {}, 'any'; ...
            'CovarianceType', 'full', 'text'; 'SharedCovariance', false, 'logical'; ...
            'RegularizationValue', 0, 'nonnegative'; 'Components', 1, 'whole'}; ...
           hmmk_prior('table')];
  opts = hmmk_options('hmmk_estimate', varargin, table);
  if isstruct(template)
    model = hmmk_model(template);
    if opts.given.States && opts.States ~= size(model.Q, 1)
      error('hmmk:badOption', 'hmmk_estimate: ''States'' is %d, but the model has %d states.', opts.States, size(model.Q, 1));
    end
  elseif ~ischar(template)
    error('hmmk:badOption', 'hmmk_estimate: the third argument is the family or a model.');
  else
    model = [];
  end
  if ~isempty(model)
    columns = hmmk_columns(model);
  elseif strcmpi(template, 'product')
    if ~opts.given.Parts
      error('hmmk:badOption', 'hmmk_estimate: a product model takes ''Parts'', {{FAMILY, COLUMNS}, ...}, or a MODEL0.');
    end
    if iscell(X) && ~isempty(X)
      columns = size(X{1}, 2);
    else
      columns = size(X, 2);
    end
  elseif strcmpi(template, 'mvn') && isnumeric(X)
    columns = size(X, 2);
  else
    columns = 1;
  end
  [ends, X] = hmmk_trajectories('hmmk_estimate', X, columns, opts.trajectory);
  [pathEnds, states] = hmmk_trajectories('hmmk_estimate', states, 1, opts.trajectory);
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
    if strcmpi(template, 'product')
      model = hmmk_product_start('hmmk_estimate', opts.Parts, X, N, opts);
      prep = hmmk_emission('prepare', model, X);
    else
      prep = hmmk_emission('prepare', lower(template), X);
      model = hmmk_start(prep, N, opts);
    end
  else
    N = size(model.Q, 1);
    if max(states) > N
      error('hmmk:badData', 'hmmk_estimate: the states reach %d, but the model has %d states.', max(states), N);
    end
    prep = hmmk_emission('prepare', model, X);
    if strcmp(model.family, 'discrete') && prep.symbols > size(model.B, 2)
      error('hmmk:badData', 'hmmk_estimate: the data hold symbol %d, but the model has %d symbols.', ...
            prep.symbols, size(model.B, 2));
    end
  end

  opts = hmmk_prior('check', 'hmmk_estimate', opts, model);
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

%!test
%! % Against counting by hand, for each family, two trajectories, with and
%! % without pseudo-counts.
%! x = [1 2 2 3 1 1 3 3 2]';
%! s = [1 1 2 2 1 2 2 1 1]';
%! lengths = [5 4];                         % rows 1-5 and 6-9
%! steps = [1 1; 1 2; 2 2; 2 1; 2 2; 2 1; 1 1];
%! counts = accumarray(steps, 1, [2 2]);    % [2 1; 2 2]
%! P = [0.5 1; 0 2];
%! for pseudo = {0, 1}
%!   opts = {'Lengths', lengths};
%!   if pseudo{1}
%!     opts = [opts, {'Pseudotransitions', P, 'Pseudoinitial', [1 3], 'Pseudoemissions', 0.5}];
%!     C = counts + P; first = [1 1] + [1 3]; E = 0.5;
%!   else
%!     C = counts; first = [1 1]; E = 0;
%!   end
%!   m = hmmk_estimate(x, s, 'discrete', opts{:});
%!   assert(m.Q, C ./ sum(C, 2), 1e-15);
%!   assert(m.p0, first / sum(first), 1e-15);
%!   symbols = [sum(x(s == 1) == 1:3); sum(x(s == 2) == 1:3)] + E;   % [2 1 2; 1 1 2]
%!   assert(m.B, symbols ./ sum(symbols, 2), 1e-15);
%! end
%! v = [0.5 1.5 3 4 1 2.5 3.5 -1 0]';
%! m = hmmk_estimate(v, s, 'gaussian', 'Lengths', lengths);
%! assert(m.Q, counts ./ sum(counts, 2), 1e-15);
%! assert(m.mu, [mean(v(s == 1)), mean(v(s == 2))], 1e-14);
%! assert(m.sigma, [std(v(s == 1), 1), std(v(s == 2), 1)], 1e-14);
%! m = hmmk_estimate(x - 1, s, 'poisson', 'Lengths', lengths);
%! assert(m.lambda, [mean(x(s == 1) - 1), mean(x(s == 2) - 1)], 1e-15);
%! Y = [v, v .^ 2 / 4 - x];
%! for type = {'full', 'diagonal'}
%!   m = hmmk_estimate(Y, s, 'mvn', 'Lengths', lengths, 'CovarianceType', type{1});
%!   for j = 1:2
%!     assert(m.mu(j, :), mean(Y(s == j, :)), 1e-14);
%!     C = cov(Y(s == j, :), 1);
%!     if strcmp(type{1}, 'full')
%!       assert(m.Sigma(:, :, j), C, 1e-13);
%!     else
%!       assert(m.Sigma(1, :, j), diag(C)', 1e-13);
%!     end
%!   end
%! end
%!test
%! % A product's parts are each their own family's estimate; a missing sample
%! % counts for the steps only; cells of sequences are trajectories.
%! rand('seed', 51); randn('seed', 51);
%! truth = hmmk_model('product', [0.8 0.2 0; 0.1 0.8 0.1; 0.2 0 0.8], [], {'poisson', 2, [1 4 9]}, ...
%!                    {'gaussian', 1, [0 1 2], [1 1 1]}, {'discrete', 3, [0.5 0.5; 0.2 0.8; 0.9 0.1]});
%! [x, s] = hmmk_sample(truth, 300);
%! x(7, 1) = NaN;
%! m = hmmk_estimate({x(1:100, :), x(101:end, :)}, {s(1:100), s(101:end)}, truth);
%! g = hmmk_estimate(x(:, 1), s, 'gaussian', 'Lengths', [100 200]);
%! d = hmmk_estimate(x(:, 3), s, 'discrete', 'Lengths', [100 200]);
%! p = hmmk_estimate(x(:, 2), s, 'poisson', 'Lengths', [100 200]);
%! assert(m.Q, g.Q); assert(m.p0, g.p0);
%! assert(hmmk_estimate(x, s, 'product', 'Lengths', [100 200], 'States', 3, ...
%!                      'Parts', {{'poisson', 2}, {'gaussian', 1}, {'discrete', 3}}), m);
%! assert(m.parts{2}.mu, g.mu); assert(m.parts{2}.sigma, g.sigma);
%! assert(m.parts{1}.lambda, p.lambda); assert(m.parts{3}.B, d.B);
%! assert([m.Q(1, 3), m.Q(3, 2)], [0 0]);
%! assert(g.mu(1), mean(x(s == 1 & ~isnan(x(:, 1)), 1)), 1e-14);
%!test
%! % MODEL0's values stay for a state that no row is in and where 'Fixed'
%! % says; its zeros get no pseudo-count.
%! m0 = hmmk_model('gaussian', [0.5 0.5 0; 0.5 0.5 0; 0 0 1], [0.5 0.5 0], [0 1 7], [1 2 3]);
%! m = hmmk_estimate([0 0.5 1 1.5]', [1 2 1 2]', m0, 'Pseudotransitions', 1, 'Fixed', {'sigma'});
%! assert(m.Q, [1 3 0; 2 1 0; 0 0 1] ./ [4; 3; 1]);   % steps 1-2, 2-1, 1-2, plus one
%! assert(m.mu, [0.5 1 7]); assert(m.sigma, [1 2 3]);
%! assert(m.p0, [1 0 0]);
%!error <hmmk_estimate: the states must have one row per row of the data \(4\), in the same trajectories.>
%! hmmk_estimate([1 2 3 4]', [1 2 1]', 'poisson');
%!error <hmmk_estimate: row 2 of the states holds 1.5; states are whole numbers 1..N.>
%! hmmk_estimate([1 2 3]', [1 1.5 1]', 'poisson');
%!error <hmmk_estimate: the states reach 3, but the model has 2 states.>
%! hmmk_estimate([1 2 3]', [1 2 3]', hmmk_model('poisson', eye(2), [], [1 2]));
%!error <hmmk_estimate: 'Pseudotransitions' must be one number .= 0 or a 2-by-2 matrix of them.>
%! hmmk_estimate([1 2 3]', [1 2 1]', 'poisson', 'Pseudotransitions', [1 1]);
%!error <hmmk_estimate: 'Pseudoemissions' are for discrete models \(or discrete parts of a product\).>
%! hmmk_estimate([1 2 3]', [1 2 1]', 'poisson', 'Pseudoemissions', 1);
%!error <hmmk_estimate: 'Fixed' names an unknown parameter 'rates'>
%! hmmk_estimate([1 2 3]', [1 2 1]', 'poisson', 'Fixed', 'rates');
%!error <hmmk_estimate: a product model takes 'Parts', {{FAMILY, COLUMNS}, ...}, or a MODEL0.>
%! hmmk_estimate([1 2; 3 4], [1 2], 'product');
