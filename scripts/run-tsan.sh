#!/usr/bin/env bash
# Builds the library under ThreadSanitizer and runs the tests in which
# threads replay a tape while another compiles kernels for it.
#
# Environment: VORXNG_JOBS (parallel build jobs, default: the usable cores, nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${VORXNG_JOBS:-$(nproc)}"
bash scripts/ensure-deps.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORXNG_TSAN=ON \
  -DVORXNG_BUILD_BENCH=OFF >/dev/null
ninja -C build-tsan -j "$jobs" tests/tsan_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/tests/tsan_tests
