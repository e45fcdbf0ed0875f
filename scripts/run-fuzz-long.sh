#!/usr/bin/env bash
# Opt-in, not part of the test command: a long fuzzing round of every target
# at once (one process each, an hour each by default), through
# scripts/run-fuzz.sh. Each target writes build-fuzz/<target>.log; a crash
# stops that target and leaves its input as build-fuzz/<target>-crash-* (or
# -oom-, -leak-, -timeout-). Add such an input to tests/fuzz/seeds/<target>/
# once its cause is mended.
#   VORXNG_FUZZ_SECONDS  time per target (default 3600)
# Every setting of scripts/run-fuzz.sh applies.
set -euo pipefail
cd "$(dirname "$0")/.."
VORXNG_FUZZ_SECONDS="${VORXNG_FUZZ_SECONDS:-3600}" VORXNG_FUZZ_PARALLEL=1 exec bash scripts/run-fuzz.sh
