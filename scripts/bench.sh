#!/usr/bin/env bash
# Builds the release tree and prints the benchmark tables: the plain-loop oracle
# against the optimised kernels, side by side in one run, and the gateway overhead;
# then, when Octave is installed, our modules against Octave m-code and one EM
# iteration of the m-code layer against the corvash call inside it, its
# multivariate normal fit against pomegranate's, and the E-step in pieces (as
# root also on a loopback cluster of two servers).
#   scripts/bench.sh [--reps R] [--only KERNEL] [--states N] [--quick] [--no-octave] [--layer-only]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${HMM_BENCH_BUILD:-build/release}
octave=yes
kernels=yes
args=()
for a in "$@"; do
  if [ "$a" = --no-octave ]; then octave=no
  elif [ "$a" = --layer-only ]; then kernels=no
  else args+=("$a"); fi
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
lscpu | sed -n 's/^Model name: *//p' | sed 's/^/cpu: /'
if [ $kernels = yes ]; then
  "$build/bench/hmm_bench" "${args[@]+"${args[@]}"}"
fi
if [ $octave = yes ] && command -v octave-cli >/dev/null && [ -d "$build/octave" ]; then
  if [ $kernels = yes ]; then
    echo
    octave-cli --no-gui --quiet --norc --no-history \
      --eval "addpath('$build/octave'); addpath('bench'); octave_compare();"
    echo
    octave-cli --no-gui --quiet --norc --no-history \
      --eval "addpath('$build/octave'); addpath('bench'); layer_iteration();"
  fi
  # The 'mvn' fit against pomegranate 0.14 (Debian python3-pomegranate).
  if /usr/bin/python3 -c 'import pomegranate' 2>/dev/null; then
    echo
    octave-cli --no-gui --quiet --norc --no-history \
      --eval "addpath('$build/octave'); addpath('bench'); peer_mvn();"
  fi
  # The E-step in pieces (bench/layer_pieces.m): its ratio to the kernel's
  # own work, the piece size, the host's memory behaviour under each allocator
  # setting, peak memory of large fits, workers and a loopback cluster.
  run_octave() {
    octave-cli --no-gui --quiet --norc --no-history --eval "addpath('$build/octave'); addpath('bench'); $1"
  }
  echo
  uptime
  run_octave "layer_pieces('ratio');"
  echo
  run_octave "layer_pieces('sizes');"
  echo
  HMMK_BENCH_SETTING=default run_octave "layer_pieces('host');"
  env MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=4294967296 HMMK_BENCH_SETTING=mmap-max-0,trim-4G \
    octave-cli --no-gui --quiet --norc --no-history --eval "addpath('$build/octave'); addpath('bench'); layer_pieces('host');"
  env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 HMMK_BENCH_SETTING="hugetlb=1 (THP $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled))" \
    octave-cli --no-gui --quiet --norc --no-history --eval "addpath('$build/octave'); addpath('bench'); layer_pieces('host');"
  echo
  run_octave "layer_pieces('memory', 1e7, 4, 100, 'PieceRows', Inf);"
  run_octave "layer_pieces('memory', 1e7, 4, 100);"
  run_octave "layer_pieces('memory', 1e8, 4, 100);"
  echo
  uptime
  if [ "$(id -u)" = 0 ] && state=$(mktemp -d) && \
     hosts=$(scripts/loopback-cluster.sh start "$state" 2 "$build/octave"); then
    trap 'scripts/loopback-cluster.sh stop "$state"; rm -rf "$state"' EXIT
    list=$(echo $hosts | sed "s/\([^ ]*\)/'\1'/g; s/ /, /g")
    run_octave "layer_pieces('workers', {$list}, '$state/toolbox');"
  else
    run_octave "layer_pieces('workers', {}, '');"
  fi
  uptime
fi
