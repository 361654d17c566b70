#!/usr/bin/env bash
# Sets everything up and runs the main job: the command-line tool on the real Landsat 7 sample
# scene (a six-band GeoTIFF), printing its information and rendering it to a PNG whose path is
# printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/fetch-samples.sh || true
bash scripts/build.sh release
cli=build/tarnu-cli
out=build/run
mkdir -p "$out"

scene=build/samples/L7_ETMs.tif
# The same scene is kept with the shared test data when the samples could not be fetched.
[ -f "$scene" ] || scene=../shared/data/tiff/L7_ETMs.tif
if [ ! -f "$scene" ]; then
  echo "run: the Landsat sample scene L7_ETMs.tif is missing (scripts/fetch-samples.sh fetches it)" >&2
  exit 1
fi
"$cli" info "$scene"
"$cli" render "$scene" "$out/L7_ETMs.png"
realpath "$out/L7_ETMs.png"
