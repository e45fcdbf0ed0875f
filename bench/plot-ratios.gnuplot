# Bar chart of the ratios to plain double, one panel per workload.
# Run by bench/run-bench.sh: gnuplot -e "dir='RESULTS_DIR'" bench/plot-ratios.gnuplot
# reads DIR/W1.dat .. DIR/W4.dat (tab-separated: label, ratio, kind) and
# writes DIR/ratios.png. Kind 0: forward, 1: forward + reverse.
if (!exists("dir")) dir = "."
set terminal pngcairo size 1800,1400 font "Sans,9"
set output dir."/ratios.png"
set datafile separator "\t"
set style fill solid 0.85 border -1
set boxwidth 0.8
set logscale y
set grid ytics
set yrange [0.1:*]
set xtics rotate by -60 left noenhanced
set ylabel "time per scenario / plain double (log scale, lower is better)"
set key top left
set bmargin 14
set multiplot layout 2,2 title "vorx-ng workload benchmark: ratio to plain double per scenario"
do for [w in "W1 W2 W3 W4"] {
  f = dir."/".w.".dat"
  set title w
  plot f using 0:($3 == 0 ? $2 : NaN):xtic(1) with boxes lc rgb "#4a90d9" title "forward", \
       f using 0:($3 == 1 ? $2 : NaN) with boxes lc rgb "#d9534f" title "forward + reverse", \
       1 with lines lc rgb "black" dt 2 title "plain double"
}
unset multiplot
