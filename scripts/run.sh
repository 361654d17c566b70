#!/usr/bin/env bash
# Sets everything up and runs the main job: the workbench on the real Landsat 7 sample scene
# (a six-band GeoTIFF, opened as six images). The command-line tool prints the scene's
# information first; the fifth band is brought to the front. On a machine without a display the
# workbench draws its window offscreen into a PNG whose path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/fetch-samples.sh || true
bash scripts/build.sh release
out=build/run
mkdir -p "$out"

scene=build/samples/L7_ETMs.tif
# The same scene is kept with the shared test data when the samples could not be fetched.
[ -f "$scene" ] || scene=../shared/data/tiff/L7_ETMs.tif
if [ ! -f "$scene" ]; then
  echo "run: the Landsat sample scene L7_ETMs.tif is missing (scripts/fetch-samples.sh fetches it)" >&2
  exit 1
fi
build/tarnu-cli info "$scene"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/tarnu --show 5 "$scene"
fi
echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty); drawing the workbench offscreen instead" >&2
QT_QPA_PLATFORM=offscreen build/tarnu --show 5 --screenshot "$out/workbench.png" "$scene"
realpath "$out/workbench.png"
