#!/usr/bin/env bash
# Installs the command-line peers that bench/filters.py and bench/formulas.py set beside
# tarnu-cli filter and tarnu-cli formula:
# GRASS (r.neighbors, r.mapcalc) and the Orfeo Toolbox (otbcli_Smoothing, otbcli_BandMath). gdal_translate comes with
# scripts/install.sh. Not needed to build or test Tarnu. Idempotent; a package the system's
# archive does not offer is skipped and named, and the benchmark then skips that peer.
set -euo pipefail

PACKAGES=(grass-core otb-bin)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-bench: every peer is installed (${PACKAGES[*]})"
  exit 0
fi

$SUDO apt-get update -q
available=()
skipped=()
for p in "${missing[@]}"; do
  if apt-cache show "$p" >/dev/null 2>&1; then available+=("$p"); else skipped+=("$p"); fi
done
if [ "${#available[@]}" -gt 0 ]; then
  echo "install-bench: install ${available[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${available[@]}"
fi
for p in "${skipped[@]}"; do
  case "$p" in
    grass-core) echo "install-bench: skipped grass-core (not in the archive): no GRASS peer" >&2 ;;
    otb-bin) echo "install-bench: skipped otb-bin (not in the archive): no OTB peer" >&2 ;;
    *) echo "install-bench: skipped $p (not in the archive)" >&2 ;;
  esac
done
