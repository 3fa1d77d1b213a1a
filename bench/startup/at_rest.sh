#!/usr/bin/env bash
# The program at rest with its services as a user has them by default: the main window open on
# a fake Host (one seeded session, nothing running), the collaboration and cast services and LAN
# pairing up, no room (unless asked for below), no guest, no traffic. Over a window of seconds
# (30 by default) after a settle of 5 s it prints the wake-ups a second of all the program's
# threads (voluntary and involuntary context switches read from /proc, and per thread name where
# they come from) and the disk flushes (fsync, fdatasync) it made in that time, counted with strace.
# With ROOMS, the collaboration store holds that many rooms that ran when the program last
# stopped (bench_seed_collab), which it restores and opens again at its start, its guest server on
# a free loopback port; with GUESTS, that many idle guests (idle_guests.py, the guest page's ping
# every 20 s; GUEST_PING=0 for none) are connected to them before the window begins.
# The configuration root lives in the scratch folder ($TMPDIR, else /tmp; TMPDIR=/dev/shm for
# tmpfs): on a file system mounted with `discard`, a file freed by a thread makes it wait for the
# discard of the file's blocks, a wake-up of its own (the phone bridge's heartbeat, rewritten every
# second, therefore frees none).
# Usage: bench/startup/at_rest.sh [build dir] [seconds] [rooms] [guests]
set -euo pipefail
needs=("${1:-$(dirname "$0")/../../build}/bench/startup/bench_seed_collab")
source "$(dirname "$0")/common.sh"
window="${2:-30}"
rooms="${3:-0}"
guests="${4:-0}"
command -v strace >/dev/null || { echo "needs strace (apt-get install strace)" >&2; exit 1; }
trap 'rm -rf "$out"' EXIT
# The guests need aiohttp (Debian's python3-aiohttp), which another python3 on the PATH may lack.
guest_python=python3
if ((guests > 0)) && ! python3 -c 'import aiohttp' 2>/dev/null; then
  guest_python=/usr/bin/python3
  "$guest_python" -c 'import aiohttp' 2>/dev/null || { echo "the guests need python3-aiohttp" >&2; exit 1; }
fi
python3 "$here/seed_session.py" 50 "$out/session.json"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
bin="$1" fake="$2" out="$3" window="$4" seed="$5" here="$6" rooms="$7" guests="$8" port="$9"
mkdir -p "$out/home" "$out/config" "$out/cache" "$out/data" "$out/runtime"
chmod 700 "$out/runtime"
if ((rooms > 0)); then
  env -i HOME="$out/home" XDG_CONFIG_HOME="$out/config" "$seed" "$rooms" "$guests" "$port" >"$out/rooms"
fi
"$fake" --script "$out/session.json" >"$out/host.out" 2>/dev/null &
host=$!
for _ in $(seq 100); do [[ $(wc -l <"$out/host.out") -ge 2 ]] && break; sleep 0.05; done
url=$(sed -n 2p "$out/host.out")
env -i HOME="$out/home" DISPLAY="$DISPLAY" PATH="$PATH" LANG=C.UTF-8 XDG_CONFIG_HOME="$out/config" \
  XDG_CACHE_HOME="$out/cache" XDG_DATA_HOME="$out/data" XDG_RUNTIME_DIR="$out/runtime" \
  VEK_DISABLE_UPDATE_CHECK=1 "$bin" --url "$url" >/dev/null 2>"$out/app.err" &
app=$!
if ((rooms > 0)); then
  # The rooms come back with the first bridge pass after the Host is known.
  for _ in $(seq 200); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$port" 2>/dev/null && break
    sleep 0.1
  done
  if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$port" 2>/dev/null; then
    echo "rooms restored: $(wc -l <"$out/rooms"), guest server on port $port"
  else
    echo "the rooms were not restored: no guest server on port $port" >&2
  fi
fi
if ((guests > 0)); then
  "${10}" "$here/idle_guests.py" "$port" "$guests" $(cat "$out/rooms") --ping "${GUEST_PING:-20}" >"$out/guests.out" 2>"$out/guests.err" &
  guests_pid=$!
  for _ in $(seq 200); do grep -q connected "$out/guests.out" && break; sleep 0.1; done
  echo "guests: $(cat "$out/guests.out") of $guests"
fi
sleep 5
# The switches of each thread by its id: a thread that ends within the window (a pool's idle
# worker) takes its count with it, so the total adds each living thread's own growth.
switches() {
  local t
  for t in /proc/"$app"/task/*; do
    printf '%s\t%s\n' "${t##*/}" "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null || echo 0)"
  done | sort
}
# By thread name, with the number of threads of that name.
per_thread() {
  local t
  for t in /proc/"$app"/task/*; do
    printf '%s\t%s\n' "$(cat "$t/comm" 2>/dev/null)" "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null)"
  done | awk -F'\t' '{s[$1] += $2; c[$1]++} END {for (n in s) print n "\t" s[n] "\t" c[n]}' | sort
}
per_thread >"$out/threads0"
switches >"$out/switches0"
sleep "$window"
switches >"$out/switches1"
per_thread >"$out/threads1"
join -t$'\t' -a 2 -e 0 -o 0,1.2,2.2 "$out/switches0" "$out/switches1" |
  awk -F'\t' -v w="$window" '{ s += $3 - $2 } END { printf "wake-ups a second, all threads: %.1f\n", s / w }'
join -t$'\t' -o 0,1.2,2.2,2.3 "$out/threads0" "$out/threads1" |
  awk -F'\t' -v w="$window" '{ d = ($3 - $2) / w; if (d >= 0.05) printf "  %-16s x%-3d %6.1f /s\n", $1, $4, d }' | sort -k3 -nr
# Flushes: strace attaches to every thread for the same window.
timeout "$((window + 2))" strace -f -c -e trace=fsync,fdatasync -p "$app" -o "$out/strace.txt" &
tracer=$!
sleep "$window"
kill -INT "$tracer" 2>/dev/null || true
wait "$tracer" 2>/dev/null || true
flushes=$(awk '$NF ~ /^(fsync|fdatasync)$/ {s += $4} END {print s + 0}' "$out/strace.txt")
echo "disk flushes over $window s: $flushes"
if ((guests > 0)); then
  kill "$guests_pid" 2>/dev/null || true
  wait "$guests_pid" 2>/dev/null || true
fi
kill "$app" "$host" 2>/dev/null || true
wait "$app" 2>/dev/null || true
wait "$host" 2>/dev/null || true
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
"$here/../../tests/run-under-xvfb" -s "-screen 0 1600x1000x24" "$out/run.sh" "$bin" "$fake" "$out" "$window" \
  "$build/bench/startup/bench_seed_collab" "$here" "$rooms" "$guests" "$port" "$guest_python"
