#!/usr/bin/env bash
# Installs what is needed, builds Torvane and runs every test through CTest.
# Two builds: a normal one, and one with AddressSanitizer and UndefinedBehaviorSanitizer. After
# the normal build's tests its Debian package is built, installed, used and removed
# (scripts/package-check.sh; as root).
# Set TORVANE_SKIP_SANITIZE=1 to run only the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

run_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DTORVANE_WERROR="$werror" "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== format check =="
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

echo "== normal build =="
run_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== Debian package (from the normal build) =="
if [ "$(id -u)" = 0 ]; then
  bash scripts/package-check.sh build/test
else
  echo "skipped: installing the package and creating its test user need root"
fi

if [ "${TORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (ASan + UBSan) =="
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The browser engine runs in processes of its own and is not instrumented: its tests run in
  # the normal build only.
  run_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DTORVANE_BUILD_BENCH=OFF \
    -DTORVANE_BROWSER_TESTS=OFF
fi
