#!/bin/sh
# usage: octave_memcheck.sh VALGRIND OCTAVE_CLI KERNEL MODULE_DIR TEST_DIR LOG
# Runs tests/octave/test_KERNEL.m under Valgrind's memcheck and fails on any
# invalid read or write, use of uninitialised memory or bad free anywhere in the
# process, and on any lost block whose allocation passed through a module
# (mexFunction or our computations). Octave's own lost blocks at exit are its
# affair and are not counted; octave.supp holds the one Octave leak a module can
# trigger, with the evidence.
set -u
valgrind=$1 octave=$2 kernel=$3 modules=$4 tests=$5 log=$6
here=$(cd "$(dirname "$0")" && pwd)

"$valgrind" --tool=memcheck --error-exitcode=97 --errors-for-leak-kinds=none \
  --leak-check=full --show-leak-kinds=definite,indirect,possible --keep-debuginfo=yes \
  --num-callers=40 --suppressions="$here/octave.supp" --log-file="$log" \
  "$octave" --no-gui --quiet --norc --no-history \
  --eval "addpath('$modules'); addpath('$tests'); test_$kernel();"
status=$?
if [ $status -ne 0 ]; then
  echo "FAIL: octave or memcheck exited with $status (97: memory errors); see $log"
  grep -A12 -E '== (Invalid|Conditional|Use of|Syscall|Mismatched|Source and|Argument)' "$log" | head -80
  exit 1
fi

# Lost blocks allocated on a path through a module.
found=$(awk '
  /are (definitely|indirectly|possibly) lost/ { block = $0; inblock = 1; next }
  inblock && /^==[0-9]+== *$/ { if (hit) print block; inblock = 0; hit = 0; next }
  inblock { block = block "\n" $0; if ($0 ~ /mexFunction|hmm::|\/octave\/[a-z]+\.mex/) hit = 1 }
' "$log")
if [ -n "$found" ]; then
  echo "FAIL: lost blocks allocated through a module:"
  echo "$found"
  exit 1
fi
summary=$(grep -E 'ERROR SUMMARY' "$log" | tail -1 | sed 's/^==[0-9]*== //')
echo "ok: test_$kernel under memcheck: $summary; no lost block through a module"
