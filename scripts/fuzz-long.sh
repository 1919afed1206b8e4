#!/usr/bin/env bash
# Long fuzzing, as before a release: every fuzzer (or the kernels named) for SECONDS
# in one process each, side by side, at a lower priority, from a corpus that stays
# in the run directory, so that a second run resumes where the first one stopped.
#   scripts/fuzz-long.sh SECONDS [KERNEL...]
# The run directory (HMM_FUZZ_LONG_DIR, default build/fuzz-long) holds:
#   build/            its own fuzz build, so that scripts/test-fuzz.sh may rebuild
#                     build/fuzz while a long run goes on;
#   corpus/KERNEL/    the corpus, kept (delete it to start afresh);
#   artifacts/        the input of any finding;
#   KERNEL.log        libFuzzer's output; KERNEL.time  /usr/bin/time -v;
#   KERNEL.rss        every HMM_FUZZ_RSS_INTERVAL seconds (default 60, at most a
#                     tenth of the run): seconds, executions so far (as of
#                     libFuzzer's last status line), resident set and its peak (kB);
#   KERNEL.stats      what the calls were and how they ended;
#   summary.txt       the table printed at the end;
#   previous/         the logs, samples and summary of the run before.
# HMM_FUZZ_NICE (default 10) is the niceness; HMM_JOBS (default 6) the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz-long.sh SECONDS [KERNEL...]" >&2
  exit 2
fi
shift
dir=${HMM_FUZZ_LONG_DIR:-build/fuzz-long}
niceness=${HMM_FUZZ_NICE:-10}
interval=${HMM_FUZZ_RSS_INTERVAL:-60}
# At least ten samples per run, however short, so that the last one is near its end.
if [ $(( seconds / 10 )) -lt "$interval" ]; then
  interval=$(( seconds / 10 > 5 ? seconds / 10 : 5 ))
fi
jobs=${HMM_JOBS:-6}

mkdir -p "$dir/artifacts"
CC=clang CXX=clang++ cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHMM_FUZZ=ON -DHMM_BUILD_TESTS=OFF >"$dir/configure.out" 2>&1 || { cat "$dir/configure.out"; exit 1; }
cmake --build "$dir/build" -j "$jobs"
kernels=("$@")
if [ ${#kernels[@]} -eq 0 ]; then
  for exe in "$dir"/build/fuzz/fuzz_*; do
    k=${exe##*/fuzz_}
    [ "$k" = make_seeds ] && continue
    kernels+=("$k")
  done
fi

# Resident set of a process and its peak, in kB, from /proc.
rss_of() {
  awk '/^VmRSS:/ {r = $2} /^VmHWM:/ {h = $2} END {print (r == "" ? "-" : r), (h == "" ? "-" : h)}' \
    "/proc/$1/status" 2>/dev/null || echo "- -"
}
# Executions so far: the count of libFuzzer's last status line.
execs_of() {
  grep -aoE '^#[0-9]+' "$1" 2>/dev/null | tail -n1 | tr -d '#' || true
}

# The corpus carries over; the previous run's records are kept one run back.
if [ -e "$dir/summary.txt" ] || ls "$dir"/*.log >/dev/null 2>&1; then
  rm -rf "$dir/previous"
  mkdir -p "$dir/previous"
  for f in "$dir"/*.log "$dir"/*.time "$dir"/*.rss "$dir"/*.stats "$dir/summary.txt"; do
    if [ -e "$f" ]; then mv "$f" "$dir/previous/"; fi
  done
fi

declare -A wrapper
start=$(date +%s)
for k in "${kernels[@]}"; do
  exe=$dir/build/fuzz/fuzz_$k
  [ -x "$exe" ] || { echo "no fuzzer for kernel $k" >&2; exit 2; }
  mkdir -p "$dir/corpus/$k"
  # The seeds are written again on every run (same names, same bytes); whatever
  # the fuzzer added stays.
  "$dir/build/fuzz/fuzz_make_seeds" "$k" "$dir/corpus/$k" >/dev/null
  if [ -d "fuzz/corpus/$k" ]; then cp fuzz/corpus/"$k"/* "$dir/corpus/$k/"; fi
  echo "# seconds executions rss_kB peak_rss_kB" >"$dir/$k.rss"
  HMM_FUZZ_STATS=$dir/$k.stats ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n "$niceness" /usr/bin/time -v -o "$dir/$k.time" \
      "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$k-" "$dir/corpus/$k" >"$dir/$k.log" 2>&1 &
  wrapper[$k]=$!
done
echo "fuzzing ${kernels[*]} for $seconds s each (logs in $dir)"

# Sample every fuzzer's memory until all of them have ended.
sample() {
  local now=$(( $(date +%s) - start ))
  for k in "${kernels[@]}"; do
    local pid
    pid=$(pgrep -P "${wrapper[$k]}" 2>/dev/null | head -n1 || true)
    [ -n "$pid" ] || continue
    echo "$now $(execs_of "$dir/$k.log") $(rss_of "$pid")" >>"$dir/$k.rss"
  done
}
running() {
  for k in "${kernels[@]}"; do
    if kill -0 "${wrapper[$k]}" 2>/dev/null; then return 0; fi
  done
  return 1
}
sleep 5  # the first sample once the corpus is loaded
last_sample=-$interval
while running; do
  now=$(( $(date +%s) - start ))
  if [ $(( now - last_sample )) -ge "$interval" ]; then
    sample
    last_sample=$now
  fi
  sleep 1
done

declare -A status
failed=0
for k in "${kernels[@]}"; do
  status[$k]=0
  wait "${wrapper[$k]}" || status[$k]=$?
  [ "${status[$k]}" -eq 0 ] || failed=1
done

{
  printf '%-9s %-8s %12s %10s %13s %11s %12s %7s\n' kernel outcome executions wall \
    "rss start MB" "rss end MB" "peak RSS MB" corpus
  for k in "${kernels[@]}"; do
    log=$dir/$k.log
    execs=$(grep -a -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    [ -n "$execs" ] || execs=$(execs_of "$log")
    peak=$(awk '/Maximum resident set size/ {printf "%.0f", $NF / 1024}' "$dir/$k.time" 2>/dev/null || true)
    first=$(awk '!/^#/ && $3 != "-" {printf "%.0f", $3 / 1024; exit}' "$dir/$k.rss")
    last=$(awk '!/^#/ && $3 != "-" {v = $3} END {if (v != "") printf "%.0f", v / 1024}' "$dir/$k.rss")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$dir/$k.time" 2>/dev/null || true)
    outcome=passed
    [ "${status[$k]}" -eq 0 ] || outcome="FINDING"
    printf '%-9s %-8s %12s %10s %13s %11s %12s %7s\n' "$k" "$outcome" "${execs:--}" "${wall:--}" \
      "${first:--}" "${last:--}" "${peak:--}" "$(find "$dir/corpus/$k" -type f | wc -l)"
  done
} | tee "$dir/summary.txt"
if [ $failed -ne 0 ]; then
  for k in "${kernels[@]}"; do
    [ "${status[$k]}" -eq 0 ] && continue
    echo "FINDING in $k (exit ${status[$k]}, log $dir/$k.log, inputs in $dir/artifacts):"
    grep -aE -A30 'contract violated|ERROR: |runtime error' "$dir/$k.log" | head -60 || true
  done
  exit 1
fi
echo "fuzz-long: ${kernels[*]} passed"
