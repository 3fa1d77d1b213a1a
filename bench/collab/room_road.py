#!/usr/bin/env python3
"""One room's whole road, many guests: a scripted Host streams one reply on the room's follow
stream (bench_room_road: the Host over a loopback socket, the room's own Host client, the room
peer turning each assistant frame into a delta of the whole reply so far, redacted, and the guest
server with its room sockets, all as the program runs them), read by GUESTS guests
(bench_fanout_guests, in a process of their own). Its anchor in the same run is the one-guest feed:
the same road with one guest. A reply grows by one piece at each frame (RATE frames a second for
SECONDS; every PARAGRAPH-th piece ends a paragraph, none with 0), so a guest has a piece once a
delta holding it came. Beside them, the aiohttp peer (fanout_anchor.py) sends the same growing
reply to GUESTS guests, each whole text to every guest; for each it prints the pieces a second
that reached the guest that got the fewest (and that as a share of the rate), the delay from the
Host's sending to the last guest (p50, p99), the program's CPU (share of one core) and that CPU by
thread, the CPU of the guests' one reading thread (a reader at a whole core is the limit) and how
long the sending took (a sender held back by its guests sends its pieces late, and
the delay counts from their sending), then the GUESTS guests' figures over the one guest's and
over the peer's (medians of the rounds).

With --window the road is the real program (PROGRAM, the build's veknative unless given), started
as a desktop launcher starts it (an empty environment but for HOME, DISPLAY, PATH, LANG and fresh
XDG folders) on a Host process (bench_room_road --host) that serves one session, which the window
opens; a room that ran on that session when the program last stopped (bench_seed_collab) comes
back at its start with its guests' sessions, and the Host streams the reply to both the window's
and the room's follow of the session. Each run starts a fresh program; without a DISPLAY the
script runs itself under a virtual X server (tests/run-under-xvfb).

Usage: room_road.py [build dir] [--guests 200] [--rates 200] [--seconds 10] [--rounds 3] [--bytes 150]
                    [--paragraph 8] [--window [--program PROGRAM]]
"""
import argparse
import collections
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("build", nargs="?", default=os.path.join(here, "..", "..", "build"))
ap.add_argument("--guests", type=int, default=200)
ap.add_argument("--rates", default="200")
ap.add_argument("--seconds", type=float, default=10)
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--bytes", type=int, default=150, help="about how long each piece is")
ap.add_argument("--paragraph", type=int, default=8, help="every how many pieces a paragraph ends (0: never)")
ap.add_argument("--window", action="store_true", help="the real program on a Host process")
ap.add_argument("--program", help="the program of --window (the build's veknative by default)")
args = ap.parse_args()
road_bin = os.path.join(args.build, "bench", "collab", "bench_room_road")
guests_bin = os.path.join(args.build, "bench", "collab", "bench_fanout_guests")
seed_bin = os.path.join(args.build, "bench", "startup", "bench_seed_collab")
program = os.path.abspath(args.program or os.path.join(args.build, "src", "veknative"))
for f in (road_bin, guests_bin) + ((seed_bin, program) if args.window else ()):
    if not os.access(f, os.X_OK):
        sys.exit(f"not built: {f}")
if args.window and not os.environ.get("DISPLAY"):
    xvfb = os.path.join(here, "..", "..", "tests", "run-under-xvfb")
    os.execv(xvfb, [xvfb, "-s", "-screen 0 1600x1000x24", sys.executable] + sys.argv)
tick = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """CPU seconds of each thread of the process, summed by thread name."""
    out = collections.Counter()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            text = open(f"/proc/{pid}/task/{tid}/stat").read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        out[name] += (int(fields[11]) + int(fields[12])) / tick
    return out


# The anchor needs aiohttp (Debian's python3-aiohttp), which another python3 on the PATH may lack.
anchor_python = sys.executable
if subprocess.run([anchor_python, "-c", "import aiohttp"], capture_output=True).returncode != 0:
    anchor_python = "/usr/bin/python3"
ANCHOR = "aiohttp"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Road:
    """A road under measure: `commands` takes the publish lines and answers them, `measured` is the
    process whose CPU is read, the guests come to `port` in `room` with the cookies of `cookie_file`."""

    def __init__(self):
        self.procs, self.room, self.cookie_file = [], "room1", "-"

    def end(self):
        for p in self.procs:
            if p.stdin:
                p.stdin.close()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def start_road(kind, scratch):
    """The aiohttp peer or bench_room_road with `kind` guests, as the publish lines' reader."""
    road = Road()
    argv = [anchor_python, os.path.join(here, "fanout_anchor.py")] if kind == ANCHOR else [road_bin, str(kind)]
    road.commands = road.measured = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    road.procs.append(road.commands)
    road.port = int(road.commands.stdout.readline())
    cookies = []
    while True:
        line = road.commands.stdout.readline().strip()
        if line == "ready" or not line:
            break
        cookies.append(line)
    if cookies:
        road.cookie_file = os.path.join(scratch, "cookies")
        with open(road.cookie_file, "w") as f:
            f.write("\n".join(cookies) + "\n")
    return road


def start_window(scratch):
    """The real program with its restored room on a Host process, the room's guests seeded."""
    road = Road()
    root = tempfile.mkdtemp(dir=scratch)
    folders = {k: os.path.join(root, k) for k in ("home", "config", "data", "cache", "state", "runtime")}
    for path in folders.values():
        os.makedirs(path, mode=0o700)
    road.port = free_port()
    seeded = subprocess.run([seed_bin, "1", str(args.guests), str(road.port)], capture_output=True, text=True, check=True,
                            env={"HOME": folders["home"], "XDG_CONFIG_HOME": folders["config"]})
    road.room = seeded.stdout.split()[0]
    road.cookie_file = os.path.join(root, "cookies")
    with open(road.cookie_file, "w") as f:
        f.write("".join(f"bench-guest-{n}\n" for n in range(1, args.guests + 1)))
    sys.path.insert(0, os.path.join(here, "..", "startup"))
    from seed_session import script  # noqa: E402 - the start-up benchmarks' seeded session
    host_script = os.path.join(root, "host.json")
    with open(host_script, "w") as f:
        json.dump(script(50), f)
    road.commands = subprocess.Popen([road_bin, "--host", host_script, "s-seeded"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
    road.procs.append(road.commands)
    url = road.commands.stdout.readline().strip()
    launcher = {"HOME": folders["home"], "DISPLAY": os.environ["DISPLAY"], "PATH": os.environ.get("PATH", ""),
                "LANG": "C.UTF-8", "XDG_CONFIG_HOME": folders["config"], "XDG_DATA_HOME": folders["data"],
                "XDG_CACHE_HOME": folders["cache"], "XDG_STATE_HOME": folders["state"],
                "XDG_RUNTIME_DIR": folders["runtime"]}
    app_err = os.path.join(root, "app.err")
    road.measured = subprocess.Popen(["env", "-i"] + [f"{k}={v}" for k, v in launcher.items()] +
                                     [program, "--url", url, "--session", "s-seeded"], cwd=folders["home"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(app_err, "w"))
    road.procs.insert(0, road.measured)

    def fail(why):
        road.measured.terminate()
        tail = open(app_err, errors="replace").read()[-2000:]
        raise SystemExit(f"{why}; the program's last words:\n{tail}")
    # The room comes back with the first bridge pass after the Host is known; its guest server
    # listens once it is open, and the window and the room both follow the session.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", road.port), 0.2).close()
            break
        except OSError:
            time.sleep(0.1)
    else:
        fail(f"the room was not restored: no guest server on port {road.port}")
    road.commands.stdin.write("followers 2 30\n")
    road.commands.stdin.flush()
    followers = road.commands.stdout.readline().split()
    if followers != ["followers", "2"]:
        fail(f"the window and the room do not both follow the session: {followers}")
    return road


def one_run(kind, rate, scratch):
    guests_n = args.guests if kind == ANCHOR else kind
    road = start_window(scratch) if args.window and kind != ANCHOR else start_road(kind, scratch)
    try:
        guests = subprocess.Popen([guests_bin, str(road.port), str(guests_n), road.cookie_file, "0", road.room],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        connected = guests.stdout.readline().split()
        if len(connected) != 2 or int(connected[1]) != guests_n:
            raise SystemExit(f"only {connected} of {guests_n} guests connected")
        time.sleep(1)
        before, reader_before = thread_cpu(road.measured.pid), sum(thread_cpu(guests.pid).values())
        start = time.monotonic()
        verb = "publish-whole" if kind == ANCHOR else "publish"
        road.commands.stdin.write(f"{verb} {rate} {args.seconds} {args.bytes} {args.paragraph}\n")
        road.commands.stdin.flush()
        ready, _, _ = select.select([road.commands.stdout], [], [], 3 * args.seconds + 1)
        published = road.commands.stdout.readline().split() if ready else []
        elapsed = time.monotonic() - start
        after, reader = thread_cpu(road.measured.pid), sum(thread_cpu(guests.pid).values()) - reader_before
        by_thread = {k: (after[k] - before.get(k, 0)) / elapsed for k in after}
        time.sleep(1)
        guests.stdin.write("stop\n")
        guests.stdin.flush()
        figures = json.loads(guests.stdout.readline())
        guests.wait()
        sent = int(published[1]) if len(published) == 2 else int(rate * args.seconds)
        fewest = min(figures["got"]) if figures["got"] else 0
        return {"rate": fewest / args.seconds, "share": fewest / sent if sent else 0,
                "delay_p50": figures["delay_p50"], "delay_p99": figures["delay_p99"],
                "cpu": sum(by_thread.values()), "threads": by_thread, "took": elapsed, "reader": reader / elapsed}
    finally:
        if road.measured is not road.commands:
            road.measured.terminate()
        road.end()


print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f} on {os.cpu_count()} cores, "
      f"{args.guests} guests, pieces of about {args.bytes} bytes, a paragraph every {args.paragraph} pieces, "
      f"{args.seconds:g} s a run, {args.rounds} rounds" + (f", the real program {program}" if args.window else ""))
kinds = (args.guests, 1, ANCHOR)
with tempfile.TemporaryDirectory() as scratch:
    for rate in (float(r) for r in args.rates.split(",")):
        runs = {k: [] for k in kinds}
        for r in range(args.rounds):
            for kind in (kinds if r % 2 == 0 else kinds[::-1]):
                runs[kind].append(one_run(kind, rate, scratch))
        med = {k: {f: statistics.median(x[f] for x in runs[k]) for f in runs[k][0] if f != "threads"} for k in kinds}
        for kind in kinds:
            m = med[kind]
            threads = collections.Counter()
            for x in runs[kind]:
                threads.update({k: v / len(runs[kind]) for k, v in x["threads"].items()})
            busiest = ", ".join(f"{k} {v * 100:.0f} %" for k, v in threads.most_common(5) if v >= 0.005)
            name = f"{args.guests} guests, aiohttp" if kind == ANCHOR else f"{kind} guests"
            print(f"{rate:5g}/s {name:>20}: the fewest reached {m['rate']:6.1f}/s ({m['share'] * 100:5.1f} %),"
                  f" delay p50 {m['delay_p50']:8.2f} ms p99 {m['delay_p99']:8.2f} ms, cpu {m['cpu'] * 100:5.1f} %,"
                  f" sending took {m['took']:.2f} s, the guests' reader {m['reader'] * 100:.0f} %"
                  f" (rounds: rate {' '.join('%.1f' % x['rate'] for x in runs[kind])};"
                  f" delay p99 {' '.join('%.1f' % x['delay_p99'] for x in runs[kind])}); by thread: {busiest}")
        many, one, peer = med[args.guests], med[1], med[ANCHOR]
        print(f"{rate:5g}/s {args.guests} guests / one guest: rate {many['rate'] / max(one['rate'], 1e-6):.3f},"
              f" delay p99 {many['delay_p99'] / max(one['delay_p99'], 1e-3):.2f}x; share of the rate {many['share'] * 100:.1f} %")
        print(f"{rate:5g}/s {args.guests} guests / the aiohttp peer: rate {many['rate'] / max(peer['rate'], 1e-6):.3f},"
              f" delay p99 {many['delay_p99'] / max(peer['delay_p99'], 1e-3):.2f}x")
