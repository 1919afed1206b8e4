function model = hmmk_model(family, Q, p0, varargin)
%HMMK_MODEL Hidden Markov model: transitions, initial distribution, emissions.
%   MODEL = HMMK_MODEL('gaussian', Q, p0, mu, sigma)
%   MODEL = HMMK_MODEL('discrete', Q, p0, B)
%   MODEL = HMMK_MODEL('poisson', Q, p0, lambda)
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
%   With 'weights' the data handed to the other functions are the T-by-N
%   emission weights themselves (W(t,j) = P(observation t | state j) up to a
%   factor per row), with 'logweights' their logarithms.
%
%   Probabilities must be finite and non-negative and sum to 1 within 1e-8.
%
%   Example:
%     model = hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [], [0 3], [1 1]);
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
      otherwise
        varargin = {};
    end
  elseif nargin < 3
    error('hmmk:badModel', 'hmmk_model: give the family, Q and p0 (or a model struct).');
  end
  if ~ischar(family)
    error('hmmk:badModel', 'hmmk_model: the family must be text: gaussian, discrete, poisson, weights or logweights.');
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
    case {'weights', 'logweights'}
      if ~isempty(varargin)
        error('hmmk:badModel', 'hmmk_model: a %s model takes Q and p0 only.', family);
      end
    otherwise
      error('hmmk:badModel', ...
            'hmmk_model: unknown family ''%s''; use gaussian, discrete, poisson, weights or logweights.', family);
  end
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
