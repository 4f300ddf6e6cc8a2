#!/usr/bin/env bash
# Runs a command under a private Xvfb server of its own: Xvfb picks a free display itself
# (-displayfd), so tests may run in parallel. It never resets (-noreset): a reset after the
# last client leaves refuses the connections made meanwhile, such as the next test's window.
# The web engine is told to render without GPU compositing and without its sandbox, which Xvfb
# and a root test run do not support.
set -euo pipefail

fifo_dir="$(mktemp -d)"
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
read -r -t 20 display <"$fifo_dir/display" || { cat "$fifo_dir/xvfb.log" >&2; exit 1; }

export DISPLAY=":$display"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
"$@"
