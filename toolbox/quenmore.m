%QUENMORE Most probable state paths (Viterbi, log domain) of trajectories stored back to back.
%   path = QUENMORE(Q, lnH, iEnds)
%
%   Decodes, for each of K trajectories that lie back to back in the rows of
%   one matrix of log emission weights, its most probable hidden-state
%   sequence under one matrix of log transition weights. Each trajectory is
%   decoded on its own: no step joins two trajectories.
%
%   Inputs (real, full double matrices):
%     Q      N-by-N log transition weights; Q(i,j) is the log weight of a step
%            from state i to state j (-Inf forbids the step).
%     lnH    T-by-N log emission weights; lnH(t,j) is the log weight of state j
%            at time point t.
%     iEnds  1-by-K or K-by-1 list of trajectory ends: iEnds(k) is the 1-based
%            row of the last time point of trajectory k. Trajectory 1 covers rows
%            1..iEnds(1), trajectory k rows iEnds(k-1)+1..iEnds(k). The ends must
%            increase strictly, from 1 up to T; fractional ends are truncated
%            toward zero (3.9 acts as 3). Use iEnds = size(lnH,1) for a single
%            trajectory.
%
%   Output:
%     path   T-by-1 int32 column of 1-based states. Rows after iEnds(end) belong
%            to no trajectory and hold 1.
%
%   No initial-state distribution is used: the scores of each trajectory's
%   first row are its log emission weights. Ties go to the lowest state index.
%   Before each step the previous row's scores are centred: the mean of its
%   finite scores (each divided by N, added in ascending state order) is
%   subtracted from all of them. The scores of a trajectory's last row are
%   compared as computed.
%
%   Zero probabilities: log(0) = -Inf in Q forbids a step and in lnH makes a
%   state impossible at that row; the path is then the most probable one
%   through the possible states.
%   A NaN never wins a comparison, and +Inf wins. Each comparison starts from
%   state 1, so a NaN there is never replaced either: it spreads to the whole
%   next row, and from then on the path holds 1. When no path is possible
%   (every score of a row is -Inf), the ties go to the lowest states and the
%   path holds 1 from that row on.
%
%   Every row needs a state: lnH must have at least one column, and so, since
%   the ends lie within 1..T, at least one row.
%
%   Example:
%     Q = log([0.9 0.1; 0.2 0.8]);
%     lnH = log(rand(100, 2));
%     path = quenmore(Q, lnH, [40 100]);   % two trajectories; class(path) is int32
%
%   See also DRUSKET, CORVASH.

% Only the help text lives here; the computation is the compiled module beside
% this file. Reaching this line means no module was built for this platform.
error('quenmore:notBuilt', ...
      'quenmore: the compiled module (quenmore.%s) is not built for this platform; build it first (see README).', ...
      mexext());
