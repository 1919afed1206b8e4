function [best, margin] = brute_force_viterbi(Q, lnE)
  % The best state path (1-based, column) of one trajectory, rows of lnE, under the
  % log transition weights Q, found by scoring every path; no initial-state term.
  % margin is how far the best score lies above the next best (Inf for one path).
  [R, N] = size(lnE);
  codes = (0:N^R - 1)';
  paths = zeros(N^R, R);
  for r = 1:R
    paths(:, r) = mod(floor(codes / N^(R - r)), N) + 1;
  end
  score = lnE(1, paths(:, 1))';
  for r = 2:R
    score += Q(sub2ind([N N], paths(:, r - 1), paths(:, r))) + lnE(r, paths(:, r))';
  end
  [sorted, order] = sort(score, 'descend');
  best = paths(order(1), :)';
  if numel(sorted) > 1
    margin = sorted(1) - sorted(2);
  else
    margin = Inf;
  end
end
