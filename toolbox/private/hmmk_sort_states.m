function model = hmmk_sort_states(model)
% A fitted model's states in a fixed order, so that fits of the same data
% label their states alike: gaussian by mean, poisson by rate.
  switch model.family
    case 'gaussian'
      [~, order] = sort(model.mu);
    case 'poisson'
      [~, order] = sort(model.lambda);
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
  end
end
