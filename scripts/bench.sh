#!/usr/bin/env bash
# The benchmark: installs what is missing, builds, starts a private Firebird server and
# replicates queues of 1,000, 10,000 and 100,000 entries with one cycle of the real service
# and with the floor program (the same statements and nothing else), counts both programs'
# round trips, then prints the table, writes it to build/bench/resultados.txt and draws
# build/bench/entradas_por_segundo.png and build/bench/rss.png with gnuplot. The full run
# takes several minutes; pass sizes for a quick one, e.g. `bash scripts/bench.sh 1000 5000`.
# Options: --queue=mix|mixed|barras (mix, the default: bar codes, products, clients and
# deletions; mixed: every table of the catalogue, stamped products, deletions and a few
# failing entries; barras: bar-code updates only; the results of mixed and barras go to
# resultados-mixed.txt and resultados-barras.txt and their plots carry the same suffix),
# --repeat=R (best of R alternating runs), --log (activity log on), --callgrind
# (instructions counted by valgrind instead of times). After every run the PDV databases
# the service and the floor left behind are compared; a difference fails the benchmark.
# `bash scripts/bench.sh --stations K [--seconds=S] [--backlog=N] [--wakeup] [--spread-ms=N]
# [--latency=N] [--linger=S]` instead runs K stations against one head office server (as root), with the
# head office's wake-up installed or not, measures idle cost, latency and the stampede, writes
# build/bench/estacoes-K[-despertar-N].txt and appends to build/bench/despertar.dat (plotted by
# bench/despertar.gp).
# `bash scripts/bench.sh --soak N [--limit=MIB]` runs one idle station for N cycles at
# pause 0, with the planned restart off and on side by side, and reports the resident
# memory every 1,000 cycles (build/bench/soak-N.txt).
# See bench/README.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
out="$root/build/bench"
sufixo=""
for arg in "$@"; do
  case "$arg" in
  --queue=mixed) sufixo="-mixed" ;;
  --queue=barras) sufixo="-barras" ;;
  --queue=mix) sufixo="" ;;
  esac
done
"$root/build/bench/replicorda_bench" "$root/build/src/replicorda" \
  "$root/build/bench/replicorda_piso" "$out/resultados$sufixo.txt" "$@"
case " $* " in
*" --stations "* | *" --soak "* | *" --callgrind "*) exit 0 ;;
esac
gnuplot -e "pasta='$out'; sufixo='$sufixo'" "$root/bench/graficos.gp"
echo "Plots: $out/entradas_por_segundo$sufixo.png $out/rss$sufixo.png"
