%DRUSKET Most probable state path (Viterbi, log domain) of one trajectory.
%   path = DRUSKET(Q, lnqst)
%
%   Decodes the most probable hidden-state sequence of one trajectory, all T
%   rows of a matrix of log emission weights, under a matrix of log transition
%   weights.
%
%   Inputs (real, full double matrices):
%     Q      N-by-N log transition weights; Q(i,j) is the log weight of a step
%            from state i to state j (-Inf forbids the step).
%     lnqst  T-by-N log emission weights; lnqst(t,j) is the log weight of state
%            j at time point t.
%
%   Output:
%     path   T-by-1 double column of 1-based states (whole numbers 1..N).
%            An empty trace (T = 0) gives a 0-by-1 path.
%
%   No initial-state distribution is used: the scores of the first row are its
%   log emission weights. Ties go to the lowest state index. Every row of
%   scores, the first and the last included, is centred as soon as it is
%   complete: the mean of its finite scores (each divided by N, added in
%   ascending state order) is subtracted from all of them. Centring can make
%   two close scores equal, and the lower state then wins.
%
%   Zero probabilities: log(0) = -Inf in Q forbids a step and in lnqst makes a
%   state impossible at that row, the last row included; the path is then the
%   most probable one through the possible states.
%   A NaN never wins a comparison, and +Inf wins. Each comparison starts from
%   state 1, so a NaN there is never replaced either: it spreads to the whole
%   next row, and from then on the path holds 1. When no path is possible
%   (every score of a row is -Inf), the ties go to the lowest states and the
%   path holds 1 from that row on.
%
%   Example:
%     Q = log([0.9 0.1; 0.2 0.8]);
%     lnqst = log(rand(100, 2));
%     path = drusket(Q, lnqst);
%
%   See also QUENMORE, CORVASH.

% Only the help text lives here; the computation is the compiled module beside
% this file. Reaching this line means no module was built for this platform.
error('drusket:notBuilt', ...
      'drusket: the compiled module (drusket.%s) is not built for this platform; build it first (see README).', ...
      mexext());

%!function [path, margin] = brute(Q, lnqst)
%!  % The best of every state path, and how far it leads.
%!  [R, N] = size(lnqst);
%!  paths = mod(floor((0:N ^ R - 1)' ./ N .^ (R - 1:-1:0)), N) + 1;
%!  score = lnqst(1, paths(:, 1))';
%!  for r = 2:R
%!    score = score + Q(sub2ind([N N], paths(:, r - 1), paths(:, r))) + lnqst(r, paths(:, r))';
%!  end
%!  [sorted, order] = sort(score, 'descend');
%!  path = paths(order(1), :)';
%!  margin = Inf;
%!  if numel(sorted) > 1, margin = sorted(1) - sorted(2); end
%!endfunction
%!test
%! % The best of all paths, zero probabilities included, the last row too.
%! rand('seed', 4);
%! for N = 1:3
%!   for T = [1 2 6]
%!     Q = rand(N) .* (rand(N) > 0.3); Q(logical(eye(N))) = 1;
%!     H = rand(T, N) .* (rand(T, N) > 0.3); H(:, 1) = H(:, 1) + 0.1;
%!     [want, margin] = brute(log(Q), log(H));
%!     if margin > 1e-9, assert(drusket(log(Q), log(H)), want); end
%!   end
%! end
%!test
%! % Centring makes close scores equal: the lower state wins the tie.
%! assert(drusket(zeros(3), [0 0 0; 1, 1 + eps, -1e20]), [1; 1]);
%! assert(size(drusket(zeros(3), zeros(0, 3))), [0 1]);
%!error <Two input argument required> p = drusket(eye(2))
%!error <Q is not an N by N matrix> p = drusket(eye(3), zeros(4, 2))
