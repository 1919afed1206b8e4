function layer_iteration(T, rounds)
%LAYER_ITERATION Time of one EM iteration of hmmk_fit against its corvash call.
%   LAYER_ITERATION(T, ROUNDS) fits a 3-state Gaussian model to T rows (one
%   trajectory, then T/1000 trajectories): ROUNDS times, taking turns, a fit of
%   10 updates, a fit of none (the same data preparation and start, one E-step)
%   and the corvash call of one iteration on the same shapes. One iteration is
%   (fit of 10 - fit of 0) / 10; the fastest round of each is reported.
  if nargin < 1
    T = 1e6;
  end
  if nargin < 2
    rounds = 5;
  end
  rand('seed', 7); randn('seed', 7);
  truth = hmmk_model('gaussian', [0.98 0.01 0.01; 0.02 0.96 0.02; 0.01 0.03 0.96], [], [0 1 2.5], [0.4 0.5 0.6]);
  updates = 10;
  fprintf('%-28s %8s %6s %12s %12s %12s %8s\n', 'EM iteration vs corvash', 'T', 'K', 'iteration ms', 'corvash ms', 'layer ms', 'ratio');
  for K = [1, T / 1000]
    lengths = repmat(T / K, 1, K);
    [x, ~, ends] = hmmk_sample(truth, lengths);
    % A start far from the truth, so that 10 updates never meet the tolerance.
    start = hmmk_model('gaussian', ones(3) / 3, [], [-1 0.5 4], [2 2 2]);
    [H, offset] = hmmk_emission(start, x);
    best = Inf(1, 3);
    for r = 1:rounds
      tic; [~, LL] = hmmk_fit(x, start, 'Ends', ends, 'MaxIterations', updates, 'Tolerance', 0); t10 = toc;
      assert(numel(LL) == updates + 1, 'the fit stopped after %d updates', numel(LL) - 1);
      tic; hmmk_fit(x, start, 'Ends', ends, 'MaxIterations', 0); t0 = toc;
      tic; [L, counts, gamma] = corvash(start.Q, H, ends); tc = toc;
      clear L counts gamma
      best = min(best, [t10, t0, tc]);
    end
    iteration = (best(1) - best(2)) / updates;
    fprintf('%-28s %8d %6d %12.2f %12.2f %12.2f %8.2f\n', 'N = 3, gaussian', T, K, ...
            1e3 * iteration, 1e3 * best(3), 1e3 * (iteration - best(3)), iteration / best(3));
  end
end
