#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it from a finished build folder (no
# compile of its own), validates it, installs it with apt, runs the installed torvane-cli as an
# ordinary user created for the check against the local fake services, checks that the records
# are in that user's data folder and the output file, removes the package and checks that the
# user's data was left as it was. Leaves the machine as it found it (package and user removed).
#
#   bash scripts/package-check.sh [BUILD_DIR]    (default build/test; must hold the tests)
#
# Needs root (apt, useradd); scripts/test.sh runs it after the tests of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build/test}" && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "package-check: needs root (it installs the package and creates a user)" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' torvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-check: the package torvane is already installed here; remove it first" >&2
  exit 1
fi
fake=$build/tests/torvane-fake-services
if [ ! -x "$fake" ]; then
  echo "package-check: $fake is missing: build the tests in $build first" >&2
  exit 1
fi

echo "== package =="
bash scripts/package.sh "$build"
deb=$(ls "$root"/build/package/torvane_*.deb)

work=$(mktemp -d)
user=""
fake_pid=""
installed=0
cleanup() {
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  if [ "$installed" = 1 ]; then DEBIAN_FRONTEND=noninteractive apt-get remove -y -q torvane </dev/null >/dev/null || true; fi
  if [ -n "$user" ]; then userdel -r "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== validate =="
# Errors fail the check; the warnings and notes that remain are printed.
lintian --fail-on error --display-info "$deb"
dpkg-deb -x "$deb" "$work/tree"
desktop-file-validate "$work"/tree/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/tree/usr/share/metainfo/*.metainfo.xml
dpkg-deb -f "$deb" Depends | grep -q qt6-translations-l10n

echo "== install =="
export DEBIAN_FRONTEND=noninteractive
installed=1
apt-get install -y -q "$deb" </dev/null
test "$(readlink -f "$(command -v torvane-cli)")" = /usr/lib/torvane/torvane-cli
test -f /usr/lib/torvane/installed-layout

echo "== run as an ordinary user =="
user=torvane-check-$$
useradd -m -s /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
data=$home/.local/share/Torvane
as_user() {
  # The user's own environment; the browser engine's sandbox needs kernel features that a
  # container may lack, as for the tests.
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 QTWEBENGINE_DISABLE_SANDBOX=1 "$@"
}

places=30
"$fake" "$places" >"$work/fake.out" &
fake_pid=$!
for _ in $(seq 100); do
  if [ -s "$work/fake.out" ]; then break; fi
  sleep 0.1
done
base=$(head -n 1 "$work/fake.out")
case "$base" in http://127.0.0.1:*) ;; *) echo "package-check: the fake services did not start" >&2; exit 1 ;; esac

# The user's settings in the user's data folder point the Tencent service at the fake.
as_user mkdir -p "$data/app"
printf '[Hosts]\ntencent=%s\n' "$base" | as_user tee "$data/app/app.ini" >/dev/null
as_user env -C "$home" TORVANE_TEST_TICK_MS=50 torvane-cli collect --source tencent \
  --city 东莞市 --keyword 酒店 --key PACKAGE-CHECK-0123456789 --out "$home/hotels.csv"

stored=$(as_user python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from ditudata").fetchone()[0])' "$data/ziv.db")
lines=$(as_user python3 -c 'import sys; print(len([l for l in open(sys.argv[1], encoding="utf-8-sig", newline="").read().split("\r\n") if l]))' "$home/hotels.csv")
echo "package-check: $stored records in $data/ziv.db, $lines lines in hotels.csv"
test "$stored" = "$places"
test "$lines" = "$((places + 1))"
grep -q 'mode: installed' "$data/logs/torvane.log"
test -f "$data/cityarea.txt"
# Everything the program wrote belongs to the user, and nothing landed in the program folder.
test -z "$(find "$home" ! -user "$user" -print -quit)"
test "$(ls -A /usr/lib/torvane | sort | tr '\n' ' ')" = "installed-layout libs torvane torvane-cli "
# The map page is ours; its library links to Debian's Leaflet, which the package pulled in.
test -f /usr/lib/torvane/libs/map/map.html
test -L /usr/lib/torvane/libs/leaflet/leaflet.js
test -f /usr/lib/torvane/libs/leaflet/leaflet.markercluster.js

echo "== remove =="
(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before"
apt-get remove -y -q torvane </dev/null
installed=0
test ! -e /usr/lib/torvane/torvane-cli
(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/after"
diff "$work/before" "$work/after"
echo "package-check: the package installs, collects as an ordinary user and uninstalls cleanly"
