function model = hmmk_mstep(model, counts, first, S, prep, opts)
% The M-step from an E-step's statistics (hmmk_estep). A state that no row
% reaches keeps its parameters, and a row of Q without counts stays as it is.
  totals = sum(counts, 2);
  used = totals > 0;
  model.Q(used, :) = counts(used, :) ./ totals(used);
  if opts.EstimateInitial
    model.p0 = first / sum(first);
  end
  switch prep.family
    case 'gaussian'
      weight = S(3, :);
      keep = weight > 0;
      mloc = S(2, keep) ./ weight(keep);
      variance = S(1, keep) ./ weight(keep) - mloc .^ 2;
      model.mu(keep) = mloc + prep.centre;
      model.sigma(keep) = sqrt(max(variance, opts.MinSigma ^ 2));
    case 'poisson'
      keep = S(2, :) > 0;
      model.lambda(keep) = S(1, keep) ./ S(2, keep);
    case 'discrete'
      M = size(model.B, 2);
      C = S(1:M, :);
      total = sum(C, 1);
      keep = total > 0;
      model.B(keep, :) = (C(:, keep) ./ total(keep))';
  end
end
