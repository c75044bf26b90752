#!/usr/bin/env bash
# The Windows installer under Wine, in the session that scripts/test-windows.sh prepared
# (ctest runs it there): a malformed setting refused with nothing installed; a silent
# installation into %ProgramFiles% with settings, the service registered with its
# attributes and the settings in its Environment value; a second installation over the
# first; a silent removal that keeps the station's files; then the same into a folder
# given with /D whose name holds "&", "^" and an accent, removed with /PURGE. Wine keeps
# no access lists (it maps them to Unix modes), so the protected folder's list cannot be
# checked here: only that the installation went through.
#   scripts/test-installer-windows.sh <ReplicordaSetup-x.exe>
set -euo pipefail
instalador="$1"
: "${WINEPREFIX:?run it through scripts/test-windows.sh}"
c="$WINEPREFIX/drive_c"
chave='HKLM\SYSTEM\CurrentControlSet\Services\TavReplicorda'
# shellcheck source=confere.sh
source "$(dirname "$0")/confere.sh"
# Text of the UTF-16 bytes given as reg's hex list ("52,00,45,00"); the strings of a
# multi-string joined by "|".
texto_hex() {
  local h="${1//,/}"
  printf '%b' "$(sed 's/../\\x&/g' <<<"$h")" | iconv -f UTF-16LE -t UTF-8 |
    tr '\0' '\n' | sed '/^$/d' | paste -sd'|'
}
# One value of the service's key ("" when absent): strings as they are, numbers as 0x...,
# multi-strings joined by "|". Through "reg export", whose UTF-16 file keeps every
# character ("reg query" prints in the console's code page and loses accents).
valor() {
  rm -f "$c/servico.reg"
  timeout 60 wine reg export "$chave" 'C:\servico.reg' /y >/dev/null 2>&1 || return 0
  local linha
  linha="$(iconv -f UTF-16 -t UTF-8 "$c/servico.reg" | tr -d '\r' |
    sed -e ':a' -e '/\\$/{N;s/\\\n *//;ba}' | grep -F "\"$1\"=" || true)"
  linha="${linha#\"$1\"=}"
  case "$linha" in
  '"'*) linha="${linha#\"}"; linha="${linha%\"}"; sed -e 's/\\"/"/g' -e 's/\\\\/\\/g' <<<"$linha" ;;
  dword:*) printf '0x%x\n' "$((16#${linha#dword:}))" ;;
  hex\(*\):*) texto_hex "${linha#*:}" ;;
  *) echo "$linha" ;;
  esac
}
existe_servico() { timeout 60 wine reg query "$chave" >/dev/null 2>&1; }
# The uninstaller runs from a copy of itself and returns at once: wait for its end.
espera_remocao() { # folder
  local fim=$((SECONDS + 120))
  while existe_servico || [ -e "$1/Uninstall.exe" ]; do
    [ $SECONDS -lt $fim ] || { falha "the uninstaller did not finish within 120 s"; return; }
    sleep 1
  done
  sleep 2
}

echo "== a malformed setting stops the installer before anything is installed"
pasta="$c/Program Files/Replicorda"
codigo=0
timeout 180 wine "$instalador" /S /REPLICORDA_SENHA_COFRE || codigo=$?
confere "exit code" 2 "$codigo"
[ ! -e "$pasta" ] && ! existe_servico && echo "ok: nothing installed" || falha "installed anyway"

echo "== silent installation into %ProgramFiles%"
timeout 180 wine "$instalador" /S /REPLICORDA_SENHA_COFRE=s3gr3do \
  "/REPLICORDA_CONFIG_CLIENTE=WireCrypt = Required" /REPLICORDA_ESPERA_BLOQUEIO=30 ||
  falha "installer exit code $?"
[ -f "$pasta/Replicorda.exe" ] && echo "ok: Replicorda.exe" || falha "no $pasta/Replicorda.exe"
[ -f "$pasta/Uninstall.exe" ] && echo "ok: Uninstall.exe" || falha "no $pasta/Uninstall.exe"
confere "command" '"C:\Program Files\Replicorda\Replicorda.exe"' "$(valor ImagePath)"
confere "display name" "Replicordação de Dados Vendaro" "$(valor DisplayName)"
confere "start type automatic" 0x2 "$(valor Start)"
confere "own process" 0x10 "$(valor Type)"
confere "dependency" FirebirdServerDefaultInstance "$(valor DependOnService)"
confere "account" LocalSystem "$(valor ObjectName)"
confere "Environment" \
  'REPLICORDA_SENHA_COFRE=s3gr3do|REPLICORDA_CONFIG_CLIENTE=WireCrypt = Required|REPLICORDA_ESPERA_BLOQUEIO=30' \
  "$(valor Environment)"
timeout 60 wine reg query \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Replicorda' /v UninstallString \
  >/dev/null 2>&1 && echo "ok: Programs and Features entry" || falha "no uninstall entry"

echo "== second installation over the first, without settings"
timeout 180 wine "$instalador" /S || falha "second installation exit code $?"
confere "Environment kept" \
  'REPLICORDA_SENHA_COFRE=s3gr3do|REPLICORDA_CONFIG_CLIENTE=WireCrypt = Required|REPLICORDA_ESPERA_BLOQUEIO=30' \
  "$(valor Environment)"

echo "== silent removal keeps the station's files"
printf '[Replicorda]\r\nSegundos Atrazo=0\r\n' >"$pasta/CAIXA01.ini"
printf '[COMUNICAÇÃO SERVIDOR]\r\n' >"$pasta/SYSEMP.DAT"
mkdir -p "$pasta/log/Março/Replicorda/Erros"
echo erro >"$pasta/log/Março/Replicorda/Erros/01-03-2026.txt"
timeout 180 wine "$pasta/Uninstall.exe" /S || falha "uninstaller exit code $?"
espera_remocao "$pasta"
existe_servico && falha "the service is still registered" || echo "ok: service removed"
[ ! -e "$pasta/Replicorda.exe" ] && echo "ok: Replicorda.exe removed" || falha "Replicorda.exe left"
for f in CAIXA01.ini SYSEMP.DAT "log/Março/Replicorda/Erros/01-03-2026.txt"; do
  [ -f "$pasta/$f" ] && echo "ok: $f kept" || falha "$f removed"
done
rm -rf "$pasta"

echo "== a given folder with & ^ and an accent, removed with /PURGE"
pasta="$c/Estação&Filial^1"
timeout 180 wine "$instalador" /S '/D=C:\Estação&Filial^1' || falha "installer exit code $?"
[ -f "$pasta/Replicorda.exe" ] && echo "ok: Replicorda.exe" || falha "no $pasta/Replicorda.exe"
confere "command" '"C:\Estação&Filial^1\Replicorda.exe"' "$(valor ImagePath)"
confere "no Environment without settings" "" "$(valor Environment)"
printf '[COMUNICAÇÃO SERVIDOR]\r\n' >"$pasta/SYSEMP.DAT"
mkdir -p "$pasta/log" "$pasta/Temp"
timeout 180 wine "$pasta/Uninstall.exe" /S /PURGE || falha "uninstaller exit code $?"
espera_remocao "$pasta"
existe_servico && falha "the service is still registered" || echo "ok: service removed"
[ ! -e "$pasta" ] && echo "ok: folder removed" || falha "left: $(ls -A "$pasta")"

fim_conferencia
echo "installer: all checks passed"
