function fixed = hmmk_fixed(caller, names)
  % The 'Fixed' option: a name or a list of names of parameters kept as
  % given, as a struct of flags, one per parameter name.
  known = {'Q', 'p0', 'mu', 'Sigma', 'sigma', 'B', 'lambda', 'proportion'};
  if ischar(names)
    names = {names};
  end
  if ~(iscellstr(names) || (iscell(names) && isempty(names)))
    error('hmmk:badOption', '%s: ''Fixed'' must be a name or a cell array of names of parameters.', caller);
  end
  fixed = cell2struct(num2cell(false(1, numel(known))), known, 2);
  for i = 1:numel(names)
    at = find(strcmp(names{i}, known), 1);
    if isempty(at)
      % Case decides between sigma (gaussian) and Sigma (mvn); any other
      % case-insensitive match is taken.
      at = find(strcmpi(names{i}, known));
      if numel(at) ~= 1
        error('hmmk:badOption', '%s: ''Fixed'' names an unknown parameter ''%s''; it takes %s.', ...
              caller, names{i}, strjoin(known, ', '));
      end
    end
    fixed.(known{at}) = true;
  end
end
