#!/usr/bin/env bash
# Builds Velmora and starts it. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
exec build/native/src/velmora
