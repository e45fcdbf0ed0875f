#!/usr/bin/env bash
# Fuzzes the tape stream reader and the raw-table rebuild for a bounded time
# each: builds both libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, seeds them with the streams (and
# the raw tables) of the tapes the stream tests save, and fails on any crash,
# leak or sanitizer report. The lane-math and interpreter units keep
# AddressSanitizer but not UndefinedBehaviorSanitizer or coverage: with them
# clang takes many minutes per unit, and the sanitizer stage of the suite
# already runs those units under both.
#   VORXNG_FUZZ_SECONDS   time per target (default 60)
#   VORXNG_FUZZ_TARGETS   targets to run (default "tape_load_fuzz tape_rebuild_fuzz")
#   VORXNG_FUZZ_COMPILE=1 also compile one segment per accepted input (slow)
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
  seeds="build-fuzz/seeds/$target"
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  count=$(find "$seeds" -type f | wc -l)
  if [ "$count" -eq 0 ]; then
    echo "run-fuzz: the stream tests wrote no seeds for $target" >&2
    exit 1
  fi
  echo "run-fuzz: $target, $count seed(s), ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "./build-fuzz/tests/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" "$corpus" "$seeds"
done
