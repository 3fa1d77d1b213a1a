#!/usr/bin/env bash
# Wheel scrolling in the real window against the transcript benchmark's scroll frame, in one run:
# the program against the fake Host (one seeded session of N records, 10,000 by default,
# auto-opened) in a 1000x800 window on the raster path (--software) under Xvfb, the pointer over
# the transcript and a wheel step sent every 33 ms (xdotool) for the given seconds, up towards the
# session's start. It reads the CPU time the process used while scrolling, the frames it drew in
# that time (VEK_UI_FRAME_TRACE lines, with the time each frame's drawing took) and the CPU time
# the X server spent on the window's frames and the wheel, and then runs the benchmark's scroll
# frame (BM_TranscriptScrollFrame on the paged transcript of the same seeded records, 10,000, the
# whole window's view in a 1000x800 image, a wheel step and the App's next tick a step, each with
# the frame the runtime asks for) for its CPU time a frame and a wheel step: at the window's pace,
# a step every 33 ms (the reference: the window's own road), and back to back (the same work kept
# warm, which no window scrolled by a hand gets).
# Usage: bench/startup/scroll_frame.sh [build dir] [records] [seconds]
set -euo pipefail
bench_bin="${1:-$(dirname "$0")/../../build}/bench/transcript/bench_transcript"
needs=("$bench_bin")
source "$(dirname "$0")/common.sh"
records="${2:-10000}"
seconds="${3:-10}"
trap 'rm -rf "$out"' EXIT
python3 "$here/seed_session.py" "$records" "$out/script.json"
echo "records: $records, scrolling for $seconds s"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the fake Host, the program, then the wheel.
set -euo pipefail
bin="$1" fake="$2" out="$3" seconds="$4"
clk=$(getconf CLK_TCK)
source "$out/traced_window.sh"
# The session opens and settles; the pointer rests over the transcript (right of the sidebar).
sleep 6
xdotool mousemove --window "$window" 640 400
sleep 1
cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
xserver=$(ps -eo pid=,args= | awk -v d="$DISPLAY" '$2 ~ /Xvfb$/ && index($0, " " d " ") {print $1; exit}')
x0=$(cpu "$xserver")
c0=$(cpu "$app")
f0=$(grep -c '^ui-frame:' "$out/app.err" || true)
steps=$((seconds * 30))
xdotool click --repeat "$steps" --delay 33 4
sleep 0.5
c1=$(cpu "$app")
x1=$(cpu "$xserver")
f1=$(grep -c '^ui-frame:' "$out/app.err" || true)
tail -n +"$((f0 + 1))" <(grep '^ui-frame:' "$out/app.err") | head -n "$((f1 - f0))" |
  sed -n 's/.*drew \([0-9.]*\) ms.*/\1/p' >"$out/drew.txt"
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")
awk -v t=$((x1 - x0)) -v clk="$clk" -v s="$steps" 'BEGIN {
  printf "X server  cpu %.1f ms  a wheel step %.2f ms\n", t * 1000 / clk, t * 1000 / clk / s }'
awk -v t=$((c1 - c0)) -v clk="$clk" -v f=$((f1 - f0)) -v s="$steps" -v r="$rss" 'BEGIN {
  printf "window    wheel steps %d  frames %d  cpu %.1f ms  cpu a frame %.2f ms  rss %.1f MB\n",
         s, f, t * 1000 / clk, f ? t * 1000 / clk / f : 0, r / 1024 }'
sort -n "$out/drew.txt" | awk '{ v[NR] = $1; sum += $1 } END { if (NR)
  printf "window    drawing a frame: mean %.2f ms  p95 %.2f ms  max %.2f ms\n", sum / NR, v[int(NR * 0.95) + (NR * 0.95 > int(NR * 0.95))], v[NR] }'
echo "$((c1 - c0)) $clk $((f1 - f0)) $steps" >"$out/window.txt"
stop_traced_window
RUN
# The steps back to back run just before and just after the window, and their figures are taken
# together: on a shared machine the load moves within seconds.
bench() {
  QT_QPA_PLATFORM=offscreen "$bench_bin" --benchmark_filter="BM_TranscriptScrollFrame/0/1/$1/" --benchmark_format=json \
    >"$out/$2" 2>/dev/null
}
bench 0 bench-before.json
run_traced_in_x "$bin" "$fake" "$out" "$seconds"
bench '(0|33)' bench.json
python3 - "$out/bench-before.json" "$out/bench.json" "$out/window.txt" <<'PY'
import json, sys
before = json.load(open(sys.argv[1]))["benchmarks"][0]
runs = {b['name'].split('/')[3]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
ticks, clk, frames, steps = (float(v) for v in open(sys.argv[3]).read().split())
window = ticks * 1000 / clk / frames if frames else 0
window_step = ticks * 1000 / clk / steps if steps else 0
def step_ms(b):
    return b['cpu_time'] * {'ms': 1, 'us': 1e-3, 'ns': 1e-6}[b['time_unit']]
for key, what in (('33', 'benchmark scroll frame at the window\'s pace (the reference)'),
                  ('0', 'benchmark scroll frame back to back (warm)')):
    b = runs[key]
    mean, p95, bench_step = b['mean_cpu_ms'], b['p95_cpu_ms'], step_ms(b)
    around = ''
    if key == '0':
        around = f" (before the window {before['mean_cpu_ms']:.2f}, after it {mean:.2f})"
        mean = (mean + before['mean_cpu_ms']) / 2
        p95 = (p95 + before['p95_cpu_ms']) / 2
        bench_step = (bench_step + step_ms(before)) / 2
    print(f"{what}: mean {mean:.2f} ms cpu, p95 {p95:.2f} ms; a wheel step {bench_step:.2f} ms{around}")
    over = ' warm' if key == '0' else ''
    print(f"window cpu a frame over the benchmark's{over}: {window / mean:.2f} x")
    print(f"window cpu a wheel step over the benchmark's{over}: {window_step / bench_step:.2f} x ({window_step:.2f} ms)")
PY
