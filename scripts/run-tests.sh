#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: plainly, and under
# AddressSanitizer with UndefinedBehaviorSanitizer; then runs the concurrent
# compile tests under ThreadSanitizer (scripts/run-tsan.sh) and fuzzes the
# tape stream reader for a minute (scripts/run-fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORXNG_SANITIZE=ON \
  -DVORXNG_BUILD_BENCH=OFF >/dev/null
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

bash scripts/run-tsan.sh

bash scripts/run-fuzz.sh

# The Python module as users install it: the abi3 wheel in a fresh venv.
bash scripts/check-python-wheel.sh
