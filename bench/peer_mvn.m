function peer_mvn(folder)
%PEER_MVN hmmk_fit's 'mvn' EM against pomegranate 0.14's, side by side.
%   PEER_MVN(FOLDER) runs both from the same start, in the same run, on
%   (1) a real multichannel series: the daily prices of gnuplot's finance
%       example (Debian gnuplot-doc, /usr/share/doc/gnuplot/examples/
%       finance.dat): return, intraday range and log volume of 252 days,
%       3 states, full and diagonal covariances, 40 updates each;
%   (2) 1e5 rows of 8 channels drawn from a 3-state model, full covariance,
%       10 updates: the seconds per iteration.
%   Printed per case: the largest relative difference of the two
%   log-likelihood histories (each value before an update, the start's
%   first), and the median seconds per iteration of each with their ratio.
%   pomegranate runs in the system's python3 (bench/peer_mvn.py); FOLDER
%   (default a temporary one) holds the files they exchange.
  if nargin < 1
    folder = tempname();
  end
  mkdir(folder);
  script = fullfile(fileparts(mfilename('fullpath')), 'peer_mvn.py');
  warning('off', 'hmmk:notConverged');
  [~, load] = system('cat /proc/loadavg');
  fprintf('machine load (1, 5, 15 min): %s', load);
  fprintf('%-34s %6s %3s %3s %5s %14s %12s %12s %8s\n', 'data', 'T', 'D', 'N', 'iters', ...
          'max rel dLL', 'ours ms/it', 'peer ms/it', 'ratio');

  file = '/usr/share/doc/gnuplot/examples/finance.dat';
  fid = fopen(file);
  if fid < 0
    error('peer_mvn: %s not found; it comes with Debian''s gnuplot-doc.', file);
  end
  columns = textscan(fid, '%s %f %f %f %f %f %*[^\n]');
  fclose(fid);
  [high, low, close, volume] = columns{3:6};
  x = [100 * diff(log(close)), 100 * log(high(2:end) ./ low(2:end)), log(volume(2:end))];
  for type = {'full', 'diagonal'}
    rand('twister', 1);
    start = hmmk_fit(x, 3, 'mvn', 'CovarianceType', type{1}, 'MaxIterations', 0);
    compare(folder, script, x, start, 40, sprintf('finance.dat, %s', type{1}));
  end

  rand('twister', 2); randn('state', 2);
  D = 8;
  Sigma = zeros(D, D, 3);
  for j = 1:3
    A = randn(D);
    Sigma(:, :, j) = A * A' / D + 0.2 * eye(D);
  end
  truth = hmmk_model('mvn', [0.98 0.01 0.01; 0.01 0.98 0.01; 0.01 0.01 0.98], [], 1.5 * randn(3, D), Sigma);
  x = hmmk_sample(truth, 1e5);
  start = hmmk_fit(x, 3, 'mvn', 'MaxIterations', 0);
  compare(folder, script, x, start, 10, 'simulated, full');
end

function compare(folder, script, x, start, iterations, name)
  [N, D] = size(start.mu);
  write(folder, 'x', x);
  write(folder, 'lengths', size(x, 1));
  write(folder, 'Q', start.Q);
  write(folder, 'p0', start.p0);
  write(folder, 'mu', start.mu);
  if size(start.Sigma, 1) == 1
    write(folder, 'sigma', reshape(start.Sigma, D, N)');
  else
    write(folder, 'sigma', reshape(permute(start.Sigma, [1 3 2]), N * D, D));
  end
  status = system(sprintf('/usr/bin/python3 %s %s %d', script, folder, iterations));
  if status ~= 0
    error('peer_mvn: pomegranate failed (status %d)', status);
  end
  peerLL = dlmread(fullfile(folder, 'peer_ll.txt'));
  peerSeconds = dlmread(fullfile(folder, 'peer_seconds.txt'));
  [~, LL, ~, timing] = hmmk_fit(x, start, 'MaxIterations', iterations, 'Tolerance', 0);
  assert(numel(LL) == iterations + 1 && numel(peerLL) == iterations + 1, 'histories of %d and %d values', ...
         numel(LL), numel(peerLL));
  difference = max(abs(LL - peerLL) ./ abs(peerLL));
  ours = median(timing.iteration(1:iterations));
  peer = median(peerSeconds);
  fprintf('%-34s %6d %3d %3d %5d %14.3g %12.2f %12.2f %7.1fx\n', name, size(x, 1), D, N, iterations, ...
          difference, 1e3 * ours, 1e3 * peer, peer / ours);
end

function write(folder, name, A)
  fid = fopen(fullfile(folder, [name '.txt']), 'w');
  fprintf(fid, [repmat(' %.17g', 1, size(A, 2)) '\n'], A');
  fclose(fid);
end
