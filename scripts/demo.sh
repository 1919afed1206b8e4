#!/usr/bin/env bash
# Installs what the demo needs and is missing (the packages marked "demo" in
# scripts/packages.txt: root or sudo only when something is missing), builds the
# Octave modules alone (no tests, no benchmark, no stand-in host) in build/demo and
# runs the three demos: an EM fit on simulated trajectories, a fit to a stock's
# daily returns and one to three of its channels at once (multivariate normal
# states). Pictures: build/demo/hmm_demo.png, hmm_stock.png, hmm_channels.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --demo
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHMM_BUILD_TESTS=OFF -DHMM_BUILD_BENCH=OFF -DHMM_BUILD_OCTAVE=ON
cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)" --target hmm_toolbox_octave
octave-cli --no-gui --quiet --norc --no-history --eval \
  "addpath('$PWD/build/demo/octave'); addpath('$PWD/demo'); hmm_demo('$PWD/build/demo'); disp(' '); hmm_stock('$PWD/build/demo'); disp(' '); hmm_channels('$PWD/build/demo');"
