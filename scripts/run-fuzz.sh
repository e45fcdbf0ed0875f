#!/usr/bin/env bash
# Fuzzes the tape stream reader for a bounded time: builds the libFuzzer
# target with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, seeds it with the streams the stream tests save, and fails on
# any crash, leak or sanitizer report. VORXNG_FUZZ_SECONDS sets the time
# (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${VORXNG_FUZZ_SECONDS:-60}"
jobs="${VORXNG_JOBS:-$(nproc)}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzz: clang++ is missing (VORXNG_WITH_FUZZ=1 bash scripts/ensure-deps.sh installs it as root)" >&2
  exit 1
fi

# Seeds: every stream the stream tests save, written by the plain build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs" api_tests
seeds="build-fuzz/seeds"
corpus="build-fuzz/corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
VORXNG_STREAM_SEED_DIR="$PWD/$seeds" ./build/tests/api_tests --gtest_filter='TapeStream*' >/dev/null
count=$(find "$seeds" -type f | wc -l)
if [ "$count" -eq 0 ]; then
  echo "run-fuzz: the stream tests wrote no seed streams" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORXNG_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link" >/dev/null
ninja -C build-fuzz -j "$jobs" tape_load_fuzz

echo "run-fuzz: $count seed stream(s), ${seconds} s"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./build-fuzz/tests/tape_load_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" "$seeds"
