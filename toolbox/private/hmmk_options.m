function opts = hmmk_options(caller, args, table)
% The layer's one name-value parser. TABLE has a row {Name, default, kind}
% per option; names match without regard to case and come back in the
% table's spelling. inputParser does the matching; the checks are made here
% so that every message names the option as the caller wrote it in the help.
% Kinds: 'positive', 'nonnegative', 'whole' (>= 1), 'wholeOrInf' (>= 0 or
% Inf), 'logical', 'text', 'trajectory' (Lengths and Ends, collected in the
% order given into opts.trajectory) and 'any' (the caller checks it).
  if mod(numel(args), 2) ~= 0
    error('hmmk:badOption', '%s: options come in name-value pairs.', caller);
  end
  for i = 1:2:numel(args)
    if ~ischar(args{i}) || ~isrow(args{i})
      error('hmmk:badOption', '%s: option names must be text; argument %d is not.', caller, i);
    end
  end
  names = table(:, 1)';
  p = inputParser;
  p.FunctionName = caller;
  p.KeepUnmatched = true;
  % MATLAB matches abbreviations unless told not to; Octave 7 never does.
  % The same call must mean the same in both.
  if isprop(p, 'PartialMatching')
    p.PartialMatching = false;
  end
  if isprop(p, 'StructExpand')
    p.StructExpand = false;
  end
  for i = 1:numel(names)
    p.addParameter(names{i}, table{i, 2});
  end
  p.parse(args{:});
  unknown = fieldnames(p.Unmatched);
  if ~isempty(unknown)
    error('hmmk:badOption', '%s: unknown option ''%s''; it takes %s.', caller, ...
          original_spelling(unknown{1}, args), listing(names));
  end

  opts = struct();
  opts.given = struct();
  opts.trajectory = {};
  given = args(1:2:end);
  for i = 1:numel(names)
    name = names{i};
    value = p.Results.(name);
    wasGiven = any(strcmpi(given, name));
    opts.given.(name) = wasGiven;
    if wasGiven
      value = checked(value, table{i, 3}, caller, name);
    end
    opts.(name) = value;
  end
  % Lengths and Ends in the order given, so that hmmk_ends can say which
  % came second when both were.
  for i = 1:2:numel(args)
    k = find(strcmpi(names, args{i}), 1);
    if strcmp(table{k, 3}, 'trajectory')
      opts.trajectory(end + 1:end + 2) = {names{k}, args{i + 1}};
    end
  end
end

function v = checked(v, kind, caller, name)
  isNumber = (isnumeric(v) || islogical(v)) && isscalar(v) && isreal(v) && ~isnan(v);
  switch kind
    case 'positive'
      ok = isNumber && v > 0 && v < Inf;
      need = 'a positive number';
    case 'nonnegative'
      ok = isNumber && v >= 0 && v < Inf;
      need = 'a number >= 0';
    case 'whole'
      ok = isNumber && v >= 1 && v < Inf && v == round(v);
      need = 'a whole number >= 1';
    case 'wholeOrInf'
      ok = isNumber && v >= 0 && (v == round(v) || v == Inf);
      need = 'a whole number >= 0, or Inf';
    case 'logical'
      ok = isNumber && (v == 0 || v == 1);
      need = 'true or false';
      if ok
        v = logical(v);
      end
    case 'text'
      ok = ischar(v) && (isrow(v) || isempty(v));
      need = 'text';
    otherwise
      ok = true;
  end
  if ~ok
    error('hmmk:badOption', '%s: ''%s'' must be %s.', caller, name, need);
  end
  if isnumeric(v) && ~strcmp(kind, 'any') && ~strcmp(kind, 'trajectory')
    v = double(v);
  end
end

function name = original_spelling(name, args)
  k = find(strcmpi(args(1:2:end), name), 1);
  if ~isempty(k)
    name = args{2 * k - 1};
  end
end

function s = listing(names)
  if numel(names) == 1
    s = names{1};
  else
    s = [strjoin(names(1:end - 1), ', '), ' and ', names{end}];
  end
end
