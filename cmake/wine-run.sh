#!/usr/bin/env bash
# Runs a Windows test program under Wine with a private prefix inside the build tree.
# The prefix is created once; parallel callers wait for the first one to finish it.
set -euo pipefail
exe="$1"
shift
build_dir="${VELMORA_WINE_BUILD_DIR:-$(cd "$(dirname "$exe")" && pwd)}"
while [ ! -f "$build_dir/CMakeCache.txt" ] && [ "$build_dir" != "/" ]; do
  build_dir="$(dirname "$build_dir")"
done
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w || true
    fi
  ) 9>"$build_dir/wineprefix.lock"
fi
exec "$wine" "$exe" "$@"
