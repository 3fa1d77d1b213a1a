#!/usr/bin/env bash
# Start-up: exec to the first frame (the program's setup screen, no Host; and the main window's
# first frame given a Host address) and exec to the frame
# that shows the auto-opened session's transcript (against the fake Host, one seeded session of
# 200 records, or as many as the third argument says), on the raster window and the default choice, beside a bare Qt raster window of the
# same size; each run 20 times (in ROUNDS rounds, 4 by default, the commands taking turns), medians from hyperfine. Each run quits right
# after the frame it waits for (VEK_UI_EXIT_AFTER_FIRST_FRAME, VEK_UI_EXIT_AFTER_CONTENT_FRAME), so
# the time is exec to that frame plus a short exit.
# Then the bare window and the first frame with a Host address once more, run by run in turns (the
# order of each pair swapped from one pair to the next), in rounds of as many pairs: hyperfine runs
# each command's runs one after another, so a slow or fast second of the machine falls on one
# command's block; taking turns, it falls on both alike.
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
# The commands take turns in short rounds (each round runs every command), so a stretch of a busy
# machine weighs on all of them alike rather than on the one whose block it fell in.
rounds="${ROUNDS:-4}"
per_round=$(( (runs + rounds - 1) / rounds ))
(( per_round < 2 )) && per_round=2
for round in $(seq "$rounds"); do
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    hyperfine --shell=none --warmup 1 --runs "$per_round" --export-json "$out/round-$round.json" \
    --command-name "bare Qt raster window" "$bare" \
    --command-name "first frame, --software" "$first --software" \
    --command-name "first frame, default choice" "$first" \
    --command-name "first frame, Host address, --software" "$first_url --software" \
    --command-name "session on screen, --software" "$session --software" \
    --command-name "session on screen, default" "$session" >/dev/null
done
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
per_round = [json.load(open(f"{out}/round-{k}.json"))["results"] for k in range(1, rounds + 1)]
names = [r["command"] for r in per_round[0]]
def gather(name):
    rs = [next(r for r in rr if r["command"] == name) for rr in per_round]
    times = [t for r in rs for t in r["times"]]
    return {"median": statistics.median(times), "user": statistics.mean(r["user"] for r in rs),
            "system": statistics.mean(r["system"] for r in rs), "rounds": [r["median"] for r in rs]}
runs = {n: gather(n) for n in names}
bare = runs["bare Qt raster window"]
# The CPU time (user + system, mean of the runs) says what the start-up costs apart from how
# busy the machine is; the wall time is what the user waits.
for name, r in runs.items():
    cpu, bare_cpu = r["user"] + r["system"], bare["user"] + bare["system"]
    print(f"{name:32s} median {r['median'] * 1000:8.1f} ms {r['median'] / bare['median']:5.2f} x bare window"
          f"   cpu {cpu * 1000:7.1f} ms {cpu / bare_cpu:5.2f} x")
address = runs["first frame, Host address, --software"]
print("first frame with a Host address, each round against that round's bare window: " +
      " ".join(f"{a / b:.2f}x" for a, b in zip(address["rounds"], bare["rounds"])))
PY
xvfb-run -a -s "-screen 0 1920x1080x24" python3 - "$rounds" "$per_round" "$bare" "$bin" "$url" <<'PY'
import statistics, subprocess, sys, time
rounds, per_round, bare, program, url = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
import os
address_env = dict(os.environ, VEK_UI_EXIT_AFTER_FIRST_FRAME="1")
commands = {"bare": ([bare], None), "address": ([program, "--url", url, "--software"], address_env)}
def once(name):
    argv, env = commands[name]
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
for name in commands: once(name)  # warm-up
ratios, pairs = [], []
for r in range(rounds):
    times = {"bare": [], "address": []}
    for k in range(per_round):
        for name in (("bare", "address") if (r * per_round + k) % 2 == 0 else ("address", "bare")):
            times[name].append(once(name))
    ratios.append(statistics.median(times["address"]) / statistics.median(times["bare"]))
    pairs += [a / b for a, b in zip(times["address"], times["bare"])]
print("the same, bare window and Host address taking turns run by run, each round's ratio: " +
      " ".join(f"{x:.2f}x" for x in ratios) + f"  (median of the pairs {statistics.median(pairs):.2f}x)")
PY
