#!/usr/bin/env bash
# The modules for another platform, cross-built on Debian, their test suites run
# under an emulator, and every result compared with the native Linux modules':
#   windows  MinGW-w64, under Wine (cmake/toolchain-mingw64.cmake);
#   arm64    aarch64, under qemu-user (cmake/toolchain-aarch64-linux.cmake): the
#            build without the x86-64 vector variants, as Apple silicon and Arm
#            Linux get it.
#   scripts/test-cross.sh windows|arm64 [LINUX_BUILD [CROSS_BUILD]]
# LINUX_BUILD is a finished native build (default build/release, as scripts/test.sh
# leaves it); CROSS_BUILD defaults to build/windows or build/arm64.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-}
case "$target" in
  windows) toolchain=cmake/toolchain-mingw64.cmake ;;
  arm64) toolchain=cmake/toolchain-aarch64-linux.cmake ;;
  *) echo "usage: scripts/test-cross.sh windows|arm64 [LINUX_BUILD [CROSS_BUILD]]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
linux_build=$(realpath "${2:-build/release}")
cross_build=$(realpath -m "${3:-build/$target}")
start=$(date +%s)

# What the Linux modules compute, for the cross build to compare with.
mkdir -p "$cross_build"
HMM_MODULE_DIR="$linux_build/modules" "$linux_build/tests/module_results" write "$cross_build/linux-results.txt"

cmake -S . -B "$cross_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" \
  -DHMM_REFERENCE_RESULTS="$cross_build/linux-results.txt" \
  -DHMM_BUILD_BENCH=OFF  # timings under an emulator say nothing about the platform
cmake --build "$cross_build" -j "$jobs"
ctest --test-dir "$cross_build" --output-on-failure -j "$jobs"

echo "$target stage passed in $(( $(date +%s) - start )) s"
