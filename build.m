function build(outdir)
%BUILD Builds the modules with MATLAB's or Octave's mex command, without CMake.
%   BUILD compiles each gateway in mex/ (one per function) together with the
%   computations in core/ into build/mex/NAME.<mexext> (MATLAB) or
%   build/mex/NAME.mex (Octave), and copies the help files and the m-code layer
%   from toolbox/ beside them, so that addpath('build/mex') is all that is left
%   to do.
%   BUILD(OUTDIR) puts them into OUTDIR instead.
%
%   Flags: every file is compiled with -ffp-contract=off (the results are exact
%   transcriptions of a fixed order of arithmetic, so a multiply and an add must
%   never be fused), and MATLAB modules with -compatibleArrayDims, the 32-bit
%   array API the gateways are written for. Files that core/CMakeLists.txt gives
%   flags of their own (instruction-set variants) get the same flags here; they
%   are read from that file, so that the two builds cannot drift apart.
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

  % The computations, once, as objects shared by every module.
  sources = dir(fullfile(coreDir, '*.cpp'));
  fileFlags = per_file_flags(fullfile(coreDir, 'CMakeLists.txt'));
  objects = {};
  for i = 1:numel(sources)
    src = fullfile(coreDir, sources(i).name);
    [~, stem] = fileparts(src);
    flags = exact;
    if isfield(fileFlags, stem)
      flags = [flags ' ' fileFlags.(stem)];
    end
    if isOctave
      obj = fullfile(objdir, [stem '.o']);
      with_cxxflags(flags, @() mkoctfile('-c', ['-I' coreDir], src, '-o', obj));
    else
      mex('-c', '-compatibleArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], ['-I' coreDir], src, '-outdir', objdir);
      found = [dir(fullfile(objdir, [stem '.o'])); dir(fullfile(objdir, [stem '.obj']))];
      obj = fullfile(objdir, found(1).name);
    end
    objects{end + 1} = obj;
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
  fprintf('build: %s in %s\n', strjoin(built, ', '), outdir);
end

function flags = per_file_flags(cmakeFile)
  % set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/NAME.cpp PROPERTIES COMPILE_OPTIONS "FLAGS")
  flags = struct();
  text = fileread(cmakeFile);
  found = regexp(text, ['set_source_files_properties\(\$\{CMAKE_CURRENT_SOURCE_DIR\}/(\w+)\.cpp\s+' ...
                        'PROPERTIES\s+COMPILE_OPTIONS\s+"([^"]*)"\)'], 'tokens');
  for i = 1:numel(found)
    flags.(found{i}{1}) = strrep(found{i}{2}, ';', ' ');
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
