#!/usr/bin/env bash
# Installs every Debian package Torvane needs to build, run and test. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin qt6-webchannel-dev
  qt6-charts-dev
  libgl-dev
  libsqlite3-dev libcurl4-openssl-dev libzip-dev libxlsxwriter-dev libpq-dev
  postgresql postgresql-common
  libcpp-httplib-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjs-jquery libjs-leaflet libjs-leaflet.markercluster fonts-noto-cjk
  xvfb xauth clang-format python3-pyftpdlib openssl gdal-bin
  qt6-translations-l10n qt6-tools-dev qt6-l10n-tools fonts-noto-color-emoji
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
echo "setup: installed ${missing[*]}"
