#!/usr/bin/env bash
# Benchmarks of the receipt agent over real loopback sockets, run by hand (never by the tests or
# CI): GET /health beside nginx serving the same bytes, kept alive (wrk) and on a new connection
# per request (http_load), POST /print throughput and the cost of one print as the print queue
# grows, and the resident size of pardex-serve under load. Beside requests/s and latency every
# load run prints the server's CPU time per request (utime+stime from /proc, nginx's master and
# workers summed), which a busy machine disturbs far less than requests/s.
# Installs wrk and nginx when missing, builds the native preset, prints tables at the end.
#
# Port 9100 is fixed: on a shared machine run it in a network namespace of its own,
#   unshare -n sh -c 'ip link set lo up && bench/run.sh'
#
# Usage: bench/run.sh [--duration SECONDS] [--only health,print,queue,memory]
#                     [--queue-sizes 0,10,100,1000,10000] [--memory-blocks N] [--skip-build]
# --duration is the length of each load run (default 10).
# Environment:
#   BENCH_SERVER_CPUS  CPUs for the agent and for nginx (taskset list; default: the last two)
#   BENCH_CLIENT_CPUS  CPUs for wrk and the load client (default: the four before them)
#   BENCH_NGINX_WORKERS  nginx's worker processes (default: one per server CPU; nginx's own
#                      default is 1, which like the agent's single request taker uses one core
#                      for taking connections)
#   PARDEX_SERVE       the agent program (default: pardex-serve found in build/native)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
duration=10
only=health,print,queue,memory
queue_sizes=(0 10 100 1000 10000)
memory_blocks=4 # blocks of 10,000 requests each
skip_build=0
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --memory-blocks) memory_blocks=$2; shift 2 ;;
    --queue-sizes) IFS=, read -ra queue_sizes <<<"$2"; shift 2 ;;
    --skip-build) skip_build=1; shift ;;
    *)
      echo "usage: bench/run.sh [--duration SECONDS] [--only health,print,queue,memory]" \
        "[--queue-sizes 0,10,100,1000,10000] [--memory-blocks N] [--skip-build]" >&2
      exit 2
      ;;
  esac
done
if ! [[ $duration =~ ^[1-9][0-9]*$ ]]; then
  echo "--duration takes a whole number of seconds, at least 1: $duration" >&2
  exit 2
fi

agent_port=9100
connection_counts=(1 16 256)
print_connection_counts=(1 16)
queue_repeats=5
wrk_threads=4
receipt_size=2048

# ---------------------------------------------------------------------------------------------
# Packages, build, programs

"$repo/scripts/install-bench-deps.sh"
for command in wrk curl ss taskset pgrep; do
  if ! command -v $command >/dev/null; then
    echo "the benchmarks need the command $command" >&2
    exit 1
  fi
done

if [ $skip_build -eq 0 ]; then
  (cd "$repo" && cmake --preset native >/dev/null &&
    cmake --build --preset native -j3 --target pardex-serve http_load)
fi
http_load=$repo/build/native/bench/http_load
agent_program=${PARDEX_SERVE:-$(find "$repo/build/native" -type f -name pardex-serve -perm -u+x \
  2>/dev/null | head -n 1)}
if [ ! -x "$http_load" ]; then
  echo "no $http_load: build the native preset first" >&2
  exit 1
fi
if [ -z "$agent_program" ] || [ ! -x "$agent_program" ]; then
  echo "no pardex-serve program in build/native (set PARDEX_SERVE to use another)" >&2
  exit 1
fi

cpu_count=$(nproc)
if [ "$cpu_count" -ge 6 ]; then
  server_cpus=${BENCH_SERVER_CPUS:-$((cpu_count - 2)),$((cpu_count - 1))}
  client_cpus=${BENCH_CLIENT_CPUS:-$((cpu_count - 6))-$((cpu_count - 3))}
else
  server_cpus=${BENCH_SERVER_CPUS:-0-$((cpu_count - 1))}
  client_cpus=${BENCH_CLIENT_CPUS:-0-$((cpu_count - 1))}
fi

# Number of CPUs in a taskset list such as "6,7" or "0-3,6".
count_cpus() {
  local total=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then
      total=$((total + ${part#*-} - ${part%-*} + 1))
    else
      total=$((total + 1))
    fi
  done
  echo $total
}
nginx_workers=${BENCH_NGINX_WORKERS:-$(count_cpus "$server_cpus")}
if ! [[ $nginx_workers =~ ^[1-9][0-9]*$ ]]; then
  echo "BENCH_NGINX_WORKERS takes a whole number, at least 1: $nginx_workers" >&2
  exit 2
fi
client_cpu_count=$(count_cpus "$client_cpus")
clock_ticks=$(getconf CLK_TCK)

# Only programs in this network namespace can reach its port 9100 and its loopback counters.
own_netns=$(readlink /proc/self/ns/net)
private_netns=0
[ "$own_netns" != "$(readlink /proc/1/ns/net 2>/dev/null)" ] && private_netns=1

# ---------------------------------------------------------------------------------------------
# Processes this script starts, and their end on every exit

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
printer=/dev/shm/velmora-bench-printer-$$
started_pids=()

# True while the process runs: a child that has ended but is not yet reaped does not count.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_pid() {
  local pid=$1 children child waited=0 kept=()
  if running "$pid"; then
    children=$(pgrep -P "$pid" || true)
    kill -TERM "$pid" 2>/dev/null || true
    while running "$pid" && [ $waited -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    running "$pid" && kill -KILL "$pid" 2>/dev/null
    # nginx workers outlive a killed master; end them by their own ids.
    for child in $children; do
      running "$child" && kill -KILL "$child" 2>/dev/null
    done
  fi
  wait "$pid" 2>/dev/null || true
  # Forget the id, so that the exit cleanup never signals a process that reused it.
  for child in "${started_pids[@]}"; do
    [ "$child" != "$pid" ] && kept+=("$child")
  done
  started_pids=("${kept[@]}")
}

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do stop_pid "$pid" || true; done
  rm -rf "$work"
  rm -f "$printer"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_in_use() {
  [ -n "$(ss -Htln "sport = :$1")" ]
}

free_port() {
  local port
  for port in $(seq 18100 18999); do
    if ! port_in_use "$port"; then
      echo "$port"
      return
    fi
  done
  echo "no free loopback port in 18100-18999" >&2
  return 1
}

# ---------------------------------------------------------------------------------------------
# The agent

agent_pid=""

start_agent() {
  local data=$1
  # Tests elsewhere on the machine may hold the port for a while: wait a minute at most.
  local waited=0
  while port_in_use $agent_port; do
    if [ $waited -ge 60 ]; then
      echo "port $agent_port is held by another program:" >&2
      ss -Htlnp "sport = :$agent_port" >&2
      exit 1
    fi
    [ $waited -eq 0 ] && echo "waiting for port $agent_port to be free" >&2
    sleep 1
    waited=$((waited + 1))
  done
  taskset -c "$server_cpus" "$agent_program" "$data" >>"$work/agent.log" 2>&1 &
  agent_pid=$!
  started_pids+=("$agent_pid")
  note_other_agents
  local tries=0
  until curl -sf -o /dev/null "http://127.0.0.1:$agent_port/health"; do
    tries=$((tries + 1))
    if ! running "$agent_pid" || [ $tries -gt 100 ]; then
      echo "pardex-serve did not answer on port $agent_port; its log:" >&2
      cat "$work/agent.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  # The answer must come from the process started here, not from something that took the port.
  if ! ss -Htlnp "sport = :$agent_port" | grep -q "pid=$agent_pid,"; then
    echo "port $agent_port is not held by the started pardex-serve (pid $agent_pid):" >&2
    ss -Htlnp "sport = :$agent_port" >&2
    exit 1
  fi
}

# Another agent in this network namespace that finds the port taken probes it with GET /health
# every few seconds, and that request flushes the queue under measurement: note such agents in
# the output. Agents in other namespaces cannot reach this port.
other_agents_seen=0
note_other_agents() {
  local pid count=0
  for pid in $(pgrep -f '^[^ ]*pardex-serve(\.exe)?( |$)' || true); do
    [ "$pid" = "$agent_pid" ] || [ "$pid" = "$$" ] && continue
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own_netns" ] && count=$((count + 1))
  done
  [ $count -gt $other_agents_seen ] && other_agents_seen=$count
  return 0
}

stop_agent() {
  note_other_agents
  stop_pid "$agent_pid"
  agent_pid=""
}

new_data_dir() {
  local data
  data=$(mktemp -d "$work/data.XXXXXX")
  printf '{"printer": "%s"}' "$printer" >"$data/agent_sozlama.json"
  echo "$data"
}

# ---------------------------------------------------------------------------------------------
# Inputs: a 2 KB receipt (ESC @, text lines, feed, cut) and its POST /print body

make_receipt() {
  local line
  {
    printf '\x1b\x40'
    for ((line = 1; line <= 60; line++)); do
      printf 'Mahsulot %03d          1 x 12500.00 = 12500.00\n' "$line"
    done
  } >"$work/receipt.bin"
  truncate -s $((receipt_size - 6)) "$work/receipt.bin"
  printf '\n\n\x1d\x56\x42\x00' >>"$work/receipt.bin"
  local size
  size=$(stat -c %s "$work/receipt.bin")
  if [ "$size" -ne $receipt_size ]; then
    echo "receipt is $size bytes, not $receipt_size" >&2
    exit 1
  fi
  printf '{"escpos_base64": "%s"}' "$(base64 -w0 "$work/receipt.bin")" >"$work/print.json"
}

# A wrk script that counts replies whose status is not 200 across all threads (wrk itself
# counts only statuses of 400 and above, and a queued receipt answers 202).
write_wrk_scripts() {
  local counting='
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) not_ok = 0 end
function response(status, headers, body) if status ~= 200 then not_ok = not_ok + 1 end end
function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + thread:get("not_ok") end
  io.write(string.format("Not200: %d\n", total))
end'
  printf '%s\n' "$counting" >"$work/get.lua"
  {
    echo 'wrk.method = "POST"'
    echo 'wrk.headers["Content-Type"] = "application/json"'
    printf 'wrk.body = [[%s]]\n' "$(cat "$work/print.json")"
    printf '%s\n' "$counting"
  } >"$work/post.lua"
}

# ---------------------------------------------------------------------------------------------
# Load runs: wrk keeps its connections alive; http_load opens a new connection per request.

to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; unit = v; sub(/^[0-9.]+/, "", unit)
    if (unit == "us") n /= 1000; else if (unit == "s") n *= 1000; else if (unit == "m") n *= 60000
    printf "%.3f", n }'
}

# "requests/s p50_ms p99_ms requests errors non_ok" of a wrk run.
run_wrk() {
  local connections=$1 script=$2 url=$3 log=$4
  local threads=$((connections < wrk_threads ? connections : wrk_threads))
  if ! taskset -c "$client_cpus" wrk -t "$threads" -c "$connections" -d "${duration}s" \
    --latency -s "$script" "$url" >"$log" 2>&1; then
    echo "wrk failed against $url:" >&2
    cat "$log" >&2
    return 1
  fi
  local rps p50 p99 requests socket_errors not_ok
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$log")
  p50=$(awk '$1 == "50%" {print $2}' "$log")
  p99=$(awk '$1 == "99%" {print $2}' "$log")
  requests=$(awk '$2 == "requests" && $3 == "in" {print $1}' "$log")
  socket_errors=$(awk -F'[ ,]+' '/Socket errors:/ {print $5 + $7 + $9 + $11}' "$log")
  not_ok=$(awk '/^Not200:/ {print $2}' "$log")
  echo "${rps:-0} $(to_ms "${p50:-0}") $(to_ms "${p99:-0}") ${requests:-0} ${socket_errors:-0}" \
    "${not_ok:-?}"
}

# The same figures of an http_load run of GET, one new connection per request. http_load
# exits non-zero when a request failed; its counts say how many.
run_fresh_connections() {
  local connections=$1 port=$2 log=$3
  taskset -c "$client_cpus" "$http_load" --port "$port" --path /health --duration "$duration" \
    --connections "$connections" --fresh-connections >"$log" 2>&1 || true
  awk '/^requests=/ {
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      printf "%s %s %s %s %s %s\n", v["rps"], v["p50_ms"], v["p99_ms"], v["requests"],
        v["failures"], v["wrong_status"]; found = 1 }
    END { if (!found) print "0 0 0 0 ? ?" }' "$log"
  if ! grep -q '^requests=' "$log"; then
    echo "http_load failed on port $port:" >&2
    cat "$log" >&2
  fi
}

# utime+stime in clock ticks of the given processes, each with all its threads, ended ones too.
cpu_ticks() {
  local pid files=()
  for pid in "$@"; do files+=("/proc/$pid/stat"); done
  awk '{ sub(/.*\) /, ""); total += $12 + $13 } END { print total + 0 }' "${files[@]}"
}

# CPU clock ticks of the ended and reaped children of a shell process: its load clients.
client_ticks() {
  awk '{ sub(/.*\) /, ""); print $14 + $15 }' "/proc/$1/stat"
}

# A counter of this network namespace's TCP stack: tcp_counter FILE GROUP NAME, e.g.
# "/proc/net/snmp Tcp PassiveOpens" (connections accepted so far) or "/proc/net/netstat TcpExt
# ListenDrops" (connection attempts dropped by a full accept queue, retried by the client a
# second later).
tcp_counter() {
  awk -v group="$2:" -v name="$3" '$1 == group {
      if (!col) { for (i = 2; i <= NF; i++) if ($i == name) col = i }
      else { print $col + 0; exit } }' "$1"
}

server_pids() {
  case $1 in
    agent) echo "$agent_pid" ;;
    nginx) echo "$nginx_pid" "$(pgrep -P "$nginx_pid" | paste -sd' ')" ;;
  esac
}

# One load run, measured from both sides:
#   load_run keep-alive|new-connection CONNECTIONS SCRIPT URL PORT LOG SERVER_PIDS...
# prints "requests/s p50_ms p99_ms requests errors non_ok cpu_us_per_request
# accepts_per_request client_cpu_percent listen_drops".
load_run() {
  local mode=$1 connections=$2 script=$3 url=$4 port=$5 log=$6
  shift 6
  local ticks_before opens_before client_before started line ticks_after opens_after
  local client_after elapsed requests shell=$BASHPID drops_before drops_after
  ticks_before=$(cpu_ticks "$@")
  opens_before=$(tcp_counter /proc/net/snmp Tcp PassiveOpens)
  drops_before=$(tcp_counter /proc/net/netstat TcpExt ListenDrops)
  started=$(date +%s.%N)
  client_before=$(client_ticks "$shell")
  case $mode in
    keep-alive) line=$(run_wrk "$connections" "$script" "$url" "$log") || return 1 ;;
    new-connection) line=$(run_fresh_connections "$connections" "$port" "$log") ;;
  esac
  client_after=$(client_ticks "$shell")
  elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  ticks_after=$(cpu_ticks "$@")
  opens_after=$(tcp_counter /proc/net/snmp Tcp PassiveOpens)
  drops_after=$(tcp_counter /proc/net/netstat TcpExt ListenDrops)
  read -r _ _ _ requests _ <<<"$line"
  awk -v line="$line" -v requests="$requests" -v ticks=$((ticks_after - ticks_before)) \
    -v hz="$clock_ticks" -v opens=$((opens_after - opens_before)) \
    -v client=$((client_after - client_before)) -v elapsed="$elapsed" \
    -v client_cpus="$client_cpu_count" -v drops=$((drops_after - drops_before)) 'BEGIN {
      per = requests > 0 ? requests : 1
      printf "%s %.1f %.3f %.0f %d\n", line, ticks / hz * 1e6 / per, opens / per,
        100 * client / hz / (elapsed * client_cpus), drops }'
}

# ---------------------------------------------------------------------------------------------
# nginx beside the agent, serving the agent's own /health body

nginx_pid=""
nginx_port=""

start_nginx() {
  local body_file=$1
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  local body
  body=$(cat "$body_file")
  if [[ $body == *"'"* || $body == *'$'* || $body == *'\'* ]]; then
    echo "the /health body holds a character that the nginx config would change: $body" >&2
    exit 1
  fi
  cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process on;
worker_processes $nginx_workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 75s;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /health {
      default_type application/json;
      add_header Vary Origin;
      return 200 '$body';
    }
  }
}
EOF
  taskset -c "$server_cpus" /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" \
    -e "$work/nginx/error.log" >>"$work/nginx/stdout.log" 2>&1 &
  nginx_pid=$!
  started_pids+=("$nginx_pid")
  local tries=0
  until curl -sf -o "$work/nginx/health.body" -D "$work/nginx/health.headers" \
    "http://127.0.0.1:$nginx_port/health"; do
    tries=$((tries + 1))
    if ! running "$nginx_pid" || [ $tries -gt 100 ]; then
      echo "nginx did not start; its log:" >&2
      cat "$work/nginx/error.log" "$work/nginx/stdout.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  if ! cmp -s "$body_file" "$work/nginx/health.body"; then
    echo "nginx's /health body differs from the agent's" >&2
    exit 1
  fi
}

# ---------------------------------------------------------------------------------------------
# Helpers of the print benchmarks

# Writes N queue files holding the receipt, named as the agent names them (milliseconds, "-",
# six hex digits, ".bin"), oldest first in name order.
fill_queue() {
  local data=$1 count=$2 i name names=()
  mkdir -p "$data/chek_navbat"
  for ((i = 0; i < count; i++)); do
    printf -v name '%013d-%06x.bin' $((1765500000000 + i / 16)) "$i"
    names+=("$data/chek_navbat/$name")
    # tee holds every file it writes open at once: stay well below the descriptor limit.
    if [ ${#names[@]} -eq 500 ] || [ $((i + 1)) -eq "$count" ]; then
      tee "${names[@]}" <"$work/receipt.bin" >/dev/null
      names=()
    fi
  done
}

queue_length() {
  if [ -d "$1/chek_navbat" ]; then
    find "$1/chek_navbat" -maxdepth 1 -name '*.bin' | wc -l
  else
    echo 0
  fi
}

# Fills the queue with N receipts and makes sure they are all still there just before the
# measured request (another agent's probe may have flushed some meanwhile).
refill_queue() {
  local data=$1 count=$2 try
  for try in 1 2 3; do
    fill_queue "$data" "$count"
    [ "$(queue_length "$data")" -eq "$count" ] && return 0
    echo "the queue lost receipts while being filled; filling again" >&2
    find "$data/chek_navbat" -maxdepth 1 -name '*.bin' -delete
  done
  echo "could not keep $count receipts in the queue" >&2
  exit 1
}

expect_empty_queue() {
  local left
  left=$(queue_length "$1")
  if [ "$left" -ne 0 ]; then
    echo "$2: $left receipts still queued" >&2
    exit 1
  fi
}

# One request over a fresh connection; prints its latency in ms.
timed_request() {
  local line
  line=$(taskset -c "$client_cpus" "$http_load" --port $agent_port --requests 1 "$@")
  sed -n 's/.*p50_ms=\([0-9.]*\).*/\1/p' <<<"$line"
}

# "median min max" of the numbers on stdin.
spread() {
  sort -g | awk '{v[NR] = $1} END {printf "%.3f %.3f %.3f", v[int((NR + 1) / 2)], v[1], v[NR]}'
}

rss_line() {
  local pid=$1
  awk '/^VmRSS:/ {rss = $2} /^VmHWM:/ {hwm = $2} /^Threads:/ {threads = $2}
       END {printf "%s %s %s", rss, hwm, threads}' "/proc/$pid/status"
  echo " $(ls "/proc/$pid/fd" | wc -l)"
}

# ---------------------------------------------------------------------------------------------
# The runs

health_row_format='%-14s %5s %-11s %10s %8s %8s %10s %11s %10s  %s\n'

# One row of the GET /health table from a load_run line.
health_row() {
  local mode=$1 connections=$2 server=$3 line=$4
  local rps p50 p99 requests errors not_ok cpu accepts client drops problems
  read -r rps p50 p99 requests errors not_ok cpu accepts client drops <<<"$line"
  problems="$errors / $not_ok / $drops"
  # Each request on its own connection means at least one accepted connection per request.
  if [ "$mode" = new-connection ] && [ "$requests" -gt 0 ] &&
    awk -v a="$accepts" 'BEGIN { exit !(a < 0.999) }'; then
    problems="$problems; FEWER ACCEPTED CONNECTIONS THAN REQUESTS"
    connection_reuse_seen=1
  fi
  # shellcheck disable=SC2059
  printf "$health_row_format" "$mode" "$connections" "$server" "$(printf %.0f "$rps")" \
    "$(printf %.3f "$p50")" "$(printf %.3f "$p99")" "$cpu" "$accepts" "$client%" "$problems"
}

# GET /health of the agent and nginx one after the other, at each connection count, with
# connections kept alive and with a new connection per request.
connection_reuse_seen=0
bench_health() {
  local data mode connections agent_line nginx_line pids
  data=$(new_data_dir)
  start_agent "$data"
  curl -sf -o "$work/health.body" -D "$work/health.headers" "http://127.0.0.1:$agent_port/health"
  start_nginx "$work/health.body"
  {
    echo
    echo "GET /health, ${duration}s per run, body $(stat -c %s "$work/health.body") bytes:"
    echo "  $(cat "$work/health.body")"
    echo "  agent headers: $(tr -d '\r' <"$work/health.headers" | sed '1d; /^Date:/d; /^$/d' | paste -sd'|')"
    echo "  nginx headers: $(tr -d '\r' <"$work/nginx/health.headers" | sed '1d; /^Date:/d; /^$/d' | paste -sd'|')"
    echo "  keep-alive: wrk, $wrk_threads threads at most; latency from sending the request to its reply"
    echo "  new-connection: http_load, a thread per connection; each request connects, sends" \
      "\"Connection: close\", reads the reply and closes; latency from connect() to the reply"
    echo "  CPU us/req: utime+stime of the server (nginx: master and workers) per reply"
    echo "  accepts/req: TCP connections accepted in the network namespace per reply" \
      "(1.000 = a new connection for every request)"
    echo "  client CPU: the load client's CPU time as a share of its $client_cpu_count CPUs" \
      "(near 100% = the client, not the server, limits requests/s)"
    echo "  listen drops: connection attempts dropped by a full accept queue (the client" \
      "tries again after 1 s)"
    echo "  agent/nginx: the agent's figure divided by nginx's"
    # shellcheck disable=SC2059
    printf "$health_row_format" mode conns server requests/s "p50 ms" "p99 ms" "CPU us/req" \
      accepts/req "client CPU" "errors / non-200 / listen drops"
  } >>"$results"
  for mode in keep-alive new-connection; do
    for connections in "${connection_counts[@]}"; do
      echo "-- GET /health, $mode, $connections connections" >&2
      read -ra pids <<<"$(server_pids agent)"
      agent_line=$(load_run "$mode" "$connections" "$work/get.lua" \
        "http://127.0.0.1:$agent_port/health" "$agent_port" "$work/$mode-agent-$connections.log" \
        "${pids[@]}")
      read -ra pids <<<"$(server_pids nginx)"
      nginx_line=$(load_run "$mode" "$connections" "$work/get.lua" \
        "http://127.0.0.1:$nginx_port/health" "$nginx_port" "$work/$mode-nginx-$connections.log" \
        "${pids[@]}")
      {
        health_row "$mode" "$connections" agent "$agent_line"
        health_row "$mode" "$connections" nginx "$nginx_line"
        awk -v a="$agent_line" -v n="$nginx_line" -v mode="$mode" -v c="$connections" \
          -v format="$health_row_format" 'function ratio(x, y) {
            return y > 0 ? sprintf("%.2f", x / y) : "-" }
          BEGIN {
            split(a, x, " "); split(n, y, " ")
            printf format, mode, c, "agent/nginx", ratio(x[1], y[1]), ratio(x[2], y[2]),
              ratio(x[3], y[3]), ratio(x[7], y[7]), "", "", "" }'
      } >>"$results"
    done
  done
  stop_pid "$nginx_pid"
  stop_agent
}

# POST /print of the 2 KB receipt, keep-alive, working printer.
bench_print() {
  local data line connections
  data=$(new_data_dir)
  start_agent "$data"
  {
    echo
    echo "POST /print of a $receipt_size-byte receipt to $printer, keep-alive, wrk ${duration}s per run:"
    printf '%-6s %12s %10s %10s %10s %s\n' conns receipts/s p50 p99 "CPU us/req" \
      "problems (socket errors / non-200 / queued afterwards)"
  } >>"$results"
  for connections in "${print_connection_counts[@]}"; do
    echo "-- POST /print at $connections connections" >&2
    : >"$printer"
    line=$(load_run keep-alive "$connections" "$work/post.lua" \
      "http://127.0.0.1:$agent_port/print" "$agent_port" "$work/wrk-print-$connections.log" \
      "$agent_pid")
    read -r p_rps p_p50 p_p99 _ p_err p_bad p_cpu _ <<<"$line"
    awk -v c="$connections" -v r="$p_rps" -v m="$p_p50" -v p="$p_p99" -v cpu="$p_cpu" \
      -v problems="$p_err / $p_bad / $(queue_length "$data")" 'BEGIN {
        printf "%-6s %12.0f %8.3fms %8.3fms %10s %s\n", c, r, m, p, cpu, problems }' >>"$results"
  done
  stop_agent
}

# One print's latency with N receipts waiting in the queue, with a working and a failing printer.
bench_queue() {
  local data n r line queued post_ok health_ok post_fail health_fail
  data=$(new_data_dir)
  start_agent "$data"
  {
    echo
    echo "One request on a fresh connection with N receipts in chek_navbat," \
      "median (min..max) of $queue_repeats runs, ms:"
    printf '%-6s %24s %24s %24s %24s\n' N "POST /print (works)" "GET /health (works)" \
      "POST /print (fails)" "GET /health (fails)"
  } >>"$results"
  for n in "${queue_sizes[@]}"; do
    echo "-- queue of $n receipts" >&2
    note_other_agents
    post_ok=() health_ok=() post_fail=() health_fail=()
    for ((r = 0; r < queue_repeats; r++)); do
      # Working printer: the flush prints the N files, then the new receipt.
      : >"$printer"
      refill_queue "$data" "$n"
      post_ok+=("$(timed_request --method POST --path /print --body-file "$work/print.json")")
      expect_empty_queue "$data" "POST /print with $n queued"
      : >"$printer"
      refill_queue "$data" "$n"
      health_ok+=("$(timed_request --path /health)")
      expect_empty_queue "$data" "GET /health with $n queued"
    done
    # Failing printer (its device file gone): every flush lists and sorts the queue and stops at
    # the first file; every POST /print then adds one more file.
    rm -f "$printer"
    fill_queue "$data" "$n"
    for ((r = 0; r < queue_repeats; r++)); do
      post_fail+=("$(timed_request --method POST --path /print --body-file "$work/print.json" \
        --expect-status 202)")
      health_fail+=("$(timed_request --path /health)")
    done
    queued=$(queue_length "$data")
    [ "$queued" -eq $((n + queue_repeats)) ] ||
      { echo "failing printer: $queued queued, $((n + queue_repeats)) expected" >&2; exit 1; }
    find "$data/chek_navbat" -maxdepth 1 -name '*.bin' -delete
    : >"$printer"
    awk -v n="$n" -v a="$(printf '%s\n' "${post_ok[@]}" | spread)" \
      -v b="$(printf '%s\n' "${health_ok[@]}" | spread)" \
      -v c="$(printf '%s\n' "${post_fail[@]}" | spread)" \
      -v d="$(printf '%s\n' "${health_fail[@]}" | spread)" 'function cell(s,  f) {
        split(s, f, " "); return sprintf("%.2f (%.2f..%.2f)", f[1], f[2], f[3]) }
      BEGIN { printf "%-6s %24s %24s %24s %24s\n", n, cell(a), cell(b), cell(c), cell(d) }' \
      >>"$results"
  done

  # Throughput of GET /health while receipts wait for a printer that fails: every request lists
  # and sorts the queue under the print lock.
  {
    echo
    echo "GET /health, keep-alive, 16 connections, wrk ${duration}s, printer failing," \
      "N receipts waiting:"
    printf '%-6s %10s %10s %10s %10s %s\n' N requests/s p50 p99 "CPU us/req" \
      "problems (socket errors / non-200)"
  } >>"$results"
  rm -f "$printer"
  for n in "${queue_sizes[@]}"; do
    echo "-- GET /health under load with $n receipts waiting" >&2
    find "$data/chek_navbat" -maxdepth 1 -name '*.bin' -delete
    fill_queue "$data" "$n"
    line=$(load_run keep-alive 16 "$work/get.lua" "http://127.0.0.1:$agent_port/health" \
      "$agent_port" "$work/wrk-backlog-$n.log" "$agent_pid")
    read -r h_rps h_p50 h_p99 _ h_err h_bad h_cpu _ <<<"$line"
    awk -v n="$n" -v r="$h_rps" -v m="$h_p50" -v p="$h_p99" -v cpu="$h_cpu" \
      -v problems="$h_err / $h_bad" 'BEGIN {
        printf "%-6s %10.0f %8.3fms %8.3fms %10s %s\n", n, r, m, p, cpu, problems }' >>"$results"
  done
  find "$data/chek_navbat" -maxdepth 1 -name '*.bin' -delete
  : >"$printer"
  stop_agent
}

# Resident size of a fresh agent: idle, then after each block of 10,000 requests.
bench_memory() {
  local data block
  {
    echo
    echo "pardex-serve memory; each block of 10,000 requests = 4,000 GET /health and 4,000" \
      "POST /print kept alive over 16 connections, 2,000 GET /health on fresh connections;" \
      "then 25,600 GET /health over 256 connections at once, read at once and 5 s later:"
    printf '%-9s %10s %10s %8s %5s\n' requests VmRSS_kB VmHWM_kB threads fds
  } >>"$results"
  data=$(new_data_dir)
  : >"$printer"
  start_agent "$data"
  sleep 2
  printf '%-9s %10s %10s %8s %5s\n' idle $(rss_line "$agent_pid") >>"$results"
  for ((block = 1; block <= memory_blocks; block++)); do
    echo "-- memory block $block" >&2
    : >"$printer"
    taskset -c "$client_cpus" "$http_load" --port $agent_port --path /health --requests 4000 \
      --connections 16 >/dev/null
    taskset -c "$client_cpus" "$http_load" --port $agent_port --method POST --path /print \
      --body-file "$work/print.json" --requests 4000 --connections 16 >/dev/null
    taskset -c "$client_cpus" "$http_load" --port $agent_port --path /health --requests 2000 \
      --connections 4 --fresh-connections >/dev/null
    expect_empty_queue "$data" "memory block $block"
    sleep 2
    printf '%-9s %10s %10s %8s %5s\n' $((block * 10000)) $(rss_line "$agent_pid") >>"$results"
  done
  # A burst of 256 connections at once: one connection thread each while it lasts.
  taskset -c "$client_cpus" "$http_load" --port $agent_port --path /health --requests 25600 \
    --connections 256 >/dev/null
  printf '%-9s %10s %10s %8s %5s\n' +256conns $(rss_line "$agent_pid") >>"$results"
  sleep 5
  printf '%-9s %10s %10s %8s %5s\n' "  +5s" $(rss_line "$agent_pid") >>"$results"
  stop_agent
}

results=$work/results.txt
: >"$results"
make_receipt
write_wrk_scripts
: >"$printer"
echo "== agent $agent_program" >&2
echo "== agent and nginx on CPUs $server_cpus (nginx worker_processes $nginx_workers)," \
  "clients on CPUs $client_cpus" >&2
for part in ${only//,/ }; do
  case "$part" in
    health | print | queue | memory) "bench_$part" ;;
    *) echo "unknown benchmark $part (health, print, queue, memory)" >&2; exit 2 ;;
  esac
done

echo
echo "Velmora agent benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit" \
  "$(git -C "$repo" rev-parse --short HEAD), $cpu_count CPUs, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "agent and nginx pinned to CPUs $server_cpus (nginx worker_processes $nginx_workers)," \
  "wrk ($wrk_threads threads at most) and http_load on CPUs $client_cpus"
echo "$(wrk --version 2>&1 | head -n 1 | cut -d' ' -f1-2), $(/usr/sbin/nginx -v 2>&1)"
if [ $private_netns -eq 0 ]; then
  echo "NOTE: not in a network namespace of its own: accepts/req counts every TCP connection" \
    "accepted on this machine meanwhile, and other programs may use port $agent_port"
fi
if [ $connection_reuse_seen -ne 0 ]; then
  echo "WARNING: a new-connection run accepted fewer connections than it got replies;" \
    "its figures are not those of a new connection per request"
fi
if [ $other_agents_seen -gt 0 ]; then
  echo "NOTE: up to $other_agents_seen other pardex-serve processes ran beside the benchmark;" \
    "their probes of port $agent_port may have flushed a queue under measurement"
fi
cat "$results"
