#!/usr/bin/env bash
# Installs what is needed, builds Torvane and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S "$root" -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=OFF
cmake --build build/run -j "$(nproc)"

program_dir="$root/build/run/bin"
if [ ! -x "$program_dir/torvane" ]; then
  echo "Torvane is built (libraries in build/run); its window is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the Torvane window needs a graphical session."
  echo "Without one, collect from the command line instead: $program_dir/torvane-cli --help"
  exit 1
fi
cd "$program_dir"
exec ./torvane "$@"
