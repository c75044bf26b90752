#!/usr/bin/env bash
# Fails when an executable lacks a protection the build asks for.
#   scripts/verifica-endurecimento.sh linux <ELF executable>
#     hardening-check (devscripts): PIE, stack protector, fortified functions, RELRO,
#     immediate binding, stack clash protection; control-flow protection (below).
#   scripts/verifica-endurecimento.sh windows <PE executable> [unstripped PE]
#     The PE header's DLL characteristics (ASLR with high entropy, DEP), relocations kept
#     for ASLR, no libssp DLL needed; with symbols, the stack protector's guard linked in.
set -euo pipefail
tipo="$1"
arquivo="$2"
case "$tipo" in
linux)
  # hardening-check exits non-zero when a protection is missing ("unknown" means the
  # binary gives nothing to protect and is no failure). Control-flow protection is checked
  # apart: Debian 12's C start files (Scrt1.o, crti.o) carry no CET marking, so the linker
  # marks no executable built there, Debian's own included, and hardening-check reports
  # it missing for all of them. What -fcf-protection puts into the code is checked
  # instead: the endbr64 landing pads at the entry of the functions called indirectly
  # (hundreds here; a handful, from the C library's own parts, without it).
  hardening-check --nocfprotection "$arquivo"
  pousos="$(objdump -d --no-show-raw-insn "$arquivo" | grep -c endbr64 || true)"
  if [ "$pousos" -ge 100 ]; then
    echo " Control flow protection: yes ($pousos endbr64 landing pads)"
  else
    echo " Control flow protection: MISSING (only $pousos endbr64 landing pads)" >&2
    exit 1
  fi
  ;;
windows)
  cabecalho="$(x86_64-w64-mingw32-objdump -p "$arquivo")"
  falhas=0
  for marca in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    if grep -qw "$marca" <<<"$cabecalho"; then
      echo "$arquivo: $marca yes"
    else
      echo "$arquivo: $marca MISSING" >&2
      falhas=$((falhas + 1))
    fi
  done
  if grep -Eq 'Entry 5 0*[0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$cabecalho"; then
    echo "$arquivo: relocations yes"
  else
    echo "$arquivo: relocations MISSING (ASLR cannot move the image)" >&2
    falhas=$((falhas + 1))
  fi
  if grep -qi 'DLL Name: libssp' <<<"$cabecalho"; then
    echo "$arquivo: needs libssp DLL (the runtime must be static)" >&2
    falhas=$((falhas + 1))
  fi
  simbolos="${3:-}"
  if [ -n "$simbolos" ]; then
    if x86_64-w64-mingw32-nm "$simbolos" | grep '__stack_chk_fail' >/dev/null; then
      echo "$simbolos: stack protector yes"
    else
      echo "$simbolos: stack protector MISSING" >&2
      falhas=$((falhas + 1))
    fi
  fi
  [ "$falhas" -eq 0 ]
  ;;
*)
  echo "usage: $0 linux|windows FILE [UNSTRIPPED]" >&2
  exit 2
  ;;
esac
