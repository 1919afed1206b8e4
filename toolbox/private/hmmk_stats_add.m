function S = hmmk_stats_add(S, T)
% Sums two sets of emission statistics (hmmk_stats): numbers, or structs and
% cells of numbers, field by field. Empty S is the sum of no rows.
  if isempty(S)
    S = T;
  elseif isstruct(S)
    names = fieldnames(S);
    for i = 1:numel(names)
      S.(names{i}) = hmmk_stats_add(S.(names{i}), T.(names{i}));
    end
  elseif iscell(S)
    for i = 1:numel(S)
      S{i} = hmmk_stats_add(S{i}, T{i});
    end
  else
    S = S + T;
  end
end
