#!/usr/bin/env bash
# Runs the service in the foreground: installs what is missing, builds, copies the
# executable into run/ (where its station INI file and logs are kept) and starts it.
# Ctrl+C stops it at the end of the current pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
mkdir -p "$root/run"
cp "$root/build/src/replicorda" "$root/run/replicorda.new"
mv -f "$root/run/replicorda.new" "$root/run/replicorda"
cd "$root/run"
exec ./replicorda --console
