#!/usr/bin/env python3
"""One room, many guests: the guest server (bench_fanout_server: the real listener and room
sockets) and, as its anchor in the same run, a minimal aiohttp broadcast server
(fanout_anchor.py), each with GUESTS guests (bench_fanout_guests, in a process of their own, over
loopback) and events published at each RATE for SECONDS; ROUNDS rounds, the servers taking turns.
For each it prints the messages a second that reached the guest that got the fewest (and that as
a share of the rate), the spread of one message's arrival over the guests (p50, p99), the delay
from publishing to the last guest (p99) and the server's CPU over the publishing (share of one
core), then the guest server's figures over the anchor's (medians of the rounds). With SLOW, that
many more guests connect and never read: the reading guests' figures show whether they slow the
others (the anchor waits on them, and is said to stall when its publishing does not end).

Usage: room_fanout.py [build dir] [--guests 200] [--rates 50,200] [--seconds 10] [--rounds 3] [--slow 0]
                      [--bytes 150]
"""
import argparse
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
ap.add_argument("--rates", default="50,200")
ap.add_argument("--seconds", type=float, default=10)
ap.add_argument("--rounds", type=int, default=3)
ap.add_argument("--slow", type=int, default=0)
ap.add_argument("--bytes", type=int, default=150, help="about how long each event is")
args = ap.parse_args()
server_bin = os.path.join(args.build, "bench", "collab", "bench_fanout_server")
guests_bin = os.path.join(args.build, "bench", "collab", "bench_fanout_guests")
for f in (server_bin, guests_bin):
    if not os.access(f, os.X_OK):
        sys.exit(f"not built: {f}")
# The anchor needs aiohttp (Debian's python3-aiohttp), which another python3 on the PATH may lack.
anchor_python = sys.executable
if subprocess.run([anchor_python, "-c", "import aiohttp"], capture_output=True).returncode != 0:
    anchor_python = "/usr/bin/python3"
tick = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


def one_run(kind, rate, scratch):
    total = args.guests + args.slow
    if kind == "guest server":
        argv = [server_bin, str(total)]
    else:
        argv = [anchor_python, os.path.join(here, "fanout_anchor.py")]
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
        guests = subprocess.Popen([guests_bin, str(port), str(total), cookie_file if cookies else "-", str(args.slow)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        connected = guests.stdout.readline().split()
        if len(connected) != 2 or int(connected[1]) != total:
            raise SystemExit(f"{kind}: only {connected} of {total} guests connected")
        time.sleep(1)
        before = cpu_seconds(server.pid)
        start = time.monotonic()
        server.stdin.write(f"publish {rate} {args.seconds} {args.bytes}\n")
        server.stdin.flush()
        # A server that waits on a guest that never reads may not finish: a second past three
        # times the publishing, it counts as stalled (what reached the guests by then is counted).
        ready, _, _ = select.select([server.stdout], [], [], 3 * args.seconds + 1)
        published = server.stdout.readline().split() if ready else []
        elapsed = time.monotonic() - start
        cpu = (cpu_seconds(server.pid) - before) / elapsed
        # What is still on its way a second after the last event does not count as kept up.
        time.sleep(1)
        guests.stdin.write("stop\n")
        guests.stdin.flush()
        figures = json.loads(guests.stdout.readline())
        guests.wait()
        sent = int(published[1]) if len(published) == 2 else int(rate * args.seconds)
        fewest = min(figures["got"]) if figures["got"] else 0
        return {"stalled": len(published) != 2, "rate": fewest / args.seconds, "share": fewest / sent if sent else 0,
                "spread_p50": figures["spread_p50"], "spread_p99": figures["spread_p99"],
                "delay_p99": figures["delay_p99"], "cpu": cpu}
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}, "
      f"{args.guests} guests" + (f" and {args.slow} that never read" if args.slow else "") +
      f", events of about {args.bytes} bytes, {args.seconds:g} s a run, {args.rounds} rounds")
kinds = ("guest server", "aiohttp anchor")
with tempfile.TemporaryDirectory() as scratch:
    for rate in (float(r) for r in args.rates.split(",")):
        runs = {k: [] for k in kinds}
        for r in range(args.rounds):
            for kind in (kinds if r % 2 == 0 else kinds[::-1]):
                runs[kind].append(one_run(kind, rate, scratch))
        med = {k: {f: statistics.median(x[f] for x in runs[k]) for f in runs[k][0] if f != "stalled"} for k in kinds}
        for kind in kinds:
            m = med[kind]
            stalled = sum(1 for x in runs[kind] if x["stalled"])
            if stalled:
                print(f"{rate:5g}/s {kind:15s} stalled behind the guests that never read in {stalled} of {len(runs[kind])} runs")
            print(f"{rate:5g}/s {kind:15s} the fewest reached {m['rate']:6.1f}/s ({m['share'] * 100:5.1f} %),"
                  f" spread p50 {m['spread_p50']:6.2f} ms p99 {m['spread_p99']:7.2f} ms,"
                  f" delay p99 {m['delay_p99']:7.2f} ms, cpu {m['cpu'] * 100:5.1f} %"
                  f"  (rounds: spread p99 {' '.join('%.1f' % x['spread_p99'] for x in runs[kind])},"
                  f" cpu {' '.join('%.0f' % (x['cpu'] * 100) for x in runs[kind])})")
        ours, anchor = med["guest server"], med["aiohttp anchor"]
        print(f"{rate:5g}/s guest server / anchor: spread p99 {ours['spread_p99'] / max(anchor['spread_p99'], 1e-3):.2f}x,"
              f" cpu {ours['cpu'] / max(anchor['cpu'], 1e-6):.2f}x, share of the rate {ours['share'] * 100:.1f} %")
