# The wake-up's plot, from the lines `replicorda_bench --stations K [--wakeup]` appends to
# despertar.dat (K, wake-up 0/1, spread ms, idle server CPU s per station-hour, latency
# median, 99th percentile and worst ms, stampede s until all present).
# Usage: gnuplot -e "pasta='build/bench'; saida='bench/despertar.png'" bench/despertar.gp
if (!exists("pasta")) pasta = "build/bench"
if (!exists("saida")) saida = pasta."/despertar.png"
dados = pasta."/despertar.dat"
set terminal pngcairo size 1100,480 font "sans,10"
set output saida
set grid
set key top left
set multiplot layout 1,2 title "One head office, K stations: polling every 5 s against the wake-up"

set title "Head office server CPU when idle"
set xlabel "stations (K)"
set ylabel "server CPU seconds per station-hour"
set logscale y
set xrange [0:55]
plot dados using 1:(($2 == 0) ? $4 : 1/0) with linespoints lw 2 pt 7 title "polling (5 s pause)", \
     dados using 1:(($2 == 1 && $3 == 0) ? $4 : 1/0) with linespoints lw 2 pt 5 title "wake-up"
unset logscale y

set title "Latency, head office commit to the row in the PDV"
set ylabel "ms"
set logscale y
plot dados using 1:(($2 == 0) ? $5 : 1/0) with linespoints lw 2 pt 7 title "polling: median", \
     dados using 1:(($2 == 0) ? $6 : 1/0) with linespoints lw 2 pt 6 dt 2 title "polling: 99th percentile", \
     dados using 1:(($2 == 1 && $3 == 0) ? $5 : 1/0) with linespoints lw 2 pt 5 title "wake-up: median", \
     dados using 1:(($2 == 1 && $3 == 0) ? $6 : 1/0) with linespoints lw 2 pt 4 dt 2 title "wake-up: 99th percentile", \
     250 with lines lw 1 lc rgb "gray40" title "goal: median 250 ms", \
     1000 with lines lw 1 dt 3 lc rgb "gray40" title "goal: 99th percentile 1 s"
unset multiplot
