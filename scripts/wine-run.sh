#!/usr/bin/env bash
# Runs a Windows program under Wine in the session that scripts/test-windows.sh prepared
# (WINEPREFIX and the rest come from it), with a time limit so that nothing can hang.
set -euo pipefail
export REPLICORDA_SOB_WINE=1
exec timeout "${REPLICORDA_WINE_LIMITE:-170}" wine "$@"
