function model = hmmk_product_start(caller, parts, X, N, opts)
  % A product model's start from the data, for N states, given its parts as
  % {{FAMILY, COLUMNS}, ...}: each part the data start of its family on its
  % own columns (hmmk_start), so that state j of every part starts at the
  % j-th level of its data; Q and p0 as hmmk_start makes them.
  if ~iscell(parts) || isempty(parts) || ~all(cellfun(@(p) iscell(p) && numel(p) == 2 && ischar(p{1}), parts))
    error('hmmk:badOption', '%s: ''Parts'' must be a cell array of {FAMILY, COLUMNS} pairs.', caller);
  end
  built = cell(1, numel(parts));
  for k = 1:numel(parts)
    [family, columns] = parts{k}{:};
    if ~isnumeric(columns) || isempty(columns) || any(columns(:) < 1) || any(columns(:) ~= round(columns(:))) ...
       || any(columns(:) > size(X, 2))
      error('hmmk:badOption', '%s: the columns of part %d must be whole numbers from 1 to %d, the columns of the data.', ...
            caller, k, size(X, 2));
    end
    start = hmmk_start(hmmk_emission('prepare', lower(family), X(:, columns)), N, opts);
    Q = start.Q;
    p0 = start.p0;
    start = rmfield(start, {'Q', 'p0'});
    start.columns = columns;
    built{k} = start;
  end
  model = hmmk_model(struct('family', 'product', 'Q', Q, 'p0', p0, 'parts', {built}));
end
