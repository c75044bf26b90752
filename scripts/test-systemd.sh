#!/usr/bin/env bash
# The Debian package under a real systemd (process 1 of a container, scripts/systemd-container.sh):
# the packaged unit, with all its confinement, runs the service as a station does.
#   1. systemd rates the installed unit's exposure at most 3.0;
#   2. installed with dpkg, the service starts against the station's own Firebird server
#      (the package's dependency, inside the container) holding a head-office database, a
#      PDV database and the password vault: cycles complete, a queued entry is applied and
#      leaves the queue, and the station folder gets its status record and logs;
#   2b. a failing entry's error entry reaches the journal at priority err with its fields;
#       the metrics unit writes node_exporter's file (its timer left disabled);
#   3. self-updates under the unit's sandbox: the service finds a newer signed build on
#      the server, puts it in place and has its restart script run through systemd-run as
#      a unit of its own, which starts the new build and waits for its proof:
#      a. a build that fails at start is rolled back at once: the old build is back in
#         place and runs as the service, and logs (then deletes) the failure marker;
#      b. a build that starts but never completes a cycle is rolled back after the
#         script's wait (two minutes plus twice the pause: about 2 min 10 s of the run);
#      c. a build that completes its first cycle stays;
#      the update's own exit is not a failure: systemd never restarts the unit on its own
#      (NRestarts stays 0, the only failed exit in the journal is the failing build's);
#   4. systemctl stop ends the service.
#   scripts/test-systemd.sh [dist/replicorda_<version>_amd64.deb]
# Needs root (the container); the container's root is built once into the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(readlink -f "${1:-$(ls "$root"/dist/replicorda_*_amd64.deb)}")"
[ "$(id -u)" -eq 0 ] || { echo "test-systemd: needs root (a container with systemd)" >&2; exit 2; }
inicio=$SECONDS
# shellcheck source=confere.sh
source "$root/scripts/confere.sh"
conteiner="$root/scripts/systemd-container.sh"
maquina=caixa01 # the host name inside: station CAIXA01, register 3 of branch 1 in the fixture
trabalho="$(mktemp -d /tmp/replicorda-systemd-XXXXXX)"
compartilhada="$trabalho/compartilhada"
mkdir -p "$compartilhada"
trap 'bash "$conteiner" desliga "$maquina"; rm -rf "$trabalho"' EXIT

# What goes in, read-only at /mnt/share: the package, the fixtures in the databases'
# character set, a newer signed build of the service with the script that stores it.
cp "$deb" "$compartilhada/replicorda.deb"
for f in servidor pdv senhas; do
  iconv -f UTF-8 -t WINDOWS-1252 "$root/tests/fixtures/$f.sql" >"$compartilhada/$f.sql"
done
# Three newer builds, all of the same newer version: one that fails at start (a setting it
# refuses), one that starts and never completes a cycle, and the service itself. Each is
# stored with another length, so that a station that refused one checks the next. They are
# stripped, as the package's executable is: isql stores the bytes as hexadecimal text, which
# for a build with its debugging information takes a minute or more.
novo="$root/build/tests/replicorda_novo"
versao_nova="$("$novo" --version)"
"$root/build/src/replicorda" --make-update-key "$trabalho" >/dev/null
cp "$trabalho/replicorda-update.pub" "$compartilhada/"
for build in novo novo_falho novo_sem_prova; do
  cp "$root/build/tests/replicorda_$build" "$compartilhada/replicorda_$build"
  strip "$compartilhada/replicorda_$build"
  "$root/build/src/replicorda" --sign-update "$compartilhada/replicorda_$build" \
    --versao "$versao_nova" --key "$trabalho/replicorda-update.key" \
    --out "$trabalho/$build.assinado" --sql "$compartilhada/guarda_$build.sql" >/dev/null
done
[ "$(stat -c %s "$trabalho"/*.assinado | sort -u | wc -l)" = 3 ] ||
  { echo "test-systemd: two of the signed builds have the same length" >&2; exit 2; }

# Run inside: installs the package and makes the station's databases on its Firebird server.
cat >"$compartilhada/prepara.sh" <<'FIM'
set -eu
dpkg -i /mnt/share/replicorda.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
. /etc/firebird/3.0/SYSDBA.password
dados=/var/lib/firebird/3.0/data
zavre="zavre-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
echo "$zavre" >/root/senha-zavre
chmod 600 /root/senha-zavre
isql() { isql-fb -q -bail -ch "${2:-WIN1252}" -i "$1"; }
# The vault, its alias and the station's login; then the databases, made by that login.
echo "Senha_Gestaro = $dados/senhas.fdb" >>/etc/firebird/3.0/databases.conf
cofre="$(printf %s "$zavre" | /opt/replicorda/replicorda --scramble-password)"
cat >/tmp/cofre.sql <<SQL
CREATE DATABASE 'localhost:$dados/senhas.fdb' USER SYSDBA PASSWORD '$ISC_PASSWORD'
  DEFAULT CHARACTER SET WIN1252;
CREATE OR ALTER USER ZAVRE PASSWORD '$zavre';
GRANT CREATE DATABASE TO USER ZAVRE;
COMMIT;
$(cat /mnt/share/senhas.sql)
COMMIT;
DELETE FROM SENHAS;
INSERT INTO SENHAS VALUES ('$cofre');
COMMIT;
SQL
isql /tmp/cofre.sql UTF8 # the scrambled text, as --scramble-password prints it
for banco in servidor pdv; do
  cat >/tmp/$banco.sql <<SQL
CREATE DATABASE 'localhost:$dados/$banco.fdb' USER ZAVRE PASSWORD '$zavre'
  PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
$(cat /mnt/share/$banco.sql)
COMMIT;
SQL
  isql /tmp/$banco.sql
done
# One entry queued for register 3: a product that the station does not have yet.
cat >/tmp/fila.sql <<SQL
CONNECT 'localhost:$dados/servidor.fdb' USER ZAVRE PASSWORD '$zavre';
INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, EXP_OPERACAO, EXP_CONTEUDO)
  VALUES (GEN_ID(GEN_EXPORTAPAF, 1), 1, 3, 'PRODUTOS', 'I', 'WHERE PRD_CODIGO = 77');
COMMIT;
SQL
isql /tmp/fila.sql
# The station folder as a station keeps it (Windows-1252 text, CRLF line ends).
printf '[COMUNICA\307\303O PAF-ECF]\r\nBase=%s\r\nHost=127.0.0.1\r\nPorta=3050\r\n\r\n[COMUNICA\307\303O SERVIDOR]\r\nBase=%s\r\nHost=127.0.0.1\r\nPorta=3050\r\n' \
  "$dados/pdv.fdb" "$dados/servidor.fdb" >/opt/replicorda/SYSEMP.DAT
printf '[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos Aguardar Ap\363s Leitura=1\r\nLog Atividades=1\r\n' \
  >/opt/replicorda/CAIXA01.ini
printf 'REPLICORDA_SENHA_PADRAO=%s\nREPLICORDA_SENHA_COFRE=%s\n' "$zavre" "$ISC_PASSWORD" \
  >>/etc/replicorda/replicorda.env
FIM
# Run inside: one query ($2) on a database ($1) as the station's login; the values only.
cat >"$compartilhada/consulta.sh" <<'FIM'
printf 'SET HEADING OFF;\n%s\n' "$2" |
  isql-fb -q -ch WIN1252 -user ZAVRE -password "$(cat /root/senha-zavre)" \
    "localhost:/var/lib/firebird/3.0/data/$1.fdb" | sed '/^$/d; s/^ *//; s/ *$//'
FIM
# Run inside: stores a new build ($1: novo, novo_falho, novo_sem_prova) on the server, as
# head office does.
cat >"$compartilhada/guarda.sh" <<'FIM'
set -eu
. /etc/firebird/3.0/SYSDBA.password
cp /mnt/share/replicorda-update.pub /opt/replicorda/
{ echo "CONNECT 'localhost:/var/lib/firebird/3.0/data/servidor.fdb' USER SYSDBA PASSWORD '$ISC_PASSWORD';"
  cat "/mnt/share/guarda_$1.sql"; } >/tmp/guarda.sql
isql-fb -q -bail -i /tmp/guarda.sql
FIM

bash "$conteiner" raiz
bash "$conteiner" liga "$maquina" "$compartilhada"
dentro() { bash "$conteiner" executa "$maquina" "$@"; }
consulta() { dentro sh /mnt/share/consulta.sh "$@"; }

echo "== the package installed, the station's databases made"
dentro sh /mnt/share/prepara.sh && echo "ok: station set up" ||
  falha "setting up the station inside the container"

echo "== the unit's exposure, rated by systemd"
exposicao="$(dentro systemd-analyze security --no-pager tavreplicorda.service 2>&1 |
  sed -n -E 's/.*Overall exposure level for tavreplicorda.service: ([0-9.]+).*/\1/p')"
awk -v e="$exposicao" 'BEGIN { exit !(e != "" && e <= 3.0) }' &&
  echo "ok: exposure $exposicao (at most 3.0)" || falha "exposure [$exposicao] above 3.0"

echo "== the service started, cycling"
dentro systemctl start tavreplicorda || falha "systemctl start"
confere "active" active "$(dentro systemctl is-active tavreplicorda || true)"
espera() { # seconds, shell condition run inside
  local limite=$((SECONDS + $1))
  while [ $SECONDS -lt $limite ]; do
    dentro sh -c "$2" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}
status=/opt/replicorda/CAIXA01.status.json
espera 60 "grep -q '\"outcome\": *\"completed\"' $status && [ \"\$(sh /mnt/share/consulta.sh servidor 'SELECT COUNT(*) FROM EXPORTAPAF;')\" = 0 ]" ||
  falha "no completed cycle that emptied the queue within 60 s: $(dentro cat $status 2>&1)"
confere "the entry applied to the PDV database" 1 \
  "$(consulta pdv 'SELECT COUNT(*) FROM PRODUTOS WHERE PRD_CODIGO = 77;')"
# Cycles go on: the record is rewritten by later ones.
primeiro="$(dentro sh -c "grep -o '\"end\": *\"[^\"]*\"' $status")"
espera 20 "! grep -qF '$primeiro' $status && grep -q '\"outcome\": *\"completed\"' $status" &&
  echo "ok: later cycles completed" || falha "no later cycle completed: $(dentro cat $status 2>&1)"
confere "activity log written in the station folder" 1 \
  "$(dentro sh -c 'ls /opt/replicorda/log/*/Replicorda/Atividade/*.txt | wc -l')"
confere "no error log" 0 "$(dentro sh -c 'ls /opt/replicorda/log/*/Replicorda/Erros/ 2>/dev/null | wc -l')"
# A failing entry: its error entry goes to the journal too, at priority err, with the
# entry's fields; then it leaves the queue, so that later cycles have nothing to fail on.
consulta servidor "INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, EXP_OPERACAO, EXP_CONTEUDO) VALUES (GEN_ID(GEN_EXPORTAPAF, 1), 1, 3, 'NAO_CATALOGADA', 'I', 'WHERE 1 = 1'); COMMIT;" >/dev/null
espera 30 "journalctl --no-pager -u tavreplicorda -p err -o verbose | grep -q 'REPLICORDA_TABLE=NAO_CATALOGADA'" &&
  echo "ok: the failing entry in the journal at priority err" ||
  falha "no journal entry for the failing entry: $(dentro journalctl --no-pager -u tavreplicorda -n 20 -o verbose 2>&1 | tail -n 40)"
for campo in REPLICORDA_ENTRY= REPLICORDA_BRANCH=1 REPLICORDA_REGISTER=3 REPLICORDA_LOCATION= PRIORITY=3; do
  dentro sh -c "journalctl --no-pager -u tavreplicorda -p err -o verbose | grep -q '^ *$campo'" &&
    echo "ok: journal field $campo" || falha "journal field $campo missing"
done
consulta servidor "DELETE FROM EXPORTAPAF WHERE EXP_TABELA = 'NAO_CATALOGADA'; COMMIT;" >/dev/null
# The metrics unit, as its timer starts it, writes node_exporter's file under its confinement.
dentro mkdir -p /var/lib/prometheus/node-exporter
dentro systemctl start replicorda-metrics.service || falha "replicorda-metrics.service failed"
metricas="$(dentro cat /var/lib/prometheus/node-exporter/replicorda.prom 2>&1 || true)"
grep -qx 'replicorda_status_up 1' <<<"$metricas" && grep -q '^replicorda_info{version="' <<<"$metricas" &&
  echo "ok: the metrics file written by replicorda-metrics.service" ||
  falha "no metrics file: $metricas"
confere "no temporary metrics file left" absent \
  "$(dentro sh -c 'ls /var/lib/prometheus/node-exporter/replicorda.prom.tmp 2>/dev/null || echo absent')"
confere "the metrics timer not enabled" disabled "$(dentro systemctl is-enabled replicorda-metrics.timer || true)"
# The service itself is confined: no capability at all, its seccomp filter on.
confere "no capability" "0000000000000000" \
  "$(dentro sh -c 'sed -n "s/^CapBnd:\t//p" /proc/$(systemctl show -P MainPID tavreplicorda)/status')"
confere "system-call filter" 2 \
  "$(dentro sh -c 'sed -n "s/^Seccomp:\t//p" /proc/$(systemctl show -P MainPID tavreplicorda)/status')"

echo "== the update's planned exit is no failure for systemd"
confere "exit code 75 (a planned restart) counts as success" 75 \
  "$(dentro systemctl show -P SuccessExitStatus tavreplicorda)"
confere "no restart by systemd yet" 0 "$(dentro systemctl show -P NRestarts tavreplicorda)"

# What a rolled-back update must leave: the package's executable in place again, running as
# the service in a process other than the one that installed the update ($1), the failure
# logged by the old build ($2 entries in all) and the marker, the script, the backup and the
# download gone.
versao_antiga="$(dentro /opt/replicorda/replicorda --version)"
soma_antiga="$(dentro md5sum /opt/replicorda/replicorda | cut -d' ' -f1)"
nao_iniciou="The update to version $versao_nova did not start; version $versao_antiga was put back and runs again"
voltou() {
  echo "[ \"\$(md5sum /opt/replicorda/replicorda | cut -d' ' -f1)\" = $soma_antiga ] &&
    systemctl is-active --quiet tavreplicorda &&
    [ \"\$(systemctl show -P MainPID tavreplicorda)\" != $1 ] &&
    [ \"\$(cat /opt/replicorda/log/*/Replicorda/Erros/*.txt | grep -cF '$nao_iniciou')\" = $2 ] &&
    [ -z \"\$(ls -d /opt/replicorda/Temp/AtuRepli.* /opt/replicorda/Replicorda_* /opt/replicorda/Temp/Replicorda 2>/dev/null)\" ] &&
    grep -q '\"version\": *\"$versao_antiga\"' $status"
}
diagnostico() {
  dentro sh -c "md5sum /opt/replicorda/replicorda; ls -la /opt/replicorda /opt/replicorda/Temp
    systemctl status --no-pager tavreplicorda; cat /opt/replicorda/log/*/Replicorda/Erros/*.txt
    cat $status; journalctl --no-pager -n 40" 2>&1
}

# Stores build $1 on the server for the running service to find ($2 names it in a failure),
# noting the service's process and the time.
guarda() {
  antigo="$(dentro systemctl show -P MainPID tavreplicorda)"
  dentro sh /mnt/share/guarda.sh "$1" || falha "storing $2 on the server"
  inicio_caso=$SECONDS
}
sem_reinicio() {
  confere "no restart by systemd${1-}" 0 "$(dentro systemctl show -P NRestarts tavreplicorda)"
}

echo "== a new build that fails at start, rolled back at once"
guarda novo_falho "the failing build"
espera 90 "$(voltou "$antigo" 1)" &&
  echo "ok: rolled back $((SECONDS - inicio_caso)) s after it was stored: $versao_antiga runs again, the failure logged by it" ||
  falha "the failing build was not rolled back: $(diagnostico)"
sem_reinicio

echo "== a new build that never completes a cycle, rolled back after the script's wait"
soma_sem_prova="$(md5sum <"$compartilhada/replicorda_novo_sem_prova" | cut -d' ' -f1)"
guarda novo_sem_prova "the build that never proves itself"
# While it runs as the service the backup is kept, for the script to put back.
espera 60 "[ \"\$(md5sum /opt/replicorda/replicorda | cut -d' ' -f1)\" = $soma_sem_prova ] &&
  systemctl is-active --quiet tavreplicorda && [ -f /opt/replicorda/Replicorda_001 ] &&
  [ -f /opt/replicorda/Temp/AtuRepli.sh ]" &&
  echo "ok: it runs as the service, the backup and the script waiting" ||
  falha "the build that never proves itself did not start: $(diagnostico)"
rodando=$SECONDS
# Two minutes plus twice the pause of 1 s, and the script's few seconds around them.
espera 200 "$(voltou "$antigo" 2)" &&
  echo "ok: rolled back $((SECONDS - rodando)) s after it started ($((SECONDS - inicio_caso)) s after it was stored)" ||
  falha "the build that never proves itself was not rolled back: $(diagnostico)"
sem_reinicio

echo "== a self-update through systemd-run, from inside the sandbox"
guarda novo "the new build"
espera 90 "[ \"\$(/opt/replicorda/replicorda --version)\" = '$versao_nova' ] && systemctl is-active --quiet tavreplicorda && [ \"\$(systemctl show -P MainPID tavreplicorda)\" != '$antigo' ] && grep -q '\"outcome\": *\"completed\"' $status && grep -q '\"version\": *\"$versao_nova\"' $status" &&
  echo "ok: the new build $versao_nova runs as the service ($((SECONDS - inicio_caso)) s after it was stored)" ||
  falha "the self-update did not end with the new build running: $(dentro sh -c "/opt/replicorda/replicorda --version; systemctl status --no-pager tavreplicorda; cat $status; journalctl --no-pager -n 30" 2>&1)"
sem_reinicio " after three updates"
# Successful exits are not logged at systemd's default level: the only exit in the journal is
# the failing build's, and systemd never planned a restart of its own.
confere "the failing build's exit the only failure" 1 \
  "$(dentro journalctl --no-pager -o cat -u tavreplicorda | grep -c 'Main process exited')"
confere "no restart scheduled by systemd" 0 \
  "$(dentro journalctl --no-pager -o cat -u tavreplicorda | grep -c 'Scheduled restart job')"

echo "== a crash restarts the service after RestartSec"
# The packaged 60 s, shortened for the test by an administrator's drop-in.
dentro sh -c 'mkdir -p /etc/systemd/system/tavreplicorda.service.d &&
  printf "[Service]\nRestartSec=1\n" >/etc/systemd/system/tavreplicorda.service.d/teste.conf &&
  systemctl daemon-reload' || falha "the drop-in"
antigo="$(dentro systemctl show -P MainPID tavreplicorda)"
dentro systemctl kill -s KILL tavreplicorda || falha "systemctl kill"
espera 30 "[ \"\$(systemctl show -P NRestarts tavreplicorda)\" = 1 ] &&
  systemctl is-active --quiet tavreplicorda &&
  [ \"\$(systemctl show -P MainPID tavreplicorda)\" != $antigo ]" &&
  echo "ok: restarted by systemd after the crash" ||
  falha "no restart after the crash: $(dentro systemctl status --no-pager tavreplicorda 2>&1)"

echo "== systemctl stop"
inicio_caso=$SECONDS
dentro systemctl stop tavreplicorda || falha "systemctl stop"
duracao=$((SECONDS - inicio_caso))
[ $duracao -le 10 ] && echo "ok: stopped in $duracao s" || falha "the stop took $duracao s"
confere "inactive after the stop" inactive "$(dentro systemctl is-active tavreplicorda || true)"
confere "stopped cleanly" "success" "$(dentro systemctl show -P Result tavreplicorda)"

echo "== purge"
dentro sh -c 'rm -r /etc/systemd/system/tavreplicorda.service.d && dpkg --purge replicorda' >/dev/null ||
  falha "dpkg --purge"
for f in /opt/replicorda /etc/replicorda /usr/bin/replicorda /usr/share/man/man8/replicorda.8.gz \
  /lib/systemd/system/tavreplicorda.service /etc/systemd/system/multi-user.target.wants/tavreplicorda.service; do
  dentro test ! -e "$f" && echo "ok: $f gone" || falha "$f left after purge"
done
confere "the unit unknown to systemd" "" \
  "$(dentro systemctl list-unit-files --no-legend tavreplicorda.service 2>/dev/null || true)"

fim_conferencia
echo "systemd: all checks passed in $((SECONDS - inicio)) s"
