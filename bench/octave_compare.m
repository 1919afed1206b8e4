function octave_compare(T)
  % Our modules against Octave m-code on equal work, in one Octave process:
  %   quenmore vs the statistics package's hmmviterbi (discrete emissions);
  %   corvash (three outputs) vs a vectorised m-code scaled forward-backward.
  % The statistics package (Debian octave-statistics 1.5.3) has no hmmdecode, so the
  % posterior decoding is compared with the m-code below instead. Each time is the
  % fastest of three runs of the m-code and of seven of the module (milliseconds,
  % where one disturbance of the shared machine weighs more); the module times
  % include building the emission matrix from the symbol sequence, which the m-code
  % functions do inside. On Linux the last column gives the minor page faults of the
  % module's fastest run: the host maps fresh zero pages for the arrays a call
  % creates unless its allocator hands back memory it already holds, and in this VM
  % each fault of a T-by-N array's pages costs about as much as the kernel's work on
  % them, so the module's time depends on the host's heap state.
  if nargin < 1
    T = 20000;
  end
  warning('off', 'all');
  pkg load statistics
  M = 8;  % symbols
  printf('%-26s %4s %7s %12s %12s %9s %8s\n', 'comparison', 'N', 'T', 'm-code s', 'module s', 'ratio', 'faults');
  for N = [2 4 16 32]
    rand('seed', N); randn('seed', N);
    A = rand(N) + N * eye(N); A = A ./ sum(A, 2);
    E = rand(N, M) + 0.05;    E = E ./ sum(E, 2);
    seq = randi(M, 1, T);

    tm = best_of(@() hmmviterbi(seq, A, E), 3);
    [tq, fq] = best_of(@() quenmore(log(A), log(E(:, seq)'), T), 7);
    % Same path up to the start convention (hmmviterbi starts from state 1).
    printf('%-26s %4d %7d %12.4f %12.6f %8.0fx %8d\n', 'quenmore vs hmmviterbi', N, T, tm, tq, tm / tq, fq);

    tf = best_of(@() mcode_forward_backward(A, E(:, seq)'), 3);
    [tc, fc] = best_of(@() corvash_all(A, E(:, seq)', T), 7);
    printf('%-26s %4d %7d %12.4f %12.6f %8.0fx %8d\n', 'corvash vs m-code fwd-bwd', N, T, tf, tc, tf / tc, fc);
    [L1, c1, g1] = mcode_forward_backward(A, E(:, seq)');
    [L2, c2, g2] = corvash(A, E(:, seq)', T);
    if abs(L1 - L2) > 1e-8 * abs(L1) || max(abs(c1(:) - c2(:))) > 1e-8 * T || max(abs(g1(:) - g2(:))) > 1e-10
      error('octave_compare: m-code and corvash disagree at N = %d', N);
    end
  end
end

function [L, counts, gamma] = corvash_all(A, H, T)
  [L, counts, gamma] = corvash(A, H, T);
end

function [t, faults] = best_of(f, runs)
  t = inf; faults = -1;
  for r = 1:runs
    f0 = minor_faults();
    tic; x = f(); s = toc; %#ok<NASGU>
    if s < t
      t = s; faults = minor_faults() - f0;
    end
  end
end

% The process's minor page faults so far (-1 where /proc is not there).
function n = minor_faults()
  n = -1;
  [fid, msg] = fopen('/proc/self/stat', 'r');
  if fid < 0
    return;
  end
  s = fgetl(fid); fclose(fid);
  f = strsplit(strtrim(s(find(s == ')', 1, 'last') + 1:end)), ' ');
  n = str2double(f{8});
end

% Scaled forward-backward as vectorised m-code: one row (or one block of pairs)
% per step, the same passes and outputs as corvash with three outputs.
function [L, counts, gamma] = mcode_forward_backward(Q, H)
  [T, N] = size(H);
  alpha = zeros(T, N); beta = zeros(T, N);
  c = sum(H(1, :)); alpha(1, :) = H(1, :) / c; L = log(c);
  for t = 2:T
    a = (alpha(t - 1, :) * Q) .* H(t, :);
    c = sum(a); alpha(t, :) = a / c; L = L + log(c);
  end
  beta(T, :) = 1 / N;
  for t = T - 1:-1:1
    b = (beta(t + 1, :) .* H(t + 1, :)) * Q';
    beta(t, :) = b / sum(b);
  end
  counts = zeros(N);
  for t = 2:T
    xi = (alpha(t - 1, :)' .* Q) .* (H(t, :) .* beta(t, :));
    counts = counts + xi / sum(xi(:));
  end
  gamma = alpha .* beta;
  gamma = gamma ./ sum(gamma, 2);
end
