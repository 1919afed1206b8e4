function [aic, bic, info] = hmmk_aicbic(model, X, varargin)
%HMMK_AICBIC Akaike and Bayesian information criteria of a fitted model on its data.
%   [aic, bic] = HMMK_AICBIC(MODEL, X)
%   [aic, bic, info] = HMMK_AICBIC(MODEL, X, NAME, VALUE, ...)
%
%   aic = 2*k - 2*L and bic = k*log(n) - 2*L, with L = HMMK_LOGLIK(MODEL, X),
%   k the number of free parameters of the fit and n the number of rows of X
%   with at least one observed value (every row for weights and logweights).
%   The smaller the better, among models fitted to the same data.
%
%   Free parameters, counted as HMMK_FIT estimates them:
%     Q       per row, its non-zero entries less one (a zero of Q stays zero
%             in a fit, so it is no parameter).
%     p0      N-1 when it is estimated ('EstimateInitial', the default true);
%             a fitted p0 of one trajectory is a point mass, and its zeros are
%             estimates, not constraints, so they are counted.
%     gaussian   mu and sigma, N each.         poisson   lambda, N.
%     discrete   per row of B, its non-zero entries less one.
%     mvn     mu N*D*M; per covariance D*(D+1)/2 (full) or D (diagonal),
%             one covariance shared by all states or N*M of them; the mixture
%             weights N*(M-1) (M components per state).
%     product the sum over its parts.      weights, logweights   none.
%   Parameters named in 'Fixed' count 0.
%
%   Options:
%     'Lengths', n / 'Ends', e   several trajectories, as in HMMK_FIT.
%     'Fixed', names        the parameters kept as given in the fit, as
%                           HMMK_FIT's 'Fixed' (Q, p0, mu, Sigma, sigma, B,
%                           lambda, proportion).
%     'EstimateInitial', tf as in HMMK_FIT: false counts no parameter for p0.
%   info has LogLikelihood (L), NumParameters (k), NumObservations (n) and
%   Parameters, a struct of the count of each parameter name.
%
%   Example:
%     truth = hmmk_model('gaussian', [0.95 0.05; 0.1 0.9], [], [0 3], [1 1]);
%     x = hmmk_sample(truth, 2000);
%     for N = 1:4
%       [~, bic(N)] = hmmk_aicbic(hmmk_fit(x, N, 'gaussian'), x);
%     end
%     [~, best] = min(bic)
%
%   See also HMMK_LOGLIK, HMMK_FIT.

  if nargin < 2
    error('hmmk:badOption', 'hmmk_aicbic: give the model and its data: hmmk_aicbic(MODEL, X).');
  end
  opts = hmmk_options('hmmk_aicbic', varargin, {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; ...
                                                'Fixed', {}, 'any'; 'EstimateInitial', true, 'logical'});
  fixed = hmmk_fixed('hmmk_aicbic', opts.Fixed);
  model = hmmk_model(model);
  [ends, X] = hmmk_trajectories('hmmk_aicbic', X, hmmk_columns(model), opts.trajectory);
  L = hmmk_loglik(model, X, 'Ends', ends);

  N = size(model.Q, 1);
  count = struct('Q', sum(max(sum(model.Q ~= 0, 2) - 1, 0)), 'p0', (N - 1) * opts.EstimateInitial);
  count = add_counts(count, emission_counts(model));
  names = fieldnames(count);
  for i = 1:numel(names)
    if fixed.(names{i})
      count.(names{i}) = 0;
    end
  end
  k = sum(cellfun(@(c) c, struct2cell(count)));
  if any(strcmp(model.family, {'weights', 'logweights'}))
    n = size(X, 1);
  else
    n = sum(any(~isnan(X), 2));
  end
  aic = 2 * k - 2 * L;
  bic = k * log(n) - 2 * L;
  info = struct('LogLikelihood', L, 'NumParameters', k, 'NumObservations', n, 'Parameters', count);
end

function count = emission_counts(model)
  N = size(model.Q, 1);
  switch model.family
    case 'gaussian'
      count = struct('mu', N, 'sigma', N);
    case 'poisson'
      count = struct('lambda', N);
    case 'discrete'
      count = struct('B', sum(max(sum(model.B ~= 0, 2) - 1, 0)));
    case 'mvn'
      [type, shared, D, N, M] = hmmk_mvn_shape(model);
      if strcmp(type, 'diagonal')
        each = D;
      else
        each = D * (D + 1) / 2;
      end
      blocks = N * M;
      if shared
        blocks = 1;
      end
      count = struct('mu', numel(model.mu), 'Sigma', each * blocks, ...
                     'proportion', sum(max(sum(model.proportion ~= 0, 2) - 1, 0)));
    case 'product'
      count = struct();
      for k = 1:numel(model.parts)
        count = add_counts(count, emission_counts(hmmk_part(model, k)));
      end
    otherwise
      count = struct();
  end
end

function count = add_counts(count, more)
  names = fieldnames(more);
  for i = 1:numel(names)
    if isfield(count, names{i})
      count.(names{i}) = count.(names{i}) + more.(names{i});
    else
      count.(names{i}) = more.(names{i});
    end
  end
end

%!test
%! % The free parameters of each kind of model, as a table: the model, the
%! % options, the expected count of each parameter.
%! Q3 = [0.8 0.2 0; 0.1 0.8 0.1; 0 0 1];              % 1 + 2 + 0 free
%! B = [0.5 0.5 0 0; 0.25 0.25 0.25 0.25; 1 0 0 0];    % 1 + 3 + 0 free
%! cases = {
%!   hmmk_model('gaussian', Q3, [], [0 1 2], [1 1 1]), {}, struct('Q', 3, 'p0', 2, 'mu', 3, 'sigma', 3)
%!   hmmk_model('gaussian', Q3, [], [0 1 2], [1 1 1]), {'Fixed', {'Q', 'sigma'}, 'EstimateInitial', false}, ...
%!     struct('Q', 0, 'p0', 0, 'mu', 3, 'sigma', 0)
%!   hmmk_model('poisson', ones(2) / 2, [], [1 4]), {}, struct('Q', 2, 'p0', 1, 'lambda', 2)
%!   hmmk_model('discrete', Q3, [], B), {'Fixed', 'p0'}, struct('Q', 3, 'p0', 0, 'B', 4)
%!   hmmk_model('weights', Q3, []), {}, struct('Q', 3, 'p0', 2)
%!   hmmk_model('product', ones(2) / 2, [], {'gaussian', 1, [0 1], [1 1]}, {'discrete', 2, [0.5 0.5; 0.2 0.8]}, ...
%!              {'poisson', 3, [1 2]}, {'gaussian', 4, [3 4], [1 1]}), {'Fixed', {'lambda'}}, ...
%!     struct('Q', 2, 'p0', 1, 'mu', 4, 'sigma', 4, 'B', 2, 'lambda', 0)
%!   hmmk_model('mvn', ones(3) / 3, [], zeros(3, 2, 2), repmat(eye(2), [1 1 3 2])), {}, ...
%!     struct('Q', 6, 'p0', 2, 'mu', 12, 'Sigma', 18, 'proportion', 3)
%!   hmmk_model('mvn', ones(3) / 3, [], zeros(3, 2, 2), ones(1, 2, 3, 2), [1 0; 0.5 0.5; 0.2 0.8]), {}, ...
%!     struct('Q', 6, 'p0', 2, 'mu', 12, 'Sigma', 12, 'proportion', 2)
%!   hmmk_model('mvn', ones(3) / 3, [], zeros(3, 2, 2), eye(2)), {'Fixed', 'proportion'}, ...
%!     struct('Q', 6, 'p0', 2, 'mu', 12, 'Sigma', 3, 'proportion', 0)
%!   hmmk_model('mvn', ones(3) / 3, [], zeros(3, 3), [1 1 1]), {'Fixed', {'Sigma', 'mu'}}, ...
%!     struct('Q', 6, 'p0', 2, 'mu', 0, 'Sigma', 0, 'proportion', 0)
%!   hmmk_model('mvn', 1, 1, zeros(1, 3), eye(3)), {}, struct('Q', 0, 'p0', 0, 'mu', 3, 'Sigma', 6, 'proportion', 0)
%!   hmmk_model('product', ones(2) / 2, [], {'mvn', [1 3], [0 0; 1 1], cat(3, eye(2), eye(2))}, ...
%!              {'gaussian', 2, [0 1], [1 1]}), {}, struct('Q', 2, 'p0', 1, 'mu', 6, 'Sigma', 6, 'proportion', 0, 'sigma', 2)
%! };
%! for i = 1:rows(cases)
%!   [model, options, expected] = cases{i, :};
%!   x = hmmk_sample(model, 50);
%!   if isempty(x)
%!     x = rand(50, 3);
%!   end
%!   [aic, bic, info] = hmmk_aicbic(model, x, options{:});
%!   assert(info.Parameters, expected);
%!   k = sum(cell2mat(struct2cell(expected)));
%!   assert(info.NumParameters, k);
%!   L = hmmk_loglik(model, x);
%!   assert([aic, bic, info.LogLikelihood, info.NumObservations], [2 * k - 2 * L, k * log(50) - 2 * L, L, 50]);
%! end
%!test
%! % A missing row does not count as an observation.
%! model = hmmk_model('gaussian', 1, 1, 0, 1);
%! [~, bic, info] = hmmk_aicbic(model, [0.5; NaN; 1]);
%! assert(info.NumObservations, 2);
%! assert(bic, 2 * log(2) - 2 * hmmk_loglik(model, [0.5; NaN; 1]), -1e-15);
%!error <hmmk_aicbic: 'Fixed' names an unknown parameter 'rate'; it takes Q, p0, mu, Sigma, sigma, B, lambda, proportion.>
%! hmmk_aicbic(hmmk_model('poisson', 1, 1, 2), [1; 2], 'Fixed', {'Q', 'rate'});
%!error <hmmk_aicbic: 'Fixed' must be a name or a cell array of names of parameters.>
%! hmmk_aicbic(hmmk_model('poisson', 1, 1, 2), [1; 2], 'Fixed', 3);
%!error <hmmk_aicbic: give the model and its data>
%! hmmk_aicbic(hmmk_model('poisson', 1, 1, 2));
