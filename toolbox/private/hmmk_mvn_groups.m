function [rows, observed] = hmmk_mvn_groups(prep)
  % The rows of prepared 'mvn' data grouped by their pattern of observed
  % channels (all-missing rows in none): rows{g} and the logical observed(g,:)
  % of each group, complete rows first. One sort, no loop over rows.
  T = numel(prep.pattern);
  if all(prep.pattern == 1)
    rows = {(1:T)'};
    observed = prep.patterns(1, :);
    return;
  end
  present = prep.pattern > 0;
  [which, order] = sort(prep.pattern(present));
  index = find(present);
  counts = accumarray(which, 1, [size(prep.patterns, 1), 1]);
  used = counts > 0;
  rows = mat2cell(index(order), counts(used), 1);
  observed = prep.patterns(used, :);
end
