#!/usr/bin/env bash
# The program at rest with its services as a user has them by default: the main window open on
# a fake Host (one seeded session, nothing running), the collaboration and cast services and LAN
# pairing up, no room, no guest, no traffic. Over a window of seconds (30 by default) after a
# settle of 5 s it prints the wake-ups a second of all the program's threads (voluntary and
# involuntary context switches read from /proc, and per thread name where they come from) and
# the disk flushes (fsync, fdatasync) it made in that time, counted with strace.
# Usage: bench/startup/at_rest.sh [build dir] [seconds]
set -euo pipefail
source "$(dirname "$0")/common.sh"
window="${2:-30}"
command -v strace >/dev/null || { echo "needs strace (apt-get install strace)" >&2; exit 1; }
trap 'rm -rf "$out"' EXIT
python3 "$here/seed_session.py" 50 "$out/session.json"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
bin="$1" fake="$2" out="$3" window="$4"
mkdir -p "$out/home" "$out/config" "$out/cache" "$out/data" "$out/runtime"
chmod 700 "$out/runtime"
"$fake" --script "$out/session.json" >"$out/host.out" 2>/dev/null &
host=$!
for _ in $(seq 100); do [[ $(wc -l <"$out/host.out") -ge 2 ]] && break; sleep 0.05; done
url=$(sed -n 2p "$out/host.out")
env -i HOME="$out/home" DISPLAY="$DISPLAY" PATH="$PATH" LANG=C.UTF-8 XDG_CONFIG_HOME="$out/config" \
  XDG_CACHE_HOME="$out/cache" XDG_DATA_HOME="$out/data" XDG_RUNTIME_DIR="$out/runtime" \
  VEK_DISABLE_UPDATE_CHECK=1 "$bin" --url "$url" >/dev/null 2>"$out/app.err" &
app=$!
sleep 5
# The switches of each thread by its id: a thread that ends within the window (a pool's idle
# worker) takes its count with it, so the total adds each living thread's own growth.
switches() {
  local t
  for t in /proc/"$app"/task/*; do
    printf '%s\t%s\n' "${t##*/}" "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null || echo 0)"
  done | sort
}
per_thread() {
  local t
  for t in /proc/"$app"/task/*; do
    printf '%s\t%s\n' "$(cat "$t/comm" 2>/dev/null)" "$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null)"
  done | awk -F'\t' '{s[$1] += $2} END {for (n in s) print n "\t" s[n]}' | sort
}
per_thread >"$out/threads0"
switches >"$out/switches0"
sleep "$window"
switches >"$out/switches1"
per_thread >"$out/threads1"
join -t$'\t' -a 2 -e 0 -o 0,1.2,2.2 "$out/switches0" "$out/switches1" |
  awk -F'\t' -v w="$window" '{ s += $3 - $2 } END { printf "wake-ups a second, all threads: %.1f\n", s / w }'
join -t$'\t' "$out/threads0" "$out/threads1" |
  awk -F'\t' -v w="$window" '{ d = ($3 - $2) / w; if (d >= 0.05) printf "  %-16s %6.1f /s\n", $1, d }' | sort -k2 -nr -t$'\t'
# Flushes: strace attaches to every thread for the same window.
timeout "$((window + 2))" strace -f -c -e trace=fsync,fdatasync -p "$app" -o "$out/strace.txt" &
tracer=$!
sleep "$window"
kill -INT "$tracer" 2>/dev/null || true
wait "$tracer" 2>/dev/null || true
flushes=$(awk '$NF ~ /^(fsync|fdatasync)$/ {s += $4} END {print s + 0}' "$out/strace.txt")
echo "disk flushes over $window s: $flushes"
kill "$app" "$host" 2>/dev/null || true
wait "$app" 2>/dev/null || true
wait "$host" 2>/dev/null || true
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
"$here/../../tests/run-under-xvfb" -s "-screen 0 1600x1000x24" "$out/run.sh" "$bin" "$fake" "$out" "$window"
