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
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  isFull = strcmp(type, 'full');
  [groups, patterns] = hmmk_mvn_groups(prep);
  if M > 1
    [lnW, lnC] = hmmk_mvn_logs(model, prep);
  end
  mu = model.mu - prep.centre;
  weight = zeros(N, M);
  first = zeros(N, D, M);
  if isFull
    second = zeros(D, D, N, M);
  else
    second = zeros(1, D, N, M);
  end
  for m = 1:M
    for j = 1:N
      if M > 1
        r = gamma(:, j) .* exp(lnC(:, j, m) - lnW(:, j));
      else
        r = gamma(:, j);
      end
      if shared
        Sigma = model.Sigma;
      else
        Sigma = model.Sigma(:, :, j, m);
      end
      for g = 1:numel(groups)
        rows = groups{g};
        o = patterns(g, :);
        u = ~o;
        rr = r(rows);
        X = prep.Xc(rows, :);
        extra = 0;
        if any(u)
          if isFull
            R = chol(Sigma(o, o));
            K = R' \ Sigma(o, u);
            X(:, u) = mu(j, u, m) + ((X(:, o) - mu(j, o, m)) / R) * K;
            extra = zeros(D);
            extra(u, u) = Sigma(u, u) - K' * K;
          else
            X(:, u) = repmat(mu(j, u, m), numel(rows), 1);
            extra = zeros(1, D);
            extra(u) = Sigma(u);
          end
        end
        total = sum(rr);
        weight(j, m) = weight(j, m) + total;
        first(j, :, m) = first(j, :, m) + rr' * X;
        if isFull
          second(:, :, j, m) = second(:, :, j, m) + X' * (X .* rr) + total * extra;
        else
          second(1, :, j, m) = second(1, :, j, m) + rr' * (X .^ 2) + total * extra;
        end
      end
    end
  end
  S = struct('weight', weight, 'first', first, 'second', second);
end
