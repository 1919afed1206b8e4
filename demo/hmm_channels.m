function hmm_channels(outdir)
  % Three channels of one stock at once: a 2-state hidden Markov model with
  % multivariate normal emissions (full covariances) fitted to the daily log
  % return, the intraday range log(high/low) and the log volume of the 252
  % trading days in gnuplot's finance example, finance.dat (Debian package
  % gnuplot-doc, /usr/share/doc/gnuplot/examples). Calm days have a small
  % range and less volume; on volatile days returns spread, ranges widen and
  % volume rises, together: the states are told apart by all three channels.
  if nargin < 1
    outdir = pwd;
  end
  [dates, columns] = finance_data('hmm_channels');   % open, high, low, close, volume
  [high, low, close, volume] = columns{2:5};
  x = [100 * diff(log(close)), 100 * log(high(2:end) ./ low(2:end)), log(volume(2:end))];
  names = {'return, %', 'range, %', 'log volume'};

  rand('twister', 1);                                      % the k-means++ start's seeds
  [model, LL] = hmmk_fit(x, 2, 'mvn');
  path = hmmk_decode(model, x);
  gamma = hmmk_posterior(model, x);
  [~, calm] = min(model.Sigma(1, 1, :));
  fprintf('%d days, 3 channels; %d EM updates, log-likelihood %.4f\n', size(x, 1), numel(LL) - 1, LL(end));
  for j = [calm, 3 - calm]
    sd = sqrt(diag(model.Sigma(:, :, j)))';
    R = model.Sigma(:, :, j) ./ (sd' * sd);
    label = 'volatile';
    if j == calm
      label = 'calm';
    end
    fprintf('state %d (%s): means %s, sds %s, correlation of return and range %+.2f, of range and volume %+.2f\n', ...
            j, label, mat2str(model.mu(j, :), 3), mat2str(sd, 3), R(1, 2), R(2, 3));
  end
  fprintf('staying probabilities %s; %d of %d days decoded as volatile\n', mat2str(diag(model.Q)', 3), ...
          sum(path ~= calm), size(x, 1));

  png = fullfile(outdir, 'hmm_channels.png');
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  try
    graphics_toolkit('gnuplot');
    fig = figure('visible', 'off', 'position', [0 0 1000 800]);
    t = dates(2:end);
    volatile = path ~= calm;
    for c = 1:3
      subplot(4, 1, c);
      plot(t(~volatile), x(~volatile, c), 'o', 'color', [0 0.45 0.75], 'markersize', 3); hold on;
      plot(t(volatile), x(volatile, c), 'o', 'color', [0.85 0.2 0.1], 'markersize', 3); hold off;
      xlim([t(1) t(end)]); datetick('x', 'mmm yy', 'keeplimits'); ylabel(names{c});
      if c == 1
        title('finance.dat (Debian gnuplot-doc): three channels, coloured by the decoded state (blue calm, red volatile)');
      end
    end
    subplot(4, 1, 4);
    area(t, gamma(:, 3 - calm), 'facecolor', [0.85 0.2 0.1]);
    xlim([t(1) t(end)]); ylim([0 1.05]); datetick('x', 'mmm yy', 'keeplimits');
    ylabel('P(volatile)'); title('posterior probability of the volatile state');
    print(fig, png, '-dpngcairo');
    close(fig);
    fprintf('picture: %s\n', png);
  catch err
    fprintf('no picture drawn (%s); with Debian, install gnuplot-nox and fonts-freefont-otf\n', err.message);
  end
end
