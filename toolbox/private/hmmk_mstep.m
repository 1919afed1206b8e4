function model = hmmk_mstep(model, counts, first, S, prep, opts)
% The M-step from an E-step's statistics (hmmk_estep). A state that no row
% reaches keeps its parameters, and a row of Q without counts stays as it is.
% Pseudo-counts (opts.Pseudotransitions, Pseudoinitial, Pseudoemissions) are
% added to the counts where the model's probability is positive, so that a
% zero stays zero; the update is then the maximum of the log-likelihood plus
% hmmk_logprior. Parameters named in opts.Fixed are kept bit for bit, and the
% others are the maximum given them (gaussian and mvn spreads about a fixed mu).
  fixed = fixed_of(opts);
  N = size(model.Q, 1);
  if ~fixed.Q
    counts = counts + pseudo(opts, 'Pseudotransitions', [N N]) .* (model.Q > 0);
    totals = sum(counts, 2);
    used = totals > 0;
    model.Q(used, :) = counts(used, :) ./ totals(used);
  end
  if opts.EstimateInitial && ~fixed.p0
    first = first + pseudo(opts, 'Pseudoinitial', [1 N]) .* (model.p0 > 0);
    model.p0 = first / sum(first);
  end
  model = emission_update(model, S, prep, opts, fixed);
end

function model = emission_update(model, S, prep, opts, fixed)
  given = model;
  switch prep.family
    case 'gaussian'
      weight = S(3, :);
      keep = weight > 0;
      if fixed.mu
        mloc = model.mu(keep) - prep.centre;
      else
        mloc = S(2, keep) ./ weight(keep);
        model.mu(keep) = mloc + prep.centre;
      end
      if ~fixed.sigma
        if fixed.mu              % the second moment about the fixed mean
          variance = S(1, keep) ./ weight(keep) - 2 * mloc .* S(2, keep) ./ weight(keep) + mloc .^ 2;
        else
          variance = S(1, keep) ./ weight(keep) - mloc .^ 2;
        end
        model.sigma(keep) = sqrt(max(variance, hmmk_sigma_floor(opts, prep) ^ 2));
      end
    case 'poisson'
      keep = S(2, :) > 0;
      if ~fixed.lambda
        model.lambda(keep) = S(1, keep) ./ S(2, keep);
      end
    case 'discrete'
      if ~fixed.B
        [N, M] = size(model.B);
        C = S(1:M, :) + pseudo(opts, 'Pseudoemissions', [N M])' .* (model.B' > 0);
        total = sum(C, 1);
        keep = total > 0;
        model.B(keep, :) = (C(:, keep) ./ total(keep))';
      end
    case 'mvn'
      if fixed.mu
        S = about_fixed_means(model, S, prep);
      end
      model = hmmk_mvn_update(model, S, prep, opts);
    case 'product'
      % Each part by its own family's update, on its own statistics.
      for k = 1:numel(model.parts)
        part = emission_update(hmmk_part(model, k), S{k}, prep.parts{k}, opts, fixed);
        model.parts{k} = rmfield(part, {'Q', 'p0'});
      end
  end
  model = hmmk_keep_fixed(model, given, fixed);
end

function S = about_fixed_means(model, S, prep)
  % The mvn statistics rewritten so that the mvn update, which takes the
  % covariances about the means it computes, makes them about the fixed
  % means c instead: first becomes w*c and second gains
  % w*(2*c'*c - c'*a - a'*c), a the rows' mean, so that second/w - c'*c is
  % the second moment about c.
  [type, ~, ~, N, M] = hmmk_mvn_shape(model);
  c = model.mu - prep.centre;
  for m = 1:M
    for j = 1:N
      w = S.weight(j, m);
      if ~(w > 0)
        continue;
      end
      a = S.first(j, :, m) / w;
      cj = c(j, :, m);
      if strcmp(type, 'full')
        S.second(:, :, j, m) = S.second(:, :, j, m) + w * (2 * (cj' * cj) - cj' * a - a' * cj);
      else
        S.second(1, :, j, m) = S.second(1, :, j, m) + w * (2 * cj .^ 2 - 2 * cj .* a);
      end
      S.first(j, :, m) = w * cj;
    end
  end
end

function fixed = fixed_of(opts)
  if isfield(opts, 'Fixed') && isstruct(opts.Fixed)
    fixed = opts.Fixed;
  else
    fixed = hmmk_fixed('hmmk_fit', {});
  end
end

function P = pseudo(opts, name, shape)
  % A pseudo-count option as a matrix of the given shape (one number for all).
  if ~isfield(opts, name) || isempty(opts.(name))
    P = zeros(shape);
  elseif isscalar(opts.(name))
    P = opts.(name) * ones(shape);
  else
    P = opts.(name);
  end
end
