#!/usr/bin/env bash
# Builds the libFuzzer drivers with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs one or all of them for a while. Usage:
#   scripts/fuzz.sh [READER|all] [SECONDS]
# READER is the keyword of an image format (build-fuzz/fuzz_reader --list prints those built
# in: bmp, gif, tiff, ...), or formula for the formula compiler. Crashes are written to
# build-fuzz/crashes/; the corpus grows in build-fuzz/corpus/READER/.
set -euo pipefail
cd "$(dirname "$0")/.."
reader=${1:-all}
seconds=${2:-120}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi
bash scripts/install.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNU_FUZZ=ON -DTARNU_SANITIZE=ON -DTARNU_BUILD_TESTS=OFF -DTARNU_BUILD_BENCH=OFF >/dev/null
ninja -C build-fuzz fuzz_reader fuzz_formula >/dev/null
# Every reader of the format table that this build has, then the formula compiler.
mapfile -t all < <(build-fuzz/fuzz_reader --list)
all+=(formula)
[ "$reader" = all ] && list=("${all[@]}") || list=("$reader")
# Seed folders of tests/data named otherwise than their format's keyword.
declare -A seeds=([hdf]=hdf4)
mkdir -p build-fuzz/crashes
for r in "${list[@]}"; do
  corpus=build-fuzz/corpus/$r
  mkdir -p "$corpus"
  d=${seeds[$r]:-$r}
  if [ -d "tests/data/$d" ]; then cp -n "tests/data/$d"/* "$corpus"/ 2>/dev/null || true; fi
  if [ "$r" = formula ]; then
    cp -n fuzz/formula_seeds/* "$corpus"/ 2>/dev/null || true
    run=(build-fuzz/fuzz_formula -dict=fuzz/formula.dict)
  else
    run=(build-fuzz/fuzz_reader "--reader=$r")
  fi
  echo "fuzz: $r for ${seconds}s" >&2
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "${run[@]}" "$corpus" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/crashes/"$r"- -print_final_stats=1 2>&1 | tail -n 3
done
