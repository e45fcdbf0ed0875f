#!/usr/bin/env bash
# Builds the library and runs the example program: a portfolio of European
# options priced with Black-Scholes, recorded once and replayed forward and in
# reverse (price and sensitivities) for many market scenarios on every
# double-precision workspace kind, checked against finite differences. Needs
# no clang: only the test command installs the fuzzer's toolchain.
#
# Environment: VORXNG_JOBS (parallel build jobs, default: the usable cores, nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${VORXNG_JOBS:-$(nproc)}"
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs" black_scholes_portfolio record_and_print replay_gradient sdk_square lm_calibration
./build/examples/black_scholes_portfolio
./build/examples/replay_gradient
./build/examples/sdk_square
./build/examples/lm_calibration

# The same engine from Python: record x*x + 3 and print the tape; then a
# Black-Scholes book on NumPy inputs through evaluate_core.
if [ -x /usr/bin/python3 ]; then
  ninja -C build -j "$jobs" _vorx_ng
  PYTHONPATH=build/python /usr/bin/python3 examples/python/record_square.py
  PYTHONPATH=build/python /usr/bin/python3 examples/python/black_scholes_book.py
fi
