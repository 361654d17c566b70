#!/usr/bin/env bash
# Configures and builds Tarnu. Usage: scripts/build.sh [release|asan]
#   release (default): build/       optimised build of everything
#   asan:              build-asan/  core, command line and their tests with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer (the Qt workbench is left out)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  release) dir=build; opts=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DTARNU_SANITIZE=ON -DTARNU_BUILD_BENCH=OFF -DTARNU_BUILD_UI=OFF) ;;
  *) echo "usage: scripts/build.sh [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
ninja -C "$dir"
