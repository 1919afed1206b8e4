function hmm_stock(outdir)
  % Calm and volatile days of one stock: a 2-state Gaussian hidden Markov model
  % fitted to the daily log returns of the 253 closing prices (27 February 2003
  % to 25 February 2004) in gnuplot's finance example, finance.dat, which
  % Debian's gnuplot-doc package installs under /usr/share/doc/gnuplot/examples
  % (contributed to gnuplot by John Bollinger for its finance.dem).
  if nargin < 1
    outdir = pwd;
  end
  [dates, columns] = finance_data('hmm_stock');   % open, high, low, close, volume
  r = 100 * diff(log(columns{4}));                          % daily log returns, percent

  [model, LL] = hmmk_fit(r, 2, 'gaussian');
  [~, calm] = min(model.sigma);
  path = hmmk_decode(model, r);
  [gamma, loglik] = hmmk_posterior(model, r);
  fprintf('%d daily returns; %d EM updates, log-likelihood %.4f\n', numel(r), numel(LL) - 1, loglik);
  fprintf('state %d (calm):     mean %+.3f%%, sd %.3f%%\n', calm, model.mu(calm), model.sigma(calm));
  fprintf('state %d (volatile): mean %+.3f%%, sd %.3f%%\n', 3 - calm, model.mu(3 - calm), model.sigma(3 - calm));
  fprintf('staying probabilities %s; %d of %d days decoded as volatile\n', mat2str(diag(model.Q)', 3), ...
         sum(path ~= calm), numel(r));

  png = fullfile(outdir, 'hmm_stock.png');
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  try
    graphics_toolkit('gnuplot');
    fig = figure('visible', 'off', 'position', [0 0 1000 700]);
    t = dates(2:end);
    subplot(3, 1, 1);
    plot(dates, columns{4}, 'k'); xlim([t(1) t(end)]); datetick('x', 'mmm yy', 'keeplimits');
    ylabel('close'); title('finance.dat (Debian gnuplot-doc): closing price');
    subplot(3, 1, 2);
    volatile = path ~= calm;
    plot(t(~volatile), r(~volatile), 'o', 'color', [0 0.45 0.75], 'markersize', 3); hold on;
    plot(t(volatile), r(volatile), 'o', 'color', [0.85 0.2 0.1], 'markersize', 3); hold off;
    xlim([t(1) t(end)]); datetick('x', 'mmm yy', 'keeplimits');
    ylabel('return, %'); title('daily log returns, coloured by the decoded state (blue calm, red volatile)');
    subplot(3, 1, 3);
    area(t, gamma(:, 3 - calm), 'facecolor', [0.85 0.2 0.1]); hold on;
    stairs(t, double(volatile), 'k'); hold off;
    xlim([t(1) t(end)]); ylim([0 1.05]); datetick('x', 'mmm yy', 'keeplimits');
    ylabel('P(volatile)'); title('posterior probability of the volatile state (area) and the Viterbi path (line)');
    print(fig, png, '-dpngcairo');
    close(fig);
    fprintf('picture: %s\n', png);
  catch err
    fprintf('no picture drawn (%s); with Debian, install gnuplot-nox and fonts-freefont-otf\n', err.message);
  end
end
