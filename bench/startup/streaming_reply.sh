#!/usr/bin/env bash
# A long reply while it streams in, in the real window: the program against the fake Host, whose one
# session is running with a reply of N lines of plain markdown paragraphs streamed so far (about
# 150 bytes each: 20,000 make 3 MB, in the snapshot's live attempt), opened at the start. Three
# seconds after the session is followed the Host streams C more chunks of about B bytes each, one
# every P ms (words, now and then a paragraph's end), then ends the attempt; the pointer moves over
# the sidebar every 25 ms the while (a window that answers input draws a frame for each move). The
# same again with a reply of 40 lines streamed so far, the anchor. For each it prints, over the
# streaming, the frames drawn, the longest gap between two of them and the program's CPU time for
# each chunk, and the long reply's over the anchor's.
# Usage: bench/startup/streaming_reply.sh [build dir] [lines] [chunks] [chunk bytes] [period ms]
set -euo pipefail
source "$(dirname "$0")/common.sh"
lines="${2:-20000}"
chunks="${3:-150}"
bytes="${4:-200}"
period="${5:-30}"
trap '[[ -n "${VEK_BENCH_KEEP:-}" ]] && echo "kept: $out" || rm -rf "$out"' EXIT
# The script of a session whose reply of `n` lines is streaming.
seed() {
  python3 - "$here" "$1" "$chunks" "$bytes" "$period" "$2" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[1])
from seed_session import prose_lines
n, chunks, size, period, path = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
text = "Here is the account:\n\n" + "\n\n".join(prose_lines(n)) + "\n\n"
prompt = {"event": {"type": "user/message", "seq": 1, "time": 1.7e12,
                    "data": {"source": {"kind": "user"}, "content": [{"type": "text", "text": "Explain the change."}]}}}
snapshot = {"type": "snapshot", "header": {"title": "Streaming session", "cwd": "/tmp/seeded", "running": True},
            "cursor": 1, "records": [prompt], "projections": {},
            "assistantStream": {"activeAttempt": {"attemptId": "at-1", "turn": 1, "step": 1,
                                                  "stream": [{"type": "text-delta", "text": text}]}}}
frame = lambda f: {"type": "assistant-stream", "frame": f}
words = ("The rows of the view are built in push_row, one for each item, and kept across frames while "
         "what they show is unchanged; ")
sends = []
for k in range(chunks):
    piece = (words * (size // len(words) + 1))[:size]
    if k % 8 == 7:
        piece += "\n\n"
    sends.append({"stream": "session/follow", "delayMs": 3000 if k == 0 else period,
                  "items": [frame({"type": "chunk", "chunk": {"type": "text-delta", "text": piece}})]})
sends.append({"stream": "session/follow", "delayMs": period, "items": [frame({"type": "end", "outcome": {"kind": "completed"}})]})
listed = [{"sessionId": "s-stream", "cwd": "/tmp/seeded", "running": True, "updatedAt": 1.7e12,
           "projections": {"values": {"title": "Streaming session"}}}]
workspaces = [{"type": "baseline", "value": {"items": [{"workspaceId": "w1", "title": "seeded", "path": "/tmp/seeded",
                                                      "sessionIds": ["s-stream"]}]}}]
json.dump({"rpc": {"session/list": {"value": {"items": listed}}},
           "streams": {"session/follow": {"items": [snapshot]}, "workspace/follow": {"items": workspaces}},
           "reactions": [{"on": {"open": "session/follow"}, "send": sends}]}, open(path, "w"))
print(len(text.encode()))
PY
}

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the fake Host, the program, the pointer moving while the reply streams.
set -euo pipefail
bin="$1" fake="$2" out="$3" chunks="$4" period="$5"
source "$out/traced_window.sh"
shown() { grep -c '^ui-content: shown' "$out/app.err" || true; }
cpu() { awk '{print $14 + $15}' "/proc/$app/stat"; }
for _ in $(seq 600); do [[ $(shown) -ge 1 ]] && break; sleep 0.05; done
[[ $(shown) -ge 1 ]] || { echo "the session never showed" >&2; stop_traced_window; exit 1; }
# The chunks start 3 s after the session was followed (before it showed): from 3.3 s after it
# showed, for as long as the chunks take less a little.
sleep 3.3
( while :; do
    xdotool mousemove --window "$window" 130 295; sleep 0.025
    xdotool mousemove --window "$window" 130 470; sleep 0.025
  done ) &
wiggle=$!
before=$(grep -c '^ui-' "$out/app.err" || true) cpu0=$(cpu)
sleep "$(python3 -c "print(max(0.5, $chunks * $period / 1000 - 0.6))")"
cpu1=$(cpu)
kill "$wiggle" 2>/dev/null || true
wait "$wiggle" 2>/dev/null || true
tail -n +"$((before + 1))" "$out/app.err" | grep '^ui-frame:' >"$out/streaming.txt" || true
echo "$((cpu1 - cpu0))" >"$out/cpu.txt"
stop_traced_window
RUN

declare -A figures
for which in long anchor; do
  n=$([[ $which == long ]] && echo "$lines" || echo 40)
  reply_bytes=$(seed "$n" "$out/script.json")
  run_traced_in_x "$bin" "$fake" "$out" "$chunks" "$period" >/dev/null
  figures[$which]=$(python3 - "$out/streaming.txt" "$out/cpu.txt" "$(getconf CLK_TCK)" "$chunks" "$period" <<'PY'
import re, sys
frames = [float(re.search(r" at ([0-9.]+) ms", l).group(1)) for l in open(sys.argv[1])]
ticks = int(open(sys.argv[2]).read()) / int(sys.argv[3])
chunks, period = int(sys.argv[4]), int(sys.argv[5])
span = max(0.5, chunks * period / 1000 - 0.6)
gaps = [b - a for a, b in zip(frames, frames[1:])]
print(f"{len(frames)} {max(gaps) if gaps else 0:.0f} {ticks * 1000 / (span * 1000 / period):.2f}")
PY
)
  echo "$which reply: $reply_bytes bytes streamed before the chunks; over the streaming: frames, longest gap (ms), CPU ms a chunk: ${figures[$which]}"
done
read -r _ long_gap long_cpu <<<"${figures[long]}"
read -r _ anchor_gap anchor_cpu <<<"${figures[anchor]}"
echo "load: $(uptime)"
python3 -c "print(f'the long reply over the anchor: longest gap {$long_gap / max($anchor_gap, 1):.2f} x, CPU a chunk {$long_cpu / max($anchor_cpu, 0.01):.2f} x')"
