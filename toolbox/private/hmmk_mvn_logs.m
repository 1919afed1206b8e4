function [lnW, lnC] = hmmk_mvn_logs(model, prep)
  % Log densities of the rows of prep (from hmmk_emission('prepare')) under
  % each state of an 'mvn' model: lnW T-by-N; lnC T-by-N-by-M those of each
  % mixture component with its log weight added, so lnW is their log-sum-exp.
  % A row with some channels missing takes the marginal density of its
  % observed channels (the covariance's block of them); an all-missing row
  % is 0.
  %
  % Full covariances enter through their Cholesky factors R (Sigma = R'*R):
  % the quadratic form is |(x - mu) / R|^2, and with the upper triangular
  % F = R \ I from a triangular solve, (x - mu) / R = [1 x] * [-mu*F; F]
  % (Sigma itself is never inverted). Column c of F involves channels 1..c
  % alone, so each column is one matrix product of the leading c + 1
  % columns of [1 x] with that column of every state's and component's
  % factor: about half the work of the full product, and the squares summed
  % as they come.
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  T = size(prep.Xc1, 1);
  mu = model.mu - prep.centre;
  logProportion = log(model.proportion);
  K = N * M;                      % state j, component m is k = j + N*(m - 1)
  lnC = zeros(T, K);
  [groups, patterns] = hmmk_mvn_groups(prep);
  for p = 1:numel(groups)
    rows = groups{p};
    o = patterns(p, :);
    d = nnz(o);
    if numel(rows) == T
      rows = ':';
      Y = prep.Xc1;
      if d < D
        Y = Y(:, [true o]);
      end
    else
      Y = prep.Xc1(rows, [true o]);
    end
    n = size(Y, 1);
    constant = -0.5 * d * log(2 * pi);
    c = zeros(1, K);
    if strcmp(type, 'full')
      G = zeros(d + 1, d, K);
      for k = 1:K
        [j, m] = ind2sub([N M], k);
        S = covariance(model, j, m, shared);
        [R, failed] = chol(S(o, o));
        if failed
          error('hmmk:badModel', 'hmmk_emission: %s is not positive definite.', name_of(j, m, shared, N, M));
        end
        F = R \ eye(d);
        G(:, :, k) = [-mu(j, o, m) * F; F];
        c(k) = constant - sum(log(diag(R))) + logProportion(j, m);
      end
      q = zeros(n, K);
      for column = 1:d
        lead = 1:column + 1;
        Z = Y(:, lead) * reshape(G(lead, column, :), column + 1, K);
        q = q + Z .* Z;
      end
      if ischar(rows)
        lnC = c - 0.5 * q;
      else
        lnC(rows, :) = c - 0.5 * q;
      end
    else
      for k = 1:K
        [j, m] = ind2sub([N M], k);
        s = covariance(model, j, m, shared);
        Z = (Y(:, 2:end) - mu(j, o, m)) ./ sqrt(s(o));
        lnC(rows, k) = (constant - 0.5 * sum(log(s(o))) + logProportion(j, m)) - 0.5 * dot(Z, Z, 2);
      end
    end
  end
  lnC = reshape(lnC, T, N, M);
  if M == 1
    lnW = lnC;
  else
    top = max(lnC, [], 3);
    top(~isfinite(top)) = 0;
    lnW = top + log(sum(exp(lnC - top), 3));
  end
  if any(prep.missing)
    lnW(prep.missing, :) = 0;
  end
end

function S = covariance(model, j, m, shared)
  if shared
    S = model.Sigma;
  else
    S = model.Sigma(:, :, j, m);
  end
end

function s = name_of(j, m, shared, N, M)
  if shared && N * M > 1
    s = 'the shared Sigma';
  elseif M > 1
    s = sprintf('Sigma of state %d, component %d', j, m);
  else
    s = sprintf('Sigma of state %d', j);
  end
end
