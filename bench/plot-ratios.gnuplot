# Bar chart of the ratios to plain double, one panel per workload.
# Run by bench/run-bench.sh:
#   gnuplot -e "dir='RESULTS_DIR'; ws='W1 W2 W3 W4 W5'" bench/plot-ratios.gnuplot
# reads DIR/W.dat for each workload W of ws (tab-separated: label, ratio,
# kind) and DIR/host.txt (the host's line, in the title) and writes
# DIR/ratios.png. Kind 0: forward, 1: forward + reverse.
if (!exists("dir")) dir = "."
if (!exists("ws")) ws = "W1 W2 W3 W4 W5"
n = words(ws)
cols = n > 1 ? 2 : 1
rows = (n + cols - 1) / cols
set terminal pngcairo size 900 * cols, 760 * rows font "Sans,9"
set output dir."/ratios.png"
set datafile separator "\t"
set style fill solid 0.85 border -1
set boxwidth 0.8
set offsets 0.6, 0.6, 0, 0
set logscale y
set grid ytics
set yrange [0.1:*]
set xtics rotate by -60 left noenhanced
set ylabel "time per scenario / plain double (log scale, lower is better)"
set key top left
set bmargin 18
host = system("cat '".dir."/host.txt' 2>/dev/null")
set multiplot layout rows, cols \
    title "vorx-ng workload benchmark: ratio to plain double per scenario".(host eq "" ? "" : "\n".host) noenhanced
do for [w in ws] {
  f = dir."/".w.".dat"
  set title w
  plot f using 0:($3 == 0 ? $2 : NaN):xtic(1) with boxes lc rgb "#4a90d9" title "forward", \
       f using 0:($3 == 1 ? $2 : NaN) with boxes lc rgb "#d9534f" title "forward + reverse", \
       1 with lines lc rgb "black" dt 2 title "plain double"
}
unset multiplot
