#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Replicorda need, but
# only those that are missing: on a machine that has them all it does nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config   # compiler and build
  clang-format                       # the sources' format, checked by CI
  libgtest-dev googletest            # tests
  firebird-dev                       # libfbclient and ibase.h
  firebird3.0-server                 # the server the tests and the demo start privately
  firebird3.0-utils                  # isql-fb, which creates the test databases
  libelf-dev                         # reads the file version back from an executable
  libsystemd-dev                     # status reports to systemd (sd_notify)
  systemd                            # systemd-analyze verify checks the generated unit
  libsodium-dev                      # signatures of self-updates
  nlohmann-json3-dev                 # the status record (JSON), header-only
  prometheus                         # promtool: checks the --status --prometheus text
  chromium                           # renders the --queue-report --html page in its test
  python3                            # reads the page's screenshot (PNG) in that test
  groff-base                         # renders the manual page in its test
  valgrind                           # instruction counts of the benchmark (bench.sh --callgrind)
  gnuplot-nox                        # the benchmark's plots (bench.sh)
  # The Windows build, cross-built and tested under Wine:
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64   # compiler, windres
  wine wine64                                      # runs the Windows tests
  wine64-tools libwine-dev                         # winegcc: the fbclient.dll bridge of its tests
  autoconf automake libtool xz-utils patch   # libsodium for Windows (apt-get source)
  # The packages (scripts/package.sh) and their checks:
  dpkg-dev fakeroot lintian   # the Debian package: dpkg-shlibdeps, checks as non-root, lintian
  devscripts                  # hardening-check
  mmdebstrap systemd-container   # a real systemd in a container (scripts/test-systemd.sh)
  nsis                        # makensis: the Windows installer
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
