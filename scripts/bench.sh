#!/usr/bin/env bash
# Builds the release tree and prints the benchmark tables: the plain-loop oracle
# against the optimised kernels, side by side in one run, and the gateway overhead;
# then, when Octave is installed, our modules against Octave m-code and one EM
# iteration of the m-code layer against the corvash call inside it, and its
# multivariate normal fit against pomegranate's.
#   scripts/bench.sh [--reps R] [--only KERNEL] [--states N] [--quick] [--no-octave]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${HMM_BENCH_BUILD:-build/release}
octave=yes
args=()
for a in "$@"; do
  if [ "$a" = --no-octave ]; then octave=no; else args+=("$a"); fi
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
lscpu | sed -n 's/^Model name: *//p' | sed 's/^/cpu: /'
"$build/bench/hmm_bench" "${args[@]+"${args[@]}"}"
if [ $octave = yes ] && command -v octave-cli >/dev/null && [ -d "$build/octave" ]; then
  echo
  octave-cli --no-gui --quiet --norc --no-history \
    --eval "addpath('$build/octave'); addpath('bench'); octave_compare();"
  echo
  octave-cli --no-gui --quiet --norc --no-history \
    --eval "addpath('$build/octave'); addpath('bench'); layer_iteration();"
  # The 'mvn' fit against pomegranate 0.14 (Debian python3-pomegranate).
  if /usr/bin/python3 -c 'import pomegranate' 2>/dev/null; then
    echo
    octave-cli --no-gui --quiet --norc --no-history \
      --eval "addpath('$build/octave'); addpath('bench'); peer_mvn();"
  fi
fi
