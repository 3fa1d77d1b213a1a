#!/usr/bin/env bash
# Idle cost of the main window with a session open: the program against the fake Host (one
# seeded session of 200 records, auto-opened) under one Xvfb server, beside its references in the
# same run. With a third argument K (default 2) the workspace also lists K running sessions, whose
# sidebar spinners and shimmering workspace name keep moving (the frames counted are then mostly
# animation steps). Measured side by side, all at once:
#   bare          a bare Qt raster window left still
#   bare-spin     a bare Qt raster window presenting K+1 small squares 30 times a second, the most
#                 the program's K spinners and the shimmer are stepped (each is stepped only when
#                 its look changes by a device pixel: the cost of presenting them alone)
#   still         the program on the raster window (--software) with no running session
#   software      the program on the raster window with K running sessions
#   plain         the same without the frame trace, as a user runs it (its frames are not counted)
#   default       the same on the default renderer choice
# and then, alone (it takes whole cores, which would weigh on the others):
#   gl            the same with OpenGL forced (VEK_UI_RENDERER=gl)
# After a settle of 5 s it reads the CPU time each process used over the window of seconds, the
# frames it drew in that time (VEK_UI_FRAME_TRACE lines; "steps": animation steps among them) and
# its resident memory at the end.
# Usage: bench/startup/idle_cpu.sh [build dir] [seconds] [running sessions]
set -euo pipefail
bare="${1:-$(dirname "$0")/../../build}/bench/startup/bench_bare_window"
needs=("$bare")
source "$(dirname "$0")/common.sh"
window="${2:-30}"
running="${3:-2}"
trap 'rm -rf "$out"' EXIT
python3 "$here/seed_session.py" 200 "$out/still.json"
python3 "$here/seed_session.py" 200 "$out/running.json" --running "$running"
echo "running sessions: $running"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the programs named, each against a fake Host of its own, all at once.
set -euo pipefail
bin="$1" fake="$2" bare="$3" out="$4" window="$5" running="$6"
shift 6
names=("$@")
clk=$(getconf CLK_TCK)
declare -A host_pid app_pid
for name in "${names[@]}"; do
  mkdir -p "$out/$name/home" "$out/$name/config"
  : >"$out/$name/app.err"
  case $name in
    bare | bare-spin) continue ;;
    still) script="$out/still.json" ;;
    *) script="$out/running.json" ;;
  esac
  "$fake" --script "$script" >"$out/$name/host.out" 2>/dev/null &
  host_pid[$name]=$!
done
for name in "${names[@]}"; do
  case $name in
    bare) "$bare" --stay >/dev/null 2>&1 & app_pid[$name]=$!; continue ;;
    bare-spin) "$bare" --spin $((running + 1)) >/dev/null 2>&1 & app_pid[$name]=$!; continue ;;
  esac
  for _ in $(seq 100); do [[ $(wc -l <"$out/$name/host.out") -ge 2 ]] && break; sleep 0.05; done
  url=$(sed -n 2p "$out/$name/host.out")
  extra=() envs=(HOME="$out/$name/home" XDG_CONFIG_HOME="$out/$name/config" VEK_DISABLE_UPDATE_CHECK=1)
  [[ $name == plain ]] || envs+=(VEK_UI_FRAME_TRACE=1)
  case $name in
    software | still | plain) extra=(--software) ;;
    gl) envs+=(VEK_UI_RENDERER=gl) ;;
  esac
  env "${envs[@]}" "$bin" --url "$url" "${extra[@]}" 2>"$out/$name/app.err" >/dev/null &
  app_pid[$name]=$!
done
sleep 5
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
frames() { grep -c "^ui-frame:$1" "$out/$2/app.err" || true; }
declare -A c0 f0 s0
for name in "${names[@]}"; do
  c0[$name]=$(cpu "${app_pid[$name]}")
  f0[$name]=$(frames "" "$name")
  s0[$name]=$(frames ".*, step," "$name")
done
sleep "$window"
for name in "${names[@]}"; do
  pid=${app_pid[$name]}
  c1=$(cpu "$pid")
  f1=$(frames "" "$name")
  s1=$(frames ".*, step," "$name")
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  awk -v n="$name" -v t=$((c1 - ${c0[$name]})) -v clk="$clk" -v w="$window" -v f=$((f1 - ${f0[$name]})) \
    -v s=$((s1 - ${s0[$name]})) -v r="$rss" \
    'BEGIN { printf "%-9s cpu %7.1f ms over %s s (%5.2f %% of a core)  frames %4d (steps %4d, %4.1f/s)  rss %6.1f MB\n",
                    n, t * 1000 / clk, w, t * 100 / clk / w, f, s, s / w, r / 1024 }'
  kill "$pid" 2>/dev/null || true
done
for name in "${names[@]}"; do
  wait "${app_pid[$name]}" 2>/dev/null || true
  [[ -n "${host_pid[$name]:-}" ]] || continue
  kill "${host_pid[$name]}" 2>/dev/null || true
  wait "${host_pid[$name]}" 2>/dev/null || true
done
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$bin" "$fake" "$bare" "$out" "$window" "$running" \
  bare bare-spin still software plain default
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$bin" "$fake" "$bare" "$out" "$window" "$running" gl
