#!/usr/bin/env python3
"""Idle guests for at_rest.sh: N WebSocket clients in the rooms the guest server at 127.0.0.1:PORT
serves, guest n (from 1) in room (n - 1) mod rooms with the cookie "bench-guest-<n>"
(bench_seed_collab seeds their sessions). They read what the room sends and, as the guest page does,
send a ping every PING seconds (20 by default, the page's; 0 for none), their first pings spread
over that time. Every ten guests come from an address of their own (127.0.1.k), as guests of a
room come from their own machines, so that the server's per-address cap leaves them in. Prints "connected K" once every socket is open (or has failed), then holds them
until it is stopped.

Usage: idle_guests.py PORT N ROOM_ID... [--ping SECONDS]
"""
import asyncio
import random
import sys

import aiohttp


async def guest(session, port, room, n, ping, opened):
    url = f"http://127.0.0.1:{port}/c/{room}/ws"
    headers = {"Cookie": f"vekn_collab=bench-guest-{n}", "Origin": f"http://127.0.0.1:{port}"}
    try:
        ws = await session.ws_connect(url, headers=headers, heartbeat=None, autoping=True)
    except Exception as e:  # noqa: BLE001 - the count below shows the failures
        print(f"guest {n}: {e}", file=sys.stderr)
        opened.append(False)
        return
    opened.append(True)

    async def pings():
        await asyncio.sleep(random.uniform(0, ping))
        while True:
            await ws.send_str('{"type":"ping"}')
            await asyncio.sleep(ping)

    pinger = asyncio.create_task(pings()) if ping > 0 else None
    async for _ in ws:
        pass
    print(f"guest {n}: closed {ws.close_code}", file=sys.stderr)
    if pinger:
        pinger.cancel()


async def main():
    args = sys.argv[1:]
    ping = 20.0
    if "--ping" in args:
        i = args.index("--ping")
        ping = float(args[i + 1])
        del args[i:i + 2]
    port, n, rooms = int(args[0]), int(args[1]), args[2:]
    opened = []
    sessions = [aiohttp.ClientSession(connector=aiohttp.TCPConnector(local_addr=(f"127.0.1.{a + 1}", 0)))
                for a in range((n + 9) // 10)]
    try:
        tasks = [asyncio.create_task(guest(sessions[(k - 1) // 10], port, rooms[(k - 1) % len(rooms)], k, ping,
                                           opened))
                 for k in range(1, n + 1)]
        while len(opened) < n:
            await asyncio.sleep(0.05)
        print(f"connected {sum(opened)}", flush=True)
        await asyncio.gather(*tasks)
    finally:
        for s in sessions:
            await s.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
