function [lnW, lnC] = hmmk_mvn_logs(model, prep)
  % Log densities of the rows of prep (from hmmk_emission('prepare')) under
  % each state of an 'mvn' model: lnW T-by-N; lnC T-by-N-by-M those of each
  % mixture component with its log weight added, so lnW is their log-sum-exp.
  % A row with some channels missing takes the marginal density of its
  % observed channels (the covariance's block of them); an all-missing row
  % is 0.
  %
  % Full covariances enter through their Cholesky factors R (Sigma = R'*R):
  % the quadratic form is |(x - mu) / R|^2, and with F = R \ I from a
  % triangular solve, (x - mu) / R = [x 1] * [F; -mu*F], so that one matrix
  % product over all rows serves a batch of states and components at once
  % (Sigma is never inverted; the batch is kept to about 2^24 numbers).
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
    every = numel(rows) == T;
    if every
      rows = ':';
      Y = prep.Xc1;
    else
      Y = prep.Xc1(rows, [o true]);
    end
    n = size(Y, 1);
    constant = -0.5 * d * log(2 * pi);
    if strcmp(type, 'full')
      batch = max(1, floor(2 ^ 24 / (n * d)));
      for first = 1:batch:K
        ks = first:min(K, first + batch - 1);
        G = zeros(d + 1, d * numel(ks));
        c = zeros(1, numel(ks));
        for i = 1:numel(ks)
          [j, m] = ind2sub([N M], ks(i));
          S = covariance(model, j, m, shared);
          [R, failed] = chol(S(o, o));
          if failed
            error('hmmk:badModel', 'hmmk_emission: %s is not positive definite.', name_of(j, m, shared, N, M));
          end
          Fi = R \ eye(d);
          columns = (i - 1) * d + (1:d);
          G(:, columns) = [Fi; -mu(j, o, m) * Fi];
          c(i) = constant - sum(log(diag(R))) + logProportion(j, m);
        end
        Z = reshape(Y * G, n, d, numel(ks));
        lnC(rows, ks) = c - 0.5 * reshape(dot(Z, Z, 2), n, numel(ks));   % no squared copy
      end
    else
      for k = 1:K
        [j, m] = ind2sub([N M], k);
        s = covariance(model, j, m, shared);
        Z = (Y(:, 1:d) - mu(j, o, m)) ./ sqrt(s(o));
        lnC(rows, k) = (constant - 0.5 * sum(log(s(o))) + logProportion(j, m)) - 0.5 * sum(Z .^ 2, 2);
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
