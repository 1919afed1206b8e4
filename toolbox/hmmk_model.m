function model = hmmk_model(family, Q, p0, varargin)
%HMMK_MODEL Hidden Markov model: transitions, initial distribution, emissions.
%   MODEL = HMMK_MODEL('gaussian', Q, p0, mu, sigma)
%   MODEL = HMMK_MODEL('discrete', Q, p0, B)
%   MODEL = HMMK_MODEL('poisson', Q, p0, lambda)
%   MODEL = HMMK_MODEL('mvn', Q, p0, mu, Sigma)
%   MODEL = HMMK_MODEL('mvn', Q, p0, mu, Sigma, proportion)   mixtures
%   MODEL = HMMK_MODEL('weights', Q, p0)      emission weights given with the data
%   MODEL = HMMK_MODEL('logweights', Q, p0)   their logarithms given with the data
%   MODEL = HMMK_MODEL('product', Q, p0, PART1, PART2, ...)   independent parts
%   MODEL = HMMK_MODEL(MODEL)                 checks a model struct
%
%   Builds and checks the struct that every HMMK_ function takes. N is the
%   number of states.
%     Q       N-by-N transition probabilities, Q(i,j) = P(state j next | state i);
%             each row sums to 1.
%     p0      initial distribution, P(first state of a trajectory = j), N values
%             summing to 1; [] gives the uniform 1/N.
%     mu, sigma  (gaussian) mean and standard deviation of each state's
%             observations, 1-by-N, sigma > 0.
%     B       (discrete) N-by-M, B(j,m) = P(symbol m | state j), rows summing
%             to 1; the observations are the symbols 1..M.
%     lambda  (poisson) mean count of each state, 1-by-N, lambda >= 0.
%     mu, Sigma  (mvn) multivariate normal states of D channels: mu N-by-D,
%             one mean per row, and Sigma in gmdistribution's shapes:
%               D-by-D-by-N   a full covariance per state
%               1-by-D-by-N   a diagonal one (the channels' variances)
%               D-by-D, 1-by-D   one full or diagonal covariance shared by
%                             every state.
%             Every covariance must be symmetric positive definite.
%     proportion  (mvn, optional) N-by-M mixture weights, rows summing to
%             1: each state's emission is a mixture of M normals, whose
%             means are mu(:,:,m) (mu N-by-D-by-M) and covariances
%             Sigma(:,:,:,m) (a 4th dimension; shared ones stay D-by-D or
%             1-by-D). Default: equal weights; N-by-1 ones when M = 1.
%   With 'product' each row of the data holds several observations, in groups
%   of columns that are independent given the state: the emission is the
%   product of the parts' emissions. Each PART is a cell {FAMILY, COLUMNS,
%   parameters...} with the parameters FAMILY takes above (gaussian,
%   poisson, discrete, and mvn with its mu and Sigma), and COLUMNS the
%   columns of the data it explains (one column, or several for mvn). Every
%   column 1..D belongs to exactly one part. The struct has MODEL.parts, a
%   cell array of one struct per part: its family, its columns and its
%   parameters (no Q or p0 of its own).
%   With 'weights' the data handed to the other functions are the T-by-N
%   emission weights themselves (W(t,j) = P(observation t | state j) up to a
%   factor per row), with 'logweights' their logarithms.
%
%   Probabilities must be finite and non-negative and sum to 1 within 1e-8.
%
%   Example:
%     model = hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [], [0 3], [1 1]);
%     Sigma = cat(3, [1 0.5; 0.5 1], [2 0; 0 0.5]);     % full, 2 channels
%     model = hmmk_model('mvn', [0.9 0.1; 0.2 0.8], [], [0 0; 3 1], Sigma);
%
%   Example with mixed columns (a value, a symbol 1..3 and a count per row):
%     parts = {{'gaussian', 1, [0 3], [1 1]}, ...
%              {'discrete', 2, [0.7 0.2 0.1; 0.1 0.3 0.6]}, ...
%              {'poisson', 3, [2 10]}};
%     model = hmmk_model('product', [0.95 0.05; 0.1 0.9], [], parts{:});
%     model.parts{3}.lambda                     % [2 10]
%     x = hmmk_sample(model, 100);              % 100-by-3
%
%   See also HMMK_FIT, HMMK_SAMPLE, HMMK_EMISSION.

  if nargin == 1 && isstruct(family)
    m = family;
    need = {'family', 'Q', 'p0'};
    for i = 1:numel(need)
      if ~isfield(m, need{i})
        error('hmmk:badModel', 'hmmk_model: the model has no field ''%s''.', need{i});
      end
    end
    family = m.family;
    Q = m.Q;
    p0 = m.p0;
    switch lower(char(family))
      case 'gaussian'
        varargin = {field(m, 'mu'), field(m, 'sigma')};
      case 'discrete'
        varargin = {field(m, 'B')};
      case 'poisson'
        varargin = {field(m, 'lambda')};
      case 'product'
        varargin = field(m, 'parts');
        if ~iscell(varargin)
          error('hmmk:badModel', 'hmmk_model: the parts of a product model are a cell array of structs.');
        end
      case 'mvn'
        varargin = {field(m, 'mu'), field(m, 'Sigma')};
        if isfield(m, 'proportion')
          varargin{3} = m.proportion;
        end
      otherwise
        varargin = {};
    end
  elseif nargin < 3
    error('hmmk:badModel', 'hmmk_model: give the family, Q and p0 (or a model struct).');
  end
  if ~ischar(family)
    error('hmmk:badModel', 'hmmk_model: the family must be text: gaussian, mvn, discrete, poisson, weights, logweights or product.');
  end
  family = lower(family);

  if ~isnumeric(Q) || ~isreal(Q) || ndims(Q) > 2 || size(Q, 1) ~= size(Q, 2) || isempty(Q)
    error('hmmk:badModel', 'hmmk_model: Q must be a real N-by-N matrix.');
  end
  Q = full(double(Q));
  N = size(Q, 1);
  check_probabilities(Q, 'row', 'Q');
  if isempty(p0)
    p0 = ones(1, N) / N;
  end
  if ~isnumeric(p0) || ~isreal(p0) || ~isvector(p0) || numel(p0) ~= N
    error('hmmk:badModel', 'hmmk_model: p0 must hold %d probabilities, one per state.', N);
  end
  p0 = full(double(p0(:)'));
  check_probabilities(p0, 'vector', 'p0');

  model = struct('family', family, 'Q', Q, 'p0', p0);
  switch family
    case 'gaussian'
      if numel(varargin) ~= 2
        error('hmmk:badModel', 'hmmk_model: a gaussian model takes mu and sigma.');
      end
      mu = state_vector(varargin{1}, N, 'mu');
      sigma = state_vector(varargin{2}, N, 'sigma');
      if any(~isfinite(mu)) || any(~isfinite(sigma)) || any(sigma <= 0)
        error('hmmk:badModel', 'hmmk_model: mu must be finite and sigma finite and positive.');
      end
      model.mu = mu;
      model.sigma = sigma;
    case 'discrete'
      if numel(varargin) ~= 1
        error('hmmk:badModel', 'hmmk_model: a discrete model takes B (N-by-M).');
      end
      B = varargin{1};
      if ~isnumeric(B) || ~isreal(B) || ndims(B) > 2 || size(B, 1) ~= N || size(B, 2) < 1
        error('hmmk:badModel', 'hmmk_model: B must be %d-by-M, one row per state.', N);
      end
      B = full(double(B));
      check_probabilities(B, 'row', 'B');
      model.B = B;
    case 'poisson'
      if numel(varargin) ~= 1
        error('hmmk:badModel', 'hmmk_model: a poisson model takes lambda.');
      end
      lambda = state_vector(varargin{1}, N, 'lambda');
      if any(~isfinite(lambda)) || any(lambda < 0)
        error('hmmk:badModel', 'hmmk_model: lambda must be finite and non-negative.');
      end
      model.lambda = lambda;
    case 'mvn'
      if numel(varargin) < 2 || numel(varargin) > 3
        error('hmmk:badModel', 'hmmk_model: an mvn model takes mu and Sigma, and the mixture weights (proportion) for mixtures.');
      end
      model = mvn_parts(model, N, varargin{:});
    case 'product'
      model.parts = product_parts(varargin, Q, p0);
    case {'weights', 'logweights'}
      if ~isempty(varargin)
        error('hmmk:badModel', 'hmmk_model: a %s model takes Q and p0 only.', family);
      end
    otherwise
      error('hmmk:badModel', ...
            'hmmk_model: unknown family ''%s''; use gaussian, mvn, discrete, poisson, weights, logweights or product.', family);
  end
end

function model = mvn_parts(model, N, mu, Sigma, proportion)
  if ~isnumeric(mu) || ~isreal(mu) || ndims(mu) > 3 || size(mu, 1) ~= N || isempty(mu)
    error('hmmk:badModel', 'hmmk_model: mu must be %d-by-D, one row per state (N-by-D-by-M for mixtures).', N);
  end
  mu = full(double(mu));
  if any(~isfinite(mu(:)))
    error('hmmk:badModel', 'hmmk_model: mu must be finite.');
  end
  [~, D, M] = size(mu);
  if nargin < 5 || isempty(proportion)
    proportion = ones(N, M) / M;
  end
  if ~isnumeric(proportion) || ~isreal(proportion) || ~isequal(size(proportion), [N M])
    error('hmmk:badModel', 'hmmk_model: proportion (the mixture weights) must be %d-by-%d, one row per state.', N, M);
  end
  proportion = full(double(proportion));
  check_probabilities(proportion, 'row', 'proportion (the mixture weights)');
  if ~isnumeric(Sigma) || ~isreal(Sigma) || isempty(Sigma)
    error('hmmk:badModel', 'hmmk_model: Sigma must be a real numeric array.');
  end
  Sigma = full(double(Sigma));
  s = size(Sigma);
  s(end + 1:4) = 1;
  square = s(1) == D && s(2) == D;
  row = s(1) == 1 && s(2) == D;
  if ~(square || row) || ndims(Sigma) > 4 || ~(isequal(s(3:4), [N M]) || isequal(s(3:4), [1 1]))
    components = '';
    if M > 1
      components = sprintf(', with a 4th dimension of %d components', M);
    end
    error('hmmk:badModel', ['hmmk_model: Sigma must be %d-by-%d-by-%d (full), 1-by-%d-by-%d (diagonal), ', ...
           '%d-by-%d or 1-by-%d (shared by every state)%s; it is %s.'], ...
          D, D, N, D, N, D, D, D, components, strjoin(arrayfun(@num2str, size(Sigma), 'UniformOutput', false), '-by-'));
  end
  shared = isequal(s(3:4), [1 1]);
  for m = 1:size(Sigma, 4)
    for j = 1:size(Sigma, 3)
      S = Sigma(:, :, j, m);
      if square
        [~, failed] = chol(S);
        ok = all(isfinite(S(:))) && max(max(abs(S - S'))) <= 1e-12 * max(abs(diag(S))) && failed == 0;
      else
        ok = all(isfinite(S)) && all(S > 0);
      end
      if ~ok
        if shared && N * M > 1
          which = 'the shared Sigma';
        elseif M > 1
          which = sprintf('Sigma of state %d, component %d,', j, m);
        else
          which = sprintf('Sigma of state %d', j);
        end
        if square
          error('hmmk:badModel', 'hmmk_model: %s is not symmetric positive definite.', which);
        end
        error('hmmk:badModel', 'hmmk_model: %s (diagonal) must hold finite, positive variances.', which);
      end
    end
  end
  model.mu = mu;
  model.Sigma = Sigma;
  model.proportion = proportion;
end

function parts = product_parts(given, Q, p0)
  % Each part is checked as a model of its own family with the product's Q
  % and p0, which it then leaves to the product.
  if isempty(given)
    error('hmmk:badModel', 'hmmk_model: a product model takes its parts: {FAMILY, COLUMNS, parameters...}, ...');
  end
  parts = cell(1, numel(given));
  owner = zeros(0, 2);
  for k = 1:numel(given)
    part = given{k};
    if iscell(part)
      if numel(part) < 2 || ~ischar(part{1})
        error('hmmk:badModel', 'hmmk_model: part %d must be {FAMILY, COLUMNS, parameters...}.', k);
      end
      family = lower(part{1});
      columns = part{2};
      parameters = part(3:end);
      asStruct = false;
    elseif isstruct(part) && isscalar(part) && isfield(part, 'family') && isfield(part, 'columns')
      family = lower(char(part.family));
      columns = part.columns;
      asStruct = true;
    else
      error('hmmk:badModel', 'hmmk_model: part %d must be {FAMILY, COLUMNS, parameters...} or a struct with family and columns.', k);
    end
    if any(strcmp(family, {'product', 'weights', 'logweights'}))
      error('hmmk:badModel', 'hmmk_model: part %d is %s; a part is gaussian, poisson, discrete or mvn.', k, family);
    end
    if ~isnumeric(columns) || isempty(columns) || ~isvector(columns) || ~isreal(columns) ...
       || any(~isfinite(columns)) || any(columns ~= round(columns)) || any(columns < 1)
      error('hmmk:badModel', 'hmmk_model: the columns of part %d must be whole numbers >= 1.', k);
    end
    columns = double(columns(:)');
    sorted = sort(columns);
    twice = sorted([diff(sorted) == 0, false]);
    if ~isempty(twice)
      error('hmmk:badModel', 'hmmk_model: part %d names column %d twice.', k, twice(1));
    end
    [twice, at] = intersect(owner(:, 1), columns);
    if ~isempty(twice)
      error('hmmk:badModel', 'hmmk_model: column %d is in part %d and in part %d; the parts'' columns must not overlap.', ...
            twice(1), owner(at(1), 2), k);
    end
    if ~strcmp(family, 'mvn') && numel(columns) ~= 1
      error('hmmk:badModel', 'hmmk_model: part %d (%s) explains one column, not %d; several columns take mvn.', ...
            k, family, numel(columns));
    end
    owner = [owner; columns', k * ones(numel(columns), 1)];
    try
      if asStruct
        sub = part;
        sub.Q = Q;
        sub.p0 = p0;
        sub = hmmk_model(rmfield(sub, 'columns'));
      else
        sub = hmmk_model(family, Q, p0, parameters{:});
      end
    catch err
      error(err.identifier, '%s', strrep(err.message, 'hmmk_model: ', sprintf('hmmk_model: part %d (%s): ', k, family)));
    end
    if strcmp(family, 'mvn') && size(sub.mu, 2) ~= numel(columns)
      error('hmmk:badModel', 'hmmk_model: part %d (mvn) has %d columns but mu has %d.', k, numel(columns), size(sub.mu, 2));
    end
    sub = rmfield(sub, {'Q', 'p0'});
    sub.columns = columns;
    parts{k} = orderfields_first(sub);
  end
  D = max(owner(:, 1));
  missing = setdiff(1:D, owner(:, 1));
  if ~isempty(missing)
    error('hmmk:badModel', 'hmmk_model: column %d is in no part; the parts must cover columns 1 to %d.', missing(1), D);
  end
end

function s = orderfields_first(s)
  % family, columns, then the parameters, whatever order they came in.
  names = fieldnames(s);
  rest = names(~ismember(names, {'family', 'columns'}));
  s = orderfields(s, [{'family'; 'columns'}; rest(:)]);
end

function v = field(m, name)
  if ~isfield(m, name)
    error('hmmk:badModel', 'hmmk_model: a %s model needs the field ''%s''.', m.family, name);
  end
  v = m.(name);
end

function v = state_vector(v, N, name)
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) || numel(v) ~= N
    error('hmmk:badModel', 'hmmk_model: %s must hold %d values, one per state.', name, N);
  end
  v = full(double(v(:)'));
end

function check_probabilities(P, shape, name)
  if any(~isfinite(P(:))) || any(P(:) < 0)
    error('hmmk:badModel', 'hmmk_model: %s must hold finite, non-negative probabilities.', name);
  end
  sums = sum(P, 2);
  bad = find(abs(sums - 1) > 1e-8, 1);
  if ~isempty(bad)
    if strcmp(shape, 'row')
      error('hmmk:badModel', 'hmmk_model: row %d of %s sums to %.17g, not 1.', bad, name, sums(bad));
    end
    error('hmmk:badModel', 'hmmk_model: %s sums to %.17g, not 1.', name, sums(bad));
  end
end

%!test
%! m = hmmk_model('poisson', [0.5 0.5; 0.25 0.75], [], [1; 2]);
%! assert(m.p0, [0.5 0.5]); assert(m.lambda, [1 2]);
%! assert(hmmk_model(m), m);
%!error <hmmk_model: row 2 of Q sums to 0.90000000000000002, not 1.>
%! hmmk_model('gaussian', [0.5 0.5; 0.5 0.4], [], [0 1], [1 1]);
%!error <hmmk_model: p0 must hold 2 probabilities, one per state.>
%! hmmk_model('gaussian', eye(2), [1 0 0], [0 1], [1 1]);
%!error <hmmk_model: mu must be finite and sigma finite and positive.>
%! hmmk_model('gaussian', eye(2), [], [0 1], [1 0]);
%!error <hmmk_model: B must be 2-by-M, one row per state.>
%! hmmk_model('discrete', eye(2), [], [1 0 0]);
%!error <hmmk_model: unknown family 'normal'>
%! hmmk_model('normal', eye(2), []);
%!error <hmmk_model: a gaussian model needs the field 'sigma'.>
%! hmmk_model(struct('family', 'gaussian', 'Q', 1, 'p0', 1, 'mu', 0));
%!test
%! % mvn: every shape of Sigma that gmdistribution takes, and mixtures.
%! mu = [0 0; 3 1];
%! for Sigma = {cat(3, [1 0.5; 0.5 1], [2 0; 0 0.5]), [1 2; 3 4] .* [1 0; 0 1] + 0.1, cat(3, [1 2], [3 4]), [1 2]}
%!   m = hmmk_model('mvn', [0.9 0.1; 0.2 0.8], [], mu, Sigma{1});
%!   assert(m.Sigma, Sigma{1}); assert(m.proportion, [1; 1]);
%!   assert(hmmk_model(m), m);
%! end
%! m = hmmk_model('mvn', eye(2), [], cat(3, mu, -mu), [1 2]);
%! assert(m.proportion, [0.5 0.5; 0.5 0.5]);
%!error <hmmk_model: Sigma of state 2 is not symmetric positive definite.>
%! hmmk_model('mvn', eye(2), [], [0 0; 1 1], cat(3, eye(2), [1 2; 2 1]));
%!error <hmmk_model: Sigma of state 1 is not symmetric positive definite.>
%! hmmk_model('mvn', eye(2), [], [0 0; 1 1], cat(3, [1 0.5; 0.4 1], eye(2)));
%!error <hmmk_model: Sigma of state 2, component 1, \(diagonal\) must hold finite, positive variances.>
%! hmmk_model('mvn', eye(2), [], cat(3, [0 0; 1 1], [2 2; 3 3]), cat(4, cat(3, [1 1], [1 0]), cat(3, [1 1], [1 1])));
%!error <hmmk_model: the shared Sigma is not symmetric positive definite.>
%! hmmk_model('mvn', eye(2), [], [0 0; 1 1], [1 2; 2 1]);
%!error <hmmk_model: Sigma must be 2-by-2-by-2 \(full\), 1-by-2-by-2 \(diagonal\), 2-by-2 or 1-by-2 \(shared by every state\); it is 2-by-2-by-3.>
%! hmmk_model('mvn', eye(2), [], [0 0; 1 1], repmat(eye(2), [1 1 3]));
%!error <hmmk_model: Sigma must be 3-by-3-by-2 .* it is 1-by-2.>
%! hmmk_model('mvn', eye(2), [], [0 0 0; 1 1 1], [1 1]);
%!error <hmmk_model: row 2 of proportion \(the mixture weights\) sums to 0.90000000000000002, not 1.>
%! hmmk_model('mvn', eye(2), [], cat(3, [0 0; 1 1], [2 2; 3 3]), [1 1], [0.5 0.5; 0.5 0.4]);
%!error <hmmk_model: mu must be 2-by-D, one row per state>
%! hmmk_model('mvn', eye(2), [], [0 0 1], [1 1 1]);
%!test
%! % A product model from cells or from its own struct; each part keeps its
%! % family's fields and its columns.
%! parts = {{'poisson', 3, [2; 10]}, {'gaussian', 1, [0 3], [1 2]}, {'discrete', 2, [0.7 0.3; 0.1 0.9]}};
%! m = hmmk_model('product', [0.9 0.1; 0.2 0.8], [], parts{:});
%! assert(fieldnames(m), {'family'; 'Q'; 'p0'; 'parts'});
%! assert(m.parts{1}, struct('family', 'poisson', 'columns', 3, 'lambda', [2 10]));
%! assert(m.parts{2}, struct('family', 'gaussian', 'columns', 1, 'mu', [0 3], 'sigma', [1 2]));
%! assert(hmmk_model(m), m);
%!test
%! % Messages about the parts, each naming the part or the column.
%! g = {'gaussian', 1, [0 1], [1 1]};
%! cases = {{g, {'poisson', 1, [1 2]}}, 'column 1 is in part 1 and in part 2; the parts'' columns must not overlap.'
%!          {g, {'poisson', 3, [1 2]}}, 'column 2 is in no part; the parts must cover columns 1 to 3.'
%!          {g, {'poisson', [2 2], [1 2]}}, 'part 2 names column 2 twice.'
%!          {g, {'poisson', 0, [1 2]}}, 'the columns of part 2 must be whole numbers >= 1.'
%!          {g, {'poisson', 2.5, [1 2]}}, 'the columns of part 2 must be whole numbers >= 1.'
%!          {g, {'poisson', [2 3], [1 2]}}, 'part 2 (poisson) explains one column, not 2; several columns take mvn.'
%!          {g, {'discrete', 2, [0.5 0.6; 0.5 0.5]}}, 'part 2 (discrete): row 1 of B sums to 1.1000000000000001, not 1.'
%!          {g, {'weights', 2}}, 'part 2 is weights; a part is gaussian, poisson, discrete or mvn.'
%!          {g, {2, 'poisson'}}, 'part 2 must be {FAMILY, COLUMNS, parameters...}.'
%!          {}, 'a product model takes its parts: {FAMILY, COLUMNS, parameters...}, ...'};
%! for i = 1:rows(cases)
%!   try
%!     hmmk_model('product', eye(2), [], cases{i, 1}{:});
%!     error('no error for case %d', i);
%!   catch err
%!     assert(err.message, ['hmmk_model: ' cases{i, 2}]);
%!   end
%! end
