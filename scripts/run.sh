#!/usr/bin/env bash
# Sets everything up and runs the main job: the command-line tool on a sample scene, printing
# its information and rendering it to a PNG whose path is printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/fetch-samples.sh || true
bash scripts/build.sh release
cli=build/tarnu-cli
out=build/run
mkdir -p "$out"

# A scene the tool can read today: a 16-bit image made from a smooth synthetic terrain,
# written as a flat file and converted to the native format.
/usr/bin/python3 - "$out/scene.bin" <<'PY'
import sys, numpy as np
h, w = 600, 800
y, x = np.mgrid[0:h, 0:w].astype(np.float64)
z = (np.sin(x / 37.0) * np.cos(y / 53.0) * 900 + np.hypot(x - 420, y - 260) * 3.1
     + np.sin((x + y) / 11.0) * 120 + 2000)
z.astype('<u2').tofile(sys.argv[1])
PY
"$cli" convert "$out/scene.bin" "$out/scene.dat" --flat 0,800,600,16,1,bsq
"$cli" info "$out/scene.dat"
"$cli" render "$out/scene.dat" "$out/scene.png"
realpath "$out/scene.png"
