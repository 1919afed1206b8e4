function hmm_demo(outdir)
  % Fits a 3-state hidden Markov model with Gaussian emissions to synthetic
  % traces by EM, with corvash doing the forward-backward work.
  if nargin < 1
    outdir = pwd;
  end
  randn('seed', 1); rand('seed', 1);

  % The truth: three levels, sticky transitions, several trajectories.
  Qtrue = [0.96 0.03 0.01; 0.02 0.95 0.03; 0.02 0.04 0.94];
  mu = [0 1 2.5];
  sigma = [0.35 0.35 0.35];
  lengths = [3000 2000 4000 1500 2500];
  iEnds = cumsum(lengths);
  T = iEnds(end);
  N = 3;
  states = zeros(T, 1);
  s = 1;
  for e = iEnds
    states(s) = randi(N);
    for t = s + 1:e
      states(t) = find(rand() < cumsum(Qtrue(states(t - 1), :)), 1);
    end
    s = e + 1;
  end
  x = mu(states)' + sigma(states)' .* randn(T, 1);

  % EM from a deliberately poor start.
  Q = ones(N) / N;
  m = [-0.5 0.8 3];
  sd = [1 1 1];
  printf('%4s  %16s\n', 'iter', 'log-likelihood');
  Lprev = -Inf;
  for iter = 1:200
    H = exp(-0.5 * ((x - m) ./ sd) .^ 2) ./ (sqrt(2 * pi) * sd);
    [L, counts, gamma] = corvash(Q, H, iEnds);
    printf('%4d  %16.6f\n', iter, L);
    Q = counts ./ sum(counts, 2);
    w = sum(gamma, 1);
    m = (x' * gamma) ./ w;
    sd = sqrt(sum(gamma .* (x - m) .^ 2, 1) ./ w);
    if abs(L - Lprev) < 1e-6 * abs(L)
      break;
    end
    Lprev = L;
  end

  printf('\nfitted transition matrix:\n'); disp(Q);
  printf('true transition matrix:\n'); disp(Qtrue);
  printf('fitted means: %s   (true: %s)\n', mat2str(m, 3), mat2str(mu, 3));
  printf('fitted sds:   %s   (true: %s)\n', mat2str(sd, 3), mat2str(sigma, 3));

  % Most probable state path of every trajectory under the fitted model, in the
  % log domain (no emission weight underflows to 0 there).
  lnH = -0.5 * ((x - m) ./ sd) .^ 2 - log(sqrt(2 * pi) * sd);
  decoded = double(quenmore(log(Q), lnH, iEnds));
  % EM may number the levels differently from the truth: match them by their means.
  [~, byMean] = sort(m);
  label(byMean) = 1:N;
  recovered = mean(label(decoded)' == states);
  printf('\nViterbi paths (quenmore): %.2f%% of the %d time points in their true state\n', ...
         100 * recovered, T);

  % One trajectory with its decoded levels over the data, drawn by gnuplot without
  % a display (Octave's text renderer needs the FreeFont files for the labels).
  k = 4;
  rows = iEnds(k) - lengths(k) + 1:iEnds(k);
  png = fullfile(outdir, 'hmm_demo_viterbi.png');
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  try
    graphics_toolkit('gnuplot');
    fig = figure('visible', 'off', 'position', [0 0 1000 420]);
    plot(1:numel(rows), x(rows), 'color', [0.65 0.65 0.65]);
    hold on;
    plot(1:numel(rows), m(decoded(rows)), 'r', 'linewidth', 2);
    hold off;
    xlim([1 numel(rows)]);
    xlabel('time point');
    ylabel('signal');
    title(sprintf('trajectory %d: data (grey) and the fitted level of each decoded state (red)', k));
    print(fig, png, '-dpngcairo');  % gnuplot writes the PNG itself: no Ghostscript needed
    close(fig);
    printf('picture of trajectory %d: %s\n', k, png);
  catch err
    printf('no picture drawn (%s); with Debian, install fonts-freefont-otf and gnuplot-nox\n', err.message);
  end
end
