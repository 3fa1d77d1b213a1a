#!/usr/bin/env bash
# A long sidebar: exec to a still screen with the sidebar listing as many sessions as each size
# given says (the seeded session of 40 records opened, the others idle in workspaces of 200),
# beside a bare Qt raster window's exec to its first frame, in rounds under one Xvfb server (each
# round runs the bare window and every size once, one after the other, so that the machine's
# load weighs on all alike). The screen is still once no frame has been drawn for 1.5 s; the time
# is exec to the last frame before that, as the frame trace's lines arrive. Prints per size the
# median and the spread of the rounds, the ratio to the bare window and to the smallest size, and
# the growth from each size to the next against the growth of the count.
# Usage: bench/startup/long_sidebar.sh [build dir] [rounds] [sizes...]
set -euo pipefail
bare="${1:-$(dirname "$0")/../../build}/bench/startup/bench_bare_window"
needs=("$bare")
source "$(dirname "$0")/common.sh"
rounds="${2:-5}"
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 4000 8000)
trap 'rm -rf "$out"' EXIT
for n in "${sizes[@]}"; do python3 "$here/seed_session.py" 40 "$out/script-$n.json" --sessions "$n"; done
echo "sizes: ${sizes[*]}, rounds: $rounds"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" python3 - "$bin" "$fake" "$bare" "$out" "$rounds" "${sizes[@]}" <<'PY'
import os, statistics, subprocess, sys, threading, time

bin_, fake, bare, out, rounds = sys.argv[1:6]
sizes = [int(n) for n in sys.argv[6:]]
REST = 1.5


def still_screen(n):
    home, config = f"{out}/home-{n}", f"{out}/config-{n}"
    os.makedirs(home, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    host = subprocess.Popen([fake, "--script", f"{out}/script-{n}.json"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    host.stdout.readline()
    url = host.stdout.readline().strip()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, VEK_DISABLE_UPDATE_CHECK="1", VEK_UI_FRAME_TRACE="1")
    last = [None]
    shown = [False]
    t0 = time.monotonic()
    app = subprocess.Popen([bin_, "--url", url, "--software", "--window-size", "1000x800"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def read():
        for line in app.stderr:
            if line.startswith("ui-frame:"):
                last[0] = time.monotonic()
            elif line.startswith("ui-content: shown"):
                shown[0] = True

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    while True:
        time.sleep(0.05)
        if last[0] is not None and shown[0] and time.monotonic() - last[0] >= REST:
            break
        if time.monotonic() - t0 > 60:
            raise SystemExit(f"{n} sessions: no still screen in 60 s")
    result = last[0] - t0
    app.terminate()
    app.wait()
    host.terminate()
    host.wait()
    return result


def bare_window():
    t0 = time.monotonic()
    subprocess.run([bare], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - t0


times = {"bare": []}
for n in sizes:
    times[n] = []
still_screen(sizes[0])  # a warm-up: the fonts and the program's pages in memory
for r in range(int(rounds)):
    times["bare"].append(bare_window())
    for n in sizes:
        times[n].append(still_screen(n))
med = {k: statistics.median(v) for k, v in times.items()}
print(f"{'bare window':>14s} median {med['bare'] * 1000:7.1f} ms  [{min(times['bare']) * 1000:.1f}-{max(times['bare']) * 1000:.1f}]")
prev = None
for n in sizes:
    v = times[n]
    line = (f"{n:8d} sessions median {med[n] * 1000:7.1f} ms  [{min(v) * 1000:.1f}-{max(v) * 1000:.1f}]"
            f"  {med[n] / med['bare']:5.1f} x bare  {med[n] / med[sizes[0]]:4.2f} x {sizes[0]}")
    if prev is not None:
        line += f"  grows {med[n] / med[prev]:4.2f} x for {n / prev:.1f} x the sessions"
    print(line)
    prev = n
PY
echo "load: $(uptime)"
