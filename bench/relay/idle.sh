#!/usr/bin/env bash
# Resident memory and processor time of an idle `--background --url … --relay …` over 60 s,
# against the fake Host and the fake relay service (targets: at most 60 MB, about 0 CPU).
# Usage: bench/relay/idle.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
bin="$build/src/veknative"
fake_host="$build/tests/fakes/fake_host"
work="$(mktemp -d)"
cleanup() { kill "${bg:-}" "${host:-}" "${relay:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
coproc RELAY { /usr/bin/python3 "$here/../../tests/fakes/fake_relay.py" --record "$work/requests.jsonl"; }
relay=$RELAY_PID
read -r _ port <&"${RELAY[0]}"
"$fake_host" web --token bench-token > "$work/host.out" &
host=$!
for _ in $(seq 50); do grep -q '^http://' "$work/host.out" 2>/dev/null && break; sleep 0.1; done
url="$(grep -m1 '^http://' "$work/host.out")"
env XDG_CONFIG_HOME="$work/xdg" HOME="$work" "$bin" --background --url "$url" \
  --relay "http://127.0.0.1:$port" --relay-account bench --relay-password bench \
  --log-file "$work/bg.log" &
bg=$!
sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$bg/stat"; }
start=$(ticks)
sleep 60
end=$(ticks)
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$bg/status")
hz=$(getconf CLK_TCK)
echo "resident memory: $((rss_kb / 1024)) MB"
python3 -c "print(f'processor time over 60 s: {($end - $start) / $hz:.2f} s ({($end - $start) / $hz / 60 * 100:.2f} %)')"
