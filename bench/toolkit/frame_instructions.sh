#!/usr/bin/env bash
# Instructions a frame of a frame benchmark (under callgrind): all the program runs from the
# message or event that starts one frame (`Runtime::send`, `dispatch`, `handle_qevent`) to the
# one that starts the next — update, view, layout and drawing — counted frame by frame, the
# median printed. Unlike the benchmark's time it does not move with the machine's load or with
# the other programs sharing its cores, so two builds compare in one run each.
# Usage: bench/toolkit/frame_instructions.sh <bench program> <benchmark filter>
#   e.g. bench/toolkit/frame_instructions.sh build/bench/toolkit/bench_toolkit BM_RichParagraphs1000/
set -euo pipefail
if [[ $# -ne 2 ]]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
bench="$1"
filter="$2"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[[ -x "$bench" ]] || { echo "not a program: $bench" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

dumps=()
for f in send dispatch handle_qevent; do dumps+=("--dump-before=veknative::toolkit::Runtime::$f(*"); done
# A profile part is written as each frame starts; each holds what ran since the one before.
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" valgrind --tool=callgrind "${dumps[@]}" \
  --callgrind-out-file="$out/frames" "$bench" --benchmark_filter="$filter" >"$out/bench.out" 2>"$out/valgrind.err" || {
  tail -n 5 "$out/valgrind.err" >&2
  exit 1
}
if ! compgen -G "$out/frames.*" >/dev/null; then
  echo "no frame was drawn; the program said:" >&2
  tail -n 5 "$out/bench.out" "$out/valgrind.err" >&2
  exit 1
fi
# The parts before each run's first frame hold its set-up and that frame shapes and rasterises
# its text: the median leaves those few out.
grep -h '^totals:' "$out"/frames.* | awk '{print $2}' | sort -n | awk '
  { v[NR] = $1 }
  END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%d frames: median %.2f M instructions a frame (least %.2f, most %.2f)\n", NR, m / 1e6, v[1] / 1e6, v[NR] / 1e6
  }'
