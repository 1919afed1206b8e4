function build(outdir)
%BUILD Builds the modules with MATLAB's or Octave's mex command, without CMake.
%   BUILD compiles each gateway in mex/ (one per function) together with the
%   computations in core/ that core/modules.txt lists for it (the one list of
%   each module's sources, which CMake and the Octave package read as well) into
%   build/mex/NAME.<mexext> (MATLAB) or build/mex/NAME.mex (Octave), and copies
%   the help files and the m-code layer from toolbox/ beside them, so that
%   addpath('build/mex') is all that is left to do.
%   BUILD(OUTDIR) puts them into OUTDIR instead.
%
%   Flags: every file is compiled with -ffp-contract=off (the results are exact
%   transcriptions of a fixed order of arithmetic, so a multiply and an add must
%   never be fused), and MATLAB modules with -compatibleArrayDims, the 32-bit
%   array API the gateways are written for. No file needs flags of its own: the
%   instruction-set targets in core/targets enable their instruction set in the
%   source.
%
%   Needs a GCC or Clang compiler: gcc on Linux, Xcode's clang on macOS, MinGW-w64
%   on Windows (MATLAB: mex -setup C++). Microsoft's compiler is not supported.

  root = fileparts(mfilename('fullpath'));
  if nargin < 1
    outdir = fullfile(root, 'build', 'mex');
  end
  isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  objdir = fullfile(outdir, 'obj');
  if ~exist(objdir, 'dir')
    mkdir(objdir);
  end
  coreDir = fullfile(root, 'core');
  mexDir = fullfile(root, 'mex');
  exact = '-std=c++17 -ffp-contract=off -fno-fast-math';

  if ~isOctave
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(cc)
      error('build: no C++ compiler is set up for mex; run "mex -setup C++" first.');
    end
    if strncmpi(cc.ShortName, 'MSVC', 4)
      error('build: %s is not supported; select MinGW-w64 with "mex -setup C++".', cc.Name);
    end
  end

  % The computations, each source once, as objects shared by the modules that
  % list it.
  lists = module_sources(fullfile(coreDir, 'modules.txt'));
  listed = struct2cell(lists);
  sources = unique([listed{:}]);
  objectOf = struct();
  for i = 1:numel(sources)
    src = fullfile(coreDir, sources{i});
    stem = strrep(regexprep(sources{i}, '\.cpp$', ''), '/', '_');
    if isOctave
      obj = fullfile(objdir, [stem '.o']);
      with_cxxflags(exact, @() mkoctfile('-c', ['-I' coreDir], src, '-o', obj));
    else
      [~, base] = fileparts(src);
      mex('-c', '-compatibleArrayDims', ['CXXFLAGS=$CXXFLAGS ' exact], ['-I' coreDir], src, '-outdir', objdir);
      found = [dir(fullfile(objdir, [base '.o'])); dir(fullfile(objdir, [base '.obj']))];
      [~, ~, ext] = fileparts(found(1).name);
      obj = fullfile(objdir, [stem ext]);
      movefile(fullfile(objdir, found(1).name), obj);
    end
    objectOf.(stem) = obj;
  end

  % One module per gateway: the files in mex/ that define mexFunction.
  gateways = dir(fullfile(mexDir, '*.cpp'));
  built = {};
  for i = 1:numel(gateways)
    src = fullfile(mexDir, gateways(i).name);
    if isempty(strfind(fileread(src), 'void mexFunction('))
      continue;
    end
    [~, name] = fileparts(src);
    if ~isfield(lists, name)
      error('build: core/modules.txt has no line for %s', name);
    end
    objects = cellfun(@(f) objectOf.(strrep(regexprep(f, '\.cpp$', ''), '/', '_')), lists.(name), ...
                      'UniformOutput', false);
    if isOctave
      obj = fullfile(objdir, ['gateway_' name '.o']);
      with_cxxflags(exact, @() mkoctfile('--mex', '-c', ['-I' coreDir], ['-I' mexDir], src, '-o', obj));
      link = {'--mex', '-o', fullfile(outdir, [name '.mex']), obj, objects{:}};
      if isunix() && ~ismac()
        link{end + 1} = ['-Wl,--version-script=' fullfile(root, 'cmake', 'mexFunction.map')];
      end
      mkoctfile(link{:});
    else
      mex('-compatibleArrayDims', ['CXXFLAGS=$CXXFLAGS ' exact], ['-I' coreDir], ['-I' mexDir], ...
          src, objects{:}, '-outdir', outdir);
    end
    copyfile(fullfile(root, 'toolbox', [name '.m']), outdir);
    built{end + 1} = name;
  end
  % The m-code layer and the toolbox listing (every toolbox file that is not a
  % kernel's help file).
  extras = dir(fullfile(root, 'toolbox', '*.m'));
  for i = 1:numel(extras)
    [~, name] = fileparts(extras(i).name);
    if ~any(strcmp(name, built))
      copyfile(fullfile(root, 'toolbox', extras(i).name), outdir);
    end
  end
  % The layer's private functions, in a private folder beside it.
  copyfile(fullfile(root, 'toolbox', 'private'), fullfile(outdir, 'private'));
  fprintf('build: %s in %s\n', strjoin(built, ', '), outdir);
end

function lists = module_sources(listFile)
  % NAME: SOURCE... per line, paths under core/; lines starting with # are comments.
  lists = struct();
  lines = strsplit(fileread(listFile), {'\r\n', '\n'});
  for i = 1:numel(lines)
    found = regexp(lines{i}, '^(\w+):(.*)$', 'tokens', 'once');
    if ~isempty(found)
      lists.(found{1}) = strsplit(strtrim(found{2}));
    end
  end
end

function with_cxxflags(flags, compile)
  % Octave's mkoctfile takes its compiler flags from the environment.
  saved = getenv('CXXFLAGS');
  setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' ' flags]);
  try
    compile();
  catch err
    setenv('CXXFLAGS', saved);
    rethrow(err);
  end
  setenv('CXXFLAGS', saved);
end
