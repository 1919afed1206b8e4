%TILBERY Expected transition counts of one trajectory.
%   counts = TILBERY(alpha, beta, qst, Q)
%
%   Turns the forward and backward variables of one trajectory, with its
%   emission weights and transition matrix, into the N-by-N matrix of expected
%   transition counts: counts(i,j) is the expected number of steps from state i
%   to state j over the whole trajectory. Exactly one output must be requested.
%
%   Inputs (real, full double matrices):
%     alpha  T-by-N forward variables (as PELMORIA returns them).
%     beta   T-by-N backward variables.
%     qst    T-by-N emission weights (linear).
%     Q      N-by-N transition weights; Q(i,j) weights a step from i to j.
%
%   For each time point t = 2..T the products
%     alpha(t-1,i) * Q(i,j) * qst(t,j) * beta(t,j)
%   form one N-by-N block that is divided by its own total and added to counts.
%   No likelihood or scale factor enters, so the rows of alpha and beta may be
%   scaled freely. With positive weights the counts add up to T-1; with T of 0
%   or 1 they are all zero. A block whose products are all 0 makes every count
%   NaN.
%
%   Example:
%     Q = [0.9 0.1; 0.2 0.8];
%     qst = [0.5 0.5; 0.1 0.9; 0.4 0.6];
%     [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst);
%     counts = tilbery(alpha, beta, qst, Q);
%     Qnew = counts ./ sum(counts, 2);          % an EM update of Q
%
%   See also PELMORIA, CORVASH.

% Only the help text lives here; the computation is the compiled module beside
% this file. Reaching this line means no module was built for this platform.
error('tilbery:notBuilt', ...
      'tilbery: the compiled module (tilbery.%s) is not built for this platform; build it first (see README).', ...
      mexext());

%!test
%! % From pelmoria's forward and backward variables, the counts corvash gives
%! % for the same single trajectory; they add up to T - 1.
%! rand('seed', 3);
%! for N = 1:4
%!   Q = rand(N) + 0.05; H = rand(40, N) + 0.05;
%!   [~, alpha, ~, beta, ~] = pelmoria(Q, H);
%!   counts = tilbery(alpha, beta, H, Q);
%!   [~, c] = corvash(Q, H, 40);
%!   assert(counts, c, 1e-12);
%!   assert(sum(counts(:)), 39, 1e-11);
%! end
%!error <One output argument required.>
%! tilbery(ones(2), ones(2), ones(2), eye(2));
