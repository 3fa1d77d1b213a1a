#!/usr/bin/python3
"""A scripted fake of the relay service's control plane and account endpoints, for tests.

    fake_relay.py [--script FILE] [--record FILE] [--public-host NAME]

Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>" on standard output once ready.
Routes (all POST): /auth/login, /auth/refresh, /auth/logout and, under /p/vek_relay_plugin,
/api/agent/hosts/register, /api/agent/hosts/{id}/rotate, /api/agent/hosts/{id}/heartbeat; the
account API under /p/vek_relay_plugin/api/auth/: captcha (GET), email-code, register and login
(routes captcha, email-code, account-register, account-login).

The script is a JSON object {"routes": {"<route>": [reply, ...]}} where <route> is one of login,
refresh, logout, register, rotate, heartbeat. Each route's replies are used in order and the last
one repeats. By default the captcha is a real PNG whose answer is "vek42" (account-login refuses
another answer with "captcha_invalid"), email-code answers with the address unmasked and the
default validity and cooldown, and account-register signs the new account in. A reply is an
object with any of:
    "status"        HTTP status (200)
    "json"          a JSON value sent as the body
    "body"          a raw text body instead (may be empty, not JSON, or not UTF-8 via "body_hex")
    "body_hex"      raw bytes, hexadecimal
    "content_type"  ("application/json")
    "delay_ms"      wait before answering
    "drop"          true: close the connection without an answer
A route without script replies gets a plausible default (see default_reply); with --public-host the
default registration also names the Host's public host name ("publicHost"), as a relay does that
publishes its Hosts under names of their own.

The link endpoint: a WebSocket at /link/agent or any path ending in "/agent". It refuses (401) a
request whose "authorization" is not "Bearer " and the --agent-token, reads the first message as
the agent's hello and checks that it is compact JSON with sorted member names (otherwise it closes
with 4000), then pairs the agent with the next test controller waiting on the WebSocket /__link
with the same hostId query (?hostId=…&reply=ok|v2|silent|ping|binary|close; ok answers hello_ok
version 1). The controller first gets
{"fake": "hello", "text": <the hello>}, then every message of the agent as it came (text or
binary), and whatever the controller sends goes to the agent unchanged; the text "__close__"
closes the agent's socket. When the agent's socket ends the controller gets {"fake": "closed"}.

Tests may change the script while the fake runs: POST /__script with a script object replaces the
replies of the routes it names. Every other request is recorded, in arrival order, as one JSON line
{"method", "path", "route", "headers", "body"} appended to the record file (body: the exact text).
"""
import argparse
import asyncio
import base64
import json
import time

from aio_serve import serve
from scripted_replies import ScriptedReplies
from aiohttp import web

PREFIX = "/p/vek_relay_plugin"


def b64(obj):
    return base64.urlsafe_b64encode(json.dumps(obj).encode()).decode().rstrip("=")


def captcha_png():
    """A real 24x8 greyscale PNG."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    w, h = 24, 8
    rows = b"".join(b"\x00" + bytes((x * 10 + y * 30) % 256 for x in range(w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


CAPTCHA_ANSWER = "vek42"


def default_reply(route, body, user, public_host=None):
    now = int(time.time())
    if route == "captcha":
        return {"json": {"ok": True, "data": {
            "captchaId": "cap-1", "expiresIn": 120,
            "image": "data:image/png;base64," + base64.b64encode(captcha_png()).decode()}}}
    if route == "email-code":
        return {"json": {"ok": True, "data": {"email": (body or {}).get("email", ""), "expiresIn": 600,
                                              "cooldown": 60}}}
    if route in ("account-register", "account-login"):
        body = body or {}
        if route == "account-login" and "captchaId" in body and body.get("captchaCode") != CAPTCHA_ANSWER:
            return {"status": 400, "json": {"error": {"code": "captcha_invalid", "message": "wrong captcha"}}}
        name = body.get("username", "user")
        return {"json": {"ok": True, "data": {"token": "acct." + b64({"exp": now + 3600}) + ".sig",
                                              "username": name, "expiresIn": 3600}}}
    if route == "login":
        user = (body or {}).get("username", "user")
        return {"json": {"token": "acct." + b64({"exp": now + 3600}) + ".sig", "user": {"username": user}}}
    if route == "refresh":
        return {"json": {"token": "acct-refreshed." + b64({"exp": now + 7200}) + ".sig"}}
    if route == "logout":
        return {"json": {"ok": True}}
    if route == "register":
        reply = {"hostId": "host-1", "agentToken": "v1." + b64({"user": user}) + ".agent",
                 "tokenEpoch": 1, "trustedHost": "relay-data.example:443"}
        if public_host:
            reply["publicHost"] = public_host
        return {"json": reply}
    if route == "rotate":
        return {"json": {"tokenEpoch": 2, "agentToken": "v1." + b64({"user": user}) + ".rotated"}}
    return {"json": {"ok": True, "data": {"status": "online"}}}


class Relay(ScriptedReplies):
    def __init__(self, script, record, agent_token=None, public_host=None):
        super().__init__(record)
        self.agent_token = agent_token
        self.public_host = public_host
        self.controllers = {}  # hostId -> queue of waiting controllers
        self.user = "user"  # the last signed-in account names the default agent tokens
        self.load(script)

    def waiting(self, host_id):
        return self.controllers.setdefault(host_id, asyncio.Queue())

    async def controller(self, request):
        ws = web.WebSocketResponse(max_msg_size=256 << 20)
        await ws.prepare(request)
        # The controller's frames are read here from the start, for the agent it is paired with:
        # one that closes before an agent came is answered at once instead of never (its client
        # would wait out its close timeout) and is passed over by the next agent.
        waiter = {"ws": ws, "reply": request.query.get("reply", "ok"), "done": asyncio.Event(),
                  "inbox": asyncio.Queue(), "paired": False, "gone": False}
        await self.waiting(request.query.get("hostId", "")).put(waiter)
        async for m in ws:
            await waiter["inbox"].put(m)
        waiter["gone"] = True
        await waiter["inbox"].put(None)
        if waiter["paired"]:
            await waiter["done"].wait()
        return ws

    async def next_controller(self, host_id, limit):
        """The next controller waiting for `host_id` that has not gone away; None after `limit` seconds."""
        deadline = asyncio.get_running_loop().time() + limit
        while True:
            left = deadline - asyncio.get_running_loop().time()
            if left <= 0:
                return None
            try:
                waiter = await asyncio.wait_for(self.waiting(host_id).get(), left)
            except asyncio.TimeoutError:
                return None
            if not waiter["gone"] and not waiter["ws"].closed:
                waiter["paired"] = True
                return waiter

    async def link_agent(self, request):
        auth = request.headers.get("authorization", "")
        if self.agent_token is not None and auth != "Bearer " + self.agent_token:
            return web.Response(status=401, text="bad agent token")
        ws = web.WebSocketResponse(max_msg_size=256 << 20)
        await ws.prepare(request)
        hello = await ws.receive()
        if hello.type != web.WSMsgType.TEXT:
            await ws.close(code=4000, message=b"expected a text hello")
            return ws
        try:
            canonical = json.dumps(json.loads(hello.data), sort_keys=True, separators=(",", ":"),
                                   ensure_ascii=False)
        except ValueError:
            canonical = None
        if canonical != hello.data:
            await ws.close(code=4000, message=b"hello is not sorted compact JSON")
            return ws
        waiter = await self.next_controller(request.query.get("hostId", ""), 10)
        if waiter is None:
            await ws.close(code=4001, message=b"no controller")
            return ws
        ctl, mode, done, inbox = waiter["ws"], waiter["reply"], waiter["done"], waiter["inbox"]
        await ctl.send_str(json.dumps({"fake": "hello", "text": hello.data}))
        if mode == "ok":
            await ws.send_str('{"type":"hello_ok","protocolVersion":1}')
        elif mode == "v2":
            await ws.send_str('{"type":"hello_ok","protocolVersion":2}')
        elif mode == "ping":
            await ws.ping(b"early")
        elif mode == "binary":
            await ws.send_bytes(b"\x00\x01")
        elif mode == "close":
            await ws.close(code=1000)

        async def to_controller():
            async for m in ws:
                if m.type == web.WSMsgType.TEXT:
                    await ctl.send_str(m.data)
                elif m.type == web.WSMsgType.BINARY:
                    await ctl.send_bytes(m.data)
            if not ctl.closed:
                await ctl.send_str(json.dumps({"fake": "closed", "code": ws.close_code}))

        async def to_agent():
            while (m := await inbox.get()) is not None:
                if m.type == web.WSMsgType.TEXT and m.data == "__close__":
                    await ws.close()
                    break
                if ws.closed:
                    break
                if m.type == web.WSMsgType.TEXT:
                    await ws.send_str(m.data)
                elif m.type == web.WSMsgType.BINARY:
                    await ws.send_bytes(m.data)

        up = asyncio.ensure_future(to_controller())
        down = asyncio.ensure_future(to_agent())
        await up
        down.cancel()
        await ctl.close()
        done.set()
        return ws

    def next_reply(self, route, body):
        if route in ("login", "account-login", "account-register"):
            self.user = (body or {}).get("username", self.user)
        reply = self.scripted(route)
        return default_reply(route, body, self.user, self.public_host) if reply is None else reply

    async def handle(self, request):
        if request.path == "/__link":
            return await self.controller(request)
        if request.path == "/link/agent" or request.path.endswith("/agent"):
            return await self.link_agent(request)
        raw = await request.read()
        if request.path == "/__script":
            self.load(json.loads(raw.decode()))
            return web.json_response({"ok": True})
        path = request.path_qs
        route = None
        if path == "/auth/login":
            route = "login"
        elif path == "/auth/refresh":
            route = "refresh"
        elif path == "/auth/logout":
            route = "logout"
        elif path.startswith(PREFIX + "/api/auth/"):
            rest = path[len(PREFIX + "/api/auth/"):]
            route = {"captcha": "captcha", "email-code": "email-code", "register": "account-register",
                     "login": "account-login"}.get(rest)
        elif path.startswith(PREFIX + "/api/agent/hosts/"):
            rest = path[len(PREFIX + "/api/agent/hosts/"):]
            if rest == "register":
                route = "register"
            elif rest.endswith("/rotate"):
                route = "rotate"
            elif rest.endswith("/heartbeat"):
                route = "heartbeat"
        text = raw.decode("utf-8", errors="replace")
        self.write_record({"method": request.method, "path": request.raw_path, "route": route,
                           "headers": {k: v for k, v in request.headers.items()}, "body": text,
                           "time": time.time()})
        if route is None:
            return web.Response(status=404, text="no such route")
        try:
            parsed = json.loads(text) if text else None
        except ValueError:
            parsed = None
        reply = self.next_reply(route, parsed if isinstance(parsed, dict) else None)
        if reply.get("delay_ms"):
            await asyncio.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("drop"):
            request.transport.abort()
            return web.Response(status=200)
        status = reply.get("status", 200)
        ctype = reply.get("content_type", "application/json")
        if "body_hex" in reply:
            return web.Response(status=status, body=bytes.fromhex(reply["body_hex"]), content_type=ctype)
        if "body" in reply:
            return web.Response(status=status, body=reply["body"].encode(), content_type=ctype)
        return web.Response(status=status, body=json.dumps(reply.get("json")).encode(), content_type=ctype)


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script")
    ap.add_argument("--record")
    ap.add_argument("--agent-token")
    ap.add_argument("--public-host", help="the public host name the default registration gives the Host")
    ap.add_argument("--bind", default="127.0.0.1", help="the loopback address to listen on")
    ap.add_argument("--tls-cert", help="serve https/wss with this certificate chain (PEM)")
    ap.add_argument("--tls-key", help="the key of --tls-cert (PEM)")
    args = ap.parse_args()
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    relay = Relay(script, args.record, args.agent_token, args.public_host)
    app = web.Application(client_max_size=64 << 20)
    app.router.add_route("*", "/{tail:.*}", relay.handle)
    tls = None
    if args.tls_cert:
        import ssl
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    await serve(app, args.bind, tls)


if __name__ == "__main__":
    asyncio.run(main())
