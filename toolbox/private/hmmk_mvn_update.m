function model = hmmk_mvn_update(model, S, prep, opts)
  % The M-step of an 'mvn' model from hmmk_mvn_stats' sums: means, then
  % covariances from the second moments about them (pooled over states and
  % components when shared), RegularizationValue added to each diagonal;
  % mixture weights from the components' shares. A state or component that
  % no row reaches keeps its parameters.
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  isFull = strcmp(type, 'full');
  w = S.weight;
  keep = w > 0;
  average = S.first ./ reshape(w, N, 1, M);
  mu = model.mu - prep.centre;
  for m = 1:M
    mu(keep(:, m), :, m) = average(keep(:, m), :, m);
  end
  regularization = opts.RegularizationValue;
  if shared
    pooled = 0;
    for m = 1:M
      for j = find(keep(:, m))'
        pooled = pooled + S.second(:, :, j, m) - w(j, m) * about(mu(j, :, m), isFull);
      end
    end
    model.Sigma = settled(pooled / sum(w(:)), regularization, isFull, 'the shared Sigma');
  else
    for m = 1:M
      for j = find(keep(:, m))'
        name = sprintf('Sigma of state %d', j);
        if M > 1
          name = sprintf('%s, component %d,', name, m);
        end
        model.Sigma(:, :, j, m) = settled(S.second(:, :, j, m) / w(j, m) - about(mu(j, :, m), isFull), ...
                                          regularization, isFull, name);
      end
    end
  end
  model.mu = mu + prep.centre;
  if M > 1
    totals = sum(w, 2);
    used = totals > 0;
    model.proportion(used, :) = w(used, :) ./ totals(used);
  end
end

function P = about(mu, isFull)
  if isFull
    P = mu' * mu;
  else
    P = mu .^ 2;
  end
end

function Sigma = settled(Sigma, regularization, isFull, name)
  if isFull
    Sigma = (Sigma + Sigma') / 2 + regularization * eye(size(Sigma, 1));
    [~, failed] = chol(Sigma);
  else
    Sigma = Sigma + regularization;
    failed = ~all(Sigma > 0);
  end
  if failed
    error('hmmk:singularCovariance', ['hmmk_fit: the updated %s is not positive definite: its rows ', ...
           'span fewer dimensions than the channels. Give ''RegularizationValue'' (added to the diagonal), e.g. 1e-6.'], name);
  end
end
