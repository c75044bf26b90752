# The wake-up's plot, from the lines `replicorda_bench --stations K [--wakeup]` appends to
# despertar.dat (K, wake-up 0/1, spread ms, idle server CPU s per station-hour, latency
# median, 99th percentile and worst ms, stampede s until all present, server CPU ms per idle
# station-cycle). bench/despertar.dat holds the runs of bench/README.md, with the polling
# run's cost per cycle in the wake-up rows (a station still cycles every 300 s).
# Usage: gnuplot -e "pasta='bench'; saida='bench/despertar.png'" bench/despertar.gp
if (!exists("pasta")) pasta = "build/bench"
if (!exists("saida")) saida = pasta."/despertar.png"
dados = pasta."/despertar.dat"
# Polling runs, and wake-up runs without a spread, each in K order.
sondagem = "< awk '$2 == 0' ".dados." | sort -n"
despertar = "< awk '$2 == 1 && $3 == 0' ".dados." | sort -n"
set terminal pngcairo size 1100,600 font "sans,10"
set output saida
set grid
set key below
set multiplot layout 1,2 title "One head office, K stations: polling every 5 s against the wake-up"

set title "Head office server CPU when idle"
set xlabel "stations (K)"
set ylabel "server CPU seconds per station-hour"
set logscale y
set xrange [0:55]
plot sondagem using 1:4 with linespoints lw 2 pt 7 title "polling (5 s pause)", \
     despertar using 1:($4 + 3600.0 / 300 * $9 / 1000) with linespoints lw 2 pt 5 title "wake-up: a cycle every 300 s and the event attachment", \
     despertar using 1:4 with linespoints lw 2 pt 4 dt 2 title "wake-up: the event attachment alone (measured)"
unset logscale y

set title "Latency, head office commit to the row in the PDV"
set ylabel "ms"
set logscale y
plot sondagem using 1:5 with linespoints lw 2 pt 7 title "polling: median", \
     sondagem using 1:6 with linespoints lw 2 pt 6 dt 2 title "polling: 99th percentile", \
     despertar using 1:5 with linespoints lw 2 pt 5 title "wake-up: median", \
     despertar using 1:6 with linespoints lw 2 pt 4 dt 2 title "wake-up: 99th percentile", \
     250 with lines lw 1 lc rgb "gray40" title "goal: median 250 ms", \
     1000 with lines lw 1 dt 3 lc rgb "gray40" title "goal: 99th percentile 1 s"
unset multiplot
