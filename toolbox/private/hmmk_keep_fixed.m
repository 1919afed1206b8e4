function model = hmmk_keep_fixed(model, given, fixed)
  % The emission parameters that 'Fixed' names (FIXED, from hmmk_fixed) put
  % back as GIVEN holds them, whatever a family's update or start did to
  % them. Q and p0 are never changed when fixed, so they need no restoring.
  for name = {'mu', 'Sigma', 'sigma', 'B', 'lambda', 'proportion'}
    if fixed.(name{1}) && isfield(given, name{1})
      model.(name{1}) = given.(name{1});
    end
  end
end
