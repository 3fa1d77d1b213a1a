#!/usr/bin/env bash
# Start-up: exec to the first frame (the program's setup screen, no Host; and the main window's
# first frame given a Host address) and exec to the frame
# that shows the auto-opened session's transcript (against the fake Host, one seeded session of
# 200 records, or as many as the third argument says), on the raster window and the default choice, beside a bare Qt raster window of the
# same size; each run 20 times under one Xvfb server, medians from hyperfine. Each run quits right
# after the frame it waits for (VEK_UI_EXIT_AFTER_FIRST_FRAME, VEK_UI_EXIT_AFTER_CONTENT_FRAME), so
# the time is exec to that frame plus a short exit.
# Usage: bench/startup/first_frame.sh [build dir] [runs] [records]
set -euo pipefail
bare="${1:-$(dirname "$0")/../../build}/bench/startup/bench_bare_window"
needs=("$bare")
source "$(dirname "$0")/common.sh"
runs="${2:-20}"
records="${3:-200}"
host_pid=""
trap '[[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null; rm -rf "$out"' EXIT
export HOME="$out/home" XDG_CONFIG_HOME="$out/config" VEK_DISABLE_UPDATE_CHECK=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
python3 "$here/seed_session.py" "$records" "$out/script.json"
echo "records: $records"
"$fake" --script "$out/script.json" >"$out/host.out" 2>/dev/null &
host_pid=$!
for _ in $(seq 100); do [[ $(wc -l <"$out/host.out") -ge 2 ]] && break; sleep 0.05; done
url=$(sed -n 2p "$out/host.out")
first="env VEK_UI_EXIT_AFTER_FIRST_FRAME=1 $bin"
first_url="env VEK_UI_EXIT_AFTER_FIRST_FRAME=1 $bin --url $url"
session="env VEK_UI_EXIT_AFTER_CONTENT_FRAME=1 $bin --url $url"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  hyperfine --shell=none --warmup 2 --runs "$runs" --export-json "$out/result.json" \
  --command-name "bare Qt raster window" "$bare" \
  --command-name "first frame, --software" "$first --software" \
  --command-name "first frame, default choice" "$first" \
  --command-name "first frame, Host address, --software" "$first_url --software" \
  --command-name "session on screen, --software" "$session --software" \
  --command-name "session on screen, default" "$session" >/dev/null
python3 - "$out/result.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
bare = next(r for r in runs if r["command"] == "bare Qt raster window")
# The CPU time (user + system, mean of the runs) says what the start-up costs apart from how
# busy the machine is; the wall time is what the user waits.
for r in runs:
    cpu, bare_cpu = r["user"] + r["system"], bare["user"] + bare["system"]
    print(f"{r['command']:32s} median {r['median'] * 1000:8.1f} ms {r['median'] / bare['median']:5.2f} x bare window"
          f"   cpu {cpu * 1000:7.1f} ms {cpu / bare_cpu:5.2f} x")
PY
