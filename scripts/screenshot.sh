#!/usr/bin/env bash
# Takes the README's screenshot: the workbench under a virtual X server (Xvfb) with the real
# Landsat 7 sample scene open (its fifth band, short-wave infrared, in front, brightened by a
# Gaussian stretch), saved as docs/screenshot.png, and the histogram of a Box of that band beside
# it, saved as docs/histogram.png; then the same band through the formula docs/threshold.frm
# (editor and result) and a Sobel filter, saved as docs/filters-formulas.png; and a netCDF file in
# the scientific file browser with its four variables opened as a set, saved as docs/browser.png.
# Usage: scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/tarnu" ]; then
  bash scripts/install.sh
  bash scripts/build.sh release
  build=build
fi
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
scene=tests/data/tiff/L7_ETMs.tif
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x900x24" "$build/tarnu" --show 5 --stretch gaussian --screenshot docs/screenshot.png "$scene"
# The histogram of a Box of the same band beside the stretched scene.
xvfb-run -a -s "-screen 0 1280x900x24" "$build/tarnu" --show 5 --stretch gaussian --histogram 40,40,300,300 \
  --screenshot docs/histogram.png "$scene"
# The formula window (the seventh) applied to band 5, then a Sobel filter of band 5, tiled.
xvfb-run -a -s "-screen 0 1280x900x24" "$build/tarnu" --show 5 --then show:7 --then 40029 --then show:5 \
  --then 40007 --then 57651 --screenshot docs/filters-formulas.png "$scene" docs/threshold.frm
# The browser of a netCDF file: Select All, Open Connected, the windows tiled.
xvfb-run -a -s "-screen 0 1280x900x24" "$build/tarnu" --then 57642 --then 40096 --then 57651 \
  --screenshot docs/browser.png tests/data/netcdf/reduced.nc
realpath docs/screenshot.png docs/histogram.png docs/filters-formulas.png docs/browser.png
