#!/usr/bin/env bash
# Builds the libFuzzer drivers with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs one or all of them for a while. Usage:
#   scripts/fuzz.sh [DRIVER|all] [SECONDS]     fuzz
#   scripts/fuzz.sh merge [DRIVER|all]         shrink what was found into fuzz/corpus/DRIVER/
# DRIVER is the keyword of an image format (build-fuzz/fuzz_reader --list prints those built
# in: bmp, gif, tiff, ...), formula for the formula compiler, or a document type
# (build-fuzz/fuzz_doc --list: flt, str, hst, tsc), or table for ".tbl" files and the table
# clipboard readers. SECONDS is processor time (user + system)
# of the fuzzer, not time on the clock: on a busy machine a driver runs in rounds until it has
# had that much. Each corpus grows in build-fuzz/corpus/DRIVER/, seeded from the checked-in
# fuzz/corpus/DRIVER/ and the sample files of tests/data; crashes are written to
# build-fuzz/crashes/, each driver's output to build-fuzz/logs/DRIVER.log, and one line of
# figures per driver to standard output. With TARNU_BUILD_LOCK=FILE the build runs under
# flock FILE, for machines whose builds take turns.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=fuzz
if [ "${1:-}" = merge ]; then
  mode=merge
  shift
fi
driver=${1:-all}
seconds=${2:-120}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi
bash scripts/install.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNU_FUZZ=ON -DTARNU_SANITIZE=ON -DTARNU_BUILD_TESTS=OFF -DTARNU_BUILD_BENCH=OFF >/dev/null
lock=()
[ -n "${TARNU_BUILD_LOCK:-}" ] && lock=(flock "$TARNU_BUILD_LOCK")
"${lock[@]}" ninja -C build-fuzz fuzz_reader fuzz_formula fuzz_doc fuzz_table >/dev/null
# Every reader of the format table that this build has, the formula compiler, then the other
# documents' readers.
mapfile -t readers < <(build-fuzz/fuzz_reader --list)
mapfile -t docs < <(build-fuzz/fuzz_doc --list)
all=("${readers[@]}" formula "${docs[@]}" table)
[ "$driver" = all ] && list=("${all[@]}") || list=("$driver")
# Seed folders of tests/data named otherwise than their format's keyword.
declare -A seeds=([hdf]=hdf4 [table]=tables)
is_doc() { local d; for d in "${docs[@]}"; do [ "$d" = "$1" ] && return 0; done; return 1; }
# The command line of a driver, without corpus and options.
command_of() {
  if [ "$1" = formula ]; then
    run=(build-fuzz/fuzz_formula -dict=fuzz/formula.dict)
  elif [ "$1" = table ]; then
    run=(build-fuzz/fuzz_table)
  elif is_doc "$1"; then
    run=(build-fuzz/fuzz_doc "--reader=$1")
  else
    run=(build-fuzz/fuzz_reader "--reader=$1")
  fi
}
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
options=(-max_len=262144 -rss_limit_mb=4096 -timeout=30)

if [ "$mode" = merge ]; then
  # The smallest set of the grown corpus that keeps its coverage; inputs over 64 KiB and copies
  # of tests/data files are left out (the run seeds from tests/data anyway).
  for r in "${list[@]}"; do
    command_of "$r"
    out=fuzz/corpus/$r
    fresh=$(mktemp -d)
    "${run[@]}" "${options[@]}" -merge=1 "$fresh" build-fuzz/corpus/"$r" "$out" >/dev/null 2>&1 || true
    d=${seeds[$r]:-$r}
    for f in "$fresh"/*; do
      [ -e "$f" ] || continue
      if [ "$(stat -c %s "$f")" -gt 65536 ]; then rm -f "$f"; continue; fi
      if [ -d "tests/data/$d" ]; then
        for t in "tests/data/$d"/*; do cmp -s "$f" "$t" && { rm -f "$f"; break; }; done
      fi
    done
    rm -rf "$out"
    mkdir -p "$out"
    cp "$fresh"/* "$out"/ 2>/dev/null || true
    rm -rf "$fresh"
    echo "merge: $r: $(find "$out" -type f | wc -l) files, $(du -sk "$out" | cut -f1) KiB" >&2
  done
  exit 0
fi

mkdir -p build-fuzz/crashes build-fuzz/logs
for r in "${list[@]}"; do
  corpus=build-fuzz/corpus/$r
  mkdir -p "$corpus"
  d=${seeds[$r]:-$r}
  if [ -d "tests/data/$d" ]; then cp -n "tests/data/$d"/* "$corpus"/ 2>/dev/null || true; fi
  if [ -d "fuzz/corpus/$r" ]; then cp -n "fuzz/corpus/$r"/* "$corpus"/ 2>/dev/null || true; fi
  [ "$r" = formula ] && { cp -n fuzz/formula_seeds/* "$corpus"/ 2>/dev/null || true; }
  command_of "$r"
  if is_doc "$r" && [ -z "$(ls -A "$corpus")" ]; then "${run[@]}" "--seeds=$corpus"; fi
  log=build-fuzz/logs/$r.log
  : >"$log"
  echo "fuzz: $r for ${seconds}s of processor time" >&2
  cpu=0 execs=0 status=0
  while [ "$cpu" -lt "$seconds" ] && [ "$status" -eq 0 ]; do
    times=$(mktemp)
    TIMEFORMAT='%U %S'
    { time "${run[@]}" "$corpus" "${options[@]}" -max_total_time=$((seconds - cpu)) \
        -artifact_prefix=build-fuzz/crashes/"$r"- -print_final_stats=1 >>"$log" 2>&1 || status=$?; } 2>"$times"
    used=$(awk '{ printf "%d", $1 + $2 + 0.5 }' "$times")
    rm -f "$times"
    cpu=$((cpu + (used > 0 ? used : 1)))
    round=$(tac "$log" | grep -m1 '^stat::number_of_executed_units' | awk '{ print $2 }' || true)
    execs=$((execs + ${round:-0}))
  done
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/p' <<<"$last")
  crashes=$(find build-fuzz/crashes -maxdepth 1 -name "$r-*" | wc -l)
  echo "$r cpu_s=$cpu execs=$execs cov=${cov:-?} ft=${ft:-?} corpus=${corp:-?} crashes=$crashes exit=$status"
done
