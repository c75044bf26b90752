#!/usr/bin/env bash
# Cross-builds the Windows executable build-win32/src/Replicorda.exe and the Windows
# tests (incremental). libsodium is cross-built once into build-win32/libsodium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
saida="$root/build-win32"
bash "$root/scripts/libsodium-win32.sh" "$saida/libsodium"
cmake -S "$root" -B "$saida" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPLICORDA_SODIUM_WIN32="$saida/libsodium" -DREPLICORDA_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" >/dev/null
cmake --build "$saida" -j2
