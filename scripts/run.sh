#!/usr/bin/env bash
# Sets everything up and runs the main job: the workbench on the real Landsat 7 sample scene
# (a six-band GeoTIFF, opened as six images). The command-line tool prints the scene's
# information first; the fifth band is brought to the front. On a machine without a display the
# workbench draws its window offscreen into a PNG whose path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh release
out=build/run
mkdir -p "$out"

# The scene is kept with the test data (tests/data/README.md gives its source and licence).
scene=tests/data/tiff/L7_ETMs.tif
build/tarnu-cli info "$scene"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/tarnu --show 5 "$scene"
fi
echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty); drawing the workbench offscreen instead" >&2
QT_QPA_PLATFORM=offscreen build/tarnu --show 5 --screenshot "$out/workbench.png" "$scene"
realpath "$out/workbench.png"
