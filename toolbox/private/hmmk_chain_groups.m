function tasks = hmmk_chain_groups(plan, n)
% The pieces of PLAN as N groups (or fewer) of whole chains, in order, of
% about equal rows: what workers share out.
  rows = accumarray(plan.chain, plan.last - plan.first + 1);
  before = cumsum(rows) - rows;
  group = min(n, 1 + floor(before / sum(rows) * n));
  pieceGroup = group(plan.chain);
  used = unique(pieceGroup)';
  tasks = cell(1, numel(used));
  for t = 1:numel(used)
    tasks{t} = find(pieceGroup == used(t))';
  end
end
