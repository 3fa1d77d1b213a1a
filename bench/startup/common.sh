# Sourced by the start-up benchmarks after `set -euo pipefail`: the program and the fake Host of
# the build folder given as the script's first argument (this tree's build/ by default), each
# checked to be built, with any more files the script names in `needs`; and a scratch folder.
# With VEK_BENCH_HOST=python the Host is python_host.py (a Host process written in Python) instead
# of the fake Host.
# Sets: here, build, bin, fake, out (the script sets its own EXIT trap, which removes $out).
here="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
build="${1:-$here/../../build}"
bin="$build/src/veknative"
fake="$build/tests/fakes/fake_host"
[[ "${VEK_BENCH_HOST:-fake}" == python ]] && fake="$here/python_host.py"
for f in "$bin" "$fake" ${needs[@]+"${needs[@]}"}; do
  [[ -x "$f" ]] || { echo "not built: $f" >&2; exit 1; }
done
out="$(mktemp -d)"
# Runs "$out/run.sh" (written by the script) with the given arguments under a fresh X server, beside
# the traced window's helper it sources.
run_traced_in_x() {
  chmod +x "$out/run.sh"
  cp "$here/traced_window.sh" "$out/"
  echo "load: $(uptime)"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$@"
}
