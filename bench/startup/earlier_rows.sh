#!/usr/bin/env bash
# The rows the window's earlier rounds met, measured again in one run from a built tree, each
# beside its anchor, and whether each still holds:
#   - the 50,000-item agent session (125,000 events, about 238 MB), opened: the resident memory's
#     peak ÷ its snapshot's bytes, at most 2 (long_session.sh … agent);
#   - 50,000 small events (about 8 MB), opened: what the opening added at its peak ÷ their bytes,
#     at most 2 (long_session.sh … small);
#   - at rest: wake-ups a second of all the program's threads, at most 3.5 (at_rest.sh);
#   - the first frame given a Host address ÷ a bare Qt window of the same size, in rounds of five,
#     at most 1.5 in every round (first_frame.sh, bare_window.cpp; judged on its rounds run by run
#     in turns, the hyperfine rounds printed beside them).
# Each benchmark's own output goes to a log kept in a scratch folder, printed with its path at the
# end; the last line says which rows are met. It exits 0 when all are, 1 otherwise. About 6 minutes.
# Needs: veknative, fake_host, bench_bare_window and bench_seed_collab built in the build folder.
# Usage: taskset -c 2-11 bench/startup/earlier_rows.sh [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
logs="$(mktemp -d "${TMPDIR:-/tmp}/earlier-rows.XXXXXX")"
echo "load at the start: $(uptime)"
echo "logs: $logs"
trap 'echo "load at the end: $(uptime)"' EXIT

run() {  # name, then the command; its output to $logs/name.log
  local name="$1"
  shift
  echo "running $name: $*"
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "  $name failed; its log: $logs/$name.log" >&2
  fi
}
# The first number on the line of a log that holds the text, after the text.
figure() {
  awk -v k="$2" 'index($0, k) { s = substr($0, index($0, k) + length(k))
    if (match(s, /[0-9]+(\.[0-9]+)?/)) { print substr(s, RSTART, RLENGTH); exit } }' "$logs/$1.log"
}

run agent bash "$here/long_session.sh" "$build" 50000 40 2 0 agent
run small bash "$here/long_session.sh" "$build" 50000 200 2 0 small
run at_rest bash "$here/at_rest.sh" "$build" 30
run first_frame env ROUNDS=4 bash "$here/first_frame.sh" "$build" 20

agent_peak=$(grep -F "rss at its peak (with the long session)" "$logs/agent.log" | grep -oE '\(([0-9.]+) x' | grep -oE '[0-9.]+' || true)
agent_time=$(figure agent "click to the newest rows drawn (wall clock):")
small_added=$(figure small "what the long one's opening added at its peak:")
wakeups=$(figure at_rest "wake-ups a second, all threads:")
flushes=$(figure at_rest "disk flushes over 30 s:")
turns=$(grep -F "taking turns run by run, each round's ratio:" "$logs/first_frame.log" |
  sed 's/.*ratio: //; s/  (.*//; s/x//g' || true)
blocks=$(grep -F "each round against that round's bare window:" "$logs/first_frame.log" |
  sed 's/.*window: //; s/x//g' || true)

python3 - "$agent_peak" "$small_added" "$wakeups" "$turns" "$blocks" "$agent_time" "$flushes" <<'PY'
import sys
agent_peak, small_added, wakeups, turns, blocks, agent_time, flushes = sys.argv[1:]
num = lambda s: float(s) if s else None
rows, met = [], []
def row(name, value, target, ok, shown):
    rows.append((name, shown if value is not None else "not measured (see its log)", target,
                 "met" if ok else "NOT met"))
    met.append((name, ok))
v = num(agent_peak)
row("50,000-item session: peak ÷ its snapshot", v, "≤ 2×", v is not None and v <= 2,
    f"{v:.2f}×" + (f" (opened in {agent_time} ms, the fake Host)" if agent_time else "") if v is not None else "")
v = num(small_added)
row("50,000 small events: peak added ÷ their bytes", v, "≤ 2×", v is not None and v <= 2, f"{v:.2f}×" if v is not None else "")
v = num(wakeups)
row("at rest: wake-ups a second", v, "≤ 3.5", v is not None and v <= 3.5,
    f"{v:.1f}/s" + (f", {flushes} disk flushes in 30 s" if flushes else "") if v is not None else "")
t = [float(x) for x in turns.split()] if turns else []
b = [float(x) for x in blocks.split()] if blocks else []
row("first frame ÷ a bare Qt window, rounds of five", t or None, "≤ 1.5× every round", bool(t) and max(t) <= 1.5,
    " ".join(f"{x:.2f}×" for x in t) + (f" (hyperfine's rounds: {' '.join(f'{x:.2f}×' for x in b)})" if b else ""))
width = max(len(r[0]) for r in rows)
print()
for name, shown, target, verdict in rows:
    print(f"{name:{width}s}  {shown}  [{target}]  {verdict}")
print()
print("met: " + (", ".join(n for n, ok in met if ok) or "none") +
      ("; not met: " + ", ".join(n for n, ok in met if not ok) if not all(ok for _, ok in met) else " (all rows)"))
sys.exit(0 if all(ok for _, ok in met) else 1)
PY
