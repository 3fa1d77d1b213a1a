#!/usr/bin/env bash
# Idle cost of the main window with a session open: the program against the fake Host (one
# seeded session of 200 records, auto-opened) under one Xvfb server, on the raster window
# (--software), the default choice and OpenGL forced (VEK_UI_RENDERER=gl), side by side. After a
# settle of 5 s it reads the CPU time the process used over 30 s, the frames it drew in that time
# (VEK_UI_FRAME_TRACE lines) and its resident memory at the end. With a third argument K the
# workspace also lists K running sessions, whose sidebar spinners and shimmering workspace name
# keep moving (the frames counted are then mostly animation steps).
# Usage: bench/startup/idle_cpu.sh [build dir] [seconds] [running sessions]
set -euo pipefail
source "$(dirname "$0")/common.sh"
window="${2:-30}"
running="${3:-0}"
trap 'rm -rf "$out"' EXIT
python3 "$here/seed_session.py" 200 "$out/script.json" --running "$running"
echo "running sessions: $running"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: one fake Host and one program per renderer, all at once.
set -euo pipefail
bin="$1" fake="$2" out="$3" window="$4"
clk=$(getconf CLK_TCK)
names=(software default gl)
declare -A host_pid app_pid
for name in "${names[@]}"; do
  mkdir -p "$out/$name/home" "$out/$name/config"
  "$fake" --script "$out/script.json" >"$out/$name/host.out" 2>/dev/null &
  host_pid[$name]=$!
done
for name in "${names[@]}"; do
  for _ in $(seq 100); do [[ $(wc -l <"$out/$name/host.out") -ge 2 ]] && break; sleep 0.05; done
  url=$(sed -n 2p "$out/$name/host.out")
  extra=() envs=(VEK_UI_FRAME_TRACE=1 HOME="$out/$name/home" XDG_CONFIG_HOME="$out/$name/config" VEK_DISABLE_UPDATE_CHECK=1)
  case $name in
    software) extra=(--software) ;;
    gl) envs+=(VEK_UI_RENDERER=gl) ;;
  esac
  env "${envs[@]}" "$bin" --url "$url" "${extra[@]}" 2>"$out/$name/app.err" >/dev/null &
  app_pid[$name]=$!
done
sleep 5
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
declare -A c0 f0
for name in "${names[@]}"; do
  c0[$name]=$(cpu "${app_pid[$name]}")
  f0[$name]=$(grep -c '^ui-frame:' "$out/$name/app.err" || true)
done
sleep "$window"
for name in "${names[@]}"; do
  pid=${app_pid[$name]}
  c1=$(cpu "$pid")
  f1=$(grep -c '^ui-frame:' "$out/$name/app.err" || true)
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  awk -v n="$name" -v t=$((c1 - ${c0[$name]})) -v clk="$clk" -v w="$window" -v f=$((f1 - ${f0[$name]})) -v r="$rss" \
    -v total="$f1" 'BEGIN { printf "%-9s cpu %7.1f ms over %s s (%5.2f %% of a core)  frames %4d (%d since start)  rss %6.1f MB\n",
                            n, t * 1000 / clk, w, t * 100 / clk / w, f, total, r / 1024 }'
  kill "$pid" 2>/dev/null || true
done
for name in "${names[@]}"; do
  wait "${app_pid[$name]}" 2>/dev/null || true
  kill "${host_pid[$name]}" 2>/dev/null || true
  wait "${host_pid[$name]}" 2>/dev/null || true
done
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$bin" "$fake" "$out" "$window"
