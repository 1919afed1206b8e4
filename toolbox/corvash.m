%CORVASH Scaled forward-backward over trajectories stored back to back.
%   L = CORVASH(Q, H, iEnds)
%   [L, counts] = CORVASH(Q, H, iEnds)
%   [L, counts, gamma] = CORVASH(Q, H, iEnds)
%
%   Runs the scaled forward-backward recursions of a hidden Markov model over
%   K trajectories that lie back to back in the rows of one emission matrix.
%
%   Inputs (real, full double matrices):
%     Q      N-by-N transition weights; Q(i,j) weights a step from state i to j.
%     H      T-by-N emission weights (linear, not logarithms); H(t,j) weights
%            state j at time point t.
%     iEnds  1-by-K or K-by-1 list of trajectory ends: iEnds(k) is the 1-based
%            row of the last time point of trajectory k. Trajectory 1 covers rows
%            1..iEnds(1), trajectory k rows iEnds(k-1)+1..iEnds(k). The ends must
%            increase strictly, from 1 up to T; fractional ends are truncated
%            toward zero. Use iEnds = size(H,1) for a single trajectory.
%
%   Outputs (each computed only when asked for):
%     L       1-by-1 total log-likelihood, the sum over all covered rows of the
%             logarithm of each row's forward scale factor.
%     counts  N-by-N expected transition counts summed over every step inside
%             every trajectory (no step joins two trajectories); they add up to
%             iEnds(end) - K.
%     gamma   T-by-N posterior state probabilities; each covered row sums to 1.
%
%   No initial-state distribution is used: the first forward row of each
%   trajectory is its emission row normalised by its own sum.
%
%   NaN, Inf, zero rows: values are used as they come. A row whose forward
%   values sum to 0 (an all-zero row of H, say) becomes NaN and adds -Inf to L;
%   from there NaN spreads through the rest of that trajectory, L and counts.
%   Rows after iEnds(end) are covered by no trajectory: their gamma rows are NaN.
%
%   Example:
%     Q = [0.9 0.1; 0.2 0.8];
%     H = rand(100, 2);
%     [L, counts, gamma] = corvash(Q, H, [40 100]);   % two trajectories
%
%   See also PELMORIA, TILBERY, QUENMORE, DRUSKET.

% Only the help text lives here; the computation is the compiled module beside
% this file. Reaching this line means no module was built for this platform.
error('corvash:notBuilt', ...
      'corvash: the compiled module (corvash.%s) is not built for this platform; build it first (see README).', ...
      mexext());

%!function [L, counts, gamma] = brute(Q, H, ends)
%!  % Sums over every state path of each trajectory (no initial distribution).
%!  [T, N] = size(H); L = 0; counts = zeros(N); gamma = zeros(T, N); s = 1;
%!  for e = ends(:)'
%!    R = e - s + 1;
%!    paths = mod(floor((0:N ^ R - 1)' ./ N .^ (R - 1:-1:0)), N) + 1;
%!    w = H(s, paths(:, 1))';
%!    for r = 2:R
%!      w = w .* Q(sub2ind([N N], paths(:, r - 1), paths(:, r))) .* H(s + r - 1, paths(:, r))';
%!    end
%!    L = L + log(sum(w));
%!    for r = 1:R
%!      gamma(s + r - 1, :) = accumarray(paths(:, r), w, [N 1])' / sum(w);
%!      if r > 1
%!        counts = counts + accumarray([paths(:, r - 1), paths(:, r)], w, [N N]) / sum(w);
%!      end
%!    end
%!    s = e + 1;
%!  end
%!endfunction
%!test
%! rand('seed', 1);
%! for N = 1:3
%!   for ends = {5, [2 5], [1 2 3 4 5]}
%!     Q = rand(N) + 0.05; H = rand(5, N) + 0.05;
%!     [L, counts, gamma] = corvash(Q, H, ends{1});
%!     [Lb, cb, gb] = brute(Q, H, ends{1});
%!     assert(L, Lb, -1e-12); assert(counts, cb, 1e-12); assert(gamma, gb, 1e-12);
%!     assert(corvash(Q, H, ends{1}), L);
%!   end
%! end
%!test
%! % A zero row of H: -Inf or NaN in L, NaN from there on in its trajectory.
%! [L, counts, gamma] = corvash([0.9 0.1; 0.2 0.8], [0.5 0.5; 0 0; 0.4 0.6], 3);
%! assert(!(L > -Inf)); assert(all(isnan(gamma(:))));
%!error <At most three output arguments can be handled.>
%! [a, b, c, d] = corvash(eye(2), ones(3, 2), 3);
%!error <iEnds outside range of data.>
%! corvash(eye(2), ones(3, 2), 4);
