#!/usr/bin/env bash
# Installs what is missing, builds the Octave modules and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p build/demo
octave-cli --no-gui --quiet --norc --no-history --eval \
  "addpath('$PWD/build/release/octave'); addpath('$PWD/demo'); hmm_demo('$PWD/build/demo');"
