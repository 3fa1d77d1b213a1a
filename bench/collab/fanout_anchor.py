#!/usr/bin/env python3
"""The anchor of room_fanout.py: a minimal aiohttp broadcast server that speaks as the guest server
does on /c/room1/ws (any cookie is let in). It prints its port and "ready"; each line
"publish RATE SECONDS [BYTES]" on its standard input publishes RATE events a second for SECONDS
(the same stream deltas as bench_fanout_server's, each encoded once and sent to every open
socket, waiting, as aiohttp's send does, while a guest's unread bytes pass its writer's limit),
then prints "published N". With "publish-whole RATE SECONDS [BYTES]" each event is instead the
whole reply so far, one piece "|N T xxx…" longer each time, as a room's stream deltas are
(room_road.py), and with a fifth number PARAGRAPH every PARAGRAPH-th piece ends its paragraph
with a blank line. It ends when its standard input closes.

Usage: fanout_anchor.py
"""
import asyncio
import json
import socket
import sys
import time

from aiohttp import web

sockets = set()


async def room(request):
    ws = web.WebSocketResponse(heartbeat=None)
    await ws.prepare(request)
    await ws.send_str(json.dumps({"type": "snapshot", "items": [], "last_seq": 0}))
    sockets.add(ws)
    try:
        async for _ in ws:
            pass
    finally:
        sockets.discard(ws)
    return ws


async def publish(rate, seconds, size, first, whole=False, paragraph=0):
    count = int(rate * seconds)
    padding = "x" * max(size - 30, 1)
    reply = ""
    start = time.monotonic()
    for i in range(count):
        delay = start + i / rate - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        if whole:
            reply += f"|{first + i} {time.monotonic_ns()} {padding}" + ("\n\n" if paragraph and (i + 1) % paragraph == 0 else "")
        text = json.dumps({"type": "delta", "text": reply if whole else f"{first + i} {time.monotonic_ns()} {padding}"},
                          separators=(",", ":"))
        for ws in list(sockets):
            if not ws.closed:
                try:
                    await ws.send_str(text)
                except (ConnectionError, RuntimeError):
                    sockets.discard(ws)  # the guest went
    return count


async def main():
    app = web.Application()
    app.router.add_get("/c/room1/ws", room)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(512)
    site = web.SockSite(runner, s)
    await site.start()
    print(s.getsockname()[1], flush=True)
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    seq = 1
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        parts = line.split()
        if len(parts) in (3, 4, 5) and parts[0] in ("publish", "publish-whole"):
            n = await publish(float(parts[1]), float(parts[2]), int(parts[3]) if len(parts) >= 4 else 150, seq,
                              parts[0] == "publish-whole", int(parts[4]) if len(parts) == 5 else 0)
            seq += n
            print(f"published {n}", flush=True)
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
