function [ends, X, wasCell] = hmmk_ends(X, varargin)
%HMMK_ENDS Trajectory ends from lengths, ends or a cell array of sequences.
%   ENDS = HMMK_ENDS(X)                      one trajectory: ENDS = size(X,1)
%   ENDS = HMMK_ENDS(X, 'Lengths', n)        n(k) rows in trajectory k
%   ENDS = HMMK_ENDS(X, 'Ends', e)           e(k) is the last row of trajectory k
%   [ENDS, XS] = HMMK_ENDS({x1, x2, ...})    one sequence per cell, stacked into XS
%   [ENDS, XS, WASCELL] = HMMK_ENDS(..., 'Columns', D)
%
%   Turns any of the three ways of giving trajectories into the column of
%   1-based last rows that CORVASH and QUENMORE take as iEnds, and checks that
%   every row of the data belongs to exactly one trajectory. Rows are time
%   points; a row or column vector counts as one column of observations when
%   D = 1 (the default), so x and x' are the same sequence. With D > 1 each row
%   must have D columns (emission weights of D states, say).
%
%   The layer's functions (HMMK_FIT, HMMK_POSTERIOR, HMMK_DECODE) take the same
%   'Lengths' and 'Ends' options or a cell array, and give their per-row results
%   back as a cell array when the data came as one.
%
%   Errors name what does not fit: lengths that do not add up to the number of
%   rows, ends that stop before the last row (the usual sign of lengths given as
%   ends: [40 60] for 100 rows), ends that do not increase, empty sequences.
%
%   Example:
%     ends = hmmk_ends(randn(100, 1), 'Lengths', [40 60])   % gives [40; 100]
%
%   See also HMMK_FIT, HMMK_POSTERIOR, HMMK_DECODE, CORVASH.

  opts = hmmk_options('hmmk_ends', varargin, ...
                      {'Lengths', [], 'trajectory'; 'Ends', [], 'trajectory'; 'Columns', 1, 'whole'});
  [ends, X, wasCell] = hmmk_trajectories('hmmk_ends', X, opts.Columns, opts.trajectory);
end

%!test
%! x = (1:10)';
%! assert(hmmk_ends(x), 10);
%! assert(hmmk_ends(x', 'Lengths', [3 7]), [3; 10]);
%! assert(hmmk_ends(x, 'Ends', [3; 10]), [3; 10]);
%! assert(hmmk_ends(x, 'lengths', 10), 10);
%! [ends, xs, wasCell] = hmmk_ends({1:3, [4; 5], 6});
%! assert(ends, [3; 5; 6]); assert(xs, (1:6)'); assert(wasCell);
%! [ends, W] = hmmk_ends({ones(2, 3), zeros(4, 3)}, 'Columns', 3);
%! assert(ends, [2; 6]); assert(size(W), [6 3]);
%!error <hmmk_ends: the last end is 60, but the data have 100 rows: rows 61 to 100 would belong to no trajectory. They add up to 100: if they are lengths, pass them as 'Lengths'.>
%! hmmk_ends(zeros(100, 1), 'Ends', [40 60]);
%!error <hmmk_ends: the lengths add up to 160, but the data have 100 rows.>
%! hmmk_ends(zeros(100, 1), 'Lengths', [60 100]);
%!error <hmmk_ends: the ends must increase: end 2 is 50, end 3 is 50.>
%! hmmk_ends(zeros(100, 1), 'Ends', [20 50 50 100]);
%!error <hmmk_ends: the last end is 120, but the data have only 100 rows.>
%! hmmk_ends(zeros(100, 1), 'Ends', [20 120]);
%!error <'Lengths' must be a vector of positive whole numbers.>
%! hmmk_ends(zeros(100, 1), 'Lengths', [50.5 49.5]);
%!error <sequence 2 is empty.>
%! hmmk_ends({1:3, []});
%!error <each row of sequence 2 must have 3 columns, not 2.>
%! hmmk_ends({ones(2, 3), ones(2, 2)}, 'Columns', 3);
%!error <drop 'Lengths'>
%! hmmk_ends({1:3, 1:2}, 'Lengths', [3 2]);
