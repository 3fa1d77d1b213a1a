"""Serving a scripted fake on loopback: one place for the start and the stop of every aiohttp fake.

The fake prints "PORT <n>" (or what `announce` makes of the port) once it listens on a port the
system picked, then serves until it gets SIGINT or SIGTERM or, unless `watch_stdin` is false, its
parent closes its standard input.
"""
import asyncio
import signal
import sys

from aiohttp import web


async def serve(app: web.Application, bind: str = "127.0.0.1", tls=None, announce=None, watch_stdin=True) -> None:
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, bind, 0, ssl_context=tls)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(announce(port) if announce else f"PORT {port}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(s, stop.set)
    if watch_stdin:
        loop.add_reader(sys.stdin.fileno(), lambda: (sys.stdin.buffer.read1(4096) or stop.set()))
    await stop.wait()
    await runner.cleanup()
