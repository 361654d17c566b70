#!/usr/bin/env bash
# Installs every Debian package Tarnu needs to build, test, benchmark and run.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libnetcdf-dev libhdf4-alt-dev libepr-api-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev xvfb xauth
  # driving the workbench under Xvfb as a user would (keys, clicks, screenshots)
  xdotool
  python3 python3-numpy python3-scipy python3-opencv python3-numexpr python3-gdal
  dpkg-dev clang-format
  # independent readers that tests and developers compare against
  gdal-bin netcdf-bin hdf4-tools libtiff-tools imagemagick
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install: ${missing[*]}" >&2
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
