#!/usr/bin/env bash
# Builds Velmora and starts it. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
if [ ! -x build/native/src/velmora ]; then
  echo "The velmora program is not built yet: only the receipt agent's library and tests exist."
  exit 1
fi
exec build/native/src/velmora
