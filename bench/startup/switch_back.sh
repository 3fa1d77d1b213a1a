#!/usr/bin/env bash
# Switching back to a long session seen before, in the real window: the program against the fake
# Host over its socket (a small session of 200 records, opened at the start, and a seeded session
# of N records, 5,000 by default), 1000x800 on the raster path (--software) under Xvfb. The long
# session is opened once, then each round clicks the small session's row and, once its newest rows
# are drawn and the window rests, the long one's (the Host sends its whole snapshot again on the
# new follow, as it does). For each switch it counts the CPU time of the whole process from the
# click until the window rests again (the process's clock ticks, so each round makes 4 switch pairs),
# of its threads by name (the Host client's "vek-protocol-io" reads the socket, its "vek-protocol"
# decodes the frames) and how far the resident memory's peak rose over it. It prints the medians
# over the rounds (5 by default): the switch back to the long session ÷ the switch to the small one
# (the anchor, in the same run), the same by the threads' scheduler time, the memory's peak and the
# threads' shares.
# With "agent" as the fourth argument the seeded session is written as agents write theirs (N its
# items, made of many small events: tool calls and results, steps), the tool-heavy shape; with
# "small" it is N small events of about 150 bytes each (50,000 make about 8 MB), a chatty one; with
# "diffs" N prompts and replies, each reply a fenced diff block of 420 lines (600 make about 17.8 MB).
# Usage: bench/startup/switch_back.sh [build dir] [records] [rounds] [agent | small | diffs]
set -euo pipefail
source "$(dirname "$0")/common.sh"
records="${2:-5000}"
rounds="${3:-5}"
pairs=4  # switch pairs a round: the process's clock ticks are 10 ms
shape=()
[[ "${4:-}" == agent ]] && shape=(--agent)
[[ "${4:-}" == small ]] && shape=(--small-events)
[[ "${4:-}" == diffs ]] && shape=(--diffs)
trap '[[ -n "${VEK_BENCH_KEEP:-}" ]] && echo "kept: $out" || rm -rf "$out"' EXIT
python3 "$here/seed_session.py" "$records" "$out/script.json" --small 200 ${shape[@]+"${shape[@]}"}
python3 - "$out/script.json" <<'PY'
import json, sys
script = json.load(open(sys.argv[1]))
snapshot = script["streams"]["session/follow"]["items"][0]
print(f"records: {len(snapshot['records'])}, the snapshot's bytes: {len(json.dumps(snapshot, separators=(',', ':')))}")
PY

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the fake Host, the program, then the clicks.
set -euo pipefail
bin="$1" fake="$2" out="$3" rounds="$4" pairs="$5"
source "$out/traced_window.sh"
shown() { grep -c '^ui-content: shown' "$out/app.err" || true; }
# Each thread's CPU time in nanoseconds (its scheduler's count, finer than the clock ticks), as
# "name ns" lines summed by name.
threads() {
  for t in /proc/"$app"/task/*; do
    [[ -r "$t/schedstat" ]] || continue
    echo "$(tr ' ' '_' <"$t/comm") $(cut -d' ' -f1 "$t/schedstat")"
  done | awk '{a[$1] += $2} END {for (k in a) printf "%s %.0f\n", k, a[k]}' | sort
}
small_row=(130 295) long_row=(130 345)
for _ in $(seq 600); do [[ $(shown) -ge 1 ]] && break; sleep 0.05; done
[[ $(shown) -ge 1 ]] || { echo "the small session never showed" >&2; stop_traced_window; exit 1; }
total() { threads | awk '{p += $2} END {printf "%.0f\n", p}'; }
# The whole process's CPU time in clock ticks (threads that ended meanwhile counted too).
ticks() { sed -E 's/^.*\) //' "/proc/$app/stat" | awk '{print $12 + $13}'; }
# Clicks the row and waits until the window rests again (a session seen before shows at once, its
# snapshot folded in when it comes): until the process used under 2 ms in each of three 100 ms
# stretches; writes the threads'
# CPU time over that time and the process's to "$out/$3".
switch_to() {
  local quiet=0 last now
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.3
  threads >"$out/t0"
  local k0=$(ticks) rss0
  # The resident memory's peak starts again from here (what the switch adds at most).
  echo 5 >"/proc/$app/clear_refs" 2>/dev/null || true
  rss0=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")
  last=$(total)
  xdotool click 1
  for _ in $(seq 100); do
    sleep 0.1
    now=$(total)
    if (( now - last < 2000000 )); then quiet=$((quiet + 1)); else quiet=0; fi
    last=$now
    (( quiet >= 3 )) && break
  done
  (( quiet >= 3 )) || { echo "the window never rested after the click at $1 $2" >&2; stop_traced_window; exit 1; }
  threads >"$out/t1"
  echo "ticks $(( $(ticks) - k0 ))" >"$out/$3"
  echo "peak_kb $(( $(awk '/^VmHWM/ {print $2}' "/proc/$app/status") - rss0 ))" >>"$out/$3"
  # A thread that began meanwhile counts whole; one that ended meanwhile is not counted.
  join -a 2 "$out/t0" "$out/t1" | awk 'NF == 3 {printf "%s %.0f\n", $1, $3 - $2; p += $3 - $2} NF == 2 {print $1, $2; p += $2}
    END {printf "process %.0f\n", p}' >>"$out/$3"
}
sleep 2
switch_to "${long_row[@]}" first
sleep 1
for r in $(seq "$rounds"); do
  for p in $(seq "$pairs"); do
    switch_to "${small_row[@]}" "small.$r.$p"
    sleep 0.5
    switch_to "${long_row[@]}" "long.$r.$p"
    sleep 0.5
  done
done
getconf CLK_TCK >"$out/hz"
stop_traced_window
RUN
run_traced_in_x "$bin" "$fake" "$out" "$rounds" "$pairs"
python3 - "$out" "$rounds" "$pairs" <<'PY'
import statistics, sys
out, rounds, pairs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tick = 1000 / int(open(f"{out}/hz").read())
def read(name):
    d = {k: int(v) / 1e6 for k, v in (l.split() for l in open(f"{out}/{name}") if l.strip())}
    d["ticks"] *= 1e6 * tick
    d["peak_kb"] *= 1e6
    return d
small = [[read(f"small.{r}.{p}") for p in range(1, pairs + 1)] for r in range(1, rounds + 1)]
long = [[read(f"long.{r}.{p}") for p in range(1, pairs + 1)] for r in range(1, rounds + 1)]
first = read("first")
med = statistics.median
# A round's figure: the mean over its pairs.
per_round = lambda rows, k: [sum(d.get(k, 0) for d in row) / len(row) for row in rows]
ratios = [l / max(s, 1e-3) for s, l in zip(per_round(small, "ticks"), per_round(long, "ticks"))]
print(f"switch back to the long session ÷ the switch to the small one, whole process CPU: "
      f"{med(ratios):.2f}x [{min(ratios):.2f}-{max(ratios):.2f}] (median of {rounds} rounds of {pairs} pairs)")
print(f"  the long session's switch: {med(per_round(long, 'ticks')):.1f} ms of CPU, the small one's: "
      f"{med(per_round(small, 'ticks')):.1f} ms (the first opening of the long one: {first['ticks']:.0f} ms)")
# The same by the threads' scheduler time, finer than the ticks (threads that ended meanwhile not counted).
fine = [l / max(s, 1e-3) for s, l in zip(per_round(small, "process"), per_round(long, "process"))]
print(f"  by the threads' scheduler time: {med(fine):.2f}x [{min(fine):.2f}-{max(fine):.2f}], the long session's switch "
      f"{med(per_round(long, 'process')):.1f} ms, the small one's {med(per_round(small, 'process')):.1f} ms")
print(f"  the resident memory's peak over the switch back, above where it was: "
      f"{med(per_round(long, 'peak_kb')) / 1024:.1f} MB (the small one's: {med(per_round(small, 'peak_kb')) / 1024:.1f} MB)")
names = sorted({k for row in long + small for d in row for k in d if k not in ("ticks", "process", "peak_kb")},
               key=lambda k: -med(per_round(long, k)))
for k in names[:5]:
    lm, sm = med(per_round(long, k)), med(per_round(small, k))
    if lm >= 0.5 or sm >= 0.5:
        print(f"  thread {k}: {lm:.1f} ms on the switch back, {sm:.1f} ms on the small one")
PY
