#!/usr/bin/env bash
# Start-up to the first frame: the program (setup screen, no Host; raster window and the default
# choice) beside a bare Qt raster window of the same size, each run 20 times under one Xvfb
# server, medians from hyperfine. Both quit right after their first frame is drawn (the program
# through VEK_UI_EXIT_AFTER_FIRST_FRAME), so the time is exec to first frame plus a short exit.
# Usage: bench/startup/first_frame.sh [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
bin="$build/src/veknative"
bare="$build/bench/startup/bench_bare_window"
for f in "$bin" "$bare"; do
  [[ -x "$f" ]] || { echo "not built: $f" >&2; exit 1; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export HOME="$out/home" XDG_CONFIG_HOME="$out/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  hyperfine --shell=none --warmup 2 --runs 20 --export-json "$out/result.json" \
  --command-name "bare Qt raster window" "$bare" \
  --command-name "veknative --software" "env VEK_UI_EXIT_AFTER_FIRST_FRAME=1 $bin --software" \
  --command-name "veknative (default choice)" "env VEK_UI_EXIT_AFTER_FIRST_FRAME=1 $bin" >/dev/null
python3 - "$out/result.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
bare = results["bare Qt raster window"]
for name, median in results.items():
    print(f"{name:28s} median {median * 1000:8.1f} ms   {median / bare:5.2f} x bare window")
PY
