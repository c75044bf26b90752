#!/usr/bin/env bash
# The benchmark: installs what is missing, builds, starts a private Firebird server and
# replicates queues of 1,000, 10,000 and 100,000 entries with one cycle of the real service
# and with the floor program (the same statements and nothing else), then prints the table
# and writes it to build/bench/resultados.txt. The full run takes several minutes; pass
# sizes for a quick one, e.g. `bash scripts/bench.sh 1000 5000`. Options: --repeat=R (best
# of R alternating runs), --log (activity log on), --callgrind (instructions counted by
# valgrind instead of times). See bench/README.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
exec "$root/build/bench/replicorda_bench" "$root/build/src/replicorda" \
  "$root/build/bench/replicorda_piso" "$root/build/bench/resultados.txt" "$@"
