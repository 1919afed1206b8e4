function model = hmmk_sort_states(model)
% A fitted model's states in a fixed order, so that fits of the same data
% label their states alike: gaussian by mean, poisson by rate, mvn by the
% mean of the first channel (over the mixture's components).
  switch model.family
    case 'gaussian'
      [~, order] = sort(model.mu);
    case 'poisson'
      [~, order] = sort(model.lambda);
    case 'mvn'
      [~, order] = sort(sum(model.proportion .* reshape(model.mu(:, 1, :), size(model.proportion)), 2));
    otherwise
      return;
  end
  model.Q = model.Q(order, order);
  model.p0 = model.p0(order);
  switch model.family
    case 'gaussian'
      model.mu = model.mu(order);
      model.sigma = model.sigma(order);
    case 'poisson'
      model.lambda = model.lambda(order);
    case 'mvn'
      model.mu = model.mu(order, :, :);
      model.proportion = model.proportion(order, :);
      [~, shared] = hmmk_mvn_shape(model);
      if ~shared
        model.Sigma = model.Sigma(:, :, order, :);
      end
  end
end
