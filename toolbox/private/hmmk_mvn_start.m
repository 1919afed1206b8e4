function model = hmmk_mvn_start(prep, N, Q, p0, opts)
  % The start of an 'mvn' fit from the data: k-means++ seeding and Lloyd
  % rounds on the channels scaled to unit spread (missing channels at their
  % mean), one cluster per state, each state's covariance that of its
  % cluster (pooled when shared), and for M components a second k-means
  % within each cluster for the components' means. Only rand is drawn, so
  % the generator's state (rand('twister', s) in Octave, rng(s) in MATLAB)
  % makes the start repeatable.
  M = opts.Components;
  isFull = strcmp(opts.CovarianceType, 'full');
  rows = find(prep.observed);
  if isempty(rows)
    error('hmmk:badData', 'hmmk_fit: every observation is missing.');
  end
  Y = prep.Xc1(rows, 2:end);
  D = size(Y, 2);
  spread = sqrt(sum(Y .^ 2, 1) ./ max(sum(prep.patterns(prep.pattern(rows), :), 1), 1));
  spread(~(spread > 0)) = 1;
  scaled = Y ./ spread;
  state = kmeans(scaled, N);
  overall = covariance(Y, isFull);
  mu = zeros(N, D, M);
  Sigma = [];
  pooled = 0;
  for j = 1:N
    members = find(state == j);
    if numel(members) > D
      S = covariance(Y(members, :), isFull);
    else
      S = overall;
    end
    pooled = pooled + numel(members) * S;
    if M > 1 && numel(members) >= M
      component = kmeans(scaled(members, :), M);
      for m = 1:M
        mu(j, :, m) = sum(Y(members(component == m), :), 1) / max(nnz(component == m), 1);
      end
    else
      mu(j, :, :) = repmat(sum(Y(members, :), 1) / max(numel(members), 1), [1 1 M]);
    end
    Sigma = cat(3, Sigma, S);
  end
  ridge = opts.RegularizationValue * regularizer(D, isFull);
  if opts.SharedCovariance
    Sigma = positive(pooled / numel(rows), isFull) + ridge;
  else
    for j = 1:N
      Sigma(:, :, j) = positive(Sigma(:, :, j), isFull) + ridge;
    end
    if M > 1
      Sigma = repmat(Sigma, [1 1 1 M]);
    end
  end
  model = hmmk_model('mvn', Q, p0, mu + prep.centre, Sigma, ones(N, M) / M);
end

function S = covariance(Y, isFull)
  c = Y - sum(Y, 1) / size(Y, 1);
  S = (c' * c) / size(Y, 1);
  S = (S + S') / 2;
  if ~isFull
    S = diag(S)';
  end
end

function E = regularizer(D, isFull)
  if isFull
    E = eye(D);
  else
    E = ones(1, D);
  end
end

function S = positive(S, isFull)
  % A cluster on a subspace of the channels (collinear ones, constant ones)
  % gets a small ridge so that the start is a valid model.
  if isFull
    [~, failed] = chol(S);
    scale = mean(diag(S));
  else
    failed = ~all(S > 0);
    scale = mean(S);
  end
  if failed
    if ~(scale > 0)
      scale = 1;
    end
    S = S + 1e-6 * scale * regularizer(size(S, 2), isFull);
  end
end

function assign = kmeans(Y, K)
  % k-means++ seeds (each next centre drawn with probability proportional to
  % the squared distance to the nearest one so far), then up to 20 Lloyd
  % rounds.
  n = size(Y, 1);
  C = zeros(K, size(Y, 2));
  C(1, :) = Y(min(n, 1 + floor(rand * n)), :);
  d2 = sum((Y - C(1, :)) .^ 2, 2);
  for k = 2:K
    total = sum(d2);
    if total > 0
      pick = find(cumsum(d2) >= rand * total, 1);
    else
      pick = min(n, 1 + floor(rand * n));
    end
    C(k, :) = Y(pick, :);
    d2 = min(d2, sum((Y - C(k, :)) .^ 2, 2));
  end
  norms = sum(Y .^ 2, 2);
  for pass = 1:20
    [~, assign] = min(norms - 2 * Y * C' + sum(C .^ 2, 2)', [], 2);
    counts = accumarray(assign, 1, [K, 1]);
    sums = sparse(1:n, assign, 1, n, K)' * Y;
    moved = C;
    filled = counts > 0;
    moved(filled, :) = full(sums(filled, :)) ./ counts(filled);
    if isequal(moved, C)
      break;
    end
    C = moved;
  end
end
