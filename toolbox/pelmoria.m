%PELMORIA Scaled forward-backward over one trajectory, with every intermediate.
%   [ca, alpha, cb, beta, gamma] = PELMORIA(Q, qst)
%
%   Runs the scaled forward and backward recursions of a hidden Markov model
%   over the T rows of one trajectory and returns the forward and backward
%   variables with their per-row scale factors and the posteriors. Exactly five
%   outputs must be requested.
%
%   Inputs (real, full double matrices):
%     Q    N-by-N transition weights; Q(i,j) weights a step from state i to j.
%     qst  T-by-N emission weights (linear, not logarithms); qst(t,j) weights
%          state j at time point t.
%
%   Outputs:
%     ca     T-by-1 forward scale factors: ca(t) is the sum of the unnormalised
%            forward row t. prod(ca) is the likelihood, sum(log(ca)) its log.
%     alpha  T-by-N forward variables, each row divided by its ca(t).
%     cb     T-by-1 backward scale factors: cb(t) is the sum of the unnormalised
%            backward row t; cb(T) = N.
%     beta   T-by-N backward variables, each row divided by its own cb(t) (not
%            by the forward factors); beta(T,:) = 1/N.
%     gamma  T-by-N posterior state probabilities: alpha.*beta with each row
%            divided by its sum.
%
%   No initial-state distribution is used: the first forward row is the first
%   row of qst normalised by its own sum.
%
%   Errors: if some row of alpha.*beta sums to zero or less (forward and
%   backward rows nonzero on disjoint states, products that underflow, negative
%   weights), the call fails with "halvergrin:qt_not_normalizeable in osmundry".
%   Every row is checked before any is normalised.
%
%   NaN, Inf, zero rows: values are used as they come. A forward row summing to
%   0 becomes NaN and NaN spreads to every later forward row; a backward row
%   summing to 0 spreads NaN to every earlier backward row. Posterior rows with
%   a NaN sum come out NaN without an error.
%
%   An empty trajectory (qst with no rows) gives empty outputs.
%
%   Example:
%     Q = [0.9 0.1; 0.2 0.8];
%     qst = [0.5 0.5; 0.1 0.9; 0.4 0.6];
%     [ca, alpha, cb, beta, gamma] = pelmoria(Q, qst);
%     counts = tilbery(alpha, beta, qst, Q);   % expected transition counts
%
%   See also TILBERY, CORVASH, DRUSKET.

% Only the help text lives here; the computation is the compiled module beside
% this file. Reaching this line means no module was built for this platform.
error('pelmoria:notBuilt', ...
      'pelmoria: the compiled module (pelmoria.%s) is not built for this platform; build it first (see README).', ...
      mexext());

%!test
%! % Against corvash on the same single trajectory: posteriors, and the
%! % log-likelihood as the sum of the logarithms of the forward scale factors;
%! % alpha and beta rows are normalised.
%! rand('seed', 2);
%! for N = 1:4
%!   Q = rand(N) + 0.05; H = rand(50, N) + 0.05;
%!   [ca, alpha, cb, beta, gamma] = pelmoria(Q, H);
%!   [L, ~, g] = corvash(Q, H, 50);
%!   assert(gamma, g, 1e-13);
%!   assert(sum(log(ca)), L, -1e-12);
%!   assert(sum(alpha, 2), ones(50, 1), 1e-13);
%!   assert(size(cb), [50 1]); assert(size(beta), [50 N]);
%! end
%!test
%! [ca, alpha, cb, beta, gamma] = pelmoria(eye(2), zeros(0, 2));
%! assert(isempty(ca) && isempty(alpha) && isempty(cb) && isempty(beta) && isempty(gamma));
