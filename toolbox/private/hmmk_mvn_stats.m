function S = hmmk_mvn_stats(model, prep, gamma)
  % The sufficient statistics of an 'mvn' model's M-step from the rows of
  % prep with posteriors gamma, per state j and component m:
  %   weight(j,m)        sum of r = gamma(:,j) times the inner responsibility
  %   first(j,:,m)       sum of r .* E[x], x centred
  %   second(:,:,j,m)    sum of r .* E[x x'] (full), or of E[x.^2] (diagonal)
  % A row missing some channels enters with their expectation given the
  % observed ones and the component (the regression on the observed ones),
  % and E[x x'] adds their conditional covariance: the exact EM update.
  % All-missing rows carry no information and add nothing.
  %
  % Complete rows: with the products of every pair of columns of [1 x]
  % prepared (prep.pairsByRow, hmmk_mvn_pairs), one matrix product gives every
  % state's sums; otherwise one symmetric product W'*W per state, W = [1 x]
  % scaled by sqrt(r), whose first row and column hold the weight and the
  % first moments.
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  isFull = strcmp(type, 'full');
  [groups, patterns] = hmmk_mvn_groups(prep);
  T = size(prep.Xc1, 1);
  K = N * M;
  if M > 1
    [lnW, lnC] = hmmk_mvn_logs(model, prep);
    r = reshape(gamma .* exp(lnC - lnW), T, K);
  else
    r = gamma;
  end
  mu = model.mu - prep.centre;
  moments = zeros(D + 1, D + 1, K);       % sums of r [1 x]'[1 x] per (j, m)
  for g = 1:numel(groups)
    rows = groups{g};
    o = patterns(g, :);
    u = ~o;
    oo = [false o];                       % the channels among the columns of [1 x]
    uu = [false u];
    if numel(rows) == T
      rg = r;
    else
      rg = r(rows, :);
    end
    % The pairs serve the data they were made for (not a subset of rows).
    if ~any(u) && isfield(prep, 'pairsByRow') && size(prep.pairsByRow, 2) == T
      pairs = prep.pairsByRow;
      if numel(rows) < T
        pairs = pairs(:, rows);
      end
      [a, b] = find(triu(true(D + 1)));
      sums = pairs * rg;
      for k = 1:K
        P = zeros(D + 1);
        P(a + (D + 1) * (b - 1)) = sums(:, k);
        moments(:, :, k) = moments(:, :, k) + P + triu(P, 1)';
      end
      continue;
    end
    X = prep.Xc1(rows, :);
    for k = 1:K
      [j, m] = ind2sub([N M], k);
      Xk = X;
      extra = zeros(D + 1);
      if any(u)
        if shared
          Sigma = model.Sigma;
        else
          Sigma = model.Sigma(:, :, j, m);
        end
        if isFull
          R = chol(Sigma(o, o));
          C = R' \ Sigma(o, u);
          Xk(:, uu) = mu(j, u, m) + ((X(:, oo) - mu(j, o, m)) / R) * C;
          extra(uu, uu) = Sigma(u, u) - C' * C;
        else
          Xk(:, uu) = repmat(mu(j, u, m), numel(rows), 1);
          extra(uu, uu) = diag(Sigma(u));
        end
      end
      W = Xk .* sqrt(rg(:, k));
      moments(:, :, k) = moments(:, :, k) + W' * W + sum(rg(:, k)) * extra;
    end
  end
  weight = reshape(moments(1, 1, :), N, M);
  first = permute(reshape(moments(2:end, 1, :), D, N, M), [2 1 3]);
  second = reshape(moments(2:end, 2:end, :), D, D, N, M);
  if ~isFull
    second = reshape(second(repmat(logical(eye(D)), [1 1 N M])), 1, D, N, M);
  end
  S = struct('weight', weight, 'first', first, 'second', second);
end
