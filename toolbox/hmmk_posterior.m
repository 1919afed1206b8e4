function [gamma, loglik, counts] = hmmk_posterior(model, X, varargin)
%HMMK_POSTERIOR Posterior state probabilities and log-likelihood per trajectory.
%   GAMMA = HMMK_POSTERIOR(MODEL, X)
%   [GAMMA, LOGLIK] = HMMK_POSTERIOR(MODEL, X, 'Lengths', n)
%   [GAMMA, LOGLIK, COUNTS] = HMMK_POSTERIOR(MODEL, X, 'Ends', e)
%   [...] = HMMK_POSTERIOR(MODEL, {x1, x2, ...})
%
%   GAMMA(t,j) = P(state j at row t | the observations of row t's trajectory),
%   T-by-N (a cell array of one matrix per sequence when X is a cell array).
%   LOGLIK(k) is the log-likelihood of trajectory k, K-by-1, with MODEL's
%   initial distribution p0; sum(LOGLIK) is that of all the data. COUNTS(i,j)
%   is the expected number of steps from state i to state j, summed over all
%   trajectories. X holds one row per time point (T-by-D for an 'mvn'
%   model, NaN for missing channels); see HMMK_EMISSION.
%
%   CORVASH runs over pieces of the rows, whole trajectories packed together
%   and a trajectory longer than a piece cut and joined exactly (see
%   HMMK_FIT), so that its arrays stay the size of a piece beside GAMMA
%   itself; the emission weights come row-scaled from HMMK_EMISSION, and p0
%   is multiplied into each trajectory's first row. The per-trajectory
%   log-likelihoods take one more forward pass per trajectory (CORVASH with
%   one output).
%
%   Options:
%     'Lengths', n / 'Ends', e  several trajectories in X; see HMMK_ENDS.
%     'PieceRows', R        rows per kernel call (default: chosen from the
%                           number of states; Inf: one call).
%     'Workers', W          W processes of this machine share the pieces, as
%                           in HMMK_FIT; the results are the same bits.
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

  if nargin < 2
    error('hmmk:badOption', 'hmmk_posterior: give the model and the data: hmmk_posterior(MODEL, X).');
  end
  opts = hmmk_options('hmmk_posterior', varargin, {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
                      'PieceRows', [], 'wholeOrInf'; 'Workers', 1, 'whole'});
  model = hmmk_model(model);
  N = size(model.Q, 1);
  columns = hmmk_columns(model);
  [ends, X, wasCell] = hmmk_trajectories('hmmk_posterior', X, columns, opts.trajectory);
  prep = hmmk_emission('prepare', model, X);
  plan = hmmk_pieces(ends, hmmk_piece_rows(opts, N, 'hmmk_posterior'), true);
  want = struct('stats', false, 'gamma', true, 'segments', nargout > 1);
  out = hmmk_spread('hmmk_posterior', model, prep, plan, opts, want);

  L = 0;
  for i = 1:numel(out.L)
    L = L + out.L(i);
  end
  if ~(L > -Inf)
    hmmk_explain_impossible('hmmk_posterior', model, prep, ends);
  end
  results = [out.collected{:}];
  gamma = vertcat(results.gamma);
  if nargout > 1
    % Each trajectory's parts, in piece order.
    K = numel(ends);
    loglik = zeros(K, 1);
    for p = 1:numel(out.L)
      k = (plan.trajectory(p, 1):plan.trajectory(p, 2))';
      loglik(k) = loglik(k) + out.segments{p};
    end
  end
  if nargout > 2
    counts = zeros(N);
    for p = 1:numel(out.L)
      counts = counts + out.counts{p};
    end
  end
  if wasCell
    starts = [1; ends(1:end - 1) + 1];
    gamma = mat2cell(gamma, ends - starts + 1, N);
  end
end

%!function W = densities(model, x)
%!  % Each state's probability of each observation, written out directly.
%!  switch model.family
%!    case 'gaussian'
%!      W = exp(-(x - model.mu) .^ 2 ./ (2 * model.sigma .^ 2)) ./ (sqrt(2 * pi) * model.sigma);
%!    case 'poisson'
%!      W = model.lambda .^ x .* exp(-model.lambda) ./ factorial(x);
%!    case 'discrete'
%!      W = model.B(:, x)';
%!  end
%!  W(isnan(x), :) = 1;
%!endfunction
%!function [gamma, loglik, counts] = brute(model, W, ends)
%!  % Sums over every state path of every trajectory.
%!  [T, N] = size(W);
%!  gamma = zeros(T, N); counts = zeros(N); loglik = zeros(numel(ends), 1);
%!  s = 1;
%!  for k = 1:numel(ends)
%!    R = ends(k) - s + 1;
%!    paths = mod(floor((0:N ^ R - 1)' ./ N .^ (R - 1:-1:0)), N) + 1;
%!    w = model.p0(paths(:, 1))' .* W(s, paths(:, 1))';
%!    for r = 2:R
%!      w = w .* model.Q(sub2ind([N N], paths(:, r - 1), paths(:, r))) .* W(s + r - 1, paths(:, r))';
%!    end
%!    Z = sum(w);
%!    loglik(k) = log(Z);
%!    for r = 1:R
%!      gamma(s + r - 1, :) = accumarray(paths(:, r), w, [N 1])' / Z;
%!      if r > 1
%!        counts = counts + accumarray([paths(:, r - 1), paths(:, r)], w, [N N]) / Z;
%!      end
%!    end
%!    s = ends(k) + 1;
%!  end
%!endfunction
%!function model = random_model(family, N)
%!  Q = rand(N) + 0.1; Q = Q ./ sum(Q, 2);
%!  p0 = rand(1, N) + 0.1; p0 = p0 / sum(p0);
%!  switch family
%!    case 'gaussian'
%!      model = hmmk_model(family, Q, p0, 3 * rand(1, N), 0.5 + rand(1, N));
%!    case 'poisson'
%!      model = hmmk_model(family, Q, p0, 6 * rand(1, N));
%!    case 'discrete'
%!      B = rand(N, 4) + 0.05;
%!      model = hmmk_model(family, Q, p0, B ./ sum(B, 2));
%!  end
%!endfunction
%!function x = observations(family, T)
%!  switch family
%!    case 'gaussian', x = 4 * rand(T, 1) - 0.5;
%!    case 'poisson', x = floor(8 * rand(T, 1));
%!    case 'discrete', x = ceil(4 * rand(T, 1));
%!  end
%!endfunction
%!function lnW = mvn_logs(model, x)
%!  % Each state's log density of each row written out: the normal density of
%!  % the row's observed channels (their block of Sigma), a log-sum-exp over
%!  % the mixture's components; 0 for a row with no channel observed.
%!  [N, D, M] = size(model.mu);
%!  lnW = zeros(rows(x), N);
%!  for t = 1:rows(x)
%!    o = ~isnan(x(t, :));
%!    if ~any(o), continue; end
%!    for j = 1:N
%!      c = zeros(1, M);
%!      for m = 1:M
%!        if size(model.Sigma, 1) == 1
%!          S = diag(model.Sigma(1, :, min(j, end), min(m, end)));
%!        else
%!          S = model.Sigma(:, :, min(j, end), min(m, end));
%!        end
%!        y = x(t, o) - model.mu(j, o, m);
%!        c(m) = log(model.proportion(j, m)) - 0.5 * y * (S(o, o) \ y') - 0.5 * log(det(2 * pi * S(o, o)));
%!      end
%!      lnW(t, j) = max(c) + log(sum(exp(c - max(c))));
%!    end
%!  end
%!endfunction
%!function model = random_mvn(N, D, shape, M)
%!  Q = rand(N) + 0.1; Q = Q ./ sum(Q, 2);
%!  p0 = rand(1, N) + 0.1; p0 = p0 / sum(p0);
%!  copies = N * M;
%!  if strncmp(shape, 'shared', 6), copies = 1; end
%!  Sigma = zeros(D, D, copies);
%!  for k = 1:copies
%!    A = randn(D); Sigma(:, :, k) = A * A' + 0.5 * eye(D);
%!  end
%!  if any(strcmp(shape, {'diagonal', 'shared diagonal'}))
%!    Sigma = reshape(Sigma(repmat(logical(eye(D)), [1 1 copies])), 1, D, copies);
%!  end
%!  if copies > 1
%!    Sigma = reshape(Sigma, size(Sigma, 1), D, N, M);
%!  end
%!  w = rand(N, M) + 0.2;
%!  model = hmmk_model('mvn', Q, p0, 2 * randn(N, D, M), Sigma, w ./ sum(w, 2));
%!endfunction

%!test
%! % Posteriors, per-trajectory log-likelihoods (with p0) and counts against the
%! % sum over all paths, for every family, one to three states, several splits.
%! rand('seed', 3);
%! for family = {'gaussian', 'poisson', 'discrete'}
%!   for N = 1:3
%!     for ends = {6, [2; 6], [1; 3; 4; 6]}
%!       model = random_model(family{1}, N);
%!       x = observations(family{1}, 6);
%!       [gb, lb, cb] = brute(model, densities(model, x), ends{1});
%!       [g, l, c] = hmmk_posterior(model, x, 'Ends', ends{1});
%!       assert(g, gb, 1e-12);
%!       assert(l, lb, -1e-12);
%!       assert(c, cb, 1e-12);
%!     end
%!   end
%! end
%!test
%! % A product model (gaussian, discrete and poisson columns, missing values
%! % in some parts of some rows): the product of the parts' densities summed
%! % over every path; decoding it is decoding those densities.
%! rand('seed', 6); randn('seed', 6);
%! for N = 2:3
%!   g = random_model('gaussian', N); d = random_model('discrete', N); p = random_model('poisson', N);
%!   model = hmmk_model('product', g.Q, g.p0, {'discrete', 2, d.B}, {'gaussian', 1, g.mu, g.sigma}, ...
%!                      {'poisson', 3, p.lambda});
%!   x = [observations('gaussian', 6), observations('discrete', 6), observations('poisson', 6)];
%!   x(2, 1) = NaN; x(4, [2 3]) = NaN; x(5, :) = NaN;
%!   W = ones(6, N);
%!   columnModels = {g, d, p};
%!   for c = 1:3
%!     v = x(:, c); missing = isnan(v); v(missing) = 1;
%!     F = densities(columnModels{c}, v); F(missing, :) = 1;
%!     W = W .* F;
%!   end
%!   for ends = {6, [2; 6], [1; 3; 4; 6]}
%!     [gb, lb, cb] = brute(model, W, ends{1});
%!     [gm, lm, cm] = hmmk_posterior(model, x, 'Ends', ends{1});
%!     assert(gm, gb, 1e-12);
%!     assert(lm, lb, -1e-12);
%!     assert(cm, cb, 1e-12);
%!     assert(hmmk_decode(model, x, 'Ends', ends{1}), hmmk_decode(hmmk_model('weights', g.Q, g.p0), W, 'Ends', ends{1}));
%!   end
%! end
%!test
%! % mvn against the sum over all paths, for each covariance shape, D = 2 and
%! % 3, and mixtures; rows missing some channels (marginal densities), one
%! % missing all, one 60 sigma out, where only logs keep the weights: the
%! % paths' sums are taken on rows scaled by their largest log weight.
%! rand('seed', 6); randn('seed', 6);
%! cases = {2, 'full', 1; 3, 'full', 1; 2, 'diagonal', 1; 3, 'diagonal', 1; 2, 'shared full', 1; ...
%!          3, 'shared diagonal', 1; 2, 'full', 2; 3, 'diagonal', 3; 3, 'shared full', 2};
%! for i = 1:rows(cases)
%!   [D, shape, M] = cases{i, :};
%!   N = 2 + mod(i, 2);
%!   model = random_mvn(N, D, shape, M);
%!   x = 2 * randn(6, D);
%!   x(2, 1) = NaN; x(4, :) = NaN; x(6, D) = NaN;
%!   x(5, 1) = 60 * 3 * D;
%!   lnW = mvn_logs(model, x);
%!   [~, ~, lnE] = hmmk_emission(model, x);
%!   assert(lnE, lnW, -1e-12);
%!   top = max(lnW, [], 2);
%!   for ends = {6, [3; 6]}
%!     [gb, lb, cb] = brute(model, exp(lnW - top), ends{1});
%!     lb = lb + accumarray(cumsum(accumarray([1; ends{1}(1:end - 1) + 1], 1, [6 1])), top);
%!     [g, l, c] = hmmk_posterior(model, x, 'Ends', ends{1});
%!     assert(g, gb, 1e-12);
%!     assert(l, lb, -1e-12);
%!     assert(c, cb, 1e-12);
%!   end
%! end
%!error <hmmk_posterior: each row of the data must have 3 columns, not 2.>
%! hmmk_posterior(hmmk_model('mvn', 1, 1, [0 0 0], [1 1 1]), ones(5, 2));
%!test
%! % Lengths, ends and a cell array are the same trajectories; cell in, cell out.
%! rand('seed', 4);
%! model = random_model('gaussian', 2);
%! x = observations('gaussian', 7);
%! [g1, l1] = hmmk_posterior(model, x, 'Lengths', [3 4]);
%! [g2, l2] = hmmk_posterior(model, x', 'Ends', [3 7]);
%! [g3, l3] = hmmk_posterior(model, {x(1:3)', x(4:7)});
%! assert(g2, g1); assert(l2, l1);
%! assert(iscell(g3) && isequal(size(g3{1}), [3 2]) && isequal(size(g3{2}), [4 2]));
%! assert([g3{1}; g3{2}], g1); assert(l3, l1);
%!test
%! % Observations whose linear weights underflow (60 sigmas out) and a missing
%! % sample: the log-likelihood against the sum over paths taken in logs.
%! model = hmmk_model('gaussian', [0.8 0.2; 0.3 0.7], [0.6 0.4], [0 1], [1 0.5]);
%! x = [0.2; 60; NaN; -55; 1.1];
%! lnW = -(x - model.mu) .^ 2 ./ (2 * model.sigma .^ 2) - log(sqrt(2 * pi) * model.sigma);
%! lnW(3, :) = 0;
%! paths = dec2base(0:31, 2, 5) - '0' + 1;
%! score = log(model.p0(paths(:, 1)))' + lnW(1, paths(:, 1))';
%! for r = 2:5
%!   score = score + log(model.Q(sub2ind([2 2], paths(:, r - 1), paths(:, r)))) + lnW(r, paths(:, r))';
%! end
%! top = max(score);
%! expected = top + log(sum(exp(score - top)));
%! [g, l] = hmmk_posterior(model, x);
%! assert(l, expected, -1e-12);
%! assert(all(isfinite(g(:))));
%! assert(g(3, :), exp(score - top)' * (paths(:, 3) == 1:2) / sum(exp(score - top)), 1e-12);
%!error <trajectory 2 has probability 0 under the model: no path of possible states \(p0, Q and the emissions\) reaches row 6>
%! % State 2 alone emits symbol 2, and state 2 cannot be left nor entered.
%! model = hmmk_model('discrete', [1 0; 0 1], [1 0], [0.5 0 0.5; 0.2 0.5 0.3]);
%! hmmk_posterior(model, [1 3 1 3 3 2 1]', 'Lengths', [3 4]);
%!error <no state can emit the observation at row 2 \(symbol 2\)>
%! model = hmmk_model('discrete', [0.5 0.5; 0.5 0.5], [], [0.5 0 0.5; 0.2 0 0.8]);
%! hmmk_posterior(model, [1 2 3]');
%!test
%! % Pieces against one call over all rows: ragged trajectories (one of them
%! % longer than several pieces), a single trajectory, pieces of one row,
%! % and cuts beside rows where some states have weight 0 (rows 10/11 and
%! % 20/21 of a chain that cannot step from state 1 to state 3).
%! rand('seed', 8);
%! Q = rand(3) + 0.1; Q(1, 3) = 0; Q = Q ./ sum(Q, 2);
%! model = hmmk_model('weights', Q, [0.2 0.5 0.3]);
%! W = rand(60, 3);
%! W(10, 1:2) = 0; W(11, 3) = 0; W(20, :) = [1 0 0]; W(21, :) = [0 1 1]; W(35, 2) = 0;
%! cases = {[5 1 34 2 18], [1 2 3 7 10 25]; 60, [1 9 10 11 19 20 21 59]};
%! for i = 1:rows(cases)
%!   lengths = cases{i, 1};
%!   [g0, l0, c0] = hmmk_posterior(model, W, 'Lengths', lengths, 'PieceRows', Inf);
%!   for pieceRows = cases{i, 2}
%!     [g, l, c] = hmmk_posterior(model, W, 'Lengths', lengths, 'PieceRows', pieceRows);
%!     assert(g, g0, 1e-14);
%!     assert(l, l0, -1e-13);
%!     assert(c, c0, 1e-13);
%!   end
%! end
%!test
%! % Workers give the pieces' results in piece order: the same bits.
%! rand('seed', 9);
%! model = random_model('poisson', 3);
%! lengths = [400 3 1200 77 640];
%! x = observations('poisson', sum(lengths));
%! [g1, l1, c1] = hmmk_posterior(model, x, 'Lengths', lengths, 'PieceRows', 300);
%! [g3, l3, c3] = hmmk_posterior(model, x, 'Lengths', lengths, 'PieceRows', 300, 'Workers', 3);
%! assert(isequal(g3, g1) && isequal(l3, l1) && isequal(c3, c1));
%!error <hmmk_posterior: 'PieceRows' must be a whole number .= 1, or Inf>
%! hmmk_posterior(hmmk_model('poisson', eye(2), [], [1 2]), [1 2 3]', 'PieceRows', 0);
