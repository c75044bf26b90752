#!/usr/bin/env bash
# Cross-builds libsodium for Windows (static, x86_64-w64-mingw32) from Debian's own source
# package, since Debian ships no mingw build of it. The source comes through the machine's
# own apt sources (turned into deb-src entries in a private apt setup under the build
# folder, so nothing of the machine's apt state changes and no root is needed), is checked
# against the checksums below, Debian's patches are applied, and the result is kept in the
# given folder: a second run with the library in place does nothing.
#   scripts/libsodium-win32.sh <install folder>
set -euo pipefail
destino="$(mkdir -p "$1" && cd "$1" && pwd)"
[ -f "$destino/lib/libsodium.a" ] && [ -f "$destino/include/sodium.h" ] && exit 0

pacote=libsodium
versao=1.0.18-1+deb12u1
origem=libsodium_1.0.18.orig.tar.gz
origem_sha256=d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4
debian=libsodium_1.0.18-1+deb12u1.debian.tar.xz
debian_sha256=f410474e46346b06b162defa05b1be26906aeed6cf309e3d4ebe30b4d1350733

# The private apt setup: the configured binary entries as source entries, in both the
# one-line and the deb822 formats; keys, proxies and the rest of apt.conf stay the machine's.
apt_dir="$destino/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
  "$apt_dir/cache/archives/partial"
fontes_linha() { # one-line entries: "deb [options] uri suite components"
  sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$1"
}
fontes_deb822() { # stanzas whose Types include deb get deb-src as their only type
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         n = split($0, linhas, "\n"); saida = ""; binario = 0
         for (i = 1; i <= n; i++) {
           if (linhas[i] ~ /^[Tt]ypes:/) {
             if (linhas[i] ~ /[[:space:]]deb([[:space:]]|$)/) binario = 1
             linhas[i] = "Types: deb-src"
           }
           saida = saida linhas[i] "\n"
         }
         if (binario) printf "%s\n", saida
       }' "$1"
}
[ -f /etc/apt/sources.list ] && fontes_linha /etc/apt/sources.list >"$apt_dir/sources.list"
touch "$apt_dir/sources.list"
i=0
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  i=$((i + 1))
  case "$f" in
  *.list) fontes_linha "$f" >"$apt_dir/sources.list.d/$i.list" ;;
  *.sources) fontes_deb822 "$f" >"$apt_dir/sources.list.d/$i.sources" ;;
  esac
done
apt_opcoes=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
# A source without source indexes (a third-party repository) fails its part of the update;
# apt-get source below says whether the package was found anyway.
apt-get "${apt_opcoes[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
  grep -E '^(E|W):' "$apt_dir/update.log" >&2 || true

trabalho="$destino/fonte"
rm -rf "$trabalho"
mkdir -p "$trabalho"
cd "$trabalho"
if ! apt-get "${apt_opcoes[@]}" -q source --download-only "$pacote=$versao" \
  >"$apt_dir/source.log" 2>&1; then
  cat "$apt_dir/source.log" >&2
  echo "libsodium-win32: apt-get source $pacote=$versao failed; the configured apt sources" \
    "(/etc/apt/sources.list, /etc/apt/sources.list.d) must offer this version" >&2
  exit 1
fi
echo "$origem_sha256  $origem" | sha256sum -c --quiet -
echo "$debian_sha256  $debian" | sha256sum -c --quiet -
tar xzf "$origem"
cd libsodium-1.0.18
tar xJf "../$debian"
if [ -f debian/patches/series ]; then
  while read -r p; do
    case "$p" in '' | '#'*) continue ;; esac
    patch -p1 -s <"debian/patches/$p"
  done <debian/patches/series
fi
# Debian builds it with autoreconf too: the tarball carries no configure script.
autoreconf -fi >/dev/null 2>&1
./configure -q --host=x86_64-w64-mingw32 --prefix="$destino" --disable-shared --enable-static \
  --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix >/dev/null
make -s -j2 >/dev/null 2>&1 || make -j1
make -s install >/dev/null
cd "$destino"
rm -rf "$trabalho" "$apt_dir"
