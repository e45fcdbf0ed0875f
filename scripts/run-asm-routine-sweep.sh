#!/usr/bin/env bash
# Opt-in long sweep of the x86 assembly math routines and of the x86-64 JIT's
# routines and divide against the lane math: the routine tests with SCALE
# times the random arguments (default 200), in both divide modes (the tests
# run the divide-free mode in a child process).
# Needs a built tree: bash scripts/run-tests.sh, or cmake + ninja in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scale="${1:-200}"
VORXNG_ASM_ROUTINE_SWEEP="$scale" build/tests/internal_tests --gtest_filter='X86AsmRoutines.*:X64JitRoutines.*'
