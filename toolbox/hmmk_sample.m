function [X, states, ends] = hmmk_sample(model, lengths)
%HMMK_SAMPLE Random state paths and observations of a hidden Markov model.
%   [X, STATES] = HMMK_SAMPLE(MODEL, T)
%   [X, STATES, ENDS] = HMMK_SAMPLE(MODEL, [T1 T2 ...])
%
%   Draws one trajectory per element of the lengths, stacked back to back:
%   STATES (sum of the lengths)-by-1, each trajectory's first state from
%   MODEL.p0 and each next one from the row of MODEL.Q of the state before;
%   X the observations of those states (gaussian: values, poisson: counts,
%   discrete: symbols 1..M), one per row; for 'mvn' one row of D channels
%   per time point (a mixture's component drawn first, from its state's
%   weights); a product model's rows hold each part's observations in the
%   part's columns. ENDS are the trajectories' last
%   rows, ready for the 'Ends' option of the other functions. For 'weights'
%   and 'logweights' models, which have no observation model, X is [].
%
%   Uses rand and randn, so the usual seeding (rng in MATLAB, rand('seed') or
%   rand('state') in Octave) makes draws repeatable. No loop runs over rows:
%   the paths come from composing every row's random step map, all rows at
%   once, in about log2(T) vectorised rounds.
%
%   Example:
%     model = hmmk_model('discrete', [0.9 0.1; 0.3 0.7], [1 0], [0.7 0.2 0.1; 0.1 0.2 0.7]);
%     [x, s] = hmmk_sample(model, [50 80]);
%
%   See also HMMK_MODEL, HMMK_FIT.

  model = hmmk_model(model);
  if ~isnumeric(lengths) || isempty(lengths) || ~isvector(lengths) || any(~isfinite(lengths)) ...
     || any(lengths ~= round(lengths)) || any(lengths < 1)
    error('hmmk:badTrajectories', 'hmmk_sample: the lengths must be positive whole numbers.');
  end
  ends = cumsum(double(lengths(:)));
  T = ends(end);
  N = size(model.Q, 1);
  starts = [1; ends(1:end - 1) + 1];

  % step(t,i): the state at row t when row t-1 is in state i. At a trajectory's
  % first row every i leads to the same state, drawn from p0.
  step = draw(rand(T, N), cumsum(model.Q, 2), N);
  first = draw(rand(numel(starts), 1), cumsum(model.p0, 2), N);
  step(starts, :) = repmat(first, 1, N);
  % Inclusive scan of the maps under composition: after it, step(t,i) is the
  % state at row t reached from state i before row 1, the same for every i,
  % because row 1 starts a trajectory.
  d = 1;
  while d < T
    later = (d + 1:T)';
    step(later, :) = step(later + T * (step(later - d, :) - 1));
    d = 2 * d;
  end
  states = step(:, 1);
  X = observe(model, states);
end

function X = observe(model, states)
  % The observations of the given states, one row each.
  T = numel(states);
  switch model.family
    case 'gaussian'
      X = model.mu(states)' + model.sigma(states)' .* randn(T, 1);
    case 'discrete'
      cB = cumsum(model.B, 2);
      u = rand(T, 1);
      X = ones(T, 1);
      for m = 1:size(model.B, 2) - 1
        X = X + (u > cB(states, m));
      end
    case 'poisson'
      X = poisson_draws(model.lambda(states)');
    case 'mvn'
      X = mvn_draws(model, states);
    case 'product'
      % Parts drawn one after the other, each with its own family's draws.
      X = zeros(T, hmmk_columns(model));
      for k = 1:numel(model.parts)
        X(:, model.parts{k}.columns) = observe(hmmk_part(model, k), states);
      end
    otherwise
      X = [];
  end
end

function s = draw(u, cumulative, N)
  % Inverse of the cumulative distribution along each row of cumulative (one
  % row per column of u, or one row for all).
  s = ones(size(u));
  for k = 1:N - 1
    if size(cumulative, 1) == 1
      s = s + (u > cumulative(k));
    else
      s = s + (u > cumulative(:, k)');
    end
  end
end

function X = mvn_draws(model, states)
  % Each row's component from its state's mixture weights, then the rows of
  % each state and component at once: mean + standard normals times the
  % upper Cholesky factor, whose product with its transpose is Sigma.
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  T = numel(states);
  cumulative = cumsum(model.proportion(states, :), 2);
  component = 1 + sum(rand(T, 1) > cumulative(:, 1:M - 1), 2);
  Z = randn(T, D);
  X = zeros(T, D);
  group = states + N * (component - 1);
  for m = 1:M
    for j = 1:N
      rows = find(group == j + N * (m - 1));
      if isempty(rows)
        continue;
      end
      if shared
        S = model.Sigma;
      else
        S = model.Sigma(:, :, j, m);
      end
      if strcmp(type, 'full')
        X(rows, :) = model.mu(j, :, m) + Z(rows, :) * chol(S);
      else
        X(rows, :) = model.mu(j, :, m) + Z(rows, :) .* sqrt(S);
      end
    end
  end
end

function x = poisson_draws(lambda)
  % Exact inversion, in pieces of mean at most 500 so that exp(-mean) stays
  % far from underflow; a Poisson count is the sum of its pieces' counts.
  pieces = max(1, ceil(lambda / 500));
  x = zeros(size(lambda));
  for piece = 1:max(pieces)
    active = find(pieces >= piece);
    rate = lambda(active) ./ pieces(active);
    u = rand(numel(active), 1);
    p = exp(-rate);
    F = p;
    k = zeros(numel(active), 1);
    open = find(u > F);
    while ~isempty(open)
      k(open) = k(open) + 1;
      p(open) = p(open) .* rate(open) ./ k(open);
      F(open) = F(open) + p(open);
      open = open(u(open) > F(open) & p(open) > 0);
    end
    x(active) = x(active) + k;
  end
end

%!test
%! % State and transition frequencies of one long path against Q and its
%! % stationary distribution; first states of many short trajectories against
%! % p0. Tolerances: about five standard errors.
%! rand('seed', 21); randn('seed', 21);
%! Q = [0.8 0.15 0.05; 0.1 0.7 0.2; 0.3 0.1 0.6];
%! model = hmmk_model('gaussian', Q, [0.2 0.3 0.5], [0 5 10], [1 2 0.5]);
%! [x, s] = hmmk_sample(model, 2e5);
%! counts = accumarray([s(1:end - 1), s(2:end)], 1, [3 3]);
%! assert(counts ./ sum(counts, 2), Q, 0.01);
%! [v, d] = eig(Q');
%! [~, one] = min(abs(diag(d) - 1));
%! stationary = v(:, one)' / sum(v(:, one));
%! assert(accumarray(s, 1, [3 1])' / numel(s), stationary, 0.01);
%! for j = 1:3
%!   assert(mean(x(s == j)), model.mu(j), 0.02);
%!   assert(std(x(s == j)), model.sigma(j), 0.02);
%! end
%! [~, s, ends] = hmmk_sample(model, 2 * ones(1, 20000));
%! assert(ends, (2:2:40000)');
%! assert(accumarray(s(1:2:end), 1, [3 1])' / 20000, model.p0, 0.02);
%!test
%! % No step joins two trajectories: a chain that must alternate restarts in
%! % state 1 at every trajectory.
%! model = hmmk_model('discrete', [0 1; 1 0], [1 0], [1 0; 0 1]);
%! lengths = [1 4 7 2 5 3];
%! [x, s] = hmmk_sample(model, lengths);
%! expected = cell2mat(arrayfun(@(n) mod((0:n - 1)', 2) + 1, lengths, 'UniformOutput', false)');
%! assert(s, expected);
%! assert(x, expected);
%!test
%! % Observations of discrete and Poisson states, a rate above the inversion's
%! % piece size included.
%! rand('seed', 22);
%! B = [0.5 0.3 0.2; 0.1 0.1 0.8];
%! model = hmmk_model('discrete', [0.5 0.5; 0.5 0.5], [], B);
%! [x, s] = hmmk_sample(model, 1e5);
%! for j = 1:2
%!   assert(accumarray(x(s == j), 1, [3 1])' / sum(s == j), B(j, :), 0.01);
%! end
%! model = hmmk_model('poisson', [0.5 0.5; 0.5 0.5], [], [3 2000]);
%! [x, s] = hmmk_sample(model, 4e4);
%! assert(all(x == round(x) & x >= 0));
%! assert(mean(x(s == 1)), 3, 0.05);
%! assert(var(x(s == 1)), 3, 0.15);
%! assert(mean(x(s == 2)), 2000, 1.5);
%! assert(var(x(s == 2)), 2000, 100);
%! model = hmmk_model('weights', [0.5 0.5; 0.5 0.5], []);
%! [x, s] = hmmk_sample(model, 10);
%! assert(isempty(x) && numel(s) == 10);
%!test
%! % mvn: each state's rows have its mean and covariance (full and diagonal),
%! % a mixture's rows its components' weights and means. About five standard
%! % errors.
%! rand('seed', 23); randn('seed', 23);
%! full = cat(3, [1 0.6 0; 0.6 2 -0.3; 0 -0.3 0.5], [0.2 0 0; 0 0.1 0; 0 0 3]);
%! diagonal = cat(3, [1 2 0.5], [0.2 0.1 3]);
%! mu = [0 1 2; -3 0 5];
%! for Sigma = {full, diagonal}
%!   model = hmmk_model('mvn', [0.9 0.1; 0.2 0.8], [], mu, Sigma{1});
%!   [x, s] = hmmk_sample(model, 2e5);
%!   assert(size(x), [2e5 3]);
%!   for j = 1:2
%!     assert(mean(x(s == j, :)), mu(j, :), 0.02);
%!     if size(Sigma{1}, 1) == 1
%!       assert(cov(x(s == j, :)), diag(Sigma{1}(:, :, j)), 0.04);
%!     else
%!       assert(cov(x(s == j, :)), Sigma{1}(:, :, j), 0.04);
%!     end
%!   end
%! end
%! model = hmmk_model('mvn', [0.5 0.5; 0.5 0.5], [], cat(3, [0 0; 10 10], [20 20; 30 30]), [1 1], [0.25 0.75; 0.6 0.4]);
%! [x, s] = hmmk_sample(model, 2e5);
%! high = x(:, 1) > 15;
%! assert([mean(high(s == 1)), mean(high(s == 2))], [0.75 0.4], 0.01);
%! assert(mean(x(s == 1 & high, :)), [20 20], 0.02);
%!error <hmmk_sample: the lengths must be positive whole numbers.>
%! hmmk_sample(hmmk_model('poisson', 1, 1, 2), [3 0]);
%!test
%! % A product model's rows: each part's observations in its columns, drawn
%! % from the part of the row's state.
%! rand('seed', 23); randn('seed', 23);
%! B = [0.6 0.3 0.1; 0.1 0.2 0.7];
%! model = hmmk_model('product', [0.9 0.1; 0.2 0.8], [], {'poisson', 3, [2 9]}, {'discrete', 1, B}, ...
%!                    {'gaussian', 2, [0 5], [1 0.5]}, {'mvn', [5 4], [0 1; 2 3], [1 0.25]});
%! [x, s] = hmmk_sample(model, 1e5);
%! assert(size(x), [1e5 5]);
%! assert([mean(x(s == 2, 5)), mean(x(s == 2, 4)), var(x(s == 2, 5)), var(x(s == 2, 4))], [2 3 1 0.25], 0.03);
%! for j = 1:2
%!   assert(accumarray(x(s == j, 1), 1, [3 1])' / sum(s == j), B(j, :), 0.01);
%!   assert([mean(x(s == j, 2)), std(x(s == j, 2)), mean(x(s == j, 3))], ...
%!          [model.parts{3}.mu(j), model.parts{3}.sigma(j), model.parts{1}.lambda(j)], 0.03);
%! end
