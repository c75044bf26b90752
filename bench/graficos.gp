# The benchmark's plots, from the data files replicorda_bench writes beside resultados.txt.
# Usage: gnuplot -e "pasta='build/bench'; sufixo=''" bench/graficos.gp (sufixo: "", "-mixed"
# or "-barras", the queue the data files are of).
if (!exists("pasta")) pasta = "build/bench"
if (!exists("sufixo")) sufixo = ""
set terminal pngcairo size 900,560 font "sans,10"
set grid
set key outside right top

set output pasta."/entradas_por_segundo".sufixo.".png"
set title "Entries applied per second by queue size (one cycle, start-up included)".(sufixo eq "-mixed" ? ": catalogue mix" : sufixo eq "-barras" ? ": BARRAS only" : "")
set xlabel "entries in the queue"
set ylabel "entries per second"
set logscale x
set yrange [0:*]
plot pasta."/vazao".sufixo.".dat" using 1:2 with linespoints lw 2 pt 7 title "service", \
     pasta."/vazao".sufixo.".dat" using 1:3 with linespoints lw 2 pt 5 title "floor"
unset logscale x

set output pasta."/rss".sufixo.".png"
set title "Resident memory along each run"
set xlabel "share of the run's time (%)"
set ylabel "resident memory (MB)"
set xrange [0:100]
set yrange [0:*]
plot for [i=0:*] pasta."/rss".sufixo.".dat" index i using 1:2 with lines lw 2 \
     title columnheader(1)
