#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velmora needs.
# Idempotent: when everything is already there it only checks and returns.
set -euo pipefail
source "$(dirname "$0")/install-packages.sh"

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # agent libraries
  nlohmann-json3-dev libboost-dev unicode-data python3
  # Windows cross-build and its test runner
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64
  # spooler: library, and a private cupsd with its tools for the tests
  libcups2-dev cups-daemon cups-client cups
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  # window tests: key presses through the X test extension
  libxtst-dev libx11-dev
  # updater
  libcurl4-openssl-dev libsodium-dev minisign openssl libssl-dev
)

install_missing_packages "${packages[@]}"
