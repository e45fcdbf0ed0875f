#!/usr/bin/env bash
# Builds everything and runs the whole test suite in stages: plainly (build/),
# under AddressSanitizer with UndefinedBehaviorSanitizer (build-sanitize/),
# the library cross-built for aarch64 and run under qemu-aarch64
# (scripts/run-arm64-emulated.sh, build-arm64/; it skips where the cross tools
# or qemu are missing), the concurrent compile tests under ThreadSanitizer
# (scripts/run-tsan.sh,
# build-tsan/), then fuzzes the tape stream reader for a minute (scripts/run-fuzz.sh,
# build-fuzz/), and checks the Python module as users install it: the abi3
# wheel in a fresh venv (scripts/check-python-wheel.sh). Every stage runs even when an earlier one fails; each reports
# its time, and the last line sums them all up. Exits non-zero when any stage
# failed.
#
# Environment: VORXNG_JOBS (parallel build and test jobs, default: all cores).
#
# A further stage is a function that returns non-zero on failure and may set
# stage_detail to a short note for the summary, run with run_stage.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${VORXNG_JOBS:-$(nproc)}"
export VORXNG_JOBS="$jobs"
logs="build-logs"
mkdir -p "$logs"

names=()
results=()
stage_detail=""

clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

run_stage() {
  local name=$1
  shift
  local start=$SECONDS result
  stage_detail=""
  echo "=== run-tests: stage \"$name\" ==="
  if "$@"; then result="passed"; else result="FAILED"; fi
  local took=$((SECONDS - start))
  names+=("$name")
  results+=("$result in $(clock "$took")${stage_detail:+, $stage_detail}")
  echo "=== run-tests: stage \"$name\" $result in $(clock "$took")${stage_detail:+ ($stage_detail)} ==="
}

# ctest's own count of the tests that ran, for the summary.
ctest_counts() {
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$1" | tail -n 1)
  [ -n "$line" ] && stage_detail=$(echo "$line" | sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)/\2 tests, \1 failed/')
  return 0
}

stage_plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    ninja -C build -j "$jobs" || return 1
  local status=0
  ctest --test-dir build --output-on-failure -j "$jobs" 2>&1 | tee "$logs/plain.log" ||
    status=1
  ctest_counts "$logs/plain.log"
  return $status
}

stage_sanitize() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORXNG_SANITIZE=ON \
    -DVORXNG_BUILD_BENCH=OFF >/dev/null &&
    ninja -C build-sanitize -j "$jobs" || return 1
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" 2>&1 |
    tee "$logs/sanitize.log" || status=1
  ctest_counts "$logs/sanitize.log"
  return $status
}

stage_arm64_emulated() {
  local out status
  out=$(bash scripts/run-arm64-emulated.sh 2>&1)
  status=$?
  echo "$out"
  case "$out" in *"run-arm64-emulated: SKIPPED"*) stage_detail="skipped, tools missing" ;; esac
  return $status
}

stage_tsan() {
  bash scripts/run-tsan.sh
}

stage_fuzz() {
  bash scripts/run-fuzz.sh
}

stage_python_wheel() {
  bash scripts/check-python-wheel.sh
}

total_start=$SECONDS
VORXNG_WITH_FUZZ=1 bash scripts/ensure-deps.sh || {
  echo "run-tests: could not install the build and test dependencies" >&2
  exit 1
}
run_stage "plain tests" stage_plain
run_stage "sanitizer tests" stage_sanitize
run_stage "arm64 emulation" stage_arm64_emulated
run_stage "thread sanitizer" stage_tsan
run_stage "fuzzing" stage_fuzz
run_stage "python wheel" stage_python_wheel

passed=0
failed=0
summary=""
for i in "${!names[@]}"; do
  case "${results[$i]}" in passed*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)) ;; esac
  summary+="${summary:+; }${names[$i]} ${results[$i]}"
done
echo "run-tests: $passed passed, $failed failed in $(clock $((SECONDS - total_start))) ($summary)"
[ "$failed" -eq 0 ]
