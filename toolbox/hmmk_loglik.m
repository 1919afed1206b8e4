function [L, loglik] = hmmk_loglik(model, X, varargin)
%HMMK_LOGLIK Log-likelihood of data under a model, by the forward pass alone.
%   L = HMMK_LOGLIK(MODEL, X)
%   [L, loglik] = HMMK_LOGLIK(MODEL, X, 'Lengths', n)
%   [...] = HMMK_LOGLIK(MODEL, X, 'Ends', e)
%   [...] = HMMK_LOGLIK(MODEL, {x1, x2, ...})
%
%   L = log P(X | MODEL), the total over all trajectories, with MODEL's initial
%   distribution p0; loglik(k) that of trajectory k (K-by-1). The same numbers
%   as HMMK_POSTERIOR's, without the backward pass or the posteriors: one
%   forward-only CORVASH call over all trajectories for L, and one per
%   trajectory more when loglik is asked for. Missing samples and row scaling
%   as in HMMK_EMISSION. A trajectory the model cannot explain gives -Inf.
%
%   Example:
%     model = hmmk_model('poisson', [0.9 0.1; 0.2 0.8], [], [1 8]);
%     x = hmmk_sample(model, 1000);
%     L = hmmk_loglik(model, x)
%
%   See also HMMK_AICBIC, HMMK_POSTERIOR, HMMK_FIT, CORVASH.

  if nargin < 2
    error('hmmk:badOption', 'hmmk_loglik: give the model and the data: hmmk_loglik(MODEL, X).');
  end
  opts = hmmk_options('hmmk_loglik', varargin, {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'});
  model = hmmk_model(model);
  [ends, X] = hmmk_trajectories('hmmk_loglik', X, hmmk_columns(model), opts.trajectory);
  [H, offset] = hmmk_emission(model, X);
  starts = [1; ends(1:end - 1) + 1];
  H(starts, :) = H(starts, :) .* model.p0;
  L = corvash(model.Q, H, ends) + sum(offset);
  if nargout > 1
    K = numel(ends);
    loglik = zeros(K, 1);
    lengths = ends - starts + 1;
    for k = 1:K
      loglik(k) = corvash(model.Q, H(starts(k):ends(k), :), lengths(k));
    end
    trajectoryOf = cumsum(accumarray(starts, 1, [ends(end), 1]));
    loglik = loglik + accumarray(trajectoryOf, offset, [K, 1]);
  end
  % A row that no path reaches makes the forward pass NaN from there on.
  if isnan(L)
    L = -Inf;
  end
  if nargout > 1
    loglik(isnan(loglik)) = -Inf;
  end
end

%!test
%! % Against the sum over every state path (brute_force_posteriors) and
%! % against hmmk_posterior's, for each family and a product of three parts,
%! % several splits.
%! rand('seed', 41); randn('seed', 41);
%! Q = [0.7 0.2 0.1; 0.1 0.8 0.1; 0.2 0.2 0.6]; p0 = [0.5 0.3 0.2];
%! B = [0.5 0.3 0.2; 0.2 0.2 0.6; 0.3 0.4 0.3];
%! x = [3 * rand(6, 1), ceil(3 * rand(6, 1)), floor(6 * rand(6, 1))];
%! x(4, 1) = NaN;
%! models = {hmmk_model('gaussian', Q, p0, [0 1 2], [0.5 1 1.5]), x(:, 1); ...
%!           hmmk_model('discrete', Q, p0, B), x(:, 2); ...
%!           hmmk_model('poisson', Q, p0, [1 2 5]), x(:, 3); ...
%!           hmmk_model('product', Q, p0, {'gaussian', 1, [0 1 2], [0.5 1 1.5]}, {'discrete', 2, B}, ...
%!                      {'poisson', 3, [1 2 5]}), x};
%! for i = 1:rows(models)
%!   [model, data] = models{i, :};
%!   [~, ~, lnW] = hmmk_emission(model, data);
%!   for ends = {6, [2; 6], [1; 3; 4; 6]}
%!     starts = [1; ends{1}(1:end - 1) + 1];
%!     W = exp(lnW); W(starts, :) = W(starts, :) .* p0;
%!     [L, loglik] = hmmk_loglik(model, data, 'Ends', ends{1});
%!     assert(L, brute_force_posteriors(Q, W, ends{1}), -1e-12);
%!     for k = 1:numel(starts)
%!       rows = starts(k):ends{1}(k);
%!       assert(loglik(k), brute_force_posteriors(Q, W(rows, :), numel(rows)), -1e-12);
%!     end
%!     assert(hmmk_loglik(model, data, 'Ends', ends{1}), L);
%!   end
%! end
%!test
%! % Zeros in Q, p0 and B: a possible trajectory's probability by hand, an
%! % impossible one's -Inf.
%! model = hmmk_model('discrete', [1 0; 0 1], [1 0], [0.5 0.5; 0 1]);
%! [L, loglik] = hmmk_loglik(model, {[1 2 1], [2 2 1]});
%! assert(L, 6 * log(0.5), -1e-15); assert(loglik, 3 * log(0.5) * [1; 1], -1e-15);
%! model = hmmk_model('discrete', [1 0; 0 1], [1 0], [1 0; 0 1]);
%! [L, loglik] = hmmk_loglik(model, [1 1 1 1 2]', 'Lengths', [3 2]);
%! assert(L, -Inf); assert(loglik, [0; -Inf]);
%!error <hmmk_loglik: give the model and the data>
%! hmmk_loglik(hmmk_model('poisson', 1, 1, 2));
%!error <hmmk_loglik: each row of the data must have 3 columns, not 2.>
%! hmmk_loglik(hmmk_model('product', 1, 1, {'poisson', 1, 2}, {'poisson', 2, 3}, {'gaussian', 3, 0, 1}), ones(4, 2));
