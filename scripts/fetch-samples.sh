#!/usr/bin/env bash
# Fetches the real sample scenes shipped by Debian's r-cran-stars package (a 6-band Landsat 7
# scene and netCDF files) into build/samples, without installing R: the package is downloaded
# and unpacked only. Does nothing when the samples are already there.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/samples
if [ -f "$dest/L7_ETMs.tif" ]; then exit 0; fi
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  if ! apt-get download r-cran-stars >/dev/null 2>&1; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -q >/dev/null
    apt-get download r-cran-stars >/dev/null
  fi
  dpkg -x r-cran-stars_*.deb unpacked
)
root=$(find "$work/unpacked" -type d -path '*site-library/stars' | head -n 1)
if [ -z "$root" ]; then
  echo "fetch-samples: r-cran-stars did not contain the stars library folder" >&2
  exit 1
fi
cp "$root"/tif/*.tif "$dest"/ 2>/dev/null || true
cp "$root"/nc/*.nc "$dest"/ 2>/dev/null || true
echo "fetch-samples: $(ls "$dest" | wc -l) sample files in $dest" >&2
