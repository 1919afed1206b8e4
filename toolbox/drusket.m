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
