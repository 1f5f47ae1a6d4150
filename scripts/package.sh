#!/usr/bin/env bash
# Builds the Debian package torvane_<version>_<arch>.deb into build/package/.
#
#   bash scripts/package.sh [BUILD_DIR]
#
# With a build folder (configured and built, as scripts/test.sh leaves build/test) it packages
# what is built there; without one it configures and builds a Release build of its own in
# build/release. The package is made by CPack from the install rules (packaging/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build=${1:-}
if [ -z "$build" ]; then
  build=$root/build/release
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=OFF
fi
build=$(cd "$build" && pwd)
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package: $build is not a configured Torvane build folder" >&2
  exit 1
fi
# Only what the package holds; in a build folder that is already built this does nothing.
cmake --build "$build" -j "$(nproc)" --target torvane torvane-cli torvane_install_files

out=$root/build/package
mkdir -p "$out"
rm -f "$out"/torvane_*.deb
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out")
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/torvane_*.deb)
echo "package: $deb"
