function out = hmmk_prior(what, varargin)
  % Pseudo-counts and fixed parameters, for hmmk_fit and hmmk_estimate.
  %   TABLE = hmmk_prior('table')            their rows of hmmk_options' table
  %   OPTS = hmmk_prior('check', caller, opts, model)   checked, Fixed as flags
  %   LP = hmmk_prior('log', model, opts)    the log prior that the pseudo-counts
  %       add to the log-likelihood: sum of pseudo-count * log(probability)
  %       over Q, p0 and discrete B, so that EM with them maximises L + LP.
  switch what
    case 'table'
      out = {'Pseudotransitions', 0, 'any'; 'Pseudoemissions', 0, 'any'; ...
             'Pseudoinitial', 0, 'any'; 'Fixed', {}, 'any'};
    case 'check'
      out = check(varargin{:});
    case 'log'
      out = log_prior(varargin{:});
  end
end

function opts = check(caller, opts, model)
  N = size(model.Q, 1);
  opts.Fixed = hmmk_fixed(caller, opts.Fixed);
  counts(caller, opts.Pseudotransitions, 'Pseudotransitions', [N N]);
  counts(caller, opts.Pseudoinitial, 'Pseudoinitial', [1 N]);
  E = opts.Pseudoemissions;
  B = discrete_Bs(model);
  if isempty(B) && opts.given.Pseudoemissions && any(E(:) ~= 0)
    error('hmmk:badOption', '%s: ''Pseudoemissions'' are for discrete models (or discrete parts of a product).', caller);
  end
  for k = 1:numel(B)
    counts(caller, E, 'Pseudoemissions', size(B{k}));
  end
end

function counts(caller, P, name, shape)
  if ~isnumeric(P) || ~isreal(P) || any(~isfinite(P(:))) || any(P(:) < 0) ...
     || ~(isscalar(P) || isequal(size(P), shape))
    error('hmmk:badOption', '%s: ''%s'' must be one number >= 0 or a %d-by-%d matrix of them.', ...
          caller, name, shape(1), shape(2));
  end
end

function B = discrete_Bs(model)
  switch model.family
    case 'discrete'
      B = {model.B};
    case 'product'
      parts = model.parts(cellfun(@(part) strcmp(part.family, 'discrete'), model.parts));
      B = cellfun(@(part) part.B, parts, 'UniformOutput', false);
    otherwise
      B = {};
  end
end

function LP = log_prior(model, opts)
  LP = 0;
  fixed = opts.Fixed;
  if ~fixed.Q
    LP = LP + term(opts.Pseudotransitions, model.Q);
  end
  if opts.EstimateInitial && ~fixed.p0
    LP = LP + term(opts.Pseudoinitial, model.p0);
  end
  if ~fixed.B
    B = discrete_Bs(model);
    for k = 1:numel(B)
      LP = LP + term(opts.Pseudoemissions, B{k});
    end
  end
end

function t = term(P, prob)
  if isscalar(P)
    P = P * ones(size(prob));
  end
  use = P > 0 & prob > 0;
  t = sum(P(use) .* log(prob(use)));
end
