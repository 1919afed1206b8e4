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

  caller = 'hmmk_ends';
  columns = 1;
  kind = '';
  value = [];
  if mod(numel(varargin), 2) ~= 0
    error('hmmk:badOption', '%s: options come in name-value pairs.', caller);
  end
  for i = 1:2:numel(varargin)
    name = varargin{i};
    if ~ischar(name)
      error('hmmk:badOption', '%s: option names must be text.', caller);
    end
    switch lower(name)
      case {'ends', 'lengths'}
        if ~isempty(kind)
          error('hmmk:badTrajectories', '%s: give either ''Ends'' or ''Lengths'', not both.', caller);
        end
        kind = lower(name);
        value = varargin{i + 1};
      case 'columns'
        columns = varargin{i + 1};
      case 'caller'
        caller = varargin{i + 1};
      otherwise
        error('hmmk:badOption', '%s: unknown option ''%s''.', caller, name);
    end
  end

  wasCell = iscell(X);
  if wasCell
    if ~isempty(kind)
      error('hmmk:badTrajectories', ...
            '%s: the data came as a cell array of sequences, which already says where each ends; drop ''%s''.', ...
            caller, kind);
    end
    if isempty(X)
      error('hmmk:badTrajectories', '%s: the cell array of sequences is empty.', caller);
    end
    pieces = X(:);
    n = zeros(numel(pieces), 1);
    for k = 1:numel(pieces)
      piece = check_data(pieces{k}, columns, caller, sprintf('sequence %d', k));
      if isempty(piece)
        error('hmmk:badTrajectories', '%s: sequence %d is empty.', caller, k);
      end
      pieces{k} = piece;
      n(k) = size(piece, 1);
    end
    X = vertcat(pieces{:});
    ends = cumsum(n);
    return;
  end

  X = check_data(X, columns, caller, 'the data');
  T = size(X, 1);
  if T == 0
    error('hmmk:badTrajectories', '%s: the data have no rows.', caller);
  end
  if isempty(kind)
    ends = T;
    return;
  end
  if ~isnumeric(value) || isempty(value) || ~isvector(value) || ~isreal(value) ...
     || any(~isfinite(value(:))) || any(value(:) ~= round(value(:))) || any(value(:) < 1)
    error('hmmk:badTrajectories', '%s: ''%s'' must be a vector of positive whole numbers.', ...
          caller, capitalised(kind));
  end
  value = double(value(:));
  if strcmp(kind, 'lengths')
    if sum(value) ~= T
      error('hmmk:badTrajectories', '%s: the lengths add up to %d, but the data have %d rows.', ...
            caller, sum(value), T);
    end
    ends = cumsum(value);
    return;
  end
  ends = value;
  if any(diff(ends) <= 0)
    k = find(diff(ends) <= 0, 1);
    hint = '';
    if sum(ends) == T
      hint = sprintf(' They add up to %d, the number of rows: if they are lengths, pass them as ''Lengths''.', T);
    end
    error('hmmk:badTrajectories', '%s: the ends must increase: end %d is %d, end %d is %d.%s', ...
          caller, k, ends(k), k + 1, ends(k + 1), hint);
  end
  if ends(end) ~= T
    hint = '';
    if sum(ends) == T
      hint = sprintf(' They add up to %d: if they are lengths, pass them as ''Lengths''.', T);
    end
    if ends(end) < T
      error('hmmk:badTrajectories', ...
            '%s: the last end is %d, but the data have %d rows: rows %d to %d would belong to no trajectory.%s', ...
            caller, ends(end), T, ends(end) + 1, T, hint);
    end
    error('hmmk:badTrajectories', '%s: the last end is %d, but the data have only %d rows.%s', ...
          caller, ends(end), T, hint);
  end
end

function x = check_data(x, columns, caller, what)
  if ~(isnumeric(x) || islogical(x)) || ~isreal(x) || issparse(x) || ndims(x) > 2
    error('hmmk:badData', '%s: %s must be a real, full numeric matrix.', caller, what);
  end
  x = double(x);
  if columns == 1 && isvector(x)
    x = x(:);
  end
  if ~isempty(x) && size(x, 2) ~= columns
    error('hmmk:badData', '%s: each row of %s must have %d columns, not %d.', ...
          caller, what, columns, size(x, 2));
  end
end

function s = capitalised(s)
  s = [upper(s(1)) s(2:end)];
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
%!error <drop 'lengths'>
%! hmmk_ends({1:3, 1:2}, 'Lengths', [3 2]);
