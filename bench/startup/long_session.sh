#!/usr/bin/env bash
# A long session in the real window: the program against the fake Host (a small session of M
# records, 200 by default, opened at the start, and a seeded session of N records, 50,000 by
# default) in a 1000x800 window on the raster path (--software) under Xvfb. Once the small session
# is on screen and settled it reads the resident memory; then it clicks an anchor session's row (40
# records of the long one's shape) and, once that is drawn, the long session's row, and each time
# waits until the newest rows are drawn, the pointer moving over the sidebar every 25 ms from the
# click on (a row under it lights up, so a window that answers input draws a frame for each move);
# reads the memory again, clicks the small session's row and reads the memory after the given
# seconds (30 by default). It prints the long snapshot's bytes, the three memory figures (and the
# peak while the long one was open) and the
# opening's time, beside the anchor's (and how many times it): from the click to the newest rows
# on screen (the wall clock of this script,
# polling every 5 ms; for a session short enough to arrive before the click's first frame, that
# frame) and from the click's frame (the first without the small session) to the frame
# that showed them (the window's own clock), with the frames drawn in between and the longest gap between two of them
# (how long the window answered no input).
# With a fifth argument every long reply gets a paragraph of that many more bytes (8700 makes the
# 50,000-record snapshot about 235 MB, as long sessions users keep are). With "agent" as the sixth
# the long session is written as agents write theirs instead: the records are its items, made of
# many small events (tool calls and their results, steps, a few long replies; 50,000 items are
# 125,000 events, about 240 MB), and the padding is not used. With "small" it is that many small
# events of about 150 bytes each (short prompts and replies; 50,000 are about 7.9 MB). With "fence"
# the long session is one reply holding a diff of that many lines (about 150 bytes each; 20,000
# make 3 MB) in a fenced block and the anchor the same diff as a tool's result: it prints what each
# holds (and the peak) as times the diff's bytes, the reply's over what the anchor held and over the
# small session; it also leaves the anchor for the small session before it opens the reply, and
# prints what leaving each kept (the reply's over what leaving the anchor kept) and their ratio.
# With "paragraphs" the long session is one reply of that many lines of plain markdown, each a
# paragraph (about 150 bytes each; 20,000 make 3 MB), and the anchor the same lines in a fenced
# block: it prints the same figures as times the reply's text bytes. So do "one-paragraph" (the same
# lines as one paragraph, joined by single line feeds), "one-line" (joined by spaces) and
# "short-runs" (runs of eight paragraphs, each after a heading and before a short list).
# With VEK_BENCH_HOST=python the Host is a Python process (python_host.py, common.sh). With
# VEK_BENCH_HOST_CPU=N the Host sends from processor N, ahead of what else runs there
# (traced_window.sh), and with VEK_BENCH_PERF=FILE the window's profile of the long one's opening
# goes to FILE (by thread: `perf report --sort comm`).
# Usage: bench/startup/long_session.sh [build dir] [records] [small records] [seconds] [reply padding] [agent | small | fence | paragraphs | one-paragraph | one-line | short-runs]
set -euo pipefail
source "$(dirname "$0")/common.sh"
records="${2:-50000}"
small="${3:-200}"
seconds="${4:-30}"
pad="${5:-0}"
shape=(--pad "$pad")
[[ "${6:-}" == agent ]] && shape=(--agent)
[[ "${6:-}" == small ]] && shape=(--small-events)
[[ "${6:-}" == fence ]] && shape=(--fence)
case "${6:-}" in paragraphs | one-paragraph | one-line | short-runs) shape=(--"$6") ;; esac
trap '[[ -n "${VEK_BENCH_KEEP:-}" ]] && echo "kept: $out" || rm -rf "$out"' EXIT
python3 "$here/seed_session.py" "$records" "$out/script.json" --small "$small" "${shape[@]}"
python3 - "$out/script.json" "${6:-}" <<'PY'
import json, sys
script = json.load(open(sys.argv[1]))
snapshot = script["streams"]["session/follow"]["items"][0]
size = len(json.dumps(snapshot, separators=(',', ':')))
print(f"records: {len(snapshot['records'])}, the snapshot's bytes: {size}")
open(sys.argv[1] + ".bytes", "w").write(str(size))
# The fenced block's bytes, for the shape whose reply holds one; the reply's, for the paragraphs.
text = snapshot["records"][-1]["event"]["data"].get("message", {}).get("content", [{}])[0].get("text", "")
fence = (text.split("```", 2)[1].split("\n", 1)[1] if sys.argv[2] == "fence"
         else text if sys.argv[2] in ("paragraphs", "one-paragraph", "one-line", "short-runs") else "")
open(sys.argv[1] + ".fence", "w").write(str(len(fence.encode())))
PY
echo "small session: $small records, after the switch away: $seconds s"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the fake Host, the program, then the clicks.
set -euo pipefail
bin="$1" fake="$2" out="$3" seconds="$4" shape="$5"
source "$out/traced_window.sh"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app/status"; }
peak() { awk '/^VmHWM/ {print $2}' "/proc/$app/status"; }
shown() { grep -c '^ui-content: shown' "$out/app.err" || true; }
# The sidebar's rows in a 1000x800 window: the small session's (opened at the start), the anchor's
# (40 records of the long one's shape), the long one's.
small_row=(130 295) anchor_row=(130 320) long_row=(130 345) away=(130 470)
for _ in $(seq 600); do [[ $(shown) -ge 1 ]] && break; sleep 0.05; done
[[ $(shown) -ge 1 ]] || { echo "the small session never showed" >&2; kill "$app" "$host"; exit 1; }
frames() { grep -c '^ui-' "$out/app.err" || true; }
gone() { grep -c '^ui-content: gone' "$out/app.err" || true; }
# Clicks the row at "$1 $2" and waits until the session it opens is drawn: sets t0 (the click), t1
# (its rows on screen) and frames_before (the frames drawn before the click).
open_row() {
  local row=("$1" "$2") shown_before gone_before first_frame="" wiggle
  xdotool mousemove --window "$window" "${row[@]}"
  sleep 0.5
  frames_before=$(frames) shown_before=$(shown) gone_before=$(gone)
  # The click and the wiggle come from one loop, so the pointer starts moving right after the
  # click (the frames it asks for show whether the window answers from the click on) and no move
  # can come between the pointer's return to the row and the click.
  rm -f "$out/t0"
  ( clicked=""
    while :; do
      if [[ -z "$clicked" ]]; then
        date +%s%N >"$out/t0"
        xdotool mousemove --window "$window" "${row[@]}" click 1
        clicked=1
      fi
      xdotool mousemove --window "$window" "${small_row[@]}"; sleep 0.025
      xdotool mousemove --window "$window" "${away[@]}"; sleep 0.025
    done ) &
  wiggle=$!
  for _ in $(seq 500); do [[ -s "$out/t0" ]] && break; sleep 0.01; done
  t0=$(cat "$out/t0") t1=""
  for _ in $(seq 12000); do
    if [[ $(shown) -gt $shown_before ]]; then t1=$(date +%s%N); break; fi
    # A short session may come before the click's first frame: that frame then shows it, and none
    # goes without the last session's transcript.
    if [[ -z "$first_frame" && $(frames) -gt $frames_before ]]; then first_frame=$(date +%s%N); fi
    if [[ -n "$first_frame" && $(gone) -eq $gone_before && $(( $(date +%s%N) - first_frame )) -gt 1000000000 ]]; then
      t1=$first_frame
      break
    fi
    sleep 0.005
  done
  kill "$wiggle" 2>/dev/null || true
  wait "$wiggle" 2>/dev/null || true
  [[ -n "$t1" ]] || { echo "the session at ${row[*]} never showed" >&2; kill "$app" "$host"; exit 1; }
}
sleep 3
rss_small=$(rss)
# The anchor first: the same opening, of a session of 40, in the same run (the peak counted again
# from its click on, after the start's).
rss_peak_start=$(peak)
echo 5 >"/proc/$app/clear_refs" 2>/dev/null || true
open_row "${anchor_row[@]}"
anchor_ms=$(( (t1 - t0) / 1000000 ))
sleep 2
rss_anchor=$(rss)
# The fence shape leaves the anchor as it leaves the reply, for what each keeps after leaving.
rss_anchor_after=0
if [[ "$shape" != "" && "$shape" != agent && "$shape" != small ]]; then
  xdotool mousemove --window "$window" "${small_row[@]}"
  xdotool click 1
  sleep "$seconds"
  rss_anchor_after=$(rss)
fi
# The peak so far (the start and the anchor's), then the peak counted again from the long one's
# click on: what opening it took.
rss_peak_anchor=$(peak)
rss_peak_before=$(( rss_peak_start > rss_peak_anchor ? rss_peak_start : rss_peak_anchor ))
echo 5 >"/proc/$app/clear_refs" 2>/dev/null || true
# With VEK_BENCH_PERF=FILE the window's CPU profile of the long one's opening goes to FILE.
if [[ -n "${VEK_BENCH_PERF:-}" ]]; then
  perf record -q -F 1999 ${VEK_BENCH_PERF_ARGS:--g} -p "$app" -o "$VEK_BENCH_PERF" >/dev/null 2>&1 &
  perf_pid=$!
  sleep 0.5
fi
open_row "${long_row[@]}"
[[ -n "${VEK_BENCH_PERF:-}" ]] && { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
sleep 2
rss_long=$(rss)
rss_peak_long=$(peak)
rss_peak=$(( rss_peak_before > rss_peak_long ? rss_peak_before : rss_peak_long ))
tail -n +"$((frames_before + 1))" "$out/app.err" | grep '^ui-' >"$out/opening.txt" || true
xdotool mousemove --window "$window" "${small_row[@]}"
xdotool click 1
sleep "$seconds"
rss_after=$(rss)
echo "$rss_small $rss_long $rss_after $(( (t1 - t0) / 1000000 )) $rss_peak $anchor_ms $rss_anchor $rss_anchor_after $rss_peak_long $rss_peak_anchor" >"$out/figures.txt"
stop_traced_window
RUN
run_traced_in_x "$bin" "$fake" "$out" "$seconds" "${6:-}"
python3 - "$out/figures.txt" "$out/opening.txt" "$seconds" "$out/script.json.bytes" "$out/script.json.fence" "${6:-}" <<'PY'
import re, sys
rss_small, rss_long, rss_after, wall_ms, rss_peak, anchor_ms, rss_anchor, rss_anchor_after, rss_peak_long, rss_peak_anchor = (
    int(v) for v in open(sys.argv[1]).read().split())
lines = open(sys.argv[2]).read().splitlines()
at = lambda line: float(re.search(r" at ([0-9.]+) ms", line).group(1))
frames = [at(l) for l in lines if l.startswith("ui-frame:")]
shown = next((at(l) for l in lines if l.startswith("ui-content: shown")), None)
# The click's frame: the first without the small session's transcript.
first = next((at(l) for l in lines if l.startswith("ui-content: gone")), None)
print(f"rss with the small session open:           {rss_small / 1024:7.1f} MB")
snapshot = int(open(sys.argv[4]).read())
print(f"rss with the long session open:            {rss_long / 1024:7.1f} MB"
      f"  ({rss_long * 1024 / snapshot:.2f} x the snapshot's bytes; what it added"
      f" {(rss_long - rss_small) * 1024 / snapshot:.2f} x)")
print(f"rss at its peak (with the long session):  {rss_peak / 1024:7.1f} MB"
      f"  ({rss_peak * 1024 / snapshot:.2f} x the snapshot's bytes)")
print(f"rss at its peak from the long one's click:  {rss_peak_long / 1024:7.1f} MB"
      f"  ({rss_peak_long * 1024 / snapshot:.2f} x the snapshot's bytes)")
print(f"what the long one's opening added at its peak: {(rss_peak_long - rss_small) * 1024 / snapshot:.2f} x the snapshot's bytes")
fence = int(open(sys.argv[5]).read())
paragraphs = sys.argv[6] in ("paragraphs", "one-paragraph", "one-line", "short-runs")
what = "the reply's text bytes" if paragraphs else "the fenced block's bytes"
anchor_is = "the same lines in a fenced block" if paragraphs else "the same diff as a tool's result"
if fence:
    print(f"{what}: {fence}; held as times them: the anchor ({anchor_is},"
          f" over the small session) {(rss_anchor - rss_small) * 1024 / fence:.2f} x; the reply over the anchor"
          f" {(rss_long - rss_anchor) * 1024 / fence:.2f} x (peak {(rss_peak - rss_anchor) * 1024 / fence:.2f} x),"
          f" over the small session {(rss_long - rss_small) * 1024 / fence:.2f} x (peak {(rss_peak - rss_small) * 1024 / fence:.2f} x;"
          f" from its click on {(rss_peak_long - rss_small) * 1024 / fence:.2f} x, over what the window held at the click"
          f" {(rss_peak_long - rss_anchor_after) * 1024 / fence:.2f} x; the anchor's from its click on"
          f" {(rss_peak_anchor - rss_small) * 1024 / fence:.2f} x)")
print(f"rss {sys.argv[3]} s after switching to the small one: {rss_after / 1024:7.1f} MB"
      f"  ({rss_after / rss_small:.2f} x the small session's)")
if fence:
    # What leaving each kept: the anchor's over the small session, the reply's over what leaving
    # the anchor kept (both keep their records for the switch back, the same diff's).
    anchor_kept = (rss_anchor_after - rss_small) * 1024 / fence
    reply_kept = (rss_after - rss_anchor_after) * 1024 / fence
    print(f"kept {sys.argv[3]} s after leaving, as times {what}: the anchor {anchor_kept:.2f} x,"
          f" the reply {reply_kept:.2f} x; after leaving / anchor after leaving {reply_kept / anchor_kept if anchor_kept > 0 else float('inf'):.2f} x")
print(f"click to the newest rows drawn (wall clock): {wall_ms} ms"
      f"  ({wall_ms / max(anchor_ms, 1):.1f} x the anchor session's {anchor_ms} ms)")
if shown is not None and first is not None:
    during = [t for t in frames if first <= t <= shown]
    gaps = [b - a for a, b in zip(during, during[1:])]
    print(f"the click's frame to the newest rows drawn: {shown - first:.0f} ms,"
          f" frames in between {len(during)}, longest gap between frames {max(gaps) if gaps else 0:.0f} ms")
PY
