#!/usr/bin/env bash
# Writes the program's start-up code order (src/startup_order.txt): the functions of the program
# that run from its start until the window rests with the seeded session open (the fake Host, one
# session of 200 records, on the raster window under Xvfb, the services on and the update check
# made 2 s after start as by default), one
# symbol a line. The link places them together at the head of the program's code (lld's
# --symbol-ordering-file, src/CMakeLists.txt), so that what starting touches is a couple of MB of
# code in a row instead of a few pages in every stretch of it: the kernel maps a file's pages in
# blocks of 64 KB around each one touched, and scattered, the start-up's 2 MB of code kept most of
# the program's 11 MB of code resident. A symbol the list names that the program no longer has is
# passed over, and one it does not name keeps its usual place: a list a little out of date costs a
# little memory, never a wrong link. Run it again after large changes (idle_memory.sh shows the
# program's own code resident; the program.startup_code_together test fails once the program has
# fewer than half of the functions the list names). Needs valgrind (callgrind), which runs the program some fifty
# times slower.
# Usage: bench/startup/startup_order.sh [build dir] [settle seconds] [output file]
set -euo pipefail
source "$(dirname "$0")/common.sh"
settle="${2:-60}"
order="${3:-$here/../../src/startup_order.txt}"
trap 'rm -rf "$out"' EXIT
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }
python3 "$here/seed_session.py" 200 "$out/script.json"

cat >"$out/run.sh" <<'RUN'
#!/usr/bin/env bash
# Inside the X server: the fake Host and the program under callgrind, its counts written once the
# window rests (callgrind_control --dump), before its ending runs.
set -euo pipefail
bin="$1" fake="$2" out="$3" settle="$4"
mkdir -p "$out/home" "$out/config"
"$fake" --script "$out/script.json" >"$out/host.out" 2>/dev/null &
host=$!
for _ in $(seq 100); do [[ $(wc -l <"$out/host.out") -ge 2 ]] && break; sleep 0.05; done
url=$(sed -n 2p "$out/host.out")
env HOME="$out/home" XDG_CONFIG_HOME="$out/config" \
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" --dump-instr=no --dump-line=no \
  --demangle=no "$bin" --url "$url" --software 2>"$out/app.err" >/dev/null &
app=$!
sleep "$settle"
callgrind_control --dump "$app" >/dev/null 2>&1
for _ in $(seq 100); do compgen -G "$out/callgrind.out.*" >/dev/null && break; sleep 0.2; done
kill "$app" "$host" 2>/dev/null || true
wait "$app" "$host" 2>/dev/null || true
RUN
chmod +x "$out/run.sh"
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$out/run.sh" "$bin" "$fake" "$out" "$settle"
dump=$(compgen -G "$out/callgrind.out.*" | head -1) || { echo "callgrind wrote no counts" >&2; exit 1; }
python3 - "$dump" "$bin" "$order" <<'PY'
import os, re, sys
dump, binary, order = sys.argv[1:]
binary = os.path.realpath(binary)
# Callgrind names each object (ob=) and function (fn=) once with an id, then by the id alone.
objects, names, current, ran = {}, {}, None, set()
for line in open(dump, errors="replace"):
    line = line.rstrip("\n")
    if m := re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line):
        if m.group(3):
            objects[m.group(2)] = m.group(3)
        if m.group(1) == "ob":
            current = os.path.realpath(objects.get(m.group(2), ""))
    elif m := re.match(r"c?fn=\((\d+)\)(?: (.*))?$", line):
        if m.group(2):
            names[m.group(1)] = m.group(2)
        if line.startswith("fn=") and current == binary:
            ran.add(re.sub(r"'\d+$", "", names[m.group(1)]))  # 'N: a cycle of recursive calls
# Left out: callgrind's own "(below main)" and code it knows by address alone.
symbols = sorted(s for s in ran if not s.startswith(("(", "0x")))
with open(order, "w") as f:
    f.write("".join(s + "\n" for s in symbols))
print(f"{len(symbols)} functions written to {order}")
PY
