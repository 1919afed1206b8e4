#!/usr/bin/env bash
# Hardening suites (called by scripts/test.sh; each stage also runs alone):
#   1. fuzz:      first the fuzzers' own check (they must stop on a module that
#                 leaks and on one that destroys twice); then one libFuzzer fuzzer
#                 per gateway (clang, ASan + UBSan), each for HMM_FUZZ_SECONDS
#                 (default 60) from its seed corpus, in parallel, reporting its
#                 executions and peak RSS. Long runs with a kept corpus:
#                 scripts/fuzz-long.sh;
#   2. tsan:      every core and module from several threads at once, under
#                 ThreadSanitizer;
#   3. memcheck:  the Octave tests under Valgrind's memcheck.
# usage: scripts/test-fuzz.sh [fuzz] [tsan] [memcheck]      (default: all three)
# The build trees are build/fuzz, build/tsan and build/memcheck; HMM_BUILD_PREFIX
# replaces "build/" (e.g. HMM_BUILD_PREFIX=build- gives build-fuzz, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
seconds=${HMM_FUZZ_SECONDS:-60}
prefix=${HMM_BUILD_PREFIX:-build/}
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(fuzz tsan memcheck)

fuzz() {
  local dir=${prefix}fuzz
  CC=clang CXX=clang++ cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHMM_FUZZ=ON -DHMM_BUILD_TESTS=OFF
  cmake --build $dir -j "$jobs"
  ctest --test-dir $dir/fuzz -R '^fuzz_selfcheck_' --output-on-failure
  rm -rf $dir/corpus $dir/artifacts
  mkdir -p $dir/artifacts
  local pids=() kernels=()
  for exe in $dir/fuzz/fuzz_*; do
    local kernel=${exe##*/fuzz_}
    [ "$kernel" = make_seeds ] && continue
    mkdir -p $dir/corpus/$kernel
    $dir/fuzz/fuzz_make_seeds "$kernel" $dir/corpus/$kernel >/dev/null
    if [ -d fuzz/corpus/$kernel ]; then cp fuzz/corpus/$kernel/* $dir/corpus/$kernel/; fi
    HMM_FUZZ_STATS=$dir/$kernel.stats ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix=$dir/artifacts/$kernel- $dir/corpus/$kernel >$dir/$kernel.log 2>&1 &
    pids+=($!)
    kernels+=("$kernel")
  done
  local failed=0
  for i in "${!pids[@]}"; do
    local kernel=${kernels[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz $kernel: $(grep -m1 'stat::number_of_executed_units' $dir/$kernel.log | awk '{print $2}') executions," \
        "$(grep -E 'DONE +cov' $dir/$kernel.log | sed -E 's/.*(cov: [0-9]+).*(corp: [^ ]+).*/\1, \2/')," \
        "peak RSS $(grep -m1 'stat::peak_rss_mb' $dir/$kernel.log | awk '{print $2}') MB"
    else
      echo "FAIL: fuzz $kernel (log $dir/$kernel.log, inputs in $dir/artifacts):"
      grep -E -A30 'contract violated|ERROR: |runtime error' $dir/$kernel.log | head -60
      failed=1
    fi
  done
  return $failed
}

tsan() {
  local dir=${prefix}tsan
  cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHMM_TSAN=ON
  cmake --build $dir -j "$jobs" --target reentrancy_test
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir $dir -R '^reentrancy_test$' --output-on-failure
}

memcheck() {
  local dir=${prefix}memcheck
  cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHMM_MEMCHECK=ON
  local targets
  targets=$(ctest --test-dir $dir -N -L memcheck | sed -n 's/.*memcheck_octave_\([a-z]*\)$/\1_octave/p')
  if [ -z "$targets" ]; then
    echo "FAIL: no memcheck tests (Octave, mkoctfile and valgrind are needed)"
    return 1
  fi
  # shellcheck disable=SC2086
  cmake --build $dir -j "$jobs" --target $targets
  ctest --test-dir $dir -L memcheck -j "$jobs" --output-on-failure
}

for stage in "${stages[@]}"; do
  case "$stage" in
    fuzz|tsan|memcheck) "$stage" ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done
echo "hardening: ${stages[*]} passed"
