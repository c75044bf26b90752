# Sourced by the package tests: counts failed checks, so that a run reports every failure
# before it fails.
falhas=0
falha() {
  echo "FAILED: $*" >&2
  falhas=$((falhas + 1))
}
confere() { # description, expected, actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else falha "$1: expected [$2], got [$3]"; fi
}
# The exit status of the whole run.
fim_conferencia() {
  [ "$falhas" -eq 0 ] || { echo "$falhas failure(s)" >&2; exit 1; }
}
