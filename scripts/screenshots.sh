#!/usr/bin/env bash
# Renders every window of the program to PNG files in the given folder (default: screenshots/),
# offscreen, for checking captions and layout by eye.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/screenshots}
bash scripts/setup.sh
cmake -S "$root" -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=OFF
cmake --build build/run -j "$(nproc)" --target torvane-screenshots
QT_QPA_PLATFORM=offscreen build/run/tools/torvane-screenshots "$out"
