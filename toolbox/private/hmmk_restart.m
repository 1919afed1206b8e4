function model = hmmk_restart(model, prep, opts)
  % A random start of the model's shape for 'Replicates': Q's positive
  % entries and p0's drawn afresh (its zeros kept, so structural zeros stay),
  % and emission parameters drawn from the data: means and rates at rows
  % picked at random, spreads from the data's, symbol frequencies tilted at
  % random. Only rand and randn are used, so the random generators' state
  % makes it repeatable. What the fit keeps (opts.Fixed, p0 when it is not
  % estimated) keeps its given value.
  N = size(model.Q, 1);
  fixed = opts.Fixed;
  if ~fixed.Q
    model.Q = random_rows(model.Q > 0);
  end
  if opts.EstimateInitial && ~fixed.p0
    model.p0 = random_rows(model.p0 > 0);
  end
  model = emission_start(model, prep, N, fixed);
end

function model = emission_start(model, prep, N, fixed)
  given = model;
  switch model.family
    case {'gaussian', 'poisson'}
      x = prep.x(prep.observed);
      if isempty(x)
        return;
      end
      picked = x(ceil(numel(x) * rand(1, N)))';
      if strcmp(model.family, 'gaussian')
        model.mu = sort(picked);
        spread = std(x);
        if ~(spread > 0)
          spread = max(abs(x(1)), 1);
        end
        model.sigma = spread * ones(1, N);
      else
        model.lambda = sort(picked) + 0.5 * rand(1, N) * max(mean(x), 1);
      end
    case 'discrete'
      M = size(model.B, 2);
      x = prep.x(prep.observed);
      frequency = accumarray(x, 1, [M, 1])' + 1;
      B = (frequency / sum(frequency)) .* exp(2 * rand(N, M));
      model.B = (B .* (model.B > 0)) ./ sum(B .* (model.B > 0), 2);
    case 'mvn'
      % Means at complete rows (pattern 1, all channels observed) picked at
      % random; covariances as they start.
      whole = find(prep.pattern == 1);
      if isempty(whole) || ~all(prep.patterns(1, :))
        return;
      end
      [~, D, M] = size(model.mu);
      picked = whole(ceil(numel(whole) * rand(N * M, 1)));
      model.mu = permute(reshape(prep.Xc1(picked, 1:D) + prep.centre, [N, M, D]), [1 3 2]);
      model.proportion = random_rows(model.proportion > 0);
    case 'product'
      for k = 1:numel(model.parts)
        part = emission_start(hmmk_part(model, k), prep.parts{k}, N, fixed);
        model.parts{k} = rmfield(part, {'Q', 'p0'});
      end
  end
  model = hmmk_keep_fixed(model, given, fixed);
end

function P = random_rows(allowed)
  % Rows summing to 1 with mass at least 0.1/n on each allowed entry.
  P = (rand(size(allowed)) + 0.1) .* allowed;
  P = P ./ sum(P, 2);
end
