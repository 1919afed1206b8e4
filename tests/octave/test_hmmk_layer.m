function test_hmmk_layer(folder)
  % Runs the test blocks of the layer's functions and of the kernels' help
  % files from FOLDER (a build's Octave folder, an installed toolbox or a
  % package), and checks that help hmmkernels lists them all.
  names = {'hmmk_model', 'hmmk_ends', 'hmmk_emission', 'hmmk_posterior', 'hmmk_decode', ...
           'hmmk_fit', 'hmmk_sample', 'hmmk_loglik', 'hmmk_aicbic', 'hmmk_estimate', 'hmmk_cluster', ...
           'corvash', 'pelmoria', 'tilbery', 'quenmore', 'drusket'};
  listing = help('hmmkernels');
  failed = {};
  for i = 1:numel(names)
    name = names{i};
    where = fileparts(which([name '.m']));
    assert(strcmp(where, folder), '%s.m comes from %s, not %s', name, where, folder);
    assert(!isempty(strfind(listing, name)), 'help hmmkernels does not list %s', name);
    [passed, total] = test(name, 'quiet', stdout);
    printf('%-15s %d of %d test blocks passed\n', name, passed, total);
    if total == 0
      failed{end + 1} = sprintf('%s (no test blocks)', name);
    elseif passed < total
      failed{end + 1} = name;
    end
  end
  if !isempty(failed)
    error('test blocks failed: %s', strjoin(failed, ', '));
  end
  disp('test_hmmk_layer: all test blocks passed');
end
