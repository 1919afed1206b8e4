function [ends, X, wasCell] = hmmk_trajectories(caller, X, columns, trajectory)
% What HMMK_ENDS does, for every function of the layer: TRAJECTORY is the
% {'Lengths', n} or {'Ends', e} pair that hmmk_options collected (or none), and
% CALLER names the function the user called in every message.
  kind = '';
  value = [];
  if numel(trajectory) > 2
    error('hmmk:badTrajectories', '%s: give either ''Ends'' or ''Lengths'', not both.', caller);
  elseif numel(trajectory) == 2
    kind = trajectory{1};
    value = trajectory{2};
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
          caller, kind);
  end
  value = double(value(:));
  if strcmp(kind, 'Lengths')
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
