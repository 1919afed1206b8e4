function [path, logp] = hmmk_decode(model, X, varargin)
%HMMK_DECODE Most probable state path of each trajectory (Viterbi).
%   PATH = HMMK_DECODE(MODEL, X)
%   [PATH, LOGP] = HMMK_DECODE(MODEL, X, 'Lengths', n)
%   [...] = HMMK_DECODE(MODEL, X, 'Ends', e)
%   [...] = HMMK_DECODE(MODEL, {x1, x2, ...})
%
%   PATH(t) is the state (1..N) of row t on the most probable path of its
%   trajectory, a T-by-1 double (a cell array of columns when X is a cell
%   array). LOGP(k) is the log joint probability of trajectory k's path and
%   observations, log P(path, x), with MODEL's initial distribution p0. X
%   holds one row per time point (T-by-D for an 'mvn' model, NaN for missing
%   channels); see HMMK_EMISSION.
%
%   The trajectories go to QUENMORE in pieces of whole trajectories, in the
%   log domain: log(Q), the log emission weights of HMMK_EMISSION, and
%   log(p0) added to each trajectory's first row. A zero probability
%   (log 0 = -Inf) in Q, p0 or the emissions makes that step or state
%   impossible, and the path is the most probable one through the possible
%   states; ties go to the lowest state.
%
%   Options:
%     'Lengths', n / 'Ends', e  several trajectories in X; see HMMK_ENDS.
%     'PieceRows', R        rows per QUENMORE call (default: chosen from the
%                           number of states; Inf: one call). A trajectory
%                           longer than R is decoded whole, in a call of its
%                           own: its best path up to a cut depends on every
%                           row after it.
%
%   Example:
%     model = hmmk_model('poisson', [0.9 0.1; 0.2 0.8], [0.5 0.5], [1 8]);
%     [x, truth] = hmmk_sample(model, 1000);
%     path = hmmk_decode(model, x);
%     mean(path == truth)
%
%   See also HMMK_POSTERIOR, HMMK_FIT, QUENMORE.

  if nargin < 2
    error('hmmk:badOption', 'hmmk_decode: give the model and the data: hmmk_decode(MODEL, X).');
  end
  opts = hmmk_options('hmmk_decode', varargin, {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
                      'PieceRows', [], 'wholeOrInf'});
  model = hmmk_model(model);
  N = size(model.Q, 1);
  columns = hmmk_columns(model);
  [ends, X, wasCell] = hmmk_trajectories('hmmk_decode', X, columns, opts.trajectory);
  prep = hmmk_emission('prepare', model, X);
  plan = hmmk_pieces(ends, hmmk_piece_rows(opts, N, 'hmmk_decode'), false);
  logQ = log(model.Q);
  logp0 = log(model.p0);
  T = ends(end);
  path = zeros(T, 1);
  score = zeros(T, 1);
  for p = 1:numel(plan.first)
    rows = (plan.first(p):plan.last(p))';
    [~, ~, lnW] = hmmk_emission(model, hmmk_prep_rows(prep, rows));
    s = plan.starts{p};
    lnW(s, :) = lnW(s, :) + logp0;
    piecePath = double(quenmore(logQ, lnW, plan.ends{p}));
    path(rows) = piecePath;
    if nargout > 1
      % Each row's term of log P(path, x): its emission, and the step into
      % it unless a trajectory begins there.
      R = numel(rows);
      inner = true(R, 1);
      inner(s) = false;
      inner = find(inner);
      t = lnW((1:R)' + R * (piecePath - 1));
      t(inner) = t(inner) + logQ(piecePath(inner - 1) + N * (piecePath(inner) - 1));
      score(rows) = t;
    end
  end

  if nargout > 1
    K = numel(ends);
    starts = [1; ends(1:end - 1) + 1];
    trajectoryOf = cumsum(accumarray(starts, 1, [T, 1]));
    logp = accumarray(trajectoryOf, score, [K, 1]);
  end
  if wasCell
    starts = [1; ends(1:end - 1) + 1];
    path = mat2cell(path, ends - starts + 1, 1);
  end
end

%!function [path, logp, unique, scoreOf] = brute(model, lnW, ends)
%!  % The best of every state path of each trajectory, scored in logs; unique
%!  % says whether it beats the next best by more than rounding; scoreOf(p) is
%!  % the score of the given paths, trajectory by trajectory.
%!  N = size(lnW, 2); path = zeros(size(lnW, 1), 1); logp = zeros(numel(ends), 1);
%!  unique = true;
%!  s = 1;
%!  for k = 1:numel(ends)
%!    R = ends(k) - s + 1;
%!    paths = mod(floor((0:N ^ R - 1)' ./ N .^ (R - 1:-1:0)), N) + 1;
%!    score = scores(model, lnW(s:ends(k), :), paths);
%!    [sorted, order] = sort(score, 'descend');
%!    logp(k) = sorted(1);
%!    unique = unique && (numel(sorted) == 1 || sorted(1) - sorted(2) > 1e-9);
%!    path(s:ends(k)) = paths(order(1), :)';
%!    s = ends(k) + 1;
%!  end
%!  starts = [1; ends(1:end - 1) + 1];
%!  scoreOf = @(p) arrayfun(@(k) scores(model, lnW(starts(k):ends(k), :), p(starts(k):ends(k))'), (1:numel(ends))');
%!endfunction
%!function score = scores(model, lnW, paths)
%!  N = size(lnW, 2);
%!  score = log(model.p0(paths(:, 1)))' + lnW(1, paths(:, 1))';
%!  for r = 2:size(paths, 2)
%!    score = score + log(model.Q(sub2ind([N N], paths(:, r - 1), paths(:, r)))) + lnW(r, paths(:, r))';
%!  end
%!endfunction
%!function check(model, lnW, x, ends)
%!  [pb, lb, unique, scoreOf] = brute(model, lnW, ends);
%!  [p, l] = hmmk_decode(model, x, 'Ends', ends);
%!  assert(l, lb, -1e-12);
%!  assert(scoreOf(p), lb, -1e-12);
%!  if unique
%!    assert(p, pb);
%!  end
%!endfunction

%!test
%! % Paths and their log probabilities against every path (the path itself
%! % where no other comes within rounding), gaussian and discrete, one to
%! % three states, several splits.
%! rand('seed', 5);
%! for N = 1:3
%!   for ends = {6, [2; 6], [1; 3; 4; 6]}
%!     Q = rand(N) + 0.1; Q = Q ./ sum(Q, 2);
%!     p0 = rand(1, N) + 0.1; p0 = p0 / sum(p0);
%!     mu = 3 * rand(1, N); sigma = 0.5 + rand(1, N);
%!     model = hmmk_model('gaussian', Q, p0, mu, sigma);
%!     x = 4 * rand(6, 1) - 0.5;
%!     lnW = -(x - mu) .^ 2 ./ (2 * sigma .^ 2) - log(sqrt(2 * pi) * sigma);
%!     check(model, lnW, x, ends{1});
%!     B = rand(N, 3) + 0.05; B = B ./ sum(B, 2);
%!     model = hmmk_model('discrete', Q, p0, B);
%!     x = ceil(3 * rand(6, 1));
%!     check(model, log(B(:, x)'), x, ends{1});
%!   end
%! end
%!test
%! % Zero probabilities in Q, p0 and B forbid steps, states and emissions: the
%! % path is the best through what is possible.
%! assert(double(quenmore(log(0.5 * ones(2)), [0 -Inf; -Inf 0; -Inf 0], 3))', [1 2 2]);
%! Q = [0.5 0.5 0; 0 0.5 0.5; 0.5 0 0.5];
%! B = [0.6 0.4 0; 0 0.3 0.7; 0.5 0 0.5];
%! model = hmmk_model('discrete', Q, [0 1 0], B);
%! x = [2 3 3 1 1 2 3 1]';
%! for ends = {8, [3; 8]}
%!   check(model, log(B(:, x)'), x, ends{1});
%!   assert(all(isfinite(hmmk_decode(model, x, 'Ends', ends{1}))));
%! end
%!test
%! % mvn (full, diagonal, a mixture) with rows missing some channels and one
%! % far out: the best of every path on the log weights (whose values
%! % hmmk_posterior's tests check against densities written out).
%! rand('seed', 7); randn('seed', 7);
%! Q = [0.6 0.3 0.1; 0.2 0.5 0.3; 0.3 0.3 0.4]; p0 = [0.5 0.2 0.3];
%! mu = [0 0; 2 1; -1 3];
%! for Sigma = {cat(3, [1 0.5; 0.5 1], [0.5 0; 0 2], [2 -1; -1 1]), cat(3, [1 2], [0.5 0.5], [2 1])}
%!   for means = {mu, cat(3, mu, -mu)}
%!     M = size(means{1}, 3);
%!     model = hmmk_model('mvn', Q, p0, means{1}, repmat(Sigma{1}, [1 1 1 M]));
%!     x = 2 * randn(6, 2); x(2, 1) = NaN; x(3, :) = NaN; x(5, :) = [80 -3];
%!     [~, ~, lnW] = hmmk_emission(model, x);
%!     check(model, lnW, x, [2; 6]);
%!   end
%! end
%!test
%! model = hmmk_model('poisson', [0.9 0.1; 0.2 0.8], [0.5 0.5], [1 8]);
%! x = [0 1 9 7 8 0 1]';
%! p = hmmk_decode(model, {x(1:2), x(3:7)'});
%! assert(iscell(p) && numel(p) == 2);
%! assert([p{1}; p{2}], hmmk_decode(model, x, 'Lengths', [2 5]));
%! assert([p{1}; p{2}], [1 1 2 2 2 1 1]');
%!test
%! % Pieces of whole trajectories, one trajectory longer than a piece
%! % decoded whole: the same paths and scores as one call.
%! rand('seed', 6);
%! model = hmmk_model('gaussian', [0.9 0.1; 0.15 0.85], [0.5 0.5], [0 1.5], [0.7 0.9]);
%! lengths = [30 2 250 1 90];
%! x = hmmk_sample(model, lengths);
%! [p0, l0] = hmmk_decode(model, x, 'Lengths', lengths, 'PieceRows', Inf);
%! for pieceRows = [1 31 100]
%!   [p, l] = hmmk_decode(model, x, 'Lengths', lengths, 'PieceRows', pieceRows);
%!   assert(isequal(p, p0) && isequal(l, l0));
%! end
