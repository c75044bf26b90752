#!/usr/bin/env bash
# The main job, shown end to end: installs what is missing, builds, starts a private
# Firebird server with demo head-office, station and vault databases, queues the entries
# of demo/fila.sql for this station's register, runs two cycles of the real service in
# the station folder run/demo, and reports what it did. Edit demo/fila.sql and run again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
exec "$root/build/demo/replicorda_demo" "$root/build/src/replicorda" "$root/run/demo" \
  "$root/demo/fila.sql"
