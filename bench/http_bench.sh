#!/usr/bin/env bash
# HTTP benchmarks of the receipt agent (needs scripts/install-bench-deps.sh: wrk, nginx).
#   bench/http_bench.sh BUILD_DIR      e.g. build/native
# 1. GET /health with keep-alive under wrk at 1, 16 and 256 connections, side by side with
#    nginx serving the same reply bytes as a static file on another loopback port.
# 2. POST /print of a 2 KB receipt to a device file (a file under /dev/shm): receipts/s, and
#    the time of one print against the number of files waiting in the queue.
# 3. Resident memory of the agent idle, after 10,000 requests and after 10,000 more.
set -euo pipefail

build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
serve="$build/bench/agent_bench_serve"
client="$here/http_bench_client.py"
agent_port="${AGENT_PORT:-19100}"
nginx_port="${NGINX_PORT:-19180}"
duration="${DURATION:-5s}"

work="$(mktemp -d)"
chmod 755 "$work"
device="/dev/shm/velmora-bench-printer-$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$device"
}
trap cleanup EXIT

port_free() { ! ss -ltn "sport = :$1" | grep -q LISTEN; }
port_free "$agent_port" || { echo "port $agent_port is taken"; exit 1; }
port_free "$nginx_port" || { echo "port $nginx_port is taken"; exit 1; }

agent_pid=""
# Starts the agent over a data directory with the given settings; waits for notice 0.
start_agent() {
  local data="$1" settings="$2"
  mkdir -p "$data"
  printf '%s' "$settings" > "$data/agent_sozlama.json"
  "$serve" "$data" "$agent_port" > "$data.notices" 2>&1 &
  agent_pid=$!
  pids+=("$agent_pid")
  for _ in $(seq 100); do
    if grep -qx 0 "$data.notices" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "agent did not start"; cat "$data.notices"; exit 1
}
stop_agent() {
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$agent_pid" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# "Requests/sec" and the 99th percentile latency in ms from wrk --latency output.
wrk_figures() {
  awk '/Requests\/sec/ {rps=$2}
       /^ +99%/ {v=$2; u=v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                 if (u=="us") v/=1000; else if (u=="s") v*=1000; p99=v}
       END {printf "%.0f %.3f\n", rps, p99}'
}
run_wrk() {  # connections url [lua script]
  local c="$1" url="$2" threads=$(( $1 < 4 ? $1 : 4 ))
  if [ $# -ge 3 ]; then
    wrk -t"$threads" -c"$c" -d"$duration" --latency -s "$3" "$url" | wrk_figures
  else
    wrk -t"$threads" -c"$c" -d"$duration" --latency "$url" | wrk_figures
  fi
}

echo "# machine: $(nproc) cores, $(uname -r); wrk threads = min(connections, 4); $duration per run"
: > "$device"
start_agent "$work/data" "{\"printer\": \"$device\"}"

# 1. GET /health beside nginx with a static file of the same bytes.
curl -s -D "$work/health.head" -o "$work/health" "http://127.0.0.1:$agent_port/health"
mkdir -p "$work/www"
cp "$work/health" "$work/www/health"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx.error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/tmp_body;
  proxy_temp_path $work/tmp_proxy;
  fastcgi_temp_path $work/tmp_fastcgi;
  uwsgi_temp_path $work/tmp_uwsgi;
  scgi_temp_path $work/tmp_scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /health { root $work/www; default_type application/json; }
  }
}
CONF
nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/health") "$work/health" ||
  { echo "nginx does not serve the same body"; exit 1; }
echo "# GET /health body ($(wc -c < "$work/health") bytes): $(cat "$work/health")"
echo
echo "| connections | agent req/s | agent p99 ms | nginx req/s | nginx p99 ms | agent/nginx |"
echo "|---|---|---|---|---|---|"
for c in 1 16 256; do
  read -r a_rps a_p99 < <(run_wrk "$c" "http://127.0.0.1:$agent_port/health")
  read -r n_rps n_p99 < <(run_wrk "$c" "http://127.0.0.1:$nginx_port/health")
  ratio=$(awk -v a="$a_rps" -v n="$n_rps" 'BEGIN {printf "%.2f", (n > 0 ? a / n : 0)}')
  echo "| $c | $a_rps | $a_p99 | $n_rps | $n_p99 | $ratio |"
done

# 2. POST /print of a 2 KB receipt to the device file.
{
  echo 'wrk.method = "POST"'
  echo 'wrk.headers["Content-Type"] = "application/json"'
  printf 'wrk.body = [[%s]]\n' "$(python3 "$client" print-body)"
} > "$work/print.lua"
echo
echo "| POST /print 2 KB to a device file | receipts/s | p99 ms |"
echo "|---|---|---|"
for c in 1 16; do
  read -r rps p99 < <(run_wrk "$c" "http://127.0.0.1:$agent_port/print" "$work/print.lua")
  echo "| $c connection(s) | $rps | $p99 |"
done
[ "$(stat -c %s "$device")" -eq 2048 ] || { echo "device file does not hold one receipt"; exit 1; }
stop_agent

# Queue length against the time of one print. Failing printer: every print lists and sorts
# the queue, tries the oldest file, fails and queues its own. Working printer: the first
# print after a restart prints the whole queue first.
echo
echo "| files waiting | one print, printer failing: median ms (max) | one print that first flushes them all, printer working: ms |"
echo "|---|---|---|"
for n in 0 100 1000 10000; do
  rm -rf "$work/q"
  python3 "$client" fill-queue "$work/q/chek_navbat" "$n"
  start_agent "$work/q" '{"printer": "/dev/shm/velmora-bench-no-such-dir/printer"}'
  read -r failing_median failing_max status < <(python3 "$client" print-time "$agent_port" 21)
  [ "$status" = 202 ] || { echo "expected 202, got $status"; exit 1; }
  stop_agent
  rm -rf "$work/q/chek_navbat"
  python3 "$client" fill-queue "$work/q/chek_navbat" "$n"
  start_agent "$work/q" "{\"printer\": \"$device\"}"
  read -r flush_time _ status < <(python3 "$client" print-time "$agent_port" 1)
  [ "$status" = 200 ] || { echo "expected 200, got $status"; exit 1; }
  left=$(find "$work/q/chek_navbat" -name '*.bin' | wc -l)
  [ "$left" -eq 0 ] || { echo "$left files left after the flush"; exit 1; }
  stop_agent
  awk -v n="$n" -v m="$failing_median" -v x="$failing_max" -v f="$flush_time" \
    'BEGIN {printf "| %d | %.3f (%.3f) | %.3f |\n", n, m * 1000, x * 1000, f * 1000}'
done

# 3. Memory.
start_agent "$work/mem" "{\"printer\": \"$device\"}"
sleep 0.5
idle=$(rss_kib "$agent_pid")
python3 "$client" requests "$agent_port" 10000
sleep 0.5
after=$(rss_kib "$agent_pid")
python3 "$client" requests "$agent_port" 10000
sleep 0.5
after2=$(rss_kib "$agent_pid")
run_wrk 256 "http://127.0.0.1:$agent_port/health" > /dev/null
sleep 0.5
after3=$(rss_kib "$agent_pid")
echo
echo "| agent VmRSS | KiB |"
echo "|---|---|"
echo "| idle | $idle |"
echo "| after 10,000 requests (GET /health and POST /print alternating, keep-alive) | $after |"
echo "| after 10,000 more | $after2 |"
echo "| after a further $duration of wrk at 256 connections | $after3 |"
