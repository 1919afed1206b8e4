function hmm_demo(outdir)
  % Samples five trajectories of a 3-state Gaussian hidden Markov model, fits a
  % model to them by EM, decodes them and draws one with its posteriors.
  if nargin < 1
    outdir = pwd;
  end
  rand('seed', 1); randn('seed', 1);

  Q = [0.96 0.03 0.01; 0.02 0.95 0.03; 0.02 0.04 0.94];
  truth = hmmk_model('gaussian', Q, [], [0 1 2.5], [0.35 0.35 0.35]);
  lengths = [3000 2000 4000 1500 2500];
  [x, states] = hmmk_sample(truth, lengths);

  [model, LL] = hmmk_fit(x, 3, 'gaussian', 'Lengths', lengths, 'Verbose', true);
  path = hmmk_decode(model, x, 'Lengths', lengths);
  [gamma, loglik] = hmmk_posterior(model, x, 'Lengths', lengths);

  fprintf('\n%d updates; log-likelihood %.6f, per trajectory: %s\n', numel(LL) - 1, LL(end), mat2str(loglik', 7));
  fprintf('fitted Q:\n'); disp(model.Q);
  fprintf('fitted means %s (true %s), sds %s (true %s)\n', mat2str(model.mu, 3), mat2str(truth.mu, 3), ...
         mat2str(model.sigma, 3), mat2str(truth.sigma, 3));
  % Fitted states come ordered by their means, as the true ones are.
  fprintf('Viterbi paths: %.2f%% of the %d time points in their true state\n', 100 * mean(path == states), numel(x));

  rows = sum(lengths(1:3)) + (1:lengths(4));
  draw(fullfile(outdir, 'hmm_demo.png'), x(rows), model.mu(path(rows)), gamma(rows, :), ...
       'simulated trajectory 4: data (grey) and the fitted level of each decoded state (red)');
end

function draw(png, x, level, gamma, heading)
  % gnuplot without a display (Octave's own renderer needs the FreeFont files).
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  try
    graphics_toolkit('gnuplot');
    fig = figure('visible', 'off', 'position', [0 0 1000 560]);
    subplot(2, 1, 1);
    plot(x, 'color', [0.65 0.65 0.65]); hold on; plot(level, 'r', 'linewidth', 2); hold off;
    xlim([1 numel(x)]); ylabel('signal'); title(heading);
    subplot(2, 1, 2);
    area(gamma); xlim([1 numel(x)]); ylim([0 1]);
    xlabel('time point'); ylabel('posterior'); legend('state 1', 'state 2', 'state 3', 'location', 'eastoutside');
    print(fig, png, '-dpngcairo');  % gnuplot writes the PNG itself: no Ghostscript needed
    close(fig);
    fprintf('picture: %s\n', png);
  catch err
    fprintf('no picture drawn (%s); with Debian, install gnuplot-nox and fonts-freefont-otf\n', err.message);
  end
end
