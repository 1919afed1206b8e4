#!/bin/sh
# The loopback cluster test: two servers of Octave's parallel package in
# network namespaces of this machine (scripts/loopback-cluster.sh), a fit on
# them against one process (test_cluster.m); the servers are stopped however
# the test ends.
#   cluster_test.sh OCTAVE_CLI OCTAVE_MODULE_DIR SOURCE_DIR
set -eu
octave=$1
modules=$2
source=$3
state=$(mktemp -d)
cleanup() {
  "$source/scripts/loopback-cluster.sh" stop "$state" || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
addresses=$("$source/scripts/loopback-cluster.sh" start "$state" 2 "$modules") || exit $?
hosts=$(echo $addresses | sed "s/\([^ ]*\)/'\1'/g; s/ /, /g")
absent=$(echo $addresses | sed 's/\.[0-9]* .*/.1/')
timeout 600 "$octave" --no-gui --quiet --norc --no-history --eval \
  "addpath('$source/tests/octave'); test_cluster({$hosts}, '$state/toolbox', '$absent');"
