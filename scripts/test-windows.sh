#!/usr/bin/env bash
# The Windows modules: cross-built with MinGW-w64, their test suites run under Wine,
# each module's exports checked, and every result compared with the Linux modules'.
#   scripts/test-windows.sh [LINUX_BUILD [WINDOWS_BUILD]]
# LINUX_BUILD is a finished native build (default build/release, as scripts/test.sh
# leaves it); WINDOWS_BUILD defaults to build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
linux_build=$(realpath "${1:-build/release}")
win_build=$(realpath -m "${2:-build/windows}")
start=$(date +%s)

# What the Linux modules compute, for the Windows build to compare with.
mkdir -p "$win_build"
HMM_MODULE_DIR="$linux_build/modules" "$linux_build/tests/module_results" write "$win_build/linux-results.txt"

cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DHMM_REFERENCE_RESULTS="$win_build/linux-results.txt" \
  -DHMM_BUILD_BENCH=OFF  # timings under Wine say nothing about Windows
cmake --build "$win_build" -j "$jobs"
ctest --test-dir "$win_build" --output-on-failure -j "$jobs"

echo "windows stage passed in $(( $(date +%s) - start )) s"
