#!/usr/bin/env bash
# Builds and runs the workload benchmark: one table per workload (Markdown and
# CSV), results.md with all of them, a summary table and a bar chart of the
# ratios to plain double, all in OUT_DIR (default: bench/results under the
# build directory). Nothing in the checkout changes unless --update is given:
# then a full run also rewrites the tables between the bench-results markers
# of bench/RESULTS.md (its other sections are written by hand), copies the
# chart to bench/ratios.png, and rewrites the summary between the
# bench-summary markers of README.md; each names the host and the run.
# Run it on a quiet machine for figures worth keeping.
#
#   bash bench/run-bench.sh [--update] [OUT_DIR] [bench_workloads options...]
#
# Options after OUT_DIR (e.g. --only W1 --backends none) make a partial run,
# which never touches the committed copies.
#
# Environment: VORXNG_BENCH_BUILD (build directory, default build),
# VORXNG_JOBS (parallel build jobs, default 4, as for the scripts in scripts/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi

bash scripts/ensure-deps.sh
need=()
[ -f /usr/include/adolc/adolc.h ] || need+=(libadolc-dev)
command -v gnuplot >/dev/null 2>&1 || need+=(gnuplot-nox)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=${VORXNG_BENCH_BUILD:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=(bench_workloads)
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^bench_workloads_adolc:'; then
  targets=(bench_workloads_adolc)
fi
ninja -C "$build" -j "${VORXNG_JOBS:-4}" "${targets[@]}"

out="$build/bench/results"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  out=$1
  shift
fi
full=$(( $# == 0 ))  # options such as --only make a partial run: the committed copies stay
mkdir -p "$out"
status=0
started=$(date +%s)
load_start=$(cut -d' ' -f1 /proc/loadavg)
"$build/bench/${targets[0]}" --out "$out" "$@" || status=$?
minutes=$(( ($(date +%s) - started + 30) / 60 ))
load_end=$(cut -d' ' -f1 /proc/loadavg)

if ! ls "$out"/W*.csv >/dev/null 2>&1; then
  echo "run-bench: the benchmark wrote no tables" >&2
  exit $(( status ? status : 1 ))
fi

# Chart data: one bar per timed replay row, forward (0) or with reverse (1);
# the label sits under the forward bar of each engine.
for csv in "$out"/W*.csv; do
  awk -F, 'NR > 1 && $6 != "" && $2 != "plain double" && $2 != "recording" {
    kind = ($3 == "forward" || $3 == "zos_forward") ? 0 : 1
    label = kind == 0 ? $2 : ""
    printf "%s\t%s\t%d\n", label, $6, kind
  }' "$csv" > "${csv%.csv}.dat"
done
ws=$(cd "$out" && ls W*.dat | sed 's/\.dat$//' | tr '\n' ' ')
gnuplot -e "dir='$out'; ws='$ws'" bench/plot-ratios.gnuplot
# The run as the committed copies name it (host.txt: the benchmark's host line).
host=$(cat "$out/host.txt" 2>/dev/null || echo "an unnamed host")
run="\`bash bench/run-bench.sh --update\` on $(date -u +%Y-%m-%d)"
run_stats="$minutes min, load average $load_start at the start and $load_end at the end"
# The README's summary: per workload, the best double-precision ratio of each family.
awk -F, '
  FNR == 1 { next }
  {
    w = $1; order[w] = 1
    if ($2 == "plain double") plain[w] = $5
    if ($6 == "" || $2 ~ /f32/) next
    r = $6 + 0; fam = ""
    if ($2 ~ /^interpreter/ && $3 != "forward") fam = "irev"
    else if ($2 ~ /^compiled/ && $3 == "forward") fam = "cfwd"
    else if ($2 ~ /^compiled/) fam = "crev"
    else if ($2 == "ADOL-C" && $3 != "zos_forward") fam = "adolc"
    if (fam == "") next
    name = $2; sub(/^(interpreter|compiled) /, "", name)
    if (!((w, fam) in best) || r < best[w, fam]) { best[w, fam] = r; who[w, fam] = name }
  }
  function cell(w, fam) {
    if (!((w, fam) in best)) return "-"
    return sprintf(best[w, fam] >= 10 ? "%.1fx" : "%.2fx", best[w, fam]) (fam == "adolc" ? "" : " (" who[w, fam] ")")
  }
  END {
    print "| workload | plain double, ns | interpreter fwd+rev | compiled fwd | compiled fwd+rev | ADOL-C fwd+rev |"
    print "|---|---:|---:|---:|---:|---:|"
    n = split("W1 W2 W3 W4 W5", ws, " ")
    for (i = 1; i <= n; ++i) if (ws[i] in order)
      print "| " ws[i] " | " plain[ws[i]] " | " cell(ws[i], "irev") " | " cell(ws[i], "cfwd") " | " cell(ws[i], "crev") " | " cell(ws[i], "adolc") " |"
  }' "$out"/W*.csv > "$out/summary.table.md"
{ echo "From $run on $host (one thread, $run_stats):"; echo; cat "$out/summary.table.md"; } \
  > "$out/summary.md"
if [ "$update" != 1 ] || [ "$full" != 1 ]; then
  why="no --update"
  [ "$full" != 1 ] && why="partial run"
  echo "tables, summary and chart in $out ($why: bench/RESULTS.md, bench/ratios.png and the README left as they are)"
  exit $status
fi
if [ $status -ne 0 ]; then
  echo "run-bench: the benchmark failed; the committed copies are left as they are" >&2
  exit $status
fi

# Replaces what lies between the markers of FILE with the lines of PART.
between_markers() {
  local file=$1 name=$2 part=$3
  if ! grep -q "<!-- $name:begin -->" "$file" || ! grep -q "<!-- $name:end -->" "$file"; then
    echo "run-bench: $file has no $name markers; left as it is" >&2
    return 1
  fi
  awk -v part="$part" -v begin="<!-- $name:begin -->" -v end="<!-- $name:end -->" '
    $0 == end { skip = 0 }
    !skip { print }
    $0 == begin { while ((getline line < part) > 0) print line; skip = 1 }
  ' "$file" > "$file.new" && mv "$file.new" "$file"
}

awk -v run="From $run ($run_stats); chart: [ratios.png](ratios.png)." '
  { print } NR == 1 { print ""; print run }' "$out/results.md" > "$out/results.section.md"
between_markers "$root/bench/RESULTS.md" bench-results "$out/results.section.md"
cp "$out/ratios.png" "$root/bench/ratios.png"

between_markers "$root/README.md" bench-summary "$out/summary.md"
echo "tables and chart in $out; bench/RESULTS.md, bench/ratios.png and the README summary updated ($minutes min)"
exit $status
