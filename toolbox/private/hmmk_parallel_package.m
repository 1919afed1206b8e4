function hmmk_parallel_package(caller)
% Loads Octave's parallel package, or says how to get it.
  try
    pkg('load', 'parallel');
  catch
    error('hmmk:noParallel', ['%s: ''Workers'' and ''Cluster'' need Octave''s parallel package, ', ...
          'which is not installed (Debian: apt-get install octave-parallel; elsewhere: ', ...
          'pkg install -forge parallel).'], caller);
  end
end
