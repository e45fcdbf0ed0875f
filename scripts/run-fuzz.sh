#!/usr/bin/env bash
# Fuzzes the tape stream reader and the raw-table rebuild for a bounded time
# each: builds both libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, seeds them with the streams (and
# the raw tables) of the tapes the stream tests save and with the inputs kept
# in tests/fuzz/seeds/<target>/ (what earlier runs found), and fails on any
# crash, leak, sanitizer report, or memory use past the limits below. The
# lane-math and interpreter units keep AddressSanitizer but not
# UndefinedBehaviorSanitizer or coverage: with them clang takes many minutes
# per unit, and the sanitizer stage of the suite already runs those units
# under both.
#
# Memory: a process over 2048 MB resident fails, and so does any single
# allocation of 512 MB or more. The inputs are a few kilobytes and both
# loaders allocate in proportion to their input, so such an allocation is a
# count the loader believed, whether or not its pages are ever touched.
#   VORXNG_FUZZ_SECONDS    time per target (default 60)
#   VORXNG_FUZZ_TARGETS    targets to run (default "tape_load_fuzz tape_rebuild_fuzz")
#   VORXNG_FUZZ_COMPILE=1  also compile one segment per accepted input (slow)
#   VORXNG_FUZZ_PARALLEL=1 run the targets at the same time, one process each,
#                          each writing build-fuzz/<target>.log
#                          (scripts/run-fuzz-long.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${VORXNG_FUZZ_SECONDS:-60}"
jobs="${VORXNG_JOBS:-$(nproc)}"
targets="${VORXNG_FUZZ_TARGETS:-tape_load_fuzz tape_rebuild_fuzz}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzz: clang++ is missing (VORXNG_WITH_FUZZ=1 bash scripts/ensure-deps.sh installs it as root)" >&2
  exit 1
fi

# Seeds: every tape the stream tests save, written by the plain build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs" api_tests
rm -rf build-fuzz/seeds
mkdir -p build-fuzz/seeds/tape_load_fuzz build-fuzz/seeds/tape_rebuild_fuzz
VORXNG_STREAM_SEED_DIR="$PWD/build-fuzz/seeds/tape_load_fuzz" \
  VORXNG_RAW_SEED_DIR="$PWD/build-fuzz/seeds/tape_rebuild_fuzz" \
  ./build/tests/api_tests --gtest_filter='TapeStream*' >/dev/null

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORXNG_BUILD_BENCH=OFF \
  "-DVORXNG_HEAVY_UNIT_OPTIONS=-fno-sanitize=undefined;-fno-sanitize=fuzzer-no-link" \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link" >/dev/null
# shellcheck disable=SC2086
ninja -C build-fuzz -j "$jobs" $targets

for target in $targets; do
  count=$(find "build-fuzz/seeds/$target" -type f | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "run-fuzz: the stream tests wrote no seeds for $target" >&2
    exit 1
  fi
  if [ -d "tests/fuzz/seeds/$target" ]; then
    cp tests/fuzz/seeds/"$target"/* "build-fuzz/seeds/$target/"
  fi
  mkdir -p "build-fuzz/corpus/$target"
done

fuzz() {
  local target="$1"
  local seeds="build-fuzz/seeds/$target"
  echo "run-fuzz: $target, $(find "$seeds" -type f | wc -l) seed(s), ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "./build-fuzz/tests/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" \
    "build-fuzz/corpus/$target" "$seeds"
}

if [ "${VORXNG_FUZZ_PARALLEL:-0}" != 1 ]; then
  for target in $targets; do fuzz "$target"; done
  exit 0
fi
pids=()
for target in $targets; do
  fuzz "$target" >"build-fuzz/$target.log" 2>&1 &
  pids+=("$!")
  echo "run-fuzz: $target started, log build-fuzz/$target.log"
done
failed=0
i=0
for target in $targets; do
  if wait "${pids[$i]}"; then
    echo "run-fuzz: $target passed"
  else
    echo "run-fuzz: $target FAILED; see build-fuzz/$target.log and build-fuzz/$target-*" >&2
    tail -n 40 "build-fuzz/$target.log" >&2
    failed=1
  fi
  grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units' "build-fuzz/$target.log" || true
  i=$((i + 1))
done
exit "$failed"
