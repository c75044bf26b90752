#!/usr/bin/env bash
# Cross-builds libsodium for Windows (static, x86_64-w64-mingw32) from Debian's own source
# package, since Debian ships no mingw build of it. The sources are checked against the
# checksums below, Debian's patches are applied, and the result is kept in the given
# folder: a second run with the library in place does nothing.
#   scripts/libsodium-win32.sh <install folder>
set -euo pipefail
destino="$(mkdir -p "$1" && cd "$1" && pwd)"
[ -f "$destino/lib/libsodium.a" ] && [ -f "$destino/include/sodium.h" ] && exit 0

pool=http://deb.debian.org/debian/pool/main/libs/libsodium
# Once Debian replaces this revision the pool drops it; the snapshot archive keeps every
# file it ever held, addressed by the file's SHA-1.
snapshot=https://snapshot.debian.org/file
origem=libsodium_1.0.18.orig.tar.gz
origem_sha1=cd8a76b79aeb077e8d3eea478ea6241972593dfd
origem_sha256=d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4
debian=libsodium_1.0.18-1+deb12u1.debian.tar.xz
debian_sha1=8f6747a2f806fe6f534471283475750765ab2cb8
debian_sha256=f410474e46346b06b162defa05b1be26906aeed6cf309e3d4ebe30b4d1350733

trabalho="$destino/fonte"
rm -rf "$trabalho"
mkdir -p "$trabalho"
cd "$trabalho"
for linha in "$origem $origem_sha1 $origem_sha256" "$debian $debian_sha1 $debian_sha256"; do
  read -r arquivo sha1 soma <<<"$linha"
  if ! curl -fsS --retry 3 -o "$arquivo" "$pool/$arquivo"; then
    echo "libsodium-win32: $arquivo is gone from the Debian pool; trying the snapshot archive" >&2
    curl -fsSL --retry 3 -o "$arquivo" "$snapshot/$sha1"
  fi
  echo "$soma  $arquivo" | sha256sum -c --quiet -
done
tar xzf "$origem"
cd libsodium-1.0.18
tar xJf "../$debian"
if [ -f debian/patches/series ]; then
  while read -r p; do
    case "$p" in ''|'#'*) continue ;; esac
    patch -p1 -s < "debian/patches/$p"
  done < debian/patches/series
fi
# Debian builds it with autoreconf too: the tarball carries no configure script.
autoreconf -fi >/dev/null 2>&1
./configure -q --host=x86_64-w64-mingw32 --prefix="$destino" --disable-shared --enable-static \
  --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix >/dev/null
make -s -j2 >/dev/null 2>&1 || make -j1
make -s install >/dev/null
cd "$destino"
rm -rf "$trabalho"
