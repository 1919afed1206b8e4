function model = hmmk_model(family, Q, p0, varargin)
%HMMK_MODEL Hidden Markov model: transitions, initial distribution, emissions.
%   MODEL = HMMK_MODEL('gaussian', Q, p0, mu, sigma)
%   MODEL = HMMK_MODEL('discrete', Q, p0, B)
%   MODEL = HMMK_MODEL('poisson', Q, p0, lambda)
%   MODEL = HMMK_MODEL('mvn', Q, p0, mu, Sigma)
%   MODEL = HMMK_MODEL('mvn', Q, p0, mu, Sigma, proportion)   mixtures
%   MODEL = HMMK_MODEL('weights', Q, p0)      emission weights given with the data
%   MODEL = HMMK_MODEL('logweights', Q, p0)   their logarithms given with the data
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
    error('hmmk:badModel', 'hmmk_model: the family must be text: gaussian, mvn, discrete, poisson, weights or logweights.');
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
    case {'weights', 'logweights'}
      if ~isempty(varargin)
        error('hmmk:badModel', 'hmmk_model: a %s model takes Q and p0 only.', family);
      end
    otherwise
      error('hmmk:badModel', ...
            'hmmk_model: unknown family ''%s''; use gaussian, mvn, discrete, poisson, weights or logweights.', family);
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
