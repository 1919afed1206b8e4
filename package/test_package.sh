#!/bin/sh
# usage: test_package.sh OCTAVE PACKAGE.tar.gz NAME TEST_DIR KERNEL...
# Installs the Octave package into a scratch prefix with pkg install (which builds
# it with its own Makefile), loads it, and calls each function: every kernel must
# resolve to the package's module, and each kernel's Octave test in TEST_DIR runs
# against the package alone, then the test blocks of the layer and help files.
set -eu
octave=$1 package=$2 name=$3 tests=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
kernels=$(printf "'%s'," "$@")
HOME=$scratch "$octave" --no-gui --quiet --norc --no-history --eval "
  pkg('prefix', '$scratch/packages', '$scratch/packages');
  pkg('local_list', '$scratch/octave_packages');
  pkg('install', '-local', '$package');
  pkg('load', '$name');
  addpath('$tests');
  kernels = {${kernels%,}};
  for i = 1:numel(kernels)
    k = kernels{i};
    where = which(k);
    assert(strncmp(where, '$scratch/packages', numel('$scratch/packages')), '%s resolves to %s', k, where);
    assert(exist(k) == 3, '%s is not a compiled module: %s', k, where);
    assert(!isempty(strfind(help(k), upper(k))), 'help %s shows no help text', k);
    if exist(['test_' k], 'file')
      feval(['test_' k]);
    else
      printf('%s: no Octave test in $tests; found and documented only\n', k);
    end
  end
  test_hmmk_layer(fileparts(which('hmmk_fit')));
  printf('package %s: %d functions installed, loaded and tested\n', '$name', numel(kernels));
"
