#!/usr/bin/env bash
# Builds the Debian package and the Windows installer, and whatever they need, into dist/:
#   dist/replicorda_<version>_amd64.deb      (cpack in build/)
#   dist/ReplicordaSetup-<version>.exe      (makensis in build-win32/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
bash "$root/scripts/build-windows.sh"
versao="$(sed -n -E 's/^set\(CPACK_PACKAGE_VERSION "([^"]+)"\)$/\1/p' "$root/build/CPackConfig.cmake")"
rm -rf "$root/dist"
mkdir -p "$root/dist"
cpack --config "$root/build/CPackConfig.cmake" -B "$root/dist" >"$root/dist/cpack.log" 2>&1 ||
  { cat "$root/dist/cpack.log" >&2; exit 1; }
rm -rf "$root/dist/_CPack_Packages" "$root/dist/cpack.log"
cp "$root/build-win32/ReplicordaSetup-$versao.exe" "$root/dist/"
ls -l "$root/dist"
