#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, and runs every test. Tests that
# need Firebird start a private server of their own (own folder, port and logins) and stop
# it when they end; a server already running on the machine is left alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j2 "$@"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer: a leak, a memory
# fault or undefined behaviour fails them.
cmake -S "$root" -B "$root/build-asan" -DREPLICORDA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DREPLICORDA_WERROR=ON >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)"
ctest --test-dir "$root/build-asan" --output-on-failure -j2 "$@"

# The Windows executable, cross-built, and its tests under Wine.
bash "$root/scripts/test-windows.sh" "$@"

# The packages: both built, both executables' hardening checked, the Debian package
# checked, installed into a throwaway root and purged (the Windows installer's own test ran
# with the Windows tests above, under Wine).
inicio=$SECONDS
bash "$root/scripts/package.sh"
bash "$root/scripts/verifica-endurecimento.sh" linux "$root/build/src/replicorda"
bash "$root/scripts/verifica-endurecimento.sh" windows \
  "$root/build-win32/packaging/windows/Replicorda.exe" "$root/build-win32/src/Replicorda.exe"
bash "$root/scripts/test-package.sh"
echo "Packages built and checked in $((SECONDS - inicio)) s"

# The Debian package under a real systemd, in a container (root only: as root, or through
# sudo); its root is built once into build/systemd-container.
inicio=$SECONDS
if [ "$(id -u)" -eq 0 ]; then
  bash "$root/scripts/test-systemd.sh"
else
  sudo bash "$root/scripts/test-systemd.sh"
fi
echo "Package under systemd checked in $((SECONDS - inicio)) s"
