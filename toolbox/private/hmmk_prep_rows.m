function p = hmmk_prep_rows(prep, rows)
% The prepared data (hmmk_emission 'prepare') of a subset of its rows, for
% an E-step in pieces. Every per-row field is cut; the sums over rows are
% made anew; the data's range stays that of all rows, which bounds a piece's
% range too, so the choice of scaling stays valid.
  p = prep;
  names = fieldnames(prep);
  for i = 1:numel(names)
    f = prep.(names{i});
    if (isnumeric(f) || islogical(f)) && size(f, 1) == prep.rows && ~strcmp(names{i}, 'rows')
      p.(names{i}) = f(rows, :);
    end
  end
  p.rows = numel(rows);
  if isfield(p, 'designSum')
    p.designSum = sum(p.design, 1);
  end
  if isfield(p, 'constantSum')
    p.constantSum = sum(p.constant);
  end
  if isfield(p, 'pairsByRow')           % mvn's products of pairs: one column per row
    p.pairsByRow = prep.pairsByRow(:, rows);
  end
  if isfield(p, 'parts')                % a product's parts, each prepared alone
    p.parts = cellfun(@(part) hmmk_prep_rows(part, rows), prep.parts, 'UniformOutput', false);
  end
end
