#!/usr/bin/env bash
# Builds the library and runs the example program: it records a small
# function on client doubles and prints the sealed tape.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build record_and_print
./build/examples/record_and_print
