#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the sanitizer build and the Windows
# cross-build under Wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs="$(nproc)"
status=0
for preset in native sanitize windows; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" -DVELMORA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in native sanitize windows; do
  echo "=== $preset: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
exit $status
