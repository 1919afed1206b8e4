function [H, offset, lnW] = hmmk_emission(model, X, varargin)
%HMMK_EMISSION Row-scaled emission weights of observations, with log offsets.
%   [H, OFFSET] = HMMK_EMISSION(MODEL, X)
%   [H, OFFSET, LNW] = HMMK_EMISSION(MODEL, X)
%   PREP = HMMK_EMISSION('prepare', MODEL, X)     once per data set
%   [H, OFFSET, LNW] = HMMK_EMISSION(MODEL, PREP)  then for every model
%
%   For the T observations X (stacked trajectories, as HMMK_ENDS gives them)
%   returns the T-by-N emission weights of MODEL's states, scaled row by row,
%   and the logarithm of each row's scale:
%       P(X(t) | state j) = H(t,j) * exp(OFFSET(t)),   LNW(t,j) = log of that.
%   H is what CORVASH takes: no row underflows to zero however unlikely its
%   observation, and sum(OFFSET) is what the scaling takes off the
%   log-likelihood, so that L = corvash(Q, H, ends) + sum(OFFSET) (with the
%   initial distribution multiplied into each trajectory's first row of H).
%   LNW is what QUENMORE takes. Each row's largest entry of H is 1, or, for
%   gaussian and poisson models whose states' log densities stay within 600
%   of one state's over the whole range of the data, that state's entry is 1
%   and every entry at most exp(600) (two passes over the rows instead of four).
%
%   Observations: 'gaussian' and 'poisson' take one value per row (counts,
%   whole numbers >= 0, for 'poisson'); 'mvn' a T-by-D matrix, one row of D
%   channels per time point; 'discrete' the symbols 1..M of MODEL.B;
%   'weights' and 'logweights' a T-by-N matrix of weights (>= 0) or their
%   logarithms, which are only scaled. A NaN observation is a missing sample:
%   its row is all ones (OFFSET 0), so it informs nothing and the chain runs
%   on through it. An mvn row with some channels NaN has the marginal
%   density of its observed channels. mvn log densities come from each
%   covariance's Cholesky factor (one triangular solve per state, component
%   and pattern of missing channels, over all its rows); each row is then
%   scaled by its largest weight. Infinite observations, and symbols or
%   counts that are not whole numbers, are refused.
%
%   An observation that no state can emit (a symbol whose column of B is all
%   zero, a row of weights that are all 0) would make the likelihood 0 and the
%   forward-backward results NaN; it is refused with the row it is in. (A rate
%   of 0 counts as realmin, so a Poisson count is never impossible.)
%
%   PREP keeps what depends on the data alone (centred values, their squares,
%   the constant terms), so that an EM loop pays for it once, and
%   HMMK_EMISSION(MODEL, PREP, 'total') returns sum(OFFSET) in place of OFFSET.
%
%   Example:
%     model = hmmk_model('gaussian', [0.9 0.1; 0.1 0.9], [], [0 3], [1 1]);
%     x = [0.1; 2.9; 40];                        % 40 is far out: no underflow
%     [H, offset] = hmmk_emission(model, x);
%
%   See also HMMK_MODEL, HMMK_POSTERIOR, CORVASH, QUENMORE.

  if ischar(model)
    if ~strcmpi(model, 'prepare') || nargin < 3
      error('hmmk:badOption', 'hmmk_emission: call it as hmmk_emission(MODEL, X) or hmmk_emission(''prepare'', MODEL, X).');
    end
    H = prepare(X, varargin{1});
    return;
  end
  if isstruct(X) && isfield(X, 'hmmkPrepared')
    prep = X;
  else
    prep = prepare(model, X);
  end
  if ~strcmp(prep.family, model.family)
    error('hmmk:badModel', 'hmmk_emission: the data were prepared for a %s model, not %s.', prep.family, model.family);
  end
  % 'total': offset comes back as its sum over the rows, which is all an EM
  % iteration needs (from column sums of the design, where that applies).
  total = ~isempty(varargin) && strcmpi(varargin{1}, 'total');
  N = size(model.Q, 1);
  switch prep.family
    case 'gaussian'
      % The quadratic's coefficients in the centred variable, so that one
      % matrix product gives every log density.
      m = model.mu - prep.centre;
      s2 = model.sigma .^ 2;
      C = [-0.5 ./ s2; m ./ s2; -0.5 * m .^ 2 ./ s2 - log(model.sigma) - 0.5 * log(2 * pi)];
      exact = @() gaussian_logs(model, prep);
      [H, offset, lnW] = scale_design(C, C, prep, nargout > 2, exact, total);
    case 'poisson'
      lambda = max(model.lambda, realmin);   % keeps 0 * log(0) out of the product
      C = [log(lambda); -lambda];
      [H, offset, lnW] = scale_design(C, [zeros(1, N); C], prep, nargout > 2, @() prep.design * C, total);
      if total
        offset = offset + prep.constantSum;
      else
        offset = offset + prep.constant;
      end
      if nargout > 2
        lnW = lnW + prep.constant;
      end
    case 'discrete'
      M = size(model.B, 2);
      if prep.symbols > M
        row = find(prep.index > M & prep.index <= prep.symbols, 1);
        error('hmmk:badData', 'hmmk_emission: row %d holds symbol %d, but the model has %d symbols.', ...
              row, prep.index(row), M);
      end
      % One scaled row per symbol, then a gather: no exp or log per row.
      lnB = [log(model.B'); zeros(1, N)];
      index = prep.index;
      index(index > prep.symbols) = M + 1;   % the missing samples' row of ones
      top = max(lnB, [], 2);
      scaled = exp(lnB - top);
      H = scaled(index, :);
      offset = top(index);
      check_rows(offset, prep, index);
      if nargout > 2
        lnW = lnB(index, :);
      end
    case 'weights'
      top = max(prep.W, [], 2);
      check_rows(log(top), prep);
      H = prep.W ./ top;
      offset = log(top);
      if nargout > 2
        lnW = log(prep.W);
      end
    case 'logweights'
      lnW = prep.W;
      [H, offset] = scale_logs(lnW, prep);
    case 'mvn'
      if size(model.mu, 2) ~= prep.D
        error('hmmk:badData', 'hmmk_emission: X has %d columns, but the model has D = %d channels.', prep.D, size(model.mu, 2));
      end
      lnW = hmmk_mvn_logs(model, prep);
      [H, offset] = scale_logs(lnW, prep);
    case 'product'
      % The parts' exact log weights added, then scaled by the row maximum:
      % the product of the parts' scaled rows could underflow where their
      % likeliest states differ.
      lnW = 0;
      for k = 1:numel(model.parts)
        [~, ~, lnPart] = hmmk_emission(hmmk_part(model, k), prep.parts{k});
        lnW = lnW + lnPart;
      end
      [H, offset] = scale_logs(lnW, prep);
  end
  if total && ~isscalar(offset)
    offset = sum(offset);
  end
  if size(H, 2) ~= N
    error('hmmk:badData', 'hmmk_emission: the weights have %d columns, but the model has %d states.', size(H, 2), N);
  end
end

function lnW = gaussian_logs(model, prep)
  % Written out rather than as the quadratic, which loses about
  % eps*(x - centre)^2/sigma^2 to cancellation.
  lnW = -0.5 * ((prep.x - model.mu) ./ model.sigma) .^ 2 - log(sqrt(2 * pi) * model.sigma);
  lnW(~prep.observed, :) = 0;
end

function [H, offset, lnW] = scale_design(C, quadratic, prep, wantLogs, exact, total)
  % design * C are the log weights, quadratic the same as coefficients of x^2,
  % x and 1 of the observed value x (centred for gaussian); exact() gives the
  % log weights as returned, and scaled where no reference applies. Where some state r keeps
  % every state's log weight within 600 of its own over the data's range,
  % offset = design * C(:,r) and H = exp(design * (C - C(:,r))): two passes,
  % no row maximum, and row r of H is exactly 1, so no row is 0. Otherwise
  % each row is scaled by its largest weight.
  N = size(C, 2);
  best = Inf;
  for r = 1:N
    d = quadratic - quadratic(:, r);
    a = d(1, :); b = d(2, :); c = d(3, :);
    top = max(a * prep.low ^ 2 + b * prep.low, a * prep.high ^ 2 + b * prep.high);
    vertex = -b ./ (2 * a);
    inside = a < 0 & vertex > prep.low & vertex < prep.high;
    top(inside) = max(top(inside), -b(inside) .^ 2 ./ (4 * a(inside)));
    top = max(top + c);   % a missing sample's row is 0 throughout, below this
    if top < best
      best = top;
      reference = r;
    end
  end
  if best <= 600
    if total
      offset = prep.designSum * C(:, reference);
    else
      offset = prep.design * C(:, reference);
    end
    H = exp(prep.design * (C - C(:, reference)));
    if wantLogs
      lnW = exact();
    else
      lnW = [];
    end
    return;
  end
  lnW = exact();
  [H, offset] = scale_logs(lnW, prep);
  if total
    offset = sum(offset);
  end
end

function [H, offset] = scale_logs(lnW, prep)
  offset = max(lnW, [], 2);
  check_rows(offset, prep);
  H = exp(lnW - offset);
end

function check_rows(offset, prep, index)
  if all(isfinite(offset))
    return;
  end
  row = find(~(offset > -Inf & offset < Inf), 1);
  if offset(row) == Inf
    error('hmmk:badData', 'hmmk_emission: row %d has an infinite weight.', row);
  end
  switch prep.family
    case 'discrete'
      what = sprintf(' (symbol %d)', index(row));
    case {'gaussian', 'poisson'}
      what = sprintf(' (value %g)', prep.x(row));
    otherwise
      what = '';
  end
  error('hmmk:impossibleObservation', ...
        'hmmk_emission: no state can emit the observation at row %d%s: its weight is 0 in every state.', row, what);
end

function prep = prepare(model, X)
  if isstruct(model)
    family = model.family;
  else
    family = lower(model);
  end
  if ~(isnumeric(X) || islogical(X)) || ~isreal(X) || issparse(X)
    error('hmmk:badData', 'hmmk_emission: the observations must be a real, full numeric array.');
  end
  X = double(X);
  prep = struct('hmmkPrepared', true, 'family', family, 'rows', size(X, 1));
  switch family
    case {'gaussian', 'poisson', 'discrete'}
      if ~isvector(X)
        error('hmmk:badData', 'hmmk_emission: a %s model takes one observation per row (a vector).', family);
      end
      x = X(:);
      prep.rows = numel(x);
      observed = ~isnan(x);
      bad = find(isinf(x), 1);
      if ~isempty(bad)
        error('hmmk:badData', 'hmmk_emission: row %d holds %g; a missing sample is NaN.', bad, x(bad));
      end
      prep.x = x;
      prep.observed = observed;
      switch family
        case 'gaussian'
          centre = mean(x(observed));
          if isempty(centre) || isnan(centre)
            centre = 0;
          end
          xc = x - centre;
          xc(~observed) = 0;
          prep.centre = centre;
          prep.design = [xc .^ 2, xc, double(observed)];
          prep.designSum = sum(prep.design, 1);
          [prep.low, prep.high] = range_of(xc(observed));
        case 'poisson'
          bad = find(observed & (x < 0 | x ~= round(x)), 1);
          if ~isempty(bad)
            error('hmmk:badData', 'hmmk_emission: row %d holds %g; counts are whole numbers >= 0.', bad, x(bad));
          end
          x0 = x;
          x0(~observed) = 0;
          prep.design = [x0, double(observed)];
          prep.designSum = sum(prep.design, 1);
          [prep.low, prep.high] = range_of(x0(observed));
          prep.constant = -gammaln(x0 + 1);
          prep.constantSum = sum(prep.constant);
        case 'discrete'
          bad = find(observed & (x < 1 | x ~= round(x)), 1);
          if ~isempty(bad)
            error('hmmk:badData', 'hmmk_emission: row %d holds %g; symbols are whole numbers 1..M.', bad, x(bad));
          end
          M = max([x(observed); 0]);
          if isstruct(model)
            M = max(M, size(model.B, 2));
          end
          index = x;
          index(~observed) = M + 1;
          prep.symbols = M;
          prep.index = index;
          % Symbol counts weighted by the posteriors are indicator' * gamma.
          prep.indicator = sparse((1:numel(index))', index, 1, numel(index), M + 1);
      end
    case 'mvn'
      prep = prepare_mvn(prep, model, X);
    case 'product'
      if ~isstruct(model)
        error('hmmk:badModel', 'hmmk_emission: the data of a product model are prepared with the model, for its parts'' columns.');
      end
      D = hmmk_columns(model);
      if ndims(X) > 2 || size(X, 2) ~= D
        error('hmmk:badData', 'hmmk_emission: the data have %d columns, but the product model''s parts take %d.', ...
              size(X, 2), D);
      end
      prep.parts = cell(1, numel(model.parts));
      for k = 1:numel(model.parts)
        prep.parts{k} = prepare(hmmk_part(model, k), X(:, model.parts{k}.columns));
      end
    case {'weights', 'logweights'}
      if ndims(X) > 2
        error('hmmk:badData', 'hmmk_emission: the weights must be a T-by-N matrix.');
      end
      bad = find(any(isnan(X), 2), 1);
      if ~isempty(bad)
        error('hmmk:badData', 'hmmk_emission: row %d of the weights holds NaN; a missing sample is a row of ones (of zeros for logweights).', bad);
      end
      if strcmp(family, 'weights')
        bad = find(any(X < 0, 2), 1);
        if ~isempty(bad)
          error('hmmk:badData', 'hmmk_emission: row %d of the weights holds a negative weight.', bad);
        end
      end
      prep.W = X;
    otherwise
      error('hmmk:badModel', 'hmmk_emission: unknown family ''%s''.', family);
  end
end

function prep = prepare_mvn(prep, model, X)
  % Channels centred on their observed means (so that the fit's moment sums
  % lose little to cancellation), missing ones 0, and each row's pattern of
  % observed channels.
  if ndims(X) > 2
    error('hmmk:badData', 'hmmk_emission: an mvn model takes a T-by-D matrix, one row per time point.');
  end
  D = size(X, 2);
  if isstruct(model) && size(model.mu, 2) ~= D
    error('hmmk:badData', 'hmmk_emission: X has %d columns, but the model has D = %d channels.', D, size(model.mu, 2));
  end
  [bad, column] = find(isinf(X), 1);
  if ~isempty(bad)
    error('hmmk:badData', 'hmmk_emission: row %d, column %d holds %g; a missing value is NaN.', bad, column, X(bad, column));
  end
  missing = isnan(X);
  counts = sum(~missing, 1);
  Xc = X;
  Xc(missing) = 0;
  centre = sum(Xc, 1) ./ max(counts, 1);
  Xc = Xc - centre;
  Xc(missing) = 0;
  prep.D = D;
  prep.centre = centre;
  % With a column of ones in front, matrix products give each state's
  % shifted and scaled channels (hmmk_mvn_logs) and the M-step's sums.
  prep.Xc1 = [ones(size(Xc, 1), 1), Xc];
  prep.missing = all(missing, 2);
  prep.observed = ~prep.missing;
  % pattern(t): row t's pattern of observed channels, a row of patterns
  % (0 for an all-missing row); the complete rows' pattern comes first.
  % Patterns are told apart by one number each (a sum of powers of 2, exact
  % up to 52 channels), which sorts faster than rows.
  T = size(X, 1);
  if ~any(missing(:))
    pattern = ones(T, 1);
    patterns = true(1, D);
  else
    if D <= 52
      bits = pow2(0:D - 1)';
      [codes, ~, pattern] = unique([bits' * ones(D, 1); double(~missing) * bits]);
      patterns = logical(rem(floor(codes ./ bits'), 2));
    else
      [patterns, ~, pattern] = unique([true(1, D); ~missing], 'rows');
    end
    pattern = pattern(2:end);
    complete = find(all(patterns, 2));
    order = [complete, setdiff(1:size(patterns, 1), complete)];
    renumber(order) = 1:numel(order);
    pattern = renumber(pattern(:))';
    pattern = pattern(:);
    patterns = patterns(order, :);
    none = find(~any(patterns, 2));
    if ~isempty(none)
      pattern(pattern == none) = 0;
      pattern(pattern > none) = pattern(pattern > none) - 1;
      patterns(none, :) = [];
    end
  end
  prep.pattern = pattern;
  prep.patterns = patterns;
end

function [low, high] = range_of(x)
  if isempty(x)
    low = 0;
    high = 0;
  else
    low = min(x);
    high = max(x);
  end
end

%!test
%! % H .* exp(offset) and exp(lnW) are the densities written out, for each
%! % family; a prepared data set gives the same as the raw one.
%! rand('seed', 31);
%! cases = {hmmk_model('gaussian', eye(3), [], [-1 0 2], [0.5 1 2]), 5 * rand(40, 1) - 2; ...
%!          hmmk_model('poisson', eye(3), [], [0.5 4 12]), floor(15 * rand(40, 1)); ...
%!          hmmk_model('discrete', eye(2), [], [0.2 0.8 0; 0.5 0.25 0.25]), ceil(2 * rand(40, 1))};
%! for i = 1:rows(cases)
%!   [model, x] = cases{i, :};
%!   switch model.family
%!     case 'gaussian', W = exp(-(x - model.mu) .^ 2 ./ (2 * model.sigma .^ 2)) ./ (sqrt(2 * pi) * model.sigma);
%!     case 'poisson', W = model.lambda .^ x .* exp(-model.lambda) ./ factorial(x);
%!     case 'discrete', W = model.B(:, x)';
%!   end
%!   [H, offset, lnW] = hmmk_emission(model, x);
%!   assert(H .* exp(offset), W, -1e-12);
%!   assert(exp(lnW), W, -1e-12);
%!   assert(all(max(H, [], 2) >= 1 & max(H, [], 2) <= exp(600)));
%!   [H2, offset2] = hmmk_emission(model, hmmk_emission('prepare', model, x));
%!   assert(H2, H); assert(offset2, offset);
%! end
%!test
%! % Data spread too wide for one reference state take the row maximum, which
%! % is then exactly 1; far outliers keep finite offsets, nothing underflows.
%! model = hmmk_model('gaussian', eye(2), [], [0 1], [0.01 0.01]);
%! x = [0; 0.5; 1; 40; -300];
%! [H, offset, lnW] = hmmk_emission(model, x);
%! assert(max(H, [], 2), ones(5, 1));
%! assert(all(isfinite(offset)));
%! assert(lnW, -(x - model.mu) .^ 2 ./ (2 * model.sigma .^ 2) - log(sqrt(2 * pi) * model.sigma), -1e-12);
%! assert(H .* exp(offset - max(lnW, [], 2)), exp(lnW - max(lnW, [], 2)), 1e-12);
%!test
%! % A missing sample is a row of ones with offset 0, in every family.
%! for model = {hmmk_model('gaussian', eye(2), [], [0 1], [1 1]), hmmk_model('poisson', eye(2), [], [1 5]), ...
%!              hmmk_model('discrete', eye(2), [], [0.5 0.5; 0.9 0.1])}
%!   [H, offset, lnW] = hmmk_emission(model{1}, [1; NaN; 2]);
%!   assert(H(2, :), [1 1]); assert(offset(2), 0); assert(lnW(2, :), [0 0]);
%! end
%!test
%! W = [0.2 0.4; 1e-300 3e-300; 5 0];
%! [H, offset] = hmmk_emission(hmmk_model('weights', eye(2), []), W);
%! assert(H, [0.5 1; 1/3 1; 1 0], 1e-15);
%! assert(offset, log([0.4; 3e-300; 5]), -1e-15);
%! [H, offset] = hmmk_emission(hmmk_model('logweights', eye(2), []), log(W));
%! assert(H .* exp(offset), W, -1e-12);
%!error <hmmk_emission: no state can emit the observation at row 3 \(symbol 3\)>
%! hmmk_emission(hmmk_model('discrete', eye(2), [], [0.5 0.5 0; 0.9 0.1 0]), [1 2 3 1]);
%!error <hmmk_emission: no state can emit the observation at row 2>
%! hmmk_emission(hmmk_model('weights', eye(2), []), [1 2; 0 0; 3 4]);
%!error <hmmk_emission: row 2 holds 2.5; counts are whole numbers>
%! hmmk_emission(hmmk_model('poisson', eye(2), [], [1 2]), [1 2.5 3]);
%!error <hmmk_emission: row 4 holds Inf; a missing sample is NaN.>
%! hmmk_emission(hmmk_model('gaussian', eye(2), [], [1 2], [1 1]), [1 2 3 Inf]);
%!test
%! % 'total' is the sum of the offsets, on either scaling path.
%! for model = {hmmk_model('gaussian', eye(2), [], [0 1], [0.5 1]), hmmk_model('gaussian', eye(2), [], [0 1], [0.01 0.01]), ...
%!              hmmk_model('poisson', eye(2), [], [1 5]), hmmk_model('discrete', eye(2), [], [0.5 0.5; 0.9 0.1])}
%!   x = [1; 2; NaN; 1; 2; 2];
%!   prep = hmmk_emission('prepare', model{1}, x);
%!   [H, offset] = hmmk_emission(model{1}, prep);
%!   [Ht, total] = hmmk_emission(model{1}, prep, 'total');
%!   assert(Ht, H); assert(total, sum(offset), -1e-13);
%! end
%!test
%! % A product's weights are the product of its parts' densities written out,
%! % a part's missing sample counting 1; parts whose likeliest states differ
%! % by far do not underflow.
%! B = [0.2 0.8 0; 0.5 0.25 0.25];
%! model = hmmk_model('product', eye(2), [], {'discrete', 3, B}, {'gaussian', 1, [-1 2], [0.5 2]}, ...
%!                    {'poisson', 2, [0.5 12]});
%! x = [0.3 4 1; NaN 0 2; 1.5 NaN 3; NaN NaN NaN; -2 20 2];
%! W = exp(-(x(:, 1) - model.parts{2}.mu) .^ 2 ./ (2 * model.parts{2}.sigma .^ 2)) ./ (sqrt(2 * pi) * model.parts{2}.sigma);
%! W(isnan(x(:, 1)), :) = 1;
%! c = x(:, 2); c(isnan(c)) = 0;
%! P = model.parts{3}.lambda .^ c .* exp(-model.parts{3}.lambda) ./ factorial(c);
%! P(isnan(x(:, 2)), :) = 1;
%! D = ones(5, 2);
%! D(~isnan(x(:, 3)), :) = B(:, x(~isnan(x(:, 3)), 3))';
%! [H, offset, lnW] = hmmk_emission(model, x);
%! assert(H .* exp(offset), W .* P .* D, -1e-12);
%! assert(exp(lnW), W .* P .* D, -1e-12);
%! assert(H(4, :), [1 1]); assert(offset(4), 0);
%! far = hmmk_model('product', eye(2), [], {'gaussian', 1, [0 1], [0.01 0.01]}, {'gaussian', 2, [0 1], [0.01 0.01]});
%! [H, offset] = hmmk_emission(far, [0 1; 1 0]);
%! assert(max(H, [], 2), [1; 1]);
%! assert(offset, -(100 ^ 2 / 2 + 2 * log(sqrt(2 * pi) * 0.01)) * [1; 1], -1e-12);
%!test
%! % An mvn part on columns 1 and 3: its log weights on those columns alone,
%! % rows missing some of its channels included, plus the gaussian part's.
%! mvn = hmmk_model('mvn', eye(2), [], [0 0; 1 2], cat(3, [1 0.3; 0.3 2], [0.5 0; 0 0.5]));
%! g = hmmk_model('gaussian', eye(2), [], [0 1], [1 2]);
%! model = hmmk_model('product', eye(2), [], {'gaussian', 2, g.mu, g.sigma}, {'mvn', [3 1], mvn.mu, mvn.Sigma});
%! x = [0.5 1 2; NaN 0 1; 1 2 NaN; 3 NaN 1];
%! [~, ~, lnMvn] = hmmk_emission(mvn, x(:, [3 1]));
%! [~, ~, lnG] = hmmk_emission(g, x(:, 2));
%! [H, offset, lnW] = hmmk_emission(model, x);
%! assert(lnW, lnMvn + lnG, -1e-14);
%! assert(H .* exp(offset), exp(lnMvn + lnG), -1e-12);
%!error <hmmk_emission: the data have 2 columns, but the product model's parts take 3.>
%! hmmk_emission(hmmk_model('product', 1, 1, {'poisson', 1, 2}, {'poisson', 2, 3}, {'gaussian', 3, 0, 1}), ones(4, 2));
%!test
%! % mvn (its log densities are checked against ones written out in
%! % hmmk_posterior's tests): each row scaled by its largest weight, for each
%! % covariance shape and a mixture, with rows missing some channels, all
%! % channels (ones, offset 0) and one far out; a prepared data set gives the
%! % same as the raw one.
%! rand('seed', 33); randn('seed', 33);
%! A = randn(3); B = randn(3); C = randn(3);
%! full = cat(3, A * A' + 0.5 * eye(3), B * B' + 0.5 * eye(3));
%! mu = [0 0 0; 1 2 -1];
%! mixture = hmmk_model('mvn', eye(2), [], cat(3, mu, -mu), cat(4, full, full([3 1 2], [3 1 2], :)), [0.3 0.7; 0.6 0.4]);
%! x = [randn(6, 3); NaN 1 2; 0.5 NaN NaN; NaN NaN NaN; NaN 0.1 0.2; 500 0 0];
%! for Sigma = {full, cat(3, [1 2 0.5], [0.3 1 2]), C * C' + eye(3), [0.5 1 2], mixture}
%!   if isstruct(Sigma{1})
%!     model = Sigma{1};
%!   else
%!     model = hmmk_model('mvn', eye(2), [], mu, Sigma{1});
%!   end
%!   [H, offset, lnW] = hmmk_emission(model, x);
%!   assert(offset, max(lnW, [], 2));
%!   assert(H, exp(lnW - offset));
%!   assert(lnW(9, :), [0 0]);
%!   assert(all(isfinite(lnW(:))) && offset(end) < -1e4);
%!   [H2, offset2] = hmmk_emission(model, hmmk_emission('prepare', model, x));
%!   assert(H2, H); assert(offset2, offset);
%! end
%!error <hmmk_emission: X has 2 columns, but the model has D = 3 channels.>
%! hmmk_emission(hmmk_model('mvn', 1, 1, [0 0 0], [1 1 1]), ones(4, 2));
%!error <hmmk_emission: row 2, column 3 holds -Inf; a missing value is NaN.>
%! hmmk_emission(hmmk_model('mvn', 1, 1, [0 0 0], [1 1 1]), [1 2 3; 1 2 -Inf]);
