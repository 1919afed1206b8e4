#!/usr/bin/env bash
# Builds the release tree and prints the benchmark table: plain-loop oracle against
# the optimised kernels, side by side in one run, and the gateway overhead.
#   scripts/bench.sh [--reps R] [--only KERNEL] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${HMM_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target hmm_bench >/dev/null
lscpu | sed -n 's/^Model name: *//p' | sed 's/^/cpu: /'
exec "$build/bench/hmm_bench" "$@"
