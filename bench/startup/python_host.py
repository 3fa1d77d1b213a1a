#!/usr/bin/python3
"""A Host written in Python (aiohttp) for the start-up benchmarks: the window finds it, lists its
sessions and opens one as it does the Host's, so that what the window waits for is measured
against the sending pace of a Python process rather than the C++ fake's.

It serves a script in the fake Host's format (what seed_session.py writes): "rpc" ({method:
{"value": v} | {"error": {"code", "message"}}}), "streams" ({endpoint: {"items", "end", "error",
"bySession": {session id: {"items", "end", "error"}}}}: with "bySession", a stream whose request's
address names one of those sessions gets that session's items) and an optional "token". Like the
fake Host: "/connect?token=…" answers 302 with a session cookie that every other route asks for
(401 without it); a POST to "/api/METHOD" is a call of METHOD in the RPC envelope (a method the
script does not name answers null); "/api/remote.mux" is the mux WebSocket, where an "open" frame
gets its endpoint's items as "item" frames, each a message of one frame, then its "error" and
"end" frames when scripted; a "$events" stream not scripted gets a "ready" with a client id. Each
stream item is written out once when the script loads, as the Host keeps a long snapshot; a
message goes out whole, in order, from a queue of each connection, so reading goes on meanwhile;
an item's frame is written from the bytes kept at load a MiB at a time as the socket drains, never
joined into one copy first (as the Host's WebSocket library hands the socket a message it holds:
joined, sliced and buffered, a 238 MB snapshot was copied three times before most of it flowed).

It prints "vek web: serving" and its tokened URL, as the Host does, and serves until SIGINT or
SIGTERM.

Usage: python_host.py --script FILE [--token T]
"""
import asyncio
import json
import os
import struct
import sys
import urllib.parse

from aiohttp import WSMsgType, web

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fakes"))
from aio_serve import serve  # noqa: E402

MASK64 = (1 << 64) - 1
CHUNK = 1 << 20


def hex_id(n):
    return f"{(n * 0x9E3779B97F4A7C15) & MASK64:016x}"


def dump(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


async def send_item(ws, head, item):
    """One "item" frame: the frame's head and the stream's head, then the item's bytes kept at
    load, then its closing brace, as separate writes, as the Host's WebSocket library writes a
    message it holds: a long snapshot is handed to the socket as it takes it, not joined into a
    copy first (the socket's buffer takes it a piece at a time, as the socket drains)."""
    length = len(head) + len(item) + 1
    if length < 126:
        frame = struct.pack("!BB", 0x81, length)
    elif length < (1 << 16):
        frame = struct.pack("!BBH", 0x81, 126, length)
    else:
        frame = struct.pack("!BBQ", 0x81, 127, length)
    transport, protocol = ws._writer.transport, ws._writer.protocol
    transport.write(frame + head)
    kept = memoryview(item)
    for at in range(0, len(kept), CHUNK):
        transport.write(kept[at:at + CHUNK])
        await protocol._drain_helper()
    transport.write(b"}")
    await protocol._drain_helper()


class Stream:
    """One endpoint's (or one session's) script: the items written once, then error and end."""

    def __init__(self, script):
        self.items = [dump(i) for i in script.get("items", [])]
        self.error = script.get("error")
        self.end = bool(script.get("end", False))


class Host:
    def __init__(self, script, token):
        self.token = token
        self.counter = 0
        self.cookies = set()
        self.rpc = {}
        for method, reply in script.get("rpc", {}).items():
            if "error" in reply:
                self.rpc[method] = (False, dump(reply["error"]))
            else:
                self.rpc[method] = (True, dump(reply.get("value")))
        self.streams, self.by_session = {}, {}
        for endpoint, s in script.get("streams", {}).items():
            self.streams[endpoint] = Stream(s)
            if isinstance(s.get("bySession"), dict):
                self.by_session[endpoint] = {sid: Stream(one) for sid, one in s["bySession"].items()}

    def next_id(self):
        self.counter += 1
        return hex_id(self.counter)

    def cookie_ok(self, request):
        cookie = request.headers.get("Cookie", "")
        return any(c in cookie for c in self.cookies)

    async def handle(self, request):
        path = request.path
        if path == "/connect":
            if request.query.get("token") != self.token:
                return web.Response(status=401, text="bad token")
            cookie = "vek_session=" + self.next_id()
            self.cookies.add(cookie)
            return web.Response(status=302, headers={"Location": "/",
                                                     "Set-Cookie": cookie + "; Path=/; HttpOnly; SameSite=Strict"})
        if not self.cookie_ok(request):
            return web.Response(status=401, text="no session")
        if path == "/api/remote.mux" and request.headers.get("Upgrade", "").lower() == "websocket":
            return await self.mux(request)
        if request.method == "POST" and path.startswith("/api/") and path != "/api/session/uploadFileBinary":
            return await self.call(path[len("/api/"):], await request.read())
        if path == "/api/present.host":
            return web.json_response({"name": "python-host"})
        return web.Response(status=404, text="not found")

    async def call(self, method, body):
        try:
            env = json.loads(body)
        except ValueError:
            env = None
        rpc_id = env.get("rpcId") if isinstance(env, dict) and isinstance(env.get("rpcId"), str) else ""
        ok, written = self.rpc.get(method, (True, b"null"))
        if ok:
            text = b'{"result":{"ok":true,"value":' + written + b'},"rpcId":' + dump(rpc_id) + b"}"
        else:
            text = b'{"result":{"ok":false,"error":' + written + b'},"rpcId":' + dump(rpc_id) + b"}"
        return web.Response(body=text, content_type="application/json")

    def stream_of(self, endpoint, payload):
        sessions = self.by_session.get(endpoint)
        if sessions:
            args = payload.get("args") if isinstance(payload, dict) else None
            request = args.get("request") if isinstance(args, dict) else None
            address = request.get("address") if isinstance(request, dict) else None
            sid = address.get("sessionId") if isinstance(address, dict) else None
            if isinstance(sid, str) and sid in sessions:
                return sessions[sid]
        return self.streams.get(endpoint)

    async def mux(self, request):
        ws = web.WebSocketResponse(max_msg_size=512 * 1024 * 1024, compress=False)
        await ws.prepare(request)
        number = self.counter + 1
        self.counter = number
        queue = asyncio.Queue()

        async def write():
            while True:
                message = await queue.get()
                if message is None:
                    return
                if isinstance(message, tuple):
                    await send_item(ws, *message)
                else:
                    await ws._writer.send(message, binary=False)

        writer = asyncio.ensure_future(write())
        async for msg in ws:
            if msg.type != WSMsgType.TEXT:
                continue
            try:
                frame = json.loads(msg.data)
            except ValueError:
                continue
            if not isinstance(frame, dict) or frame.get("type") != "open":
                continue
            sid = frame.get("streamId", "")
            endpoint = frame.get("endpoint", "")
            head = b'{"streamId":' + dump(sid) + b',"type":"item","value":'
            stream = self.stream_of(endpoint, frame.get("payload"))
            if stream is None:
                if endpoint == "$events":
                    queue.put_nowait(head + dump({"clientId": "client-" + hex_id(number), "type": "ready"}) + b"}")
                continue
            for item in stream.items:
                queue.put_nowait((head, item))
            if stream.error is not None:
                queue.put_nowait(dump({"error": stream.error, "streamId": sid, "type": "error"}))
            if stream.end:
                queue.put_nowait(dump({"streamId": sid, "type": "end"}))
        queue.put_nowait(None)
        writer.cancel()
        return ws


def main():
    args = sys.argv[1:]
    script_file, token = None, None
    while args:
        flag = args.pop(0)
        if flag in ("--script", "--token") and args:
            value = args.pop(0)
            if flag == "--script":
                script_file = value
            else:
                token = value
        else:
            sys.exit(__doc__)
    script = {}
    if script_file:
        with open(script_file, "rb") as f:
            script = json.load(f)
    token = token or script.get("token") or "fake-launch-token"
    host = Host(script, token)
    del script
    app = web.Application(client_max_size=512 * 1024 * 1024)
    app.router.add_route("*", "/{tail:.*}", host.handle)
    url = lambda port: f"vek web: serving\nhttp://127.0.0.1:{port}/?token={urllib.parse.quote(token, safe='')}"
    asyncio.run(serve(app, announce=url, watch_stdin=False))


if __name__ == "__main__":
    main()
