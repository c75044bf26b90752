#!/usr/bin/env bash
# A real systemd (process 1) in a container, for tests that need the service manager itself
# (units, sandboxing, restarts). Needs root, systemd-nspawn and mmdebstrap.
#
#   systemd-container.sh raiz                   build the container's root once (cached)
#   systemd-container.sh liga NAME [DIR]        boot container NAME (host name NAME too),
#                                               DIR shown read-only at /mnt/share
#   systemd-container.sh executa NAME CMD...    run CMD inside as a transient unit, its
#                                               output here; exits with CMD's exit code
#   systemd-container.sh desliga NAME           power it off and wait until it has ended
#
# The root is a minimal Debian of this machine's release, built with mmdebstrap from this
# machine's configured apt sources, in $REPLICORDA_CACHE_CONTAINER (default
# build/systemd-container). It is built again only when the package list below changes. The
# container has no network of its own (loopback only), so everything a test needs inside
# is in that list; every container boots on a throwaway overlay, so the root stays as built
# and several containers may share it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${REPLICORDA_CACHE_CONTAINER:-$root/build/systemd-container}"
raiz="$cache/raiz"

PACOTES=(
  systemd systemd-sysv dbus procps iproute2
  firebird3.0-server firebird3.0-utils libfbclient2   # the station's Firebird, isql-fb
  libsodium23 libelf1 libstdc++6                      # what the service's package depends on
)

erro() { echo "systemd-container: $*" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || erro "needs root"

fontes() {
  local f
  [ -s /etc/apt/sources.list ] && grep -qE '^[[:space:]]*deb ' /etc/apt/sources.list &&
    echo /etc/apt/sources.list
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && echo "$f"
  done
  return 0
}

constroi_raiz() {
  command -v mmdebstrap >/dev/null || erro "mmdebstrap is not installed"
  local lista receita marca suite
  lista="$(printf '%s\n' "${PACOTES[@]}" | sort | paste -sd,)"
  # The recipe's version: changing the hooks below builds the root again.
  receita="3 $lista"
  marca="$cache/raiz.pacotes"
  if [ -d "$raiz" ] && [ "$(cat "$marca" 2>/dev/null)" = "$receita" ]; then
    return 0
  fi
  # A running container's overlay sits on the root: it must not change under it.
  [ -z "$(ls -A "$cache/maquinas" 2>/dev/null)" ] ||
    erro "the root must be built again, but containers run: $(ls "$cache/maquinas")"
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mapfile -t arquivos < <(fontes)
  [ ${#arquivos[@]} -gt 0 ] || erro "no apt sources configured on this machine"
  mkdir -p "$cache"
  rm -rf "$raiz" "$raiz.novo" "$marca"
  echo "Building the container root ($suite) into $raiz..."
  # Without /etc/hosts, Firebird inside cannot resolve localhost; an empty machine-id is
  # filled at every boot; without /etc/hostname the host name is the container's name.
  mmdebstrap --mode=root --variant=minbase --include="$lista" \
    --customize-hook='printf "127.0.0.1 localhost\n" >"$1/etc/hosts"' \
    --customize-hook=': >"$1/etc/machine-id"' --customize-hook='rm -f "$1/etc/hostname"' \
    "$suite" "$raiz.novo" "${arquivos[@]}" >"$cache/raiz.log" 2>&1 ||
    { tail -20 "$cache/raiz.log" >&2; erro "mmdebstrap failed (log: $cache/raiz.log)"; }
  mv "$raiz.novo" "$raiz"
  echo "$receita" >"$marca"
}

estado() { echo "$cache/maquinas/$1"; }

# Whether process $1 runs: once the script that started it has exited, a process is
# reparented to this machine's init, which may never reap it (a zombie answers kill -0).
vivo() {
  local s
  s="$(ps -o stat= -p "$1" 2>/dev/null || true)"
  [ -n "$s" ] && [[ "$s" != Z* ]]
}

pid1() {
  local e
  e="$(estado "$1")"
  [ -f "$e/pid1" ] || erro "container $1 is not running"
  cat "$e/pid1"
}

liga() {
  local nome="$1" compartilhada="${2:-}" e nspawn pid1="" estado_sistema=""
  [[ "$nome" =~ ^[a-z0-9][a-z0-9-]{0,30}$ ]] || erro "container name: lower-case letters, digits, -"
  [ -d "$raiz" ] || constroi_raiz
  e="$(estado "$nome")"
  [ ! -f "$e/pid1" ] || erro "container $nome is already running (desliga it first)"
  mkdir -p "$e"
  local argumentos=(--boot -D "$raiz" -M "$nome" --register=no --keep-unit --private-network
    --console=read-only --system-call-filter=bpf --volatile=overlay)
  [ -z "$compartilhada" ] || argumentos+=(--bind-ro="$(cd "$compartilhada" && pwd):/mnt/share")
  # nspawn runs in a control group of its own; otherwise it makes its groups at the root
  # of the host's hierarchy.
  local grupos=()
  for h in systemd unified; do
    [ -d "/sys/fs/cgroup/$h" ] && mkdir -p "/sys/fs/cgroup/$h/replicorda-$nome" &&
      grupos+=("/sys/fs/cgroup/$h/replicorda-$nome")
  done
  printf '%s\n' "${grupos[@]}" >"$e/grupos"
  (
    for g in "${grupos[@]}"; do echo "$BASHPID" >"$g/cgroup.procs"; done
    exec setsid systemd-nspawn "${argumentos[@]}" </dev/null >"$e/console.log" 2>&1
  ) &
  nspawn=$!
  echo "$nspawn" >"$e/nspawn"
  for _ in $(seq 300); do
    pid1="$(pgrep -P "$(pgrep -P "$nspawn" -x systemd-nspawn || echo "$nspawn")" -x systemd || true)"
    [ -z "$pid1" ] || break
    vivo "$nspawn" || break
    sleep 0.1
  done
  if [ -z "$pid1" ]; then
    cat "$e/console.log" >&2
    rm -rf "$e"
    erro "container $nome did not start"
  fi
  echo "$pid1" >"$e/pid1"
  for _ in $(seq 600); do
    estado_sistema="$(nsenter -t "$pid1" -a systemctl is-system-running 2>/dev/null || true)"
    case "$estado_sistema" in running | degraded) return 0 ;; esac
    sleep 0.1
  done
  echo "container $nome: the system is \"$estado_sistema\" after 60 s" >&2
  desliga "$nome"
  exit 2
}

executa() {
  local nome="$1"
  shift
  nsenter -t "$(pid1 "$nome")" -a systemd-run --wait --pipe --quiet --collect -- "$@"
}

desliga() {
  local nome="$1" e nspawn
  e="$(estado "$nome")"
  [ -d "$e" ] || return 0
  nspawn="$(cat "$e/nspawn" 2>/dev/null || true)"
  if [ -f "$e/pid1" ]; then
    nsenter -t "$(cat "$e/pid1")" -a systemctl poweroff --no-block >/dev/null 2>&1 || true
  fi
  if [ -n "$nspawn" ]; then
    for _ in $(seq 300); do
      vivo "$nspawn" || break
      sleep 0.1
    done
    if vivo "$nspawn"; then
      echo "container $nome: still running after 30 s, killed" >&2
      kill -KILL "$nspawn" 2>/dev/null || true
    fi
    wait "$nspawn" 2>/dev/null || true
  fi
  # Its groups, the ones nspawn made inside them first.
  while read -r g; do
    [ -n "$g" ] && [ -d "$g" ] && find "$g" -depth -type d -exec rmdir {} + 2>/dev/null || true
  done <"$e/grupos"
  rm -rf "$e"
}

comando="${1:-}"
shift || true
case "$comando" in
raiz) constroi_raiz ;;
liga) [ $# -ge 1 ] || erro "liga NAME [DIR]"; liga "$@" ;;
executa) [ $# -ge 2 ] || erro "executa NAME CMD..."; executa "$@" ;;
desliga) [ $# -eq 1 ] || erro "desliga NAME"; desliga "$1" ;;
*) erro "usage: systemd-container.sh raiz | liga NAME [DIR] | executa NAME CMD... | desliga NAME" ;;
esac
