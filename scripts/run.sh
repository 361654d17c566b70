#!/usr/bin/env bash
# Sets everything up and runs the main job: the workbench on the real Landsat 7 sample scene
# (a six-band GeoTIFF) opened as a set (a stack of its six bands), with a natural-colour
# composite (bands 3, 2, 1) in front and a false-colour composite (bands 4, 3, 2) beside it.
# The command-line tool prints the scene's information first. On a machine without a display
# the workbench draws its window offscreen into a PNG whose path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh release
out=build/run
mkdir -p "$out"

# The scene is kept with the test data (tests/data/README.md gives its source and licence).
scene=tests/data/tiff/L7_ETMs.tif
build/tarnu-cli info "$scene"

# The set and the two composites as ".set" files: the scene's bands are read once and shared.
scene_abs=$(realpath "$scene")
band() { echo "$(dirname "$scene_abs")/L7_ETMs #0$1.tif"; }
printf '%s\n' "$scene_abs" > "$out/landsat.set"
printf '%s|%s|%s\n' "$(band 3)" "$(band 2)" "$(band 1)" > "$out/natural-321.set"
printf '%s|%s|%s\n' "$(band 4)" "$(band 3)" "$(band 2)" > "$out/false-432.set"
sets=("$out/landsat.set" "$out/false-432.set" "$out/natural-321.set")

# The windows side by side (Window Tile), the natural-colour composite in front.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/tarnu --then 57651 --then show:3 "${sets[@]}"
fi
echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty); drawing the workbench offscreen instead" >&2
QT_QPA_PLATFORM=offscreen build/tarnu --then 57651 --then show:3 --screenshot "$out/workbench.png" "${sets[@]}"
realpath "$out/workbench.png"
