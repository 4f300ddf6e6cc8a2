#!/usr/bin/env bash
# Builds and runs every test, with warnings as errors: the Linux build, the sanitizer build and
# the Windows cross-build under Wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

# The CI variants of the presets: the same builds and folders, warnings as errors.
presets=(native-ci sanitize-ci windows-ci)
jobs="$(nproc)"
status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in "${presets[@]}"; do
  echo "=== $preset: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
exit $status
