#!/usr/bin/env bash
# Runs a command against a private cupsd of its own: configuration, spool and socket live in a
# fresh temporary folder; no system CUPS service is used or touched. Raw queues deliver their jobs
# over socket:// to 127.0.0.1 at a free port chosen here, where the test listens (see
# print_sink.h). cupsd is stopped and the folder removed when the command ends, however it ends.
#
#   with_private_cupsd.sh [--queue NAME]... [--default NAME] [--rejecting NAME]... -- COMMAND...
#
# The command sees:
#   CUPS_SERVER           the private cupsd's socket (libcups and Wine's winspool honour it)
#   VELMORA_CUPS_DIR      the temporary folder (error_log holds cupsd's complaints)
#   VELMORA_CUPS_QUEUES   "NAME=PORT,NAME=PORT": each queue and the port it delivers to
# --default makes a queue the default destination; --rejecting makes a queue refuse new jobs.
set -euo pipefail

queues=()
default_queue=""
rejecting=()
while [ $# -gt 0 ]; do
  case "$1" in
    --queue) queues+=("$2"); shift 2 ;;
    --default) default_queue="$2"; shift 2 ;;
    --rejecting) rejecting+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "with_private_cupsd.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with_private_cupsd.sh [--queue NAME]... [--default NAME] [--rejecting NAME]... -- COMMAND..." >&2
  exit 2
fi

# Folders left behind by runs that were killed outright (their trap never ran).
for old in /tmp/velmora-cupsd.*; do
  if [ -f "$old/wrapper.pid" ] && ! kill -0 "$(cat "$old/wrapper.pid")" 2>/dev/null; then
    rm -rf "$old"
  fi
done

# cupsd runs its backends as user lp, which must be able to reach the spool folder.
dir="$(mktemp -d /tmp/velmora-cupsd.XXXXXX)"
chmod 755 "$dir"
echo $$ >"$dir/wrapper.pid"
cupsd_pid=""

cleanup() {
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill -TERM "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$cupsd_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -p "$dir/root" "$dir/spool" "$dir/cache" "$dir/state" "$dir/tmp"
chgrp lp "$dir/spool"
chmod 1770 "$dir/spool"

cat >"$dir/cupsd.conf" <<EOF
Listen $dir/cups.sock
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
EOF
cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/root
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
DataDir /usr/share/cups
ServerBin /usr/lib/cups
User lp
Group lp
ErrorLog $dir/error_log
AccessLog $dir/access_log
PageLog $dir/page_log
EOF

export CUPS_SERVER="$dir/cups.sock"
# cupsd gets SIGTERM should this script be killed without running its trap.
setpriv --pdeathsig TERM cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
  </dev/null >"$dir/cupsd.out" 2>&1 &
cupsd_pid=$!

for _ in $(seq 100); do
  if lpstat -r 2>/dev/null | grep -q "is running"; then break; fi
  if ! kill -0 "$cupsd_pid" 2>/dev/null; then
    echo "with_private_cupsd.sh: cupsd ended at start" >&2
    cat "$dir/cupsd.out" "$dir/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  echo "with_private_cupsd.sh: cupsd did not answer" >&2
  exit 1
fi

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

queue_list=""
for queue in "${queues[@]}"; do
  port="$(free_port)"
  # A raw queue passes the job's bytes to the device unchanged; lpadmin warns that raw queues
  # are deprecated, which is expected here.
  lpadmin -p "$queue" -E -v "socket://127.0.0.1:$port" -m raw 2>/dev/null
  queue_list="${queue_list:+$queue_list,}$queue=$port"
done
if [ -n "$default_queue" ]; then lpadmin -d "$default_queue"; fi
for queue in "${rejecting[@]}"; do cupsreject "$queue"; done

export VELMORA_CUPS_DIR="$dir"
export VELMORA_CUPS_QUEUES="$queue_list"
status=0
"$@" || status=$?
exit "$status"
