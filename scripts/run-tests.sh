#!/usr/bin/env bash
# Builds everything and runs the whole test suite in stages: plainly (build/,
# compiler warnings as errors), the library alone in a Release build with
# warnings as errors (build-release/), under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-sanitize/), the library cross-built for
# aarch64 and run under qemu-aarch64 (scripts/run-arm64-emulated.sh,
# build-arm64/; it skips where the cross tools or qemu are missing), the
# concurrent compile tests under ThreadSanitizer (scripts/run-tsan.sh,
# build-tsan/), then fuzzes the tape stream reader for a minute
# (scripts/run-fuzz.sh, build-fuzz/), and checks the Python module as users
# install it: the abi3 wheel in a fresh venv and the README's install line and
# Python snippets (scripts/check-python-wheel.sh). Every stage runs even when
# an earlier one fails. Each stage's output goes to its log in build-logs/;
# the terminal shows one line when a stage starts (with its usual duration)
# and one when it ends (its time, its tests, failures and skips, and the
# skips' causes), and the last line sums them all up. Exits non-zero when any
# stage failed.
#
# Environment: VORXNG_JOBS (parallel build and test jobs, default: the usable cores, nproc).
#
# A further stage is a function that returns non-zero on failure and may set
# stage_detail to a short note for the summary, run with run_stage; its
# output is its log.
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

# run_stage NAME LOG USUAL FUNCTION: runs FUNCTION with its output in
# build-logs/LOG.log; USUAL is the stage's usual duration from scratch with 8
# jobs, shown when it starts.
run_stage() {
  local name=$1 log="$logs/$2.log" usual=$3
  shift 3
  local start=$SECONDS result
  stage_detail=""
  echo "run-tests: stage \"$name\" started (usually $usual from scratch with 8 jobs; output in $log)"
  if "$@" >"$log" 2>&1; then result="passed"; else result="FAILED"; fi
  local took=$((SECONDS - start))
  names+=("$name")
  results+=("$result in $(clock "$took")${stage_detail:+, $stage_detail}")
  echo "run-tests: stage \"$name\" $result in $(clock "$took")${stage_detail:+ ($stage_detail)}"
  if [ "$result" = FAILED ]; then
    echo "run-tests: the last lines of $log:"
    tail -n 25 "$log" | sed 's/^/    /'
  fi
}

# Reads skip reasons, one per skipped test, and prints the skip count with
# its causes: "64 skipped: no AVX-512 on this host", or with several causes
# "66 skipped: 64 no AVX-512 on this host, 2 objdump is not installed".
# Reasons that name a missing instruction set or tool of this host are
# folded into one cause each.
skip_causes() {
  sed -E \
    -e '/has AVX-512/ s/.*/AVX-512 on this host (tests of its absence)/' \
    -e '/AVX-512 on this host \(tests/ !{ /AVX-?512|avx512/I s/.*/no AVX-512 on this host/; }' \
    -e '/AVX2|FMA/ s/.*/no AVX2 and FMA on this host/' \
    -e '/arm64 emulation|qemu/I s/.*/no arm64 emulation tools on this host/' \
    -e '/an arm64 selector/ s/.*/arm64 selectors on an x86-64 host/' \
    -e 's/^$/no reason given/' |
    sort | uniq -c | sort -k1,1nr -k2 |
    awk '{ n = $1; $1 = ""; sub(/^ /, ""); total += n; part[++k] = n " " $0; cause = $0 }
         END {
           if (!total) exit
           if (k == 1) { print total " skipped: " cause; exit }
           s = part[1]; for (i = 2; i <= k; ++i) s = s ", " part[i]
           print total " skipped: " s
         }'
}

# The reasons of the GoogleTest tests that ctest ran and reported skipped,
# from its full log (ctest's terminal output shows no skip messages): the
# message after "Skipped" of the test whose own "[  SKIPPED ]" line follows.
ctest_skip_reasons() {
  [ -f "$1" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3; reason = ""; grab = 0; next }
    grab { reason = $0; grab = 0; next }
    /: Skipped$/ { grab = 1; next }
    index($0, "[  SKIPPED ] " test " (") == 1 { print reason }
  ' "$1"
}

# ctest's own count of the tests that ran, with the skipped ones and their
# causes, for the summary ("1122 tests, 0 failed, 64 skipped: ...").
ctest_counts() {
  local log=$1 tree=$2 line skipped causes
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  [ -n "$line" ] || return 0
  stage_detail=$(echo "$line" | sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 tests, \1 failed/')
  skipped=$(grep -c -- '\*\*\*Skipped' "$log")
  if [ "$skipped" -gt 0 ]; then
    causes=$(ctest_skip_reasons "$tree/Testing/Temporary/LastTest.log" | skip_causes)
    # Fall back to the bare count when the full log does not account for every skip.
    case "$causes" in "$skipped skipped"*) ;; *) causes="$skipped skipped" ;; esac
    stage_detail+=", $causes"
  fi
  return 0
}

# The same for a GoogleTest program run directly.
gtest_counts() {
  local log=$1 ran failed skipped
  ran=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$log" | tail -n 1)
  [ -n "$ran" ] || return 0
  failed=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -n 1)
  stage_detail="$ran tests, ${failed:-0} failed"
  skipped=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -n 1)
  if [ -n "$skipped" ]; then
    stage_detail+=", $(awk '/: Skipped$/ { getline; print }' "$log" | skip_causes)"
  fi
  return 0
}

# The same for pytest runs (with -rs, which lists the skips as
# "SKIPPED [N] file:line: reason"): the sum over the runs in the log.
pytest_sum() { # LOG WORD: the sum of "N WORD" over pytest's closing lines
  grep -E '^=*.* (passed|failed).* in [0-9.]+s' "$1" | grep -oE "[0-9]+ $2" |
    awk '{ s += $1 } END { print s + 0 }'
}
pytest_counts() {
  local log=$1 passed failed skipped causes
  passed=$(pytest_sum "$log" passed)
  failed=$(pytest_sum "$log" failed)
  skipped=$(pytest_sum "$log" skipped)
  stage_detail="$((passed + failed + skipped)) Python tests, $failed failed"
  causes=$(sed -nE 's/^SKIPPED \[([0-9]+)\] [^ ]+: (.*)$/\1 \2/p' "$log" |
    awk '{ n = $1; $1 = ""; sub(/^ /, ""); for (i = 0; i < n; ++i) print }' | skip_causes)
  stage_detail+="${causes:+, $causes}"
  return 0
}

stage_plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORXNG_WERROR=ON &&
    ninja -C build -j "$jobs" || return 1
  local status=0
  ctest --test-dir build --output-on-failure -j "$jobs" >"$logs/plain-ctest.log" 2>&1 || status=1
  cat "$logs/plain-ctest.log"
  ctest_counts "$logs/plain-ctest.log" build
  return $status
}

# The optimiser of a Release build (-O3, no debug information) sees other
# paths than RelWithDebInfo's and warns about other things: the library
# alone, warnings as errors.
stage_release() {
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORXNG_WERROR=ON \
    -DVORXNG_BUILD_TESTS=OFF -DVORXNG_BUILD_BENCH=OFF -DVORXNG_BUILD_EXAMPLES=OFF \
    -DVORXNG_BUILD_PYTHON=OFF &&
    ninja -C build-release -j "$jobs" vorx-ng
}

stage_sanitize() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORXNG_SANITIZE=ON \
    -DVORXNG_BUILD_BENCH=OFF &&
    ninja -C build-sanitize -j "$jobs" || return 1
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" \
    >"$logs/sanitize-ctest.log" 2>&1 || status=1
  cat "$logs/sanitize-ctest.log"
  ctest_counts "$logs/sanitize-ctest.log" build-sanitize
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
  local status=0
  bash scripts/run-tsan.sh >"$logs/tsan-tests.log" 2>&1 || status=1
  cat "$logs/tsan-tests.log"
  gtest_counts "$logs/tsan-tests.log"
  return $status
}

# The targets fuzz side by side: a minute each, at once.
stage_fuzz() {
  VORXNG_FUZZ_PARALLEL=1 bash scripts/run-fuzz.sh
}

stage_python_wheel() {
  local status=0
  bash scripts/check-python-wheel.sh >"$logs/python-wheel-tests.log" 2>&1 || status=1
  cat "$logs/python-wheel-tests.log"
  pytest_counts "$logs/python-wheel-tests.log"
  return $status
}

total_start=$SECONDS
VORXNG_WITH_FUZZ=1 bash scripts/ensure-deps.sh >"$logs/deps.log" 2>&1 || {
  echo "run-tests: could not install the build and test dependencies (see $logs/deps.log)" >&2
  exit 1
}
run_stage "plain tests" plain "about 5 minutes" stage_plain
run_stage "release build" release "about 2 minutes" stage_release
run_stage "sanitizer tests" sanitize "about 7 minutes" stage_sanitize
run_stage "arm64 emulation" arm64 "about 1 minute" stage_arm64_emulated
run_stage "thread sanitizer" tsan "about 2.5 minutes" stage_tsan
run_stage "fuzzing" fuzz "about 5.5 minutes" stage_fuzz
run_stage "python wheel" python-wheel "about 3 minutes" stage_python_wheel

passed=0
failed=0
summary=""
for i in "${!names[@]}"; do
  case "${results[$i]}" in passed*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)) ;; esac
  summary+="${summary:+; }${names[$i]} ${results[$i]}"
done
echo "run-tests: $passed passed, $failed failed in $(clock $((SECONDS - total_start))) ($summary)"
[ "$failed" -eq 0 ]
