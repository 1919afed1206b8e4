function layer_iteration(T, rounds)
%LAYER_ITERATION One EM iteration of hmmk_fit against the corvash call inside it.
%   LAYER_ITERATION(T, ROUNDS) fits a 3-state Gaussian model to T simulated rows,
%   as one trajectory and as T/1000 trajectories, ROUNDS times 10 updates each,
%   with the fit's own timing of every iteration (emission weights, p0, corvash,
%   M-step) and of the corvash call inside it. Printed: the fastest iteration and
%   the fastest corvash call, both over all iterations, the median of the
%   per-iteration ratios, a corvash call alone on the same inputs (fastest of
%   ROUNDS), which reuses memory that the call inside an iteration may not, and
%   alone (fastest of ROUNDS) the layer's two big steps: the emission weights
%   and the M-step's product of the design and gamma.
  if nargin < 1
    T = 1e6;
  end
  if nargin < 2
    rounds = 5;
  end
  rand('seed', 7); randn('seed', 7);
  truth = hmmk_model('gaussian', [0.98 0.01 0.01; 0.02 0.96 0.02; 0.01 0.03 0.96], [], [0 1 2.5], [0.4 0.5 0.6]);
  updates = 10;
  fprintf('%-24s %8s %6s %13s %13s %13s %13s %13s %13s\n', 'EM iteration vs corvash', 'T', 'K', ...
          'iteration ms', 'its corvash', 'median ratio', 'corvash alone', 'emission', 'M-step prod');
  for K = [1, T / 1000]
    [x, ~, ends] = hmmk_sample(truth, repmat(T / K, 1, K));
    % A start far from the truth, so that 10 updates never meet the tolerance.
    start = hmmk_model('gaussian', ones(3) / 3, [], [-1 0.5 4], [2 2 2]);
    [H, offset] = hmmk_emission(start, x);
    iteration = [];
    inside = [];
    alone = Inf;
    for r = 1:rounds
      [~, LL, ~, timing] = hmmk_fit(x, start, 'Ends', ends, 'MaxIterations', updates, 'Tolerance', 0);
      assert(numel(LL) == updates + 1, 'the fit stopped after %d updates', numel(LL) - 1);
      iteration = [iteration; timing.iteration(1:updates)];
      inside = [inside; timing.corvash(1:updates)];
      tic; [L, counts, gamma] = corvash(start.Q, H, ends); alone = min(alone, toc);
      clear L counts gamma
    end
    prep = hmmk_emission('prepare', start, x);
    [~, ~, gamma] = corvash(start.Q, H, ends);
    emission = Inf;
    product = Inf;
    for r = 1:rounds
      tic; [Hr, total] = hmmk_emission(start, prep, 'total'); emission = min(emission, toc);
      clear Hr
      tic; S = prep.design' * gamma; product = min(product, toc);
    end
    fprintf('%-24s %8d %6d %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f\n', 'N = 3, gaussian', T, K, ...
            1e3 * min(iteration), 1e3 * min(inside), median(iteration ./ inside), 1e3 * alone, ...
            1e3 * emission, 1e3 * product);
  end
end
