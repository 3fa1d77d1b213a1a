# Sourced inside the X server by the benchmarks that watch the traced window: starts the fake Host
# on "$out/script.json" and the program against it (1000x800, --software, the frame trace in
# "$out/app.err"), and waits for its window. Needs: bin, fake, out. Sets: host, app, window, and
# `stop_traced_window`, which ends both.
# With VEK_BENCH_HOST_CPU=N the fake Host runs on processor N, ahead of the other processes there
# (niced -19 where that is allowed), so that the pace it sends at is its own on a loaded machine.
mkdir -p "$out/home" "$out/config"
host_run=()
[[ -n "${VEK_BENCH_HOST_CPU:-}" ]] && host_run=(taskset -c "$VEK_BENCH_HOST_CPU" nice -n -19)
${host_run[@]+"${host_run[@]}"} "$fake" --script "$out/script.json" >"$out/host.out" 2>/dev/null &
host=$!
# (a script of a few hundred MB takes the fake Host half a minute to read)
for _ in $(seq 2400); do [[ $(wc -l <"$out/host.out") -ge 2 ]] && break; sleep 0.05; done
url=$(sed -n 2p "$out/host.out")
env VEK_UI_FRAME_TRACE=1 HOME="$out/home" XDG_CONFIG_HOME="$out/config" VEK_DISABLE_UPDATE_CHECK=1 \
  "$bin" --url "$url" --software --window-size 1000x800 2>"$out/app.err" >/dev/null &
app=$!
window=""
for _ in $(seq 400); do
  window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1 || true)
  [[ -n "$window" ]] && break
  sleep 0.05
done
[[ -n "$window" ]] || { echo "no window" >&2; kill "$app" "$host"; exit 1; }
stop_traced_window() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
}
