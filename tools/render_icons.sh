#!/usr/bin/env bash
# Renders the program's icon (packaging/icons/torvane.svg) to the PNG sizes kept beside it.
# Run after changing the drawing; rsvg-convert comes with librsvg2-bin (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" torvane.svg -o "${size}x${size}/torvane.png"
done
