#!/usr/bin/env bash
# Opt-in sweep of random tapes (tests/compile/random_tapes_test.cpp): each
# tape compiled forward and reverse on every selector this host runs and
# replayed against the interpreter, bit for bit, with VORXNG_DIVLESS off and
# on; the wide interpreters against the one-lane one, lane by lane; and each
# tape's program recorded through the recorders with slot recycling on
# against the same with it off, on both interpreters of each pair. It
# prints one counts line per selector (or pair of workspace kinds) and
# divide mode: tapes, tapes that reversed on a kernel, and the tapes that
# differ by kind (nan-sign, quiet-bit, nan-payload, zero-sign, shared-sum, other), with
# a few differing seeds of each kind; the same counts by input marking (the
# rows of tests/support/marking_table.h: tapes with an input of that
# marking, such inputs, the tapes among them that differ, and those that
# differ in a kind CI fails on) and the outputs by bank; at the end the
# counts by marking summed over the kernels' runs and over the interpreter
# pairs' runs. VORXNG_RANDOM_TRACE=seed with
# VORXNG_RANDOM_SEED=seed VORXNG_RANDOM_TAPES=1 prints one tape's entries,
# values and adjoints.
#
# Usage: scripts/run-random-differential.sh [JIT tapes] [assembly tapes] [text tapes]
#   JIT tapes: per JIT selector, and per pair of interpreter kinds (default 70000)
#   assembly tapes: per x86 assembly selector, whose kernels the assembler
#     builds (about 20 tapes a second; default 2000)
#   text tapes: per lane-pack C selector, whose kernels the host compiler
#     builds at about a second each (default 20)
# Selectors the host does not run are skipped. VORXNG_JOBS: parallel runs
# (default 4).
# Needs a built tree: bash scripts/run-tests.sh, or cmake + ninja in build/.
# Reports only: the counts never fail the run.
set -uo pipefail
cd "$(dirname "$0")/.."
jit="${1:-70000}"
asm="${2:-2000}"
text="${3:-20}"
bin=build/tests/internal_tests
[ -x "$bin" ] || { echo "run-random-differential: build $bin first" >&2; exit 1; }

jit_selectors="13 14 15 16 17 21 22 23"
asm_selectors="3 4 5 6"
text_selectors="0 1 2 11 12 18 19 20"

run() {  # count, gtest filter, divless
  VORXNG_RANDOM_TAPES="$1" VORXNG_RANDOM_REPORT=1 VORXNG_DIVLESS="$3" \
    "$bin" --gtest_filter="$2" 2>&1 | grep -E '^(random tapes:|  seed |  markings |  outputs by bank)'
}

# The markings lines of the given files summed: one line a marking, its
# tapes, inputs, differing tapes and faults.
by_marking() {
  cat "$@" | awk '/^  markings /{
      for (i = 3; i + 1 <= NF; i += 2) {
        name = $i; split($(i + 1), c, "/");
        if (!(name in tapes)) order[n++] = name;
        tapes[name] += c[1]; inputs[name] += c[2]; differing[name] += c[3]; faults[name] += c[4];
      }
    }
    END {
      for (k = 0; k < n; ++k) {
        name = order[k];
        printf "  %-34s tapes %9d inputs %9d differing %7d faults %d\n", name, tapes[name], inputs[name],
               differing[name], faults[name];
      }
    }'
}

jobs="${VORXNG_JOBS:-4}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
n=0
for divless in 0 1; do
  for group in "jit:$jit:$jit_selectors" "asm:$asm:$asm_selectors" "text:$text:$text_selectors"; do
    IFS=: read -r name count selectors <<<"$group"
    for s in $selectors; do
      run "$count" "EverySelector/RandomTapes.*/Selector$s" "$divless" >"$out/$name.$s.$divless" &
      n=$((n + 1)); [ $((n % jobs)) -eq 0 ] && wait
    done
  done
done
run "$jit" "EveryKind/*" 0 >"$out/interpreters" &
wait
for f in "$out"/jit.* "$out"/asm.* "$out"/text.* "$out/interpreters"; do cat "$f"; done
echo "run-random-differential: by marking, over every kernel run (selectors and divide modes):"
by_marking "$out"/jit.* "$out"/asm.* "$out"/text.*
echo "run-random-differential: by marking, over the interpreter pairs:"
by_marking "$out/interpreters"
echo "run-random-differential: tapes per selector and divide mode: JIT $jit, assembly $asm," \
  "lane-pack C $text; interpreter pairs $jit"
