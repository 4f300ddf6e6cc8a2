#!/usr/bin/env bash
# Black-box test of pardex-serve: it owns 127.0.0.1:9100, reports 0, answers over HTTP, and a
# second copy started meanwhile finds the port held by a receipt agent. Arguments: the command
# that runs pardex-serve (the program, or an emulator followed by it).
set -euo pipefail
serve=("$@")
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The notices printed so far, one a line (a Windows build ends its lines with CR LF).
notices() { tr -d '\r' <"$1"; }

# Waits up to 60 s for a first notice in the file; prints it.
first_line() {
  for _ in $(seq 600); do
    if notices "$1" | head -n1 | grep -q .; then notices "$1" | head -n1; return 0; fi
    sleep 0.1
  done
  echo "no notice in $1" >&2
  return 1
}

mkdir -p "$work/data"
printf '{"origins": ["https://Shop.Example"]}' > "$work/data/agent_sozlama.json"
"${serve[@]}" "$work/data" > "$work/first" 2>"$work/first.err" &
pids+=($!)
notice="$(first_line "$work/first")"
# Another program (another test run on this machine) may hold the port for a while; the loop
# retries every 3 s.
for _ in $(seq 180); do
  [ "$notice" = 0 ] && break
  sleep 1
  notice="$(notices "$work/first" | grep -x 0 | head -n1 || true)"
done
[ "$notice" = 0 ] || { echo "first copy never owned the port"; notices "$work/first"; exit 1; }

exec 3<>/dev/tcp/127.0.0.1/9100
printf 'OPTIONS /print HTTP/1.0\r\nOrigin: HTTPS://SHOP.EXAMPLE\r\n\r\n' >&3
reply="$(cat <&3 | tr -d '\r')"
exec 3<&-
echo "$reply"
grep -qx 'HTTP/1.0 200 OK' <<<"$reply"
grep -qx 'Access-Control-Allow-Origin: HTTPS://SHOP.EXAMPLE' <<<"$reply"
grep -qx 'Vary: Origin' <<<"$reply"
[ "$(tail -n1 <<<"$reply")" = '{}' ]

exec 3<>/dev/tcp/127.0.0.1/9100
printf 'GET /health/ HTTP/1.0\r\nOrigin: https://evil.example\r\n\r\n' >&3
reply="$(cat <&3 | tr -d '\r')"
exec 3<&-
grep -qx 'HTTP/1.0 403 Forbidden' <<<"$reply"
if grep -q '^Access-Control' <<<"$reply"; then echo "CORS headers on a refused origin"; exit 1; fi

"${serve[@]}" "$work/data" > "$work/second" 2>"$work/second.err" &
pids+=($!)
second="$(first_line "$work/second")"
echo "second copy reports $second"
# The first copy answers the second one's health probe as an agent does: an older agent runs.
[ "$second" = 1 ]
