#!/usr/bin/python3
"""The link agent (link_agent_driver) against the fake relay's link endpoint, with aiohttp
stand-ins for the Host, the collaboration service and the cast service.

    link_tunnel_test.py PATH_TO_link_agent_driver

The test plays the relay through the fake's controller socket: it opens channels, sends frames
and reads back every frame the agent sends.
"""
import asyncio
import atexit
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from scripted_checks import check, finish, remove_scratch  # noqa: E402

DRIVER = sys.argv[1]
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes")
PY = "/usr/bin/python3"
TOKEN = "v1.secret-agent-token.sig"


async def child(args, env=None, stderr=None):
    p = await asyncio.create_subprocess_exec(*args, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
                                             stderr=stderr, env=env)
    line = (await p.stdout.readline()).decode()
    assert line.startswith("PORT "), line
    return p, int(line.split()[1])


async def stop(p):
    p.stdin.close()
    try:
        await asyncio.wait_for(p.wait(), 5)
    except asyncio.TimeoutError:
        p.kill()
        await p.wait()


def data(ch, kind, payload):
    return struct.pack(">IB", ch, kind) + payload


class Agent:
    """One driver process and the controller sockets of its connections."""

    def __init__(self, env, relay_port, setup, logdir):
        self.env, self.relay_port, self.setup = env, relay_port, setup
        self.log = os.path.join(logdir, f"agent-{time.monotonic_ns()}.log")

    def ctl_url(self, reply="ok"):
        return f"http://127.0.0.1:{self.relay_port}/__link?hostId={self.setup['host_id']}&reply={reply}"

    async def start(self, session, reply="ok"):
        self.session = session
        self.ctl = await session.ws_connect(self.ctl_url(reply), max_msg_size=256 << 20)
        env = dict(os.environ)
        env.update(self.env)
        self.logf = open(self.log, "wb")
        self.proc = await asyncio.create_subprocess_exec(DRIVER, json.dumps(self.setup), stdin=asyncio.subprocess.PIPE,
                                                         stderr=self.logf, env=env)
        self.hello = await self.recv(10)
        return self

    async def reconnect(self, reply="ok"):
        self.ctl = await self.session.ws_connect(self.ctl_url(reply), max_msg_size=256 << 20)
        self.hello = await self.recv(10)

    async def recv(self, timeout=10):
        m = await asyncio.wait_for(self.ctl.receive(), timeout)
        if m.type == aiohttp.WSMsgType.TEXT:
            return json.loads(m.data)
        if m.type == aiohttp.WSMsgType.BINARY:
            ch, kind = struct.unpack(">IB", m.data[:5])
            return ("data", ch, kind, m.data[5:])
        return ("ws", m.type)

    async def send(self, frame):
        await self.ctl.send_str(frame if isinstance(frame, str) else json.dumps(frame))

    async def send_data(self, ch, kind, payload):
        await self.ctl.send_bytes(data(ch, kind, payload))

    async def channel(self, ch, timeout=20):
        """Every frame of channel `ch` up to and including its close frame (pings skipped)."""
        got = []
        while True:
            f = await self.recv(timeout)
            if isinstance(f, dict) and f.get("type") in ("ping", "pong"):
                continue
            if isinstance(f, tuple) and f[0] == "data" and f[1] != ch:
                continue
            if isinstance(f, dict) and f.get("channelId") not in (None, ch):
                continue
            got.append(f)
            if isinstance(f, dict) and f.get("type") == "close":
                return got
            if isinstance(f, dict) and f.get("fake") == "closed":
                return got

    async def alive(self):
        """A relay ping is answered with a pong, and nothing else came before it."""
        await self.send({"type": "ping"})
        f = await self.recv(5)
        while isinstance(f, dict) and f.get("type") == "ping":
            f = await self.recv(5)
        return f

    async def logged(self, text, limit=15):
        """Waits until the agent's log holds `text` (at most `limit` seconds; a loaded machine starts
        processes slowly), so that a check reads the log once the agent got that far."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                if text in f.read():
                    return
            await asyncio.sleep(0.05)

    async def close(self):
        self.proc.stdin.close()
        try:
            await asyncio.wait_for(self.proc.wait(), 5)
            ended = True
        except asyncio.TimeoutError:
            self.proc.kill()
            await self.proc.wait()
            ended = False
        self.logf.close()
        await self.ctl.close()
        with open(self.log, encoding="utf-8", errors="replace") as f:
            self.log_text = f.read()
        return ended


def for_host(setup, host_id):
    """The setup under another host id, so that the fake pairs its connections apart."""
    return {**setup, "host_id": host_id, "link_url": setup["link_url"].replace("hostId=h1", f"hostId={host_id}")}


def body_of(frames):
    return b"".join(f[3] for f in frames if isinstance(f, tuple) and f[2] == 2)


def frame_types(frames):
    return [f.get("type") if isinstance(f, dict) else f"data{f[2]}" for f in frames]


def throwaway_ca(tmp):
    """A CA made for this run and a certificate it signed for 127.0.0.1: (ca, cert, key) paths."""
    d = os.path.join(tmp, "ca")
    os.makedirs(d, exist_ok=True)
    ca_key, ca, key, csr, cert = (os.path.join(d, n) for n in ("ca.key", "ca.pem", "relay.key", "relay.csr", "relay.pem"))
    ext = os.path.join(d, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "1", "-subj", "/CN=throw-away test CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
                    "-days", "1", "-extfile", ext], **quiet)
    return ca, cert, key


def ssl_context(ca):
    import ssl
    return ssl.create_default_context(cafile=ca)


async def main():
    tmp = tempfile.mkdtemp(prefix="link-test-")
    atexit.register(remove_scratch, tmp)
    relay, relay_port = await child([PY, os.path.join(FAKES, "fake_relay.py"), "--agent-token", TOKEN])
    host, host_port = await child([PY, os.path.join(FAKES, "link_echo_host.py"), "--name", "host"])
    collab, collab_port = await child([PY, os.path.join(FAKES, "link_echo_host.py"), "--name", "collab"])
    cast, cast_port = await child([PY, os.path.join(FAKES, "link_echo_host.py"), "--name", "cast"])
    base = {"link_url": f"ws://127.0.0.1:{relay_port}/link/agent?hostId=h1", "agent_token": TOKEN,
            "host_id": "h1", "host_addr": f"127.0.0.1:{host_port}", "advertised_authority": "10.0.0.5:443",
            "host_port": 3080, "token_epoch": 3, "routes": [["/c", collab_port]], "backoff_ms": 50,
            "cast": {"port": cast_port, "token": "ctl-token", "caller_key": "k3y"}}
    env = {"VEK_CAST_SERVICE": "both", "SPDLOG_LEVEL": "debug"}
    async with aiohttp.ClientSession() as session:
        a = await Agent(env, relay_port, base, tmp).start(session)
        check(a.hello == {"fake": "hello", "text": '{"capabilities":["http","ws"],"hostAuthority":"10.0.0.5:443",'
                          '"hostId":"h1","hostPort":3080,"machineId":null,"protocolVersion":1,"tokenEpoch":3,'
                          '"type":"hello"}'}, f"hello {a.hello}")
        f = await a.recv()
        check(f == {"type": "ping"}, f"first ping at once {f}")

        # A GET to the Host: the phone's Host header is replaced, its Authorization kept.
        await a.send({"type": "open", "channelId": 5, "kind": "http", "path": "/api/x?q=1",
                      "headers": {"Host": "phone.example", "Authorization": "Bearer phone", "X-A": "1"}})
        await a.send({"type": "end", "channelId": 5})
        frames = await a.channel(5)
        check(frame_types(frames) == ["response", "data2", "close"], f"GET frames {frames}")
        head = frames[0]
        check(head["status"] == 200 and head["headers"]["x-served-by"] == "host", f"GET head {head}")
        check(head["headers"]["x-seen-host"] == "10.0.0.5:443", f"Host header {head['headers']}")
        check(head["headers"]["x-seen-authorization"] == "Bearer phone", "phone authorization forwarded")
        check(head["headers"]["set-cookie"] == "b=2", "last set-cookie only")
        check("x-accented" not in head["headers"], "non-ASCII header value left out")
        seen = json.loads(head["headers"]["x-seen-headers"])
        check(sum(1 for k, _ in seen if k.lower() == "host") == 1, f"one Host upstream {seen}")
        check(body_of(frames) == b"hello /api/x?q=1", f"GET body {body_of(frames)}")
        check(frames[-1] == {"type": "close", "channelId": 5, "reason": "done"}, f"close {frames[-1]}")

        # Routes: /c goes to the collaboration service, /cast and /api/castle to the Host.
        for ch, path, served in [(6, "/c/app?x=1", "collab"), (7, "/cast", "host"), (8, "/api/castle", "host")]:
            await a.send({"type": "open", "channelId": ch, "kind": "http", "path": path})
            await a.send({"type": "end", "channelId": ch})
            frames = await a.channel(ch)
            check(frames[0]["headers"].get("x-served-by") == served, f"{path} served by {served}")

        # A streamed POST of 50 MB in 16 KiB frames (far more than the 64-item inbox), with
        # frames of other kinds in between that must not reach the body.
        payload = os.urandom(50 * 1000 * 1000)
        await a.send({"type": "open", "channelId": 9, "kind": "http", "method": "POST", "path": "/upload",
                      "headers": {"content-length": str(len(payload))}})

        async def push():
            for i in range(0, len(payload), 16384):
                await a.send_data(9, 1, payload[i:i + 16384])
                if i % (1 << 20) == 0:
                    await a.send_data(9, 3, b"not body")
            await a.send({"type": "end", "channelId": 9})
            await a.send_data(9, 1, b"after end")

        pusher = asyncio.ensure_future(push())
        frames = await a.channel(9, 120)
        await pusher
        check(frame_types(frames)[0] == "response" and frames[-1].get("reason") == "done", "POST frames")
        check(body_of(frames) == payload, f"POST echo {len(body_of(frames))} bytes of {len(payload)}")

        # A WebSocket: text and binary both ways, invalid UTF-8 mended, a close from the relay.
        await a.send({"type": "open", "channelId": 10, "kind": "ws", "path": "/ws?x=1",
                      "headers": {"host": "evil", "X-Dup": "1", "x-dup": "2", "X-Bad": "a\nb", "Bad Name": "x"}})
        await a.send_data(10, 3, "héllo".encode())
        await a.send_data(10, 4, b"\x00\xff\x01")
        await a.send_data(10, 3, b"ok\xff")
        await a.send_data(10, 1, b"dropped")
        for i in range(200):
            await a.send_data(10, 4, struct.pack(">I", i))
        got = []
        while len(got) < 203:
            f = await a.recv()
            if isinstance(f, tuple) and f[1] == 10:
                got.append((f[2], f[3]))
            elif isinstance(f, dict) and f.get("type") != "ping":
                check(False, f"unexpected frame during ws {f}")
                break
        check(got[:3] == [(3, "héllo".encode()), (4, b"\x00\xff\x01"), (3, "ok\ufffd".encode())], f"ws echo {got[:3]}")
        check([p for _, p in got[3:]] == [struct.pack(">I", i) for i in range(200)], "ws order under back-pressure")
        await a.send({"type": "close", "channelId": 10, "reason": "later"})
        frames = await a.channel(10)
        check(frames == [{"type": "close", "channelId": 10, "reason": "done"}], f"ws close {frames}")
        async with session.get(f"http://127.0.0.1:{host_port}/__closes") as r:
            check([1000, "later"] in await r.json(), "the local side saw 1000 with the relay's reason")
        # The local side closing ends the channel with "done".
        await a.send({"type": "open", "channelId": 11, "kind": "ws", "path": "/c/ws"})
        await a.send_data(11, 3, b"close-me")
        frames = await a.channel(11)
        check(frames == [{"type": "close", "channelId": 11, "reason": "done"}], f"local close {frames}")

        # Bad input: none of these answers or ends the link.
        for bad in [{"type": "open", "channelId": -1, "kind": "http"}, {"type": "open", "channelId": 1.5, "kind": "http"},
                    {"type": "open", "channelId": "7", "kind": "http"}, {"type": "open", "kind": "http"},
                    {"type": "Open", "channelId": 12, "kind": "http"}, {"type": "end", "channelId": 99},
                    {"type": "close", "channelId": 99}, {"type": "data"}, {"type": "pong"}, {"no": "type"}]:
            await a.send(bad)
        await a.send("not json {")
        await a.ctl.send_bytes(b"\x00\x00\x00")
        await a.send_data(99, 1, b"nobody")
        f = await a.alive()
        check(f == {"type": "pong"}, f"only a pong after bad input, got {f}")
        # An unknown kind fails the channel with an error frame and a close frame.
        for ch, kind, text in [(13, "WS", "WS"), (14, None, "")]:
            frame = {"type": "open", "channelId": ch}
            if kind:
                frame["kind"] = kind
            await a.send(frame)
            frames = await a.channel(ch)
            check(frames == [{"type": "error", "channelId": ch, "code": "link_upstream_error",
                              "message": f"link protocol: unknown channel kind {text}"},
                             {"type": "close", "channelId": ch, "reason": "error"}], f"kind {kind}: {frames}")
        # A channel id past 32 bits keeps its low bits; a header with a line feed fails the request.
        await a.send({"type": "open", "channelId": (1 << 32) + 1, "kind": "http", "path": "/big"})
        await a.send({"type": "end", "channelId": 1})
        frames = await a.channel(1)
        check(frames[0].get("type") == "response", f"channel 2^32+1 is 1: {frames}")
        await a.send({"type": "open", "channelId": 15, "kind": "http", "path": "/x", "headers": {"X-Evil": "a\r\nb: c"}})
        frames = await a.channel(15)
        check(frame_types(frames) == ["error", "close"] and frames[0]["message"].startswith("link host: build request:"),
              f"CR/LF header {frames}")

        # Cast: the control token when the phone sent none, the phone's own value otherwise; the
        # caller named as the relay with the server's key, whatever caller the phone names itself.
        for ch, headers, auth in [(16, {}, "Bearer ctl-token"),
                                  (17, {"AUTHORIZATION": "Bearer mine", "X-VEK-Caller": "k3y lan/10.1.1.1"}, "Bearer mine")]:
            await a.send({"type": "open", "channelId": ch, "kind": "http", "path": "/api/cast/sessions?a=1",
                          "headers": headers})
            await a.send({"type": "end", "channelId": ch})
            frames = await a.channel(ch)
            h = frames[0]["headers"]
            check(h.get("x-served-by") == "cast" and h.get("x-seen-authorization") == auth, f"cast auth {h}")
            check(h.get("x-seen-host") == f"127.0.0.1:{cast_port}", f"cast host {h}")
            callers = [v for k, v in json.loads(h.get("x-seen-headers", "[]")) if k.lower() == "x-vek-caller"]
            check(callers == ["k3y relay"], f"cast caller {callers}")

        # The relay closing the socket ends the connection; the agent comes back after its back-off.
        await a.send("__close__")
        await a.reconnect()
        check(a.hello.get("fake") == "hello", "reconnected after the relay closed")
        check(await a.close(), "the agent stops when told")
        check(TOKEN not in a.log_text and "secret-agent-token" not in a.log_text, "the token stays out of the log")
        check("link: channel failed" in a.log_text, "failed channels are logged")
        check("link: invalid JSON from relay" in a.log_text, "invalid JSON is logged")

        # Cast refused: disabled by the mode, unavailable without a control server.
        for extra_env, setup, error, length in [({"VEK_CAST_SERVICE": "off"}, base, "cast_disabled", "36"),
                                                ({}, {k: v for k, v in base.items() if k != "cast"},
                                                 "cast_unavailable", "39")]:
            b = await Agent({**env, **extra_env}, relay_port, for_host(setup, "h-" + error), tmp).start(session)
            await b.send({"type": "open", "channelId": 2, "kind": "http", "path": "/api/cast"})
            frames = await b.channel(2)
            check(frames[0].get("status") == 503 and frames[0]["headers"] ==
                  {"content-type": "application/json", "content-length": length}, f"{error} head {frames[0]}")
            check(json.loads(body_of(frames)) == {"error": error, "ok": False}, f"{error} body")
            check(frames[-1].get("reason") == "done", f"{error} close")
            await b.close()

        # Handshake failures and the idle limit, on short limits.
        short = {**base, "hello_ms": 300, "ping_ms": 100, "idle_ms": 400}
        for reply, text in [("v2", "link protocol: protocol version mismatch"),
                            ("ping", "link protocol: expected hello_ok, got Ping"),
                            ("binary", "link protocol: expected hello_ok, got Binary"),
                            ("silent", "link protocol: hello_ok timeout"),
                            ("close", "link protocol: relay closed during hello")]:
            c = await Agent(env, relay_port, for_host(short, f"h-{reply}"), tmp).start(session, reply=reply)
            await c.logged(f"link: connection failed host_id=h-{reply}")
            await c.close()
            check(f"link: connection failed host_id=h-{reply} error={text}" in c.log_text, f"{reply}: {c.log_text[-400:]}")
        d = await Agent(env, relay_port, for_host(short, "h-idle"), tmp).start(session)
        started = time.monotonic()
        pings = 0
        while True:
            f = await d.recv(5)
            if f == {"type": "ping"}:
                pings += 1
            if isinstance(f, dict) and f.get("fake") == "closed":
                break
        silent = time.monotonic() - started
        check(0.35 <= silent <= 5 and pings >= 4, f"idle limit after {silent:.2f}s, {pings} pings")
        await d.close()
        check("link: idle timeout" in d.log_text, "idle timeout logged")

        # A wrong agent token is refused by the relay and the agent keeps trying.
        e = Agent(env, relay_port, for_host({**base, "agent_token": "wrong"}, "h-wrong"), tmp)
        e.logf = open(e.log, "wb")
        e.ctl = await session.ws_connect(e.ctl_url())
        e.proc = await asyncio.create_subprocess_exec(DRIVER, json.dumps(e.setup), stdin=asyncio.subprocess.PIPE,
                                                      stderr=e.logf, env={**os.environ, **env})
        await e.logged("declined")
        await e.close()
        check("link: connection failed" in e.log_text and "declined" in e.log_text, f"wrong token: {e.log_text[-300:]}")

        # wss: a relay whose certificate a throw-away CA signed is reached with that CA as the
        # only trust, and refused without it.
        ca, cert, key = throwaway_ca(tmp)
        secure, secure_port = await child([PY, os.path.join(FAKES, "fake_relay.py"), "--agent-token", TOKEN,
                                           "--tls-cert", cert, "--tls-key", key])
        tls_ctl = aiohttp.TCPConnector(ssl=ssl_context(ca))
        async with aiohttp.ClientSession(connector=tls_ctl) as tls_session:
            wss = {**base, "link_url": f"wss://127.0.0.1:{secure_port}/link/agent?hostId=h-wss", "host_id": "h-wss",
                   "ca_file": ca}
            w = Agent(env, secure_port, wss, tmp)
            w.ctl_url = lambda reply="ok": (f"https://127.0.0.1:{secure_port}/__link?hostId=h-wss&reply={reply}")
            await w.start(tls_session)
            check(w.hello.get("fake") == "hello", f"wss hello {w.hello}")
            await w.send({"type": "open", "channelId": 3, "kind": "http", "path": "/over-tls"})
            await w.send({"type": "end", "channelId": 3})
            frames = await w.channel(3)
            check(body_of(frames) == b"hello /over-tls", f"GET over wss {frames}")
            await w.close()
            untrusted = {**wss, "host_id": "h-untrusted", "ca_file": "",
                         "link_url": f"wss://127.0.0.1:{secure_port}/link/agent?hostId=h-untrusted"}
            u = Agent(env, secure_port, untrusted, tmp)
            u.logf = open(u.log, "wb")
            u.ctl = await tls_session.ws_connect(f"https://127.0.0.1:{secure_port}/__link?hostId=h-untrusted&reply=ok")
            u.proc = await asyncio.create_subprocess_exec(DRIVER, json.dumps(untrusted), stdin=asyncio.subprocess.PIPE,
                                                          stderr=u.logf, env={**os.environ, **env})
            await u.logged("link: connection failed")
            await u.close()
            check("link: connection failed" in u.log_text, f"untrusted certificate: {u.log_text[-300:]}")
        await stop(secure)

    for p in (relay, host, collab, cast):
        await stop(p)
    finish("all link checks passed")


asyncio.run(main())
