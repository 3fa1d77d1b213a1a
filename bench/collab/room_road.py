#!/usr/bin/env python3
"""One room's whole road, many guests: a scripted Host streams one reply on the room's follow
stream (bench_room_road: the Host over a loopback socket, the room's own Host client, the room
peer turning each assistant frame into a delta of the whole reply so far, redacted, and the guest
server with its room sockets, all as the program runs them), read by GUESTS guests
(bench_fanout_guests, in a process of their own). Its anchor in the same run is the one-guest feed:
the same road with one guest. A reply grows by one piece at each frame (RATE frames a second for
SECONDS), so a guest has a piece once a delta holding it came. Beside them, the aiohttp peer
(fanout_anchor.py) sends the same growing reply to GUESTS guests, each whole text to every guest; for each it prints the pieces a
second that reached the guest that got the fewest (and that as a share of the rate), the delay
from the Host's sending to the last guest (p50, p99), the program's CPU (share of one core) and
that CPU by thread and how long the sending took (a sender held back by its guests sends its
pieces late, and the delay counts from their sending), then the GUESTS guests' figures over the one guest's (medians of the rounds).

Usage: room_road.py [build dir] [--guests 200] [--rates 200] [--seconds 10] [--rounds 3] [--bytes 150]
"""
import argparse
import collections
import json
import os
import select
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
args = ap.parse_args()
road_bin = os.path.join(args.build, "bench", "collab", "bench_room_road")
guests_bin = os.path.join(args.build, "bench", "collab", "bench_fanout_guests")
for f in (road_bin, guests_bin):
    if not os.access(f, os.X_OK):
        sys.exit(f"not built: {f}")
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


def one_run(kind, rate, scratch):
    guests_n = args.guests if kind == ANCHOR else kind
    argv = [anchor_python, os.path.join(here, "fanout_anchor.py")] if kind == ANCHOR else [road_bin, str(guests_n)]
    server = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        cookies = []
        while True:
            line = server.stdout.readline().strip()
            if line == "ready" or not line:
                break
            cookies.append(line)
        cookie_file = os.path.join(scratch, "cookies")
        with open(cookie_file, "w") as f:
            f.write("\n".join(cookies) + "\n")
        guests = subprocess.Popen([guests_bin, str(port), str(guests_n), cookie_file if cookies else "-"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        connected = guests.stdout.readline().split()
        if len(connected) != 2 or int(connected[1]) != guests_n:
            raise SystemExit(f"only {connected} of {guests_n} guests connected")
        time.sleep(1)
        before = thread_cpu(server.pid)
        start = time.monotonic()
        server.stdin.write(f"{'publish-whole' if kind == ANCHOR else 'publish'} {rate} {args.seconds} {args.bytes}\n")
        server.stdin.flush()
        ready, _, _ = select.select([server.stdout], [], [], 3 * args.seconds + 1)
        published = server.stdout.readline().split() if ready else []
        elapsed = time.monotonic() - start
        after = thread_cpu(server.pid)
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
                "cpu": sum(by_thread.values()), "threads": by_thread, "took": elapsed}
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f} on {os.cpu_count()} cores, "
      f"{args.guests} guests, pieces of about {args.bytes} bytes, {args.seconds:g} s a run, {args.rounds} rounds")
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
                  f" sending took {m['took']:.2f} s"
                  f" (rounds: rate {' '.join('%.1f' % x['rate'] for x in runs[kind])};"
                  f" delay p99 {' '.join('%.1f' % x['delay_p99'] for x in runs[kind])}); by thread: {busiest}")
        many, one, peer = med[args.guests], med[1], med[ANCHOR]
        print(f"{rate:5g}/s {args.guests} guests / one guest: rate {many['rate'] / max(one['rate'], 1e-6):.3f},"
              f" delay p99 {many['delay_p99'] / max(one['delay_p99'], 1e-3):.2f}x; share of the rate {many['share'] * 100:.1f} %")
        print(f"{rate:5g}/s {args.guests} guests / the aiohttp peer: rate {many['rate'] / max(peer['rate'], 1e-6):.3f},"
              f" delay p99 {many['delay_p99'] / max(peer['delay_p99'], 1e-3):.2f}x")
