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
cmake -S "$root" -B "$root/build-asan" -DREPLICORDA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)"
ctest --test-dir "$root/build-asan" --output-on-failure -j2 "$@"

# The Windows executable, cross-built, and its tests under Wine.
bash "$root/scripts/test-windows.sh" "$@"
