#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite:
#   0. the C++ formatting (scripts/check-format.sh), and the whole tree built with
#      CMake's default generator;
#   1. release build: core, gateway (stand-in host), module linkage, exactness and
#      Octave tests;
#   2. the same unit tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. fuzzers, thread and memory checks (scripts/test-fuzz.sh);
#   4. the Windows modules under Wine and the Arm build under qemu, each compared
#      with the release build's results.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
scripts/check-format.sh

# The build a user types, with CMake's default generator (Make) and no options:
# everything must build there too (the tests run in the Ninja builds below).
cmake -S . -B build/make -G "Unix Makefiles"
cmake --build build/make -j "$jobs"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHMM_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
scripts/test-fuzz.sh
scripts/test-cross.sh windows build/release build/windows
scripts/test-cross.sh arm64 build/release build/arm64

echo "all tests passed"
