function counts = peer_viterbi(models, T)
  % Decodes discrete models with zero transition and emission probabilities with
  % quenmore and drusket and with the statistics package's hmmviterbi, and counts
  % equal paths, paths that differ but score the same, and paths that differ.
  %   counts = peer_viterbi(models, T)    (defaults 200 models of 200 rows)
  % hmmviterbi starts in its state 1 before the first symbol; an extra start state
  % that moves to every state with the same probability and is never entered
  % again makes its model ours, whose first row has no initial term (a constant
  % added to a row changes no path).
  if nargin < 1, models = 200; end
  if nargin < 2, T = 200; end
  pkg load statistics
  rand('seed', 20270102);
  counts = struct('equal', 0, 'same_score', 0, 'differ', 0, 'trailing_step', 0, 'impossible', 0, 'suboptimal', 0);
  for k = 1:models
    N = 2 + mod(k, 4);         % 2 .. 5 states
    M = 3 + mod(k, 3);         % 3 .. 5 symbols
    [A, B] = sparse_model(N, M);
    [y, ~] = sample(A, B, T);
    lnQ = log(A);
    lnH = log(B(:, y)');
    pq = double(quenmore(lnQ, lnH, T));
    pd = drusket(lnQ, lnH);
    At = [0, ones(1, N) / N; zeros(N, 1), A];
    Bt = [ones(1, M) / M; B];
    ph = hmmviterbi(y, At, Bt)' - 1;
    sh = path_score(lnQ, lnH, ph);
    if ~isfinite(sh)
      counts.impossible += 1;
      continue
    end
    best = best_score(lnQ, lnH);
    for p = {pq, pd}
      p = p{1};
      s = path_score(lnQ, lnH, p);
      if abs(s - best) > 1e-12 * abs(best)
        counts.suboptimal += 1;
        printf('model %d: our path scores %.17g, the best path %.17g\n', k, s, best);
      end
      if isequal(p, ph)
        counts.equal += 1;
      elseif abs(s - sh) <= 1e-12 * abs(sh)
        counts.same_score += 1;
      else
        counts.differ += 1;
        % hmmviterbi's last step adds one more transition out of the last state
        % (its scores after the loop are those of a row T + 1): it maximises the
        % path's score plus the best log transition out of its last state.
        if s > sh && s + max(lnQ(p(end), :)) <= sh + max(lnQ(ph(end), :)) + 1e-12 * abs(sh)
          counts.trailing_step += 1;
        else
          printf('model %d: scores %.17g (ours) and %.17g (hmmviterbi), unexplained\n', k, s, sh);
        end
      end
    end
  end
  printf(['%d models of %d rows, two decoders each: %d paths equal to hmmviterbi''s, %d different but equally scored, ' ...
          '%d different (%d of them hmmviterbi''s extra last transition explains, our path scoring higher); ' ...
          '%d of our paths below the best score (independent m-code recursion); %d models hmmviterbi found no possible path for\n'], ...
         models, T, counts.equal, counts.same_score, counts.differ, counts.trailing_step, counts.suboptimal, counts.impossible);
end

function [A, B] = sparse_model(N, M)
  % About a third of the entries 0, every row keeping a nonzero one; the diagonal
  % kept so that every state can stay.
  A = rand(N) .* (rand(N) > 1/3);
  A(logical(eye(N))) = rand(N, 1) + 0.1;
  A = A ./ sum(A, 2);
  B = rand(N, M) .* (rand(N, M) > 1/3);
  for i = 1:N
    if ~any(B(i, :)), B(i, randi(M)) = 1; end
  end
  B = B ./ sum(B, 2);
end

function [y, s] = sample(A, B, T)
  s = zeros(1, T);
  y = zeros(1, T);
  s(1) = randi(rows(A));
  for t = 1:T
    if t > 1, s(t) = find(rand() < cumsum(A(s(t - 1), :)), 1); end
    y(t) = find(rand() < cumsum(B(s(t), :)), 1);
  end
end

function v = best_score(lnQ, lnH)
  % The best path's score by the plain recursion, without centring.
  v = lnH(1, :);
  for t = 2:rows(lnH)
    v = max(v' + lnQ, [], 1) + lnH(t, :);
  end
  v = max(v);
end

function v = path_score(lnQ, lnH, p)
  T = numel(p);
  v = lnH(1, p(1));
  for t = 2:T
    v += lnQ(p(t - 1), p(t)) + lnH(t, p(t));
  end
end
