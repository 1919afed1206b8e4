function [L, counts, gamma] = brute_force_posteriors(Q, H, iEnds)
  % Log-likelihood, expected transition counts and posteriors of trajectories
  % stored back to back, by summing over every state path of each trajectory.
  [T, N] = size(H);
  L = 0;
  counts = zeros(N, N);
  gamma = NaN(T, N);
  s = 1;
  for e = floor(iEnds(:)')
    R = e - s + 1;
    codes = (0:N^R - 1)';
    paths = zeros(N^R, R);  % one path per row, states 1..N
    for r = 1:R
      paths(:, r) = mod(floor(codes / N^(R - r)), N) + 1;
    end
    w = ones(rows(paths), 1);
    for r = 1:R
      w .*= H(s + r - 1, paths(:, r))';
      if r > 1
        w .*= Q(sub2ind([N N], paths(:, r - 1), paths(:, r)));
      end
    end
    Z = sum(w);
    L += log(Z);
    for r = 1:R
      for j = 1:N
        gamma(s + r - 1, j) = sum(w(paths(:, r) == j)) / Z;
      end
      if r > 1
        for i = 1:N
          for j = 1:N
            counts(i, j) += sum(w(paths(:, r - 1) == i & paths(:, r) == j)) / Z;
          end
        end
      end
    end
    s = e + 1;
  end
end
