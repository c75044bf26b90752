#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built:
#   1. lintian finds no error;
#   2. its control data and files: version, dependencies, conffile, owners and modes, the
#      unit equal to what the packaged executable's "/install" writes, plus the settings file;
#   3. installed into a throwaway root (dpkg --instdir, maintainer scripts run outside a
#      chroot with DPKG_ROOT), the files, the unit enabled, then removed (station files
#      kept, unit disabled) and purged (nothing left);
#   3b. on the installed package, the status record the service writes under the unit's
#      umask read by "--status" as an unprivileged user (NRPE's), stale temporary files
#      removed;
#   4. the maintainer scripts with and without a running systemd (faked in a private mount
#      namespace, the system's tools replaced by stand-ins that record their calls): enabled
#      but never started, try-restart on upgrade, stopped on removal.
#   scripts/test-package.sh [dist/replicorda_<version>_amd64.deb]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(cd "$(dirname "${1:-$(ls "$root"/dist/replicorda_*_amd64.deb)}")" && pwd)/$(basename "${1:-$(ls "$root"/dist/replicorda_*_amd64.deb)}")"
if [ "$(id -u)" -ne 0 ]; then
  exec fakeroot -- bash "$0" "$deb"
fi
versao="$(sed -n -E 's/^set\(CPACK_PACKAGE_VERSION "([^"]+)"\)$/\1/p' "$root/build/CPackConfig.cmake")"
trabalho="$(mktemp -d /tmp/replicorda-pacote-XXXXXX)"
trap 'rm -rf "$trabalho"' EXIT
# shellcheck source=confere.sh
source "$(dirname "$0")/confere.sh"
modo() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo "absent"; }

echo "== lintian"
lintian --fail-on error --info --display-level '>=warning' "$deb" || falha "lintian reports errors"

echo "== control data and files"
campo() { dpkg-deb -f "$deb" "$1"; }
confere "package" replicorda "$(campo Package)"
confere "version from CMake" "$versao" "$(campo Version)"
for d in libfbclient2 libsodium23 libc6 firebird3.0-server; do
  grep -qE "(^|, )$d( |,|$)" <<<"$(campo Depends)" && echo "ok: depends on $d" ||
    falha "no dependency on $d: $(campo Depends)"
done
dpkg-deb -e "$deb" "$trabalho/controle"
confere "conffiles" /etc/replicorda/replicorda.env "$(cat "$trabalho/controle/conffiles")"
dpkg-deb -x "$deb" "$trabalho/conteudo"
lista="$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')"
for esperado in \
  "drwxr-xr-x root/root ./opt/replicorda/" \
  "-rwxr-xr-x root/root ./opt/replicorda/replicorda" \
  "-rw-r--r-- root/root ./lib/systemd/system/tavreplicorda.service" \
  "-rw-r--r-- root/root ./lib/systemd/system/replicorda-metrics.service" \
  "-rw-r--r-- root/root ./lib/systemd/system/replicorda-metrics.timer" \
  "-rw-r--r-- root/root ./usr/share/man/man8/replicorda.8.gz" \
  "drwxr-xr-x root/root ./etc/replicorda/" \
  "-rw------- root/root ./etc/replicorda/replicorda.env" \
  "-rw-r--r-- root/root ./usr/share/doc/replicorda/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/replicorda/copyright"; do
  grep -qxF -- "$esperado" <<<"$lista" && echo "ok: $esperado" || falha "not in the package: $esperado"
done
# replicorda on PATH, and its manual page, which man renders without a warning.
confere "/usr/bin/replicorda" "/opt/replicorda/replicorda" \
  "$(readlink "$trabalho/conteudo/usr/bin/replicorda")"
confere "manual page rendered" "" \
  "$(zcat "$trabalho/conteudo/usr/share/man/man8/replicorda.8.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
grep -qF '\fB\-\-status\fR' <(zcat "$trabalho/conteudo/usr/share/man/man8/replicorda.8.gz") &&
  echo "ok: manual page lists --status" || falha "manual page without --status"
systemd-analyze verify --man=no "$trabalho/conteudo/lib/systemd/system/replicorda-metrics.service" \
  "$trabalho/conteudo/lib/systemd/system/replicorda-metrics.timer" >"$trabalho/verify" 2>&1 &&
  echo "ok: metrics timer and service verified" || falha "metrics units: $(cat "$trabalho/verify")"
grep -q "^replicorda ($versao) " <(zcat "$trabalho/conteudo/usr/share/doc/replicorda/changelog.gz") &&
  echo "ok: changelog names $versao" || falha "changelog does not name $versao"
# Every setting is there, commented out; no password in clear.
ambiente="$trabalho/conteudo/etc/replicorda/replicorda.env"
grep -Ev '^(#.*)?$' "$ambiente" && falha "a setting is not commented out" || echo "ok: all commented out"
for v in SENHA_PADRAO SENHA_COFRE CHAVE_SENHA USUARIO_COFRE ESPERA_BLOQUEIO CONFIG_CLIENTE \
  LIMITE_ATUALIZACAO_MIB LIMITE_CRESCIMENTO_MIB ALERTA_FALHA_MINUTOS ALERTA_PENDENTE_MINUTOS \
  ALERTA_SEM_CICLO_MINUTOS ALERTA_SEM_SERVIDOR_MINUTOS; do
  grep -q "^#REPLICORDA_$v=" "$ambiente" || falha "REPLICORDA_$v missing from replicorda.env"
done
grep -q "^#REPLICORDA_DIAS_LOGS=0$" "$ambiente" || falha "REPLICORDA_DIAS_LOGS missing from replicorda.env"
for v in SENHA_PADRAO SENHA_COFRE CHAVE_SENHA; do
  confere "REPLICORDA_$v without its value" "#REPLICORDA_$v=" "$(grep "^#REPLICORDA_$v=" "$ambiente")"
done
# The unit is what the packaged executable's /install writes, with the settings file.
unidade="$trabalho/conteudo/lib/systemd/system/tavreplicorda.service"
mkdir "$trabalho/unidades"
REPLICORDA_PASTA_UNIDADES="$trabalho/unidades" \
  "$trabalho/conteudo/opt/replicorda/replicorda" /install /silent >/dev/null 2>&1
diff <(sed "s#$trabalho/conteudo/opt/replicorda#/opt/replicorda#g" \
  "$trabalho/unidades/tavreplicorda.service" | grep -v '^EnvironmentFile=-/etc/replicorda/') \
  <(grep -v '^EnvironmentFile=-/etc/replicorda/' "$unidade") &&
  echo "ok: the unit is the one /install writes" || falha "the packaged unit differs from /install's"
confere "ExecStart" 'ExecStart="/opt/replicorda/replicorda"' "$(grep '^ExecStart=' "$unidade")"
confere "EnvironmentFile" "EnvironmentFile=-/etc/replicorda/replicorda.env" \
  "$(grep '^EnvironmentFile=' "$unidade")"
bash "$root/scripts/verifica-endurecimento.sh" linux "$trabalho/conteudo/opt/replicorda/replicorda" \
  >"$trabalho/endurecimento" 2>&1 && echo "ok: packaged executable hardened" ||
  falha "packaged executable: $(cat "$trabalho/endurecimento")"
confere "packaged executable's version" "$versao" \
  "$("$trabalho/conteudo/opt/replicorda/replicorda" --version | sed -E 's/\.0*([0-9])/.\1/g')"

echo "== installed into a throwaway root, removed, purged"
r="$trabalho/raiz"
mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates"
touch "$r/var/lib/dpkg/status"
# The throwaway root holds none of the dependencies: dpkg's complaints about them go to a
# file, shown when dpkg fails.
pkg() {
  dpkg --instdir="$r" --admindir="$r/var/lib/dpkg" --log="$trabalho/dpkg.log" \
    --force-script-chrootless --force-depends --force-not-root "$@" >"$trabalho/dpkg.saida" 2>&1 ||
    { cat "$trabalho/dpkg.saida" >&2; return 1; }
}
pkg -i "$deb"
confere "/opt/replicorda" "root:root 755" "$(modo "$r/opt/replicorda")"
confere "executable" "root:root 755" "$(modo "$r/opt/replicorda/replicorda")"
confere "settings file" "root:root 600" "$(modo "$r/etc/replicorda/replicorda.env")"
confere "unit" "root:root 644" "$(modo "$r/lib/systemd/system/tavreplicorda.service")"
confere "enabled" /lib/systemd/system/tavreplicorda.service \
  "$(readlink "$r/etc/systemd/system/multi-user.target.wants/tavreplicorda.service" || true)"
confere "metrics timer not enabled" absent \
  "$(modo "$r/etc/systemd/system/timers.target.wants/replicorda-metrics.timer")"
confere "replicorda on PATH" "$r/opt/replicorda/replicorda" "$(cd "$r/usr/bin" && realpath -m "$r$(readlink replicorda)")"
# The status record as monitoring reads it: the service (under the unit's umask) writes it
# readable by all, and "--status" run by an unprivileged user (NRPE's) gives the verdict,
# not UNKNOWN. A cycle against ports where nothing listens fails at once and records it.
echo "== --status as an unprivileged user"
if [ -n "${FAKEROOTKEY:-}" ] || ! command -v setpriv >/dev/null; then
  echo "skipped: needs root to run as another user"
else
  exe="$r/opt/replicorda/replicorda"
  printf '[COMUNICA\xc7\xc3O PAF-ECF]\r\nHost=127.0.0.1\r\nPorta=1\r\nBase=/nada/pdv.fdb\r\n[COMUNICA\xc7\xc3O SERVIDOR]\r\nHost=127.0.0.1\r\nPorta=1\r\nBase=/nada/loja.fdb\r\n' \
    >"$r/opt/replicorda/SYSEMP.DAT"
  uma_vez() { (umask 0027 && env -i PATH=/usr/bin:/bin "$exe" --once >/dev/null 2>&1) || true; }
  uma_vez
  registro="$(ls "$r"/opt/replicorda/*.status.json 2>/dev/null | head -n 1)"
  [ -n "$registro" ] && echo "ok: a failed cycle wrote its record" || falha "no status record written"
  estacao="$(basename "$registro" .status.json)"
  confere "status record under umask 0027" "root:root 644" "$(modo "$registro")"
  # Writes killed before their rename, by processes long gone: the next write removes them.
  touch "$registro.tmp999999999" "$r/opt/replicorda/.$estacao.ini.999999999.7" \
    "$r/opt/replicorda/$estacao.status.json.bak"
  uma_vez
  for f in "$estacao.status.json.tmp999999999" ".$estacao.ini.999999999.7"; do
    [ ! -e "$r/opt/replicorda/$f" ] && echo "ok: stale $f removed" || falha "stale $f left"
  done
  [ -e "$r/opt/replicorda/$estacao.status.json.bak" ] && echo "ok: other files kept" ||
    falha "$estacao.status.json.bak removed"
  rm -f "$r/opt/replicorda/$estacao.status.json.bak"
  # NRPE's line as the README gives it, run as nobody with nothing of the service's settings.
  chmod o+x "$trabalho"
  como_outro() { setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin "$@"; }
  codigo=0
  saida="$(como_outro "$exe" --status)" || codigo=$?
  confere "--status exit code as nobody (CRITICAL: the cycle failed)" 2 "$codigo"
  confere "--status first line as nobody" "REPLICORDA CRITICAL - the last cycle ended with a failure" \
    "$(head -n 1 <<<"$saida" | cut -c1-57)"
  codigo=0
  saida="$(como_outro "$exe" --status --json)" || codigo=$?
  confere "--status --json exit code as nobody" 2 "$codigo"
  estado_json() { grep -o '"state": "[A-Z]*"' | head -n 1; }
  confere "--status --json state as nobody" '"state": "CRITICAL"' "$(estado_json <<<"$saida")"
  codigo=0
  saida="$(como_outro REPLICORDA_ALERTA_FALHA_MINUTOS=x "$exe" --status --json)" || codigo=$?
  confere "--status --json with an invalid setting" '3 "state": "UNKNOWN"' \
    "$codigo $(estado_json <<<"$saida")"
  chmod o-x "$trabalho"
  rm -f "$r/opt/replicorda/SYSEMP.DAT"
fi
# A station at work: its files beside the executable, a setting changed.
printf '[Replicorda]\nSegundos Atrazo=0\n' >"$r/opt/replicorda/CAIXA01.ini"
printf '[PDV]\n' >"$r/opt/replicorda/SYSEMP.DAT"
mkdir -p "$r/opt/replicorda/log/Março/Replicorda/Erros"
echo erro >"$r/opt/replicorda/log/Março/Replicorda/Erros/01-03-2026.txt"
echo "REPLICORDA_ESPERA_BLOQUEIO=30" >>"$r/etc/replicorda/replicorda.env"
pkg -r replicorda
confere "executable removed" absent "$(modo "$r/opt/replicorda/replicorda")"
confere "unit removed" absent "$(modo "$r/lib/systemd/system/tavreplicorda.service")"
confere "disabled" absent "$(modo "$r/etc/systemd/system/multi-user.target.wants/tavreplicorda.service")"
for f in CAIXA01.ini SYSEMP.DAT "log/Março/Replicorda/Erros/01-03-2026.txt"; do
  [ -f "$r/opt/replicorda/$f" ] && echo "ok: $f kept on removal" || falha "$f gone on removal"
done
grep -q "^REPLICORDA_ESPERA_BLOQUEIO=30$" "$r/etc/replicorda/replicorda.env" &&
  echo "ok: changed settings kept on removal" || falha "settings file lost on removal"
pkg -i "$deb"
confere "enabled again" /lib/systemd/system/tavreplicorda.service \
  "$(readlink "$r/etc/systemd/system/multi-user.target.wants/tavreplicorda.service" || true)"
grep -q "^REPLICORDA_ESPERA_BLOQUEIO=30$" "$r/etc/replicorda/replicorda.env" &&
  echo "ok: changed settings kept on reinstallation" || falha "settings lost on reinstallation"
# The metrics file the timer writes, when the administrator enabled it: the purge deletes it.
mkdir -p "$r/var/lib/prometheus/node-exporter"
echo "replicorda_status_up 1" >"$r/var/lib/prometheus/node-exporter/replicorda.prom"
pkg -P replicorda
# Only empty folders may stay, those of the system's own (/etc/systemd/system, made by
# deb-systemd-helper in this empty root).
confere "no file left after purge" "" "$(cd "$r" && find . ! -path './var/lib/dpkg*' ! -type d)"
for d in opt/replicorda etc/replicorda usr/share/doc/replicorda lib/systemd/system; do
  [ ! -e "$r/$d" ] && echo "ok: /$d gone" || falha "/$d left after purge"
done
confere "no package state" "" "$(cd "$r" && find . -path './var/lib/dpkg/info/replicorda*')"

echo "== maintainer scripts with and without systemd running"
if ! unshare -m true 2>/dev/null; then
  echo "skipped: no private mount namespace here (needs root)"
else
  substitutos="$trabalho/substitutos"
  mkdir -p "$substitutos"
  for ferramenta in systemctl deb-systemd-helper deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >>"$CHAMADAS"\n' "$ferramenta" >"$substitutos/$ferramenta"
    chmod +x "$substitutos/$ferramenta"
  done
  # systemd running or not, script and arguments, calls expected (";"-separated).
  helper="deb-systemd-helper unmask tavreplicorda.service;deb-systemd-helper --quiet was-enabled tavreplicorda.service;deb-systemd-helper enable tavreplicorda.service"
  apaga="deb-systemd-helper purge tavreplicorda.service;deb-systemd-helper unmask tavreplicorda.service;deb-systemd-helper purge replicorda-metrics.timer"
  casos=(
    "sim|postinst configure|$helper;systemctl --system daemon-reload"
    "sim|postinst configure 1.0.0.0|$helper;systemctl --system daemon-reload;deb-systemd-invoke try-restart tavreplicorda.service"
    "nao|postinst configure|$helper"
    "nao|postinst configure 1.0.0.0|$helper"
    "sim|prerm remove|deb-systemd-invoke stop tavreplicorda.service;deb-systemd-invoke stop replicorda-metrics.timer"
    "sim|prerm upgrade 9.9|"
    "nao|prerm remove|"
    "sim|postrm remove|$apaga;systemctl --system daemon-reload"
    "nao|postrm purge|$apaga"
    "sim|postrm upgrade 9.9|"
  )
  for caso in "${casos[@]}"; do
    IFS='|' read -r systemd script esperado <<<"$caso"
    export CHAMADAS="$trabalho/chamadas"
    : >"$CHAMADAS"
    # The namespace's own /run/systemd and /opt: the purge's deletion touches only them.
    unshare -m sh -c '
      mount -t tmpfs none /opt && mkdir -p /run/systemd && mount -t tmpfs none /run/systemd &&
      if [ "$1" = sim ]; then mkdir /run/systemd/system; fi && shift &&
      env -u DPKG_ROOT PATH="$0:$PATH" sh "$@"' \
      "$substitutos" "$systemd" $(sed -E "s#^([a-z]+)#$trabalho/controle/\1#" <<<"$script") ||
      falha "$script failed"
    confere "$script (systemd: $systemd)" "$esperado" "$(paste -sd';' "$CHAMADAS")"
  done
fi

fim_conferencia
echo "package: all checks passed"
