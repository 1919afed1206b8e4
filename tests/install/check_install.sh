#!/bin/sh
# usage: check_install.sh CMAKE BUILD_DIR TOOLBOX_DIR SUFFIX OCTAVE|- KERNEL... -- MFILE...
# Installs the build into a scratch prefix and checks the toolbox folder: each
# kernel's module and help file, the layer's m-files, Contents.m with its version
# line and one line per function, nothing else. With Octave, each kernel's Octave
# test and the test blocks of the layer and the help files then run with only that
# folder (and the test helpers) on the path.
set -eu
cmake=$1 build=$2 toolbox=$3 suffix=$4 octave=$5
shift 5
kernels= mfiles= seen=no
for a in "$@"; do
  if [ "$a" = -- ]; then seen=yes
  elif [ $seen = yes ]; then mfiles="$mfiles $a"
  else kernels="$kernels $a"
  fi
done
set -- $kernels
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
dir=$prefix/$toolbox
status=0
fail() { echo "FAIL: $*"; status=1; }

[ -d "$dir" ] || { echo "FAIL: no folder $toolbox under the prefix"; exit 1; }
expected="Contents.m"
for k in "$@"; do
  expected="$expected $k$suffix $k.m"
  [ "$octave" = - ] || expected="$expected $k.mex"
  grep -Eq "^%   $k +- [^ ]" "$dir/Contents.m" || fail "Contents.m has no line for $k"
done
for m in $mfiles; do
  expected="$expected $m.m"
  [ "$m" = hmmkernels ] || grep -Eq "^%   $m +- [^ ]" "$dir/Contents.m" || fail "Contents.m has no line for $m"
done
# The layer's private functions, all of them, in private/.
expected="$expected private"
want_private=$(cd "$here/../toolbox/private" && ls -A | sort)
have_private=$( (cd "$dir/private" 2>/dev/null && ls -A) | sort)
[ "$have_private" = "$want_private" ] || fail "private/ holds: $(echo $have_private); expected: $(echo $want_private)"
sed -n 2p "$dir/Contents.m" | grep -Eq '^% Version [0-9]+\.[0-9]+' || fail "Contents.m line 2 is not a version line"
have=$(cd "$dir" && ls -A | sort)
want=$(printf '%s\n' $expected | sort)
[ "$have" = "$want" ] || fail "the folder holds: $(echo $have); expected: $(echo $want)"

# Installed Linux modules find libmx and libmex in the host process, not in our tree.
if [ "$suffix" = .mexa64 ]; then
  for k in "$@"; do
    if readelf -d "$dir/$k$suffix" | grep -Eq 'RUNPATH|RPATH'; then
      fail "$k$suffix keeps a run path: $(readelf -d "$dir/$k$suffix" | grep -E 'RUNPATH|RPATH')"
    fi
  done
fi

if [ "$octave" != - ]; then
  for k in "$@"; do
    [ -f "$here/octave/test_$k.m" ] || continue
    "$octave" --no-gui --quiet --norc --no-history --eval \
      "addpath('$here/octave'); addpath('$dir'); \
       assert(strcmp(fileparts(which('$k')), '$dir'), 'which $k: %s', which('$k')); test_$k();" \
      || fail "test_$k from the installed folder"
  done
  "$octave" --no-gui --quiet --norc --no-history --eval \
    "addpath('$here/octave'); addpath('$dir'); test_hmmk_layer('$dir');" \
    || fail "the layer's test blocks from the installed folder"
fi
[ $status -eq 0 ] && echo "ok: $dir holds $(echo $have)"
exit $status
