function layer_pieces(what, varargin)
%LAYER_PIECES The layer's E-step in pieces: piece size, memory, workers.
%   LAYER_PIECES('sizes')            time per EM iteration against 'PieceRows'
%                                     (N = 3, 8, 32; 1e6 rows, 2e5 at N = 32;
%                                     one trajectory and trajectories of 1000
%                                     rows), the sizes taking turns, 3 rounds
%   LAYER_PIECES('memory', T, N, K)  one fit of T rows in K trajectories, N
%                                     gaussian states, 2 updates: peak resident
%                                     memory of the fit (VmHWM, reset after the
%                                     data are made) and seconds per iteration
%   LAYER_PIECES('ratio')            EM iteration over 1e6 rows (N = 3) against
%                                     the kernel's own work on the same pieces
%   LAYER_PIECES('host')             one CORVASH call over 1e6 and 4e6 rows (N = 4,
%                                     1000-row trajectories, 3 outputs) against the
%                                     same rows in calls of 1e5 and 2^15 rows:
%                                     fastest of 5, with the minor page faults;
%                                     run under each allocator setting
%   LAYER_PIECES('workers', HOSTS, FOLDER)  time per iteration at N = 8, 1e6
%                                     rows: one process, 'Workers' 4, and the
%                                     cluster on HOSTS (a cell array; none:
%                                     skipped) whose toolbox is in FOLDER
  warning('off', 'hmmk:notConverged');
  switch what
    case 'sizes'
      sizes();
    case 'memory'
      memory(varargin{:});
    case 'ratio'
      ratio();
    case 'workers'
      workers(varargin{:});
    case 'host'
      host();
  end
end

function [x, lengths, start] = data(T, N, K)
  % Blocks of states with gaussian noise; a start far from them.
  rand('seed', 7); randn('seed', 7);
  lengths = repmat(T / K, 1, K);
  level = mod(floor((0:T - 1)' / 173), N);
  x = level + 0.4 * randn(T, 1);
  start = hmmk_model('gaussian', ones(N) / N, [], linspace(-1, N, N), 2 * ones(1, N));
end

function sizes()
  fprintf('%-6s %8s %6s %10s %14s %14s\n', 'N', 'T', 'K', 'PieceRows', 'iteration ms', 'corvash ms');
  for N = [3 8 32]
    T = 1e6;
    if N == 32
      T = 2e5;
    end
    for K = [1, T / 1000]
      [x, lengths, start] = data(T, N, K);
      rows = 2 .^ (10:2:20);
      rows = [rows(rows < T), Inf];
      best = Inf(size(rows));
      kernel = Inf(size(rows));
      for pass = 1:3
        for i = 1:numel(rows)
          [~, ~, ~, timing] = hmmk_fit(x, start, 'Lengths', lengths, 'MaxIterations', 3, 'Tolerance', 0, ...
                                       'PieceRows', rows(i));
          [t, j] = min(timing.iteration(1:3));
          if t < best(i)
            best(i) = t;
            kernel(i) = timing.corvash(j);
          end
        end
      end
      for i = 1:numel(rows)
        fprintf('%-6d %8d %6d %10g %14.2f %14.2f\n', N, T, K, rows(i), 1e3 * best(i), 1e3 * kernel(i));
      end
    end
  end
end

function memory(T, N, K, varargin)
  [x, lengths, start] = data(T, N, K);
  % The peak so far is the making of the data: start it again from here.
  f = fopen('/proc/self/clear_refs', 'w');
  fprintf(f, '5');
  fclose(f);
  before = resident('VmRSS');
  began = tic;
  [~, LL, ~, timing] = hmmk_fit(x, start, 'Lengths', lengths, 'MaxIterations', 2, 'Tolerance', 0, varargin{:});
  total = toc(began);
  fprintf('fit of %d rows, N = %d, K = %d %s: data and start %.0f MB resident, peak during the fit %.0f MB, ', ...
          T, N, K, strjoin(cellfun(@num2str, varargin, 'UniformOutput', false), ' '), before, resident('VmHWM'));
  fprintf('iterations %s s (whole fit %.1f s)\n', mat2str(timing.iteration(1:2)', 3), total);
end

function mb = resident(field)
  text = fileread('/proc/self/status');
  mb = sscanf(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'){1}, '%d') / 1024;
end

function ratio()
  % The iteration's own timing against its corvash calls, and against the
  % corvash calls on the same pieces alone (one call per piece, no emission
  % or statistics), fastest of rounds; and what no gaussian fit in m-code
  % can leave out on the same pieces: the exp that turns the log weights
  % into emission weights and the two products with the rows' design
  % [x^2 x 1] (the log weights from the coefficients, the statistics from
  % the posteriors). (alone + exp + products) / alone is a floor of it/alone.
  fprintf('%-6s %8s %6s %14s %18s %18s %10s %10s %8s %12s %8s\n', 'N', 'T', 'K', 'iteration ms', 'its corvash ms', ...
          'pieces alone ms', 'it/inside', 'it/alone', 'exp ms', 'products ms', 'floor');
  N = 3;
  T = 1e6;
  for K = [T / 1000, 1]
    [x, lengths, start] = data(T, N, K);
    ends = cumsum(lengths(:));
    rows = min(2 ^ 18, max(2 ^ 10, 2 ^ round(log2(2 ^ 19 / N))));   % the fit's default
    best = Inf;
    inside = Inf;
    alone = Inf;
    expTime = Inf;
    productTime = Inf;
    H = hmmk_emission(start, x);
    lnH = log(H);
    xc = x - mean(x);
    design = [xc .^ 2, xc, ones(T, 1)];
    C = rand(3, N);
    for pass = 1:5
      [~, ~, ~, timing] = hmmk_fit(x, start, 'Lengths', lengths, 'MaxIterations', 4, 'Tolerance', 0);
      [t, j] = min(timing.iteration(1:4));
      if t < best
        best = t;
        inside = timing.corvash(j);
      end
      % The kernel alone on the same rows: pieces of whole trajectories or,
      % for one trajectory, the same cuts, one call each.
      b = 0;
      took = 0;
      exps = 0;
      products = 0;
      while b < T
        e = min(T, b + rows);
        if K > 1
          e = ends(find(ends <= b + rows, 1, 'last'));
        end
        piece = H(b + 1:e, :);
        local = ends(ends > b & ends <= e) - b;
        if isempty(local) || local(end) ~= e - b
          local = [local; e - b];
        end
        began = tic;
        [L, c, g] = corvash(start.Q, piece, local);
        took = took + toc(began);
        logs = lnH(b + 1:e, :);
        began = tic;
        w = exp(logs);
        exps = exps + toc(began);
        part = design(b + 1:e, :);
        began = tic;
        lw = part * C;
        S = part' * g;
        products = products + toc(began);
        b = e;
      end
      alone = min(alone, took);
      expTime = min(expTime, exps);
      productTime = min(productTime, products);
    end
    fprintf('%-6d %8d %6d %14.2f %18.2f %18.2f %10.2f %10.2f %8.2f %12.2f %8.2f\n', N, T, K, 1e3 * best, ...
            1e3 * inside, 1e3 * alone, best / inside, best / alone, 1e3 * expTime, 1e3 * productTime, ...
            (alone + expTime + productTime) / alone);
  end
end

function workers(hosts, folder)
  N = 8;
  T = 1e6;
  K = 1000;
  [x, lengths, start] = data(T, N, K);
  runs = {{}, {'Workers', 4}};
  names = {'one process', 'Workers 4'};
  if nargin > 0 && ~isempty(hosts)
    c = hmmk_cluster(hosts, 'UseTLS', false, 'Path', folder);
    runs{end + 1} = {'Cluster', c};
    names{end + 1} = sprintf('cluster of %d servers', numel(hosts));
  end
  best = Inf(1, numel(runs));
  middle = zeros(numel(runs), 15);
  for pass = 1:3
    for i = 1:numel(runs)
      [m, LL, ~, timing] = hmmk_fit(x, start, 'Lengths', lengths, 'MaxIterations', 5, 'Tolerance', 0, runs{i}{:});
      if i == 1
        reference = LL;
      elseif ~isequal(LL, reference)
        error('%s: not the bits of one process', names{i});
      end
      best(i) = min(best(i), min(timing.iteration(1:5)));
      middle(i, 5 * pass - 4:5 * pass) = timing.iteration(1:5)';
    end
  end
  fprintf('N = 8, T = %d, K = %d, 5 updates per fit, 3 fits each, taking turns; LL bit for bit equal\n', T, K);
  for i = 1:numel(runs)
    fprintf('  %-24s fastest iteration %8.1f ms, median %8.1f ms, one process / this (median) %5.2f\n', ...
            names{i}, 1e3 * best(i), 1e3 * median(middle(i, :)), median(middle(1, :)) / median(middle(i, :)));
  end
  if numel(runs) > 2
    hmmk_cluster(c, 'close');
  end
end

function host()
  rand('seed', 3);
  N = 4;
  Q = rand(N) + 0.5 * eye(N);
  Q = Q ./ sum(Q, 2);
  setting = getenv('HMMK_BENCH_SETTING');
  for T = [1e6 4e6]
    H = rand(T, N);
    ends = (1000:1000:T)';
    for rows = [T 1e5 2 ^ 15]
      best = Inf;
      faults = 0;
      for pass = 1:5
        before = getrusage();
        began = tic;
        for b = 0:rows:T - 1
          e = min(T, b + rows);
          local = ends(ends > b & ends <= e) - b;
          [L, c, g] = corvash(Q, H(b + 1:e, :), local);
          clear L c g
        end
        t = toc(began);
        after = getrusage();
        if t < best
          best = t;
          faults = after.minflt - before.minflt;
        end
      end
      fprintf('%-28s T = %7d in calls of %7d rows: %8.1f ms, %8d minor faults\n', setting, T, rows, 1e3 * best, faults);
    end
  end
end
