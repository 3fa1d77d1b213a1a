#!/usr/bin/python3
"""A local service behind the relay link, on aiohttp.

    link_echo_host.py --name NAME

Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>". Every HTTP answer carries
X-Served-By (the name), X-Seen-Host, X-Seen-Authorization, X-Seen-Headers (the request's headers
as JSON), two "set-cookie" values and one header with a non-ASCII value.
    an upgrade        WebSocket echo (text stays text, binary stays binary); the text "close-me"
                      makes it close with 4001 "bye"; the close it receives is kept for /__closes
    GET /__closes     the closes received so far, as JSON [[code, reason], ...]
    anything else     200, the request body streamed back as it arrives (empty for a GET with no
                      body: then "hello <path and query>")
"""
import argparse
import asyncio
import json

from aio_serve import serve
from aiohttp import WSMsgType, web

closes = []


def seen_headers(request, name):
    return {"X-Served-By": name, "X-Seen-Host": request.headers.get("Host", ""),
            "X-Seen-Authorization": request.headers.get("Authorization", "-"),
            "X-Seen-Headers": json.dumps([[k, v] for k, v in request.headers.items()])}


async def handle(request):
    name = request.app["name"]
    if request.path == "/__closes":
        return web.json_response(closes)
    if request.headers.get("Upgrade", "").lower() == "websocket":
        ws = web.WebSocketResponse(max_msg_size=64 << 20)
        await ws.prepare(request)
        while True:
            m = await ws.receive()
            if m.type == WSMsgType.TEXT:
                if m.data == "close-me":
                    await ws.close(code=4001, message=b"bye")
                    break
                await ws.send_str(m.data)
            elif m.type == WSMsgType.BINARY:
                await ws.send_bytes(m.data)
            else:
                if m.type == WSMsgType.CLOSE:
                    closes.append([m.data, m.extra or ""])
                break
        return ws
    resp = web.StreamResponse(status=200, headers=seen_headers(request, name))
    resp.headers.add("Set-Cookie", "a=1")
    resp.headers.add("Set-Cookie", "b=2")
    resp.headers["X-Accented"] = "caf\u00e9".encode().decode("latin-1")
    await resp.prepare(request)
    wrote = False
    async for chunk in request.content.iter_any():
        wrote = True
        await resp.write(chunk)
    if not wrote and request.method == "GET":
        await resp.write(f"hello {request.path_qs}".encode())
    await resp.write_eof()
    return resp


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", default="host")
    args = ap.parse_args()
    app = web.Application(client_max_size=256 << 20)
    app["name"] = args.name
    app.router.add_route("*", "/{tail:.*}", handle)
    await serve(app)


if __name__ == "__main__":
    asyncio.run(main())
