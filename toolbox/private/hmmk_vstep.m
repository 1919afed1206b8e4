function [L, counts, first, stats, path, kernelSeconds] = hmmk_vstep(model, prep, ends)
  % The E-step of Viterbi training: each trajectory's most probable state path
  % (one QUENMORE call over all of them) in place of the posteriors. L is the
  % objective, the log joint probability log P(path, X) of the paths and the
  % data, with p0; counts the steps i -> j taken on the paths, first the
  % paths' first states, stats the emission statistics of the rows given
  % their states (posteriors of 0 and 1), as HMMK_ESTEP returns them.
  N = size(model.Q, 1);
  T = ends(end);
  [~, ~, lnW] = hmmk_emission(model, prep);
  starts = [1; ends(1:end - 1) + 1];
  lnW(starts, :) = lnW(starts, :) + log(model.p0);
  logQ = log(model.Q);
  kernel = tic;
  path = double(quenmore(logQ, lnW, ends));
  kernelSeconds = toc(kernel);
  inner = true(T, 1);
  inner(starts) = false;
  inner = find(inner);
  steps = path(inner - 1) + N * (path(inner) - 1);
  L = sum(lnW((1:T)' + T * (path - 1))) + sum(logQ(steps));
  counts = reshape(accumarray(steps, 1, [N * N, 1]), N, N);
  first = accumarray(path(starts), 1, [N, 1])';
  gamma = zeros(T, N);
  gamma((1:T)' + T * (path - 1)) = 1;
  stats = hmmk_stats(model, prep, gamma);
end
