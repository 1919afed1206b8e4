function plan = hmmk_pieces(ends, rows, cut)
% The rows 1..ends(end) as pieces of at most ROWS rows, for forward-backward
% calls whose arrays stay that small. Whole trajectories are packed into a
% piece while they fit; a trajectory longer than ROWS is cut when CUT is
% true (its parts are stitched by hmmk_stitch) and is a piece of its own,
% however long, when CUT is false (what decoding needs). Per piece p:
%   first(p), last(p)   its rows of the data;
%   ends{p}             the ends of its trajectories' parts, local rows;
%   starts{p}           local rows where a trajectory begins (the rows that
%                       take p0; a part continued from the previous piece
%                       has none);
%   trajectory(p, :)    the first and last trajectory it holds a part of;
%   carryIn(p)          its first part continues the previous piece's last;
%   carryOut(p)         its last part goes on in the next piece;
%   chain(p)            pieces joined by cuts share a chain number; chains
%                       are what can go to different workers.
  T = ends(end);
  rows = min(rows, T);
  starts = [1; ends(1:end - 1) + 1];
  room = 2 * ceil(T / rows) + 1;
  first = zeros(room, 1);
  last = zeros(room, 1);
  trajectory = zeros(room, 2);
  P = 0;
  b = 0;          % rows 1..b are in pieces
  j = 1;          % the first trajectory that has rows after b
  while b < T
    limit = min(b + rows, T);
    m = last_at_most(ends, limit, j);     % trajectories j..m end by limit
    if m >= j
      e = ends(m);
    elseif cut
      e = limit;
    else
      e = ends(j);
      m = j;
    end
    k2 = max(m, j);                       % the trajectory that holds row e
    P = P + 1;
    first(P) = b + 1;
    last(P) = e;
    trajectory(P, :) = [j, k2];
    b = e;
    if ends(k2) == e
      j = k2 + 1;
    else
      j = k2;
    end
  end
  first = first(1:P);
  last = last(1:P);
  trajectory = trajectory(1:P, :);

  plan.rows = rows;
  plan.first = first;
  plan.last = last;
  plan.trajectory = trajectory;
  plan.carryIn = starts(trajectory(:, 1)) < first;
  plan.carryOut = ends(trajectory(:, 2)) > last;
  plan.chain = cumsum(~plan.carryIn);
  plan.ends = cell(P, 1);
  plan.starts = cell(P, 1);
  for p = 1:P
    k = (trajectory(p, 1):trajectory(p, 2))';
    plan.ends{p} = min(ends(k), last(p)) - (first(p) - 1);
    s = starts(k);
    plan.starts{p} = s(s >= first(p)) - (first(p) - 1);
  end
end

function m = last_at_most(ends, limit, j)
  % The last index m >= j - 1 with ends(m) <= limit (j - 1 when none), by
  % bisection: ends increase.
  lo = j - 1;
  hi = numel(ends) + 1;
  while hi - lo > 1
    mid = floor((lo + hi) / 2);
    if ends(mid) <= limit
      lo = mid;
    else
      hi = mid;
    end
  end
  m = lo;
end
