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
servidor_wine_pid=""
fim() {
  wineserver -k 2>/dev/null || true
  timeout 60 wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  # Its standard input closing ends the Linux side of the test servers.
  if [ -n "$servidor_wine_pid" ]; then
    exec {servidor_wine_entrada}>&- || true
    timeout 30 tail --pid="$servidor_wine_pid" -f /dev/null || kill "$servidor_wine_pid" 2>/dev/null || true
  fi
}
trap fim EXIT

# The tests' Firebird servers run on Linux: a Linux program of the test support gives each
# Windows test program a private server of its own, over the port it prints first.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPLICORDA_WERROR=ON >/dev/null
cmake --build "$root/build" --target servidor_para_wine -j2
# Its servers' passwords are fixed for the run and put in the system environment before the
# service manager starts: it gives services only the system environment it read then.
senha() { tr -dc 'A-Za-z0-9' </dev/urandom | head -c 16 || true; }
REPLICORDA_TESTE_SENHA_ZAVRE="$(senha)"
REPLICORDA_TESTE_SENHA_SYSDBA="$(senha)"
export REPLICORDA_TESTE_SENHA_ZAVRE REPLICORDA_TESTE_SENHA_SYSDBA
coproc SERVIDOR_WINE { exec "$root/build/tests/servidor_para_wine"; }
servidor_wine_pid=$SERVIDOR_WINE_PID
exec {servidor_wine_entrada}>&"${SERVIDOR_WINE[1]}"
read -r REPLICORDA_SERVIDOR_WINE <&"${SERVIDOR_WINE[0]}"
export REPLICORDA_SERVIDOR_WINE

# The first session is still ending when wineboot --init returns; a persistent server
# keeps a service started by "net start" alive after net itself exits.
timeout 120 wineboot --init >/dev/null 2>&1
# The service manager reads the system environment once, when a session boots: the
# passwords go in before the tests' session.
ambiente='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
timeout 60 wine reg add "$ambiente" /v REPLICORDA_SENHA_PADRAO /d "$REPLICORDA_TESTE_SENHA_ZAVRE" /f >/dev/null 2>&1
timeout 60 wine reg add "$ambiente" /v REPLICORDA_SENHA_COFRE /d "$REPLICORDA_TESTE_SENHA_SYSDBA" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w
wineserver -p
timeout 120 wine wineboot >/dev/null 2>&1

ctest --test-dir "$root/build-win32" --output-on-failure "$@"
