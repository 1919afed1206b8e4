function model = hmmk_start(prep, N, opts)
% The fit's start made from the data, for N states: Q with 0.8 on the
% diagonal, p0 uniform, the emissions spread over the data.
  symbols = opts.Symbols;
  Q = 0.8 * eye(N) + 0.2 / max(N - 1, 1) * (1 - eye(N));
  if N == 1
    Q = 1;
  end
  p0 = ones(1, N) / N;
  switch prep.family
    case 'gaussian'
      x = sort(prep.x(prep.observed));
      if isempty(x)
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      at = max(1, min(numel(x), round(((1:N) - 0.5) / N * numel(x))));
      spread = std(x);
      if ~(spread > 0)
        spread = max(abs(x(1)), 1);
      end
      model = hmmk_model('gaussian', Q, p0, x(at)', spread * ones(1, N));
    case 'poisson'
      x = sort(prep.x(prep.observed));
      if isempty(x)
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      at = max(1, min(numel(x), round(((1:N) - 0.5) / N * numel(x))));
      level = max(mean(x), 1);
      lambda = 0.5 * (x(at)' + level * 2 * (1:N) / (N + 1));
      model = hmmk_model('poisson', Q, p0, lambda);
    case 'discrete'
      M = prep.symbols;
      if ~isempty(symbols)
        if symbols < M
          error('hmmk:badData', 'hmmk_fit: the data hold symbol %d, more than ''Symbols'' (%d).', M, symbols);
        end
        M = symbols;
      end
      if M == 0
        error('hmmk:badData', 'hmmk_fit: every observation is missing.');
      end
      x = prep.x(prep.observed);
      frequency = accumarray(x, 1, [M, 1])' + 1;
      tilt = ((1:N)' - (N + 1) / 2) / N * ((1:M) - (M + 1) / 2) / M;
      B = frequency .* exp(2 * tilt);
      model = hmmk_model('discrete', Q, p0, B ./ sum(B, 2));
    case 'mvn'
      model = hmmk_mvn_start(prep, N, Q, p0, opts);
    otherwise
      model = hmmk_model(prep.family, Q, p0);
  end
end
