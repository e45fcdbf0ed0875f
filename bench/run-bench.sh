#!/usr/bin/env bash
# Builds and runs the workload benchmark: one table per workload (Markdown and
# CSV) and a bar chart of the ratios to plain double, in OUT_DIR (default:
# bench/results under the build directory); the Markdown tables and the chart
# are also copied to bench/RESULTS.md and bench/ratios.png.
#
#   bash bench/run-bench.sh [OUT_DIR] [bench_workloads options...]
#
# Environment: VORXNG_BENCH_BUILD (build directory, default build),
# BENCH_JOBS (parallel build jobs, default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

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
ninja -C "$build" -j "${BENCH_JOBS:-4}" "${targets[@]}"

out=${1:-$build/bench/results}
[ $# -gt 0 ] && shift
mkdir -p "$out"
status=0
"$build/bench/${targets[0]}" --out "$out" "$@" || status=$?

# Chart data: one bar per timed replay row, forward (0) or with reverse (1);
# the label sits under the forward bar of each engine.
for csv in "$out"/W*.csv; do
  awk -F, 'NR > 1 && $6 != "" && $2 != "plain double" && $2 != "recording" {
    kind = ($3 == "forward" || $3 == "zos_forward") ? 0 : 1
    label = kind == 0 ? $2 : ""
    printf "%s\t%s\t%d\n", label, $6, kind
  }' "$csv" > "${csv%.csv}.dat"
done
gnuplot -e "dir='$out'" bench/plot-ratios.gnuplot

{
  echo "# Latest benchmark results"
  echo
  echo "Written by \`bash bench/run-bench.sh\` (see the README). Chart: [ratios.png](ratios.png)."
  echo
  cat "$out/results.md"
} > "$root/bench/RESULTS.md"
cp "$out/ratios.png" "$root/bench/ratios.png"
echo "tables and chart in $out; bench/RESULTS.md and bench/ratios.png updated"
exit $status
