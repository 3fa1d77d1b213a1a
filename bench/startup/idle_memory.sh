#!/usr/bin/env bash
# Idle resident memory of the main window with the seeded session open (the fake Host, one session
# of 200 records, auto-opened) on the raster window (--software) under Xvfb, and what it is made
# of: after a settle it reads /proc/PID/smaps_rollup and sums /proc/PID/smaps by mapping — the
# heap, anonymous memory, the stacks and each mapped file (libraries, fonts) — largest first.
# Repeats the run and prints the median resident figure last, beside that of the bare Qt raster
# window of the same size (bench_bare_window --stay, the floor) measured after each run, and their
# ratio. The mode says how the renderer is
# chosen: "software" (--software, no question asked), "default" (the program decides), or
# "device" (the program decides on a machine with a GPU device node: the run sees a /dev/dri of
# its own, made in a private mount namespace, so the renderer choice asks what OpenGL is).
# Usage: bench/startup/idle_memory.sh [build dir] [runs] [settle seconds] [records] [mode]
set -euo pipefail
needs=("${1:-$(dirname "$0")/../../build}/bench/startup/bench_bare_window")
source "$(dirname "$0")/common.sh"
runs="${2:-5}"
settle="${3:-6}"
records="${4:-200}"
mode="${5:-software}"
trap 'rm -rf "$out"' EXIT
echo "renderer choice: $mode"
python3 "$here/seed_session.py" "$records" "$out/script.json"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: one fake Host and one program at a time.
set -euo pipefail
bin="$1" fake="$2" out="$3" runs="$4" settle="$5" mode="$6" bare="$7"
launch=() extra=()
case $mode in
  software) extra=(--software) ;;
  device)
    mkdir -p "$out/dev/up" "$out/dev/work"
    # /dev seen through an overlay that adds an empty dri folder, in this run's namespace only.
    launch=(unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=/dev,upperdir=$0/up,workdir=$0/work" /dev && mkdir -p /dev/dri && exec "$@"' "$out/dev") ;;
esac
for run in $(seq "$runs"); do
  dir="$out/run$run"
  mkdir -p "$dir/home" "$dir/config"
  "$fake" --script "$out/script.json" >"$dir/host.out" 2>/dev/null &
  host=$!
  for _ in $(seq 100); do [[ $(wc -l <"$dir/host.out") -ge 2 ]] && break; sleep 0.05; done
  url=$(sed -n 2p "$dir/host.out")
  ${launch[@]+"${launch[@]}"} env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" VEK_DISABLE_UPDATE_CHECK=1 \
    "$bin" --url "$url" ${extra[@]+"${extra[@]}"} 2>"$dir/app.err" >/dev/null &
  app=$!
  sleep "$settle"
  cp "/proc/$app/smaps_rollup" "$dir/rollup"
  cp "/proc/$app/smaps" "$dir/smaps"
  kill "$app" "$host" 2>/dev/null || true
  wait "$app" "$host" 2>/dev/null || true
  "$bare" --stay 2>/dev/null &
  floor=$!
  sleep "$settle"
  cp "/proc/$floor/smaps_rollup" "$dir/bare_rollup"
  kill "$floor" 2>/dev/null || true
  wait "$floor" 2>/dev/null || true
done
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$bin" "$fake" "$out" "$runs" "$settle" "$mode" "${needs[0]}"
python3 - "$out" "$runs" <<'PY'
import collections, os, re, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])
head = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")

def mappings(path):
    """Resident kB per mapping name (files by base name; heap, stacks and anonymous apart)."""
    rss, anon = collections.Counter(), collections.Counter()
    name = None
    for line in open(path):
        m = head.match(line)
        if m:
            name = m.group(1).strip() or "[anonymous]"
            if name.startswith("/"):
                name = os.path.basename(name)
            elif name.startswith("[stack"):
                name = "[stacks]"
            continue
        if line.startswith("Rss:"):
            rss[name] += int(line.split()[1])
        elif line.startswith("Anonymous:"):
            anon[name] += int(line.split()[1])
    return rss, anon

def rollup(path):
    fields = {}
    for line in open(path):
        parts = line.split()
        if len(parts) >= 3 and parts[-1] == "kB":
            fields[parts[0].rstrip(":")] = int(parts[1])
    return fields

totals, floors = [], []
for run in range(1, runs + 1):
    fields = rollup(f"{out}/run{run}/rollup")
    totals.append(fields["Rss"])
    floors.append(rollup(f"{out}/run{run}/bare_rollup")["Rss"])
# The run nearest the median is shown in full.
median = statistics.median(totals)
pick = min(range(runs), key=lambda i: abs(totals[i] - median)) + 1
fields = rollup(f"{out}/run{pick}/rollup")
rss, anon = mappings(f"{out}/run{pick}/smaps")
print(f"run {pick}: Rss {fields['Rss'] / 1024:.1f} MB  (anonymous {fields.get('Anonymous', 0) / 1024:.1f} MB, "
      f"file {(fields.get('Rss', 0) - fields.get('Anonymous', 0)) / 1024:.1f} MB, "
      f"shared clean {fields.get('Shared_Clean', 0) / 1024:.1f} MB, private dirty {fields.get('Private_Dirty', 0) / 1024:.1f} MB)")
other = 0
for name, kb in rss.most_common():
    if kb < 256:
        other += kb
        continue
    print(f"  {kb / 1024:7.2f} MB  {name}" + (f"  (anonymous {anon[name] / 1024:.2f} MB)" if anon[name] and not name.startswith("[") else ""))
print(f"  {other / 1024:7.2f} MB  the rest (mappings under 0.25 MB each)")
print("resident MB per run: " + " ".join(f"{t / 1024:.1f}" for t in totals) + f"   median {median / 1024:.1f} MB")
floor = statistics.median(floors)
print("bare window MB per run: " + " ".join(f"{t / 1024:.1f}" for t in floors) + f"   median {floor / 1024:.1f} MB")
print(f"program / bare window: {median / floor:.2f}x")
PY
