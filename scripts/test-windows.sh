#!/usr/bin/env bash
# The Windows build's tests: cross-builds Replicorda.exe and the test programs, then runs
# them under Wine in a headless session of its own (private WINEPREFIX, no display), which
# is shut down at the end whatever happens.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build-windows.sh"

export WINEPREFIX
WINEPREFIX="$(mktemp -d /tmp/replicorda-wine-XXXXXX)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files on disk in the locale's character set ("Março" needs UTF-8) and takes
# its ANSI code page from the locale: C.UTF-8 gives Windows-1252, the stations' own.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
fim() {
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap fim EXIT
# The first session is still ending when wineboot --init returns; a persistent server
# keeps a service started by "net start" alive after net itself exits.
timeout 120 wineboot --init >/dev/null 2>&1
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w
wineserver -p
timeout 120 wine wineboot >/dev/null 2>&1

ctest --test-dir "$root/build-win32" --output-on-failure "$@"
