#!/usr/bin/env bash
# Installs the extra Debian packages that only the HTTP benchmarks in bench/ need (a load
# generator and a reference web server). Not part of CI.
set -euo pipefail
source "$(dirname "$0")/install-packages.sh"

packages=(wrk nginx)

# The benchmark starts its own nginx; keep the package's service from starting one.
install_missing_packages --no-service-start "${packages[@]}"
