function [part, rows] = hmmk_plan_part(plan, pieces)
% The pieces PIECES of PLAN (consecutive, whole chains) as a plan of their
% own, over their rows ROWS numbered from 1: what a worker needs beside
% hmmk_prep_rows(prep, rows).
  rows = (plan.first(pieces(1)):plan.last(pieces(end)))';
  shift = plan.first(pieces(1)) - 1;
  part = plan;
  for name = {'first', 'last', 'trajectory', 'carryIn', 'carryOut', 'chain', 'ends', 'starts'}
    part.(name{1}) = plan.(name{1})(pieces, :);
  end
  part.first = part.first - shift;
  part.last = part.last - shift;
end
