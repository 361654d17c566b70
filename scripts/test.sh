#!/usr/bin/env bash
# Sets everything up and runs every test: the layer check of the includes, the format check,
# the optimised build, then the core and its tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh

# Includes point down the layers; a violation stops the run before anything is built.
bash scripts/check-layers.sh
# Every source keeps the .clang-format style (scripts/check-format.sh names the files to mend).
bash scripts/check-format.sh

bash scripts/build.sh release
(cd build && ctest --output-on-failure -j2)

bash scripts/build.sh asan
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure -j2)
