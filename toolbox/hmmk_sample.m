function [X, states, ends] = hmmk_sample(model, lengths)
%HMMK_SAMPLE Random state paths and observations of a hidden Markov model.
%   [X, states] = HMMK_SAMPLE(MODEL, T)
%   [X, states, ends] = HMMK_SAMPLE(MODEL, [T1 T2 ...])
%
%   Draws one trajectory per element of the lengths, stacked back to back:
%   states (sum of the lengths)-by-1, each trajectory's first state from
%   MODEL.p0 and each next one from the row of MODEL.Q of the state before;
%   X the observations of those states (gaussian: values, poisson: counts,
%   discrete: symbols 1..M), one per row. ends are the trajectories' last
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
