function [lnW, lnC] = hmmk_mvn_logs(model, prep)
  % Log densities of the rows of prep (from hmmk_emission('prepare')) under
  % each state of an 'mvn' model: lnW T-by-N; lnC T-by-N-by-M those of each
  % mixture component with its log weight added, so lnW is their log-sum-exp.
  % A row with some channels missing takes the marginal density of its
  % observed channels (the covariance's block of them); an all-missing row
  % is 0. Each covariance enters through its Cholesky factor: one triangular
  % solve per pattern of missing channels and component, over all its rows.
  [type, shared, D, N, M] = hmmk_mvn_shape(model);
  T = size(prep.Xc, 1);
  mu = model.mu - prep.centre;
  logProportion = log(model.proportion);
  lnC = zeros(T, N, M);
  [groups, patterns] = hmmk_mvn_groups(prep);
  for p = 1:numel(groups)
    rows = groups{p};
    o = patterns(p, :);
    Y = prep.Xc(rows, o);
    constant = -0.5 * nnz(o) * log(2 * pi);
    for m = 1:M
      for j = 1:N
        if shared
          S = model.Sigma;
        else
          S = model.Sigma(:, :, j, m);
        end
        if strcmp(type, 'full')
          [R, failed] = chol(S(o, o));
          if failed
            error('hmmk:badModel', 'hmmk_emission: %s is not positive definite.', name_of(j, m, shared, N, M));
          end
          Z = (Y - mu(j, o, m)) / R;
          halfLogDet = sum(log(diag(R)));
        else
          Z = (Y - mu(j, o, m)) ./ sqrt(S(o));
          halfLogDet = 0.5 * sum(log(S(o)));
        end
        lnC(rows, j, m) = (constant - halfLogDet + logProportion(j, m)) - 0.5 * sum(Z .^ 2, 2);
      end
    end
  end
  if M == 1
    lnW = lnC;
  else
    top = max(lnC, [], 3);
    top(~isfinite(top)) = 0;
    lnW = top + log(sum(exp(lnC - top), 3));
  end
  lnW(prep.missing, :) = 0;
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
