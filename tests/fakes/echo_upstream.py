#!/usr/bin/python3
"""A stand-in Host behind the LAN gateway, on raw sockets so that it sees the exact bytes.

    echo_upstream.py --record DIR

Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>". Every connection's received
bytes are written to DIR/conn-<k>.bin as they arrive (k counts from 1). One request per connection:
    /ws-refused   with Upgrade: 426, then reads (and records) what else comes
    /ws...        with Upgrade: 101, then every byte echoed back until the client ends
    /chunked      200, a chunked body "hello world" in two chunks and a trailer
    /stream       200 without a length, "streamed body", then close
    /continue     100 Continue, then 200 "done"
    /bytes/<n>    200 with <n> bytes of "x"
    /api/present.host  200 when the Cookie holds the session "vek_session=live", else 401
    anything else 200 echoing the request body, with X-Seen-Host, X-Seen-Authorization,
                  X-Seen-Cookie and X-Seen-Caller
Request bodies are read by their framing (chunked or Content-Length) before the answer.
"""
import argparse
import asyncio
import os
import sys

counter = 0


async def serve(reader, writer, record):
    global counter
    counter += 1
    path = os.path.join(record, f"conn-{counter}.bin")
    log = open(path, "wb")

    async def read(n=-1, exact=None, until=None):
        if until is not None:
            data = await reader.readuntil(until)
        elif exact is not None:
            data = await reader.readexactly(exact)
        else:
            data = await reader.read(n)
        log.write(data)
        log.flush()
        return data

    try:
        head = (await read(until=b"\r\n\r\n")).decode("latin-1")
        lines = head.split("\r\n")
        method, target = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers.setdefault(k.strip().lower(), v.strip())
        if "upgrade" in headers and target == "/ws-refused":
            writer.write(b"HTTP/1.1 426 Upgrade Required\r\nContent-Length: 4\r\n\r\nnope")
            await writer.drain()
            while await read(65536):
                pass
            return
        if "upgrade" in headers:
            writer.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")
            await writer.drain()
            while True:
                data = await read(65536)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
            writer.write_eof()
            return
        body = b""
        if "chunked" in headers.get("transfer-encoding", "").lower():
            while True:
                size = int((await read(until=b"\r\n")).split(b";")[0], 16)
                if size == 0:
                    while (await read(until=b"\r\n")) != b"\r\n":
                        pass
                    break
                body += (await read(exact=size + 2))[:-2]
        elif "content-length" in headers:
            n = int(headers["content-length"])
            while n > 0:
                piece = await read(min(n, 1 << 20))
                if not piece:
                    break
                body += piece
                n -= len(piece)
        if target == "/chunked":
            writer.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n5;x=y\r\nworld\r\n0\r\nX-T: 1\r\n\r\n")
        elif target == "/stream":
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nstreamed body")
            await writer.drain()
            return
        elif target == "/continue":
            writer.write(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone")
        elif target == "/api/present.host":
            live = "vek_session=live" in headers.get("cookie", "")
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}" if live
                         else b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
        elif target.startswith("/big-head/"):
            # A response head carrying a filler header of the given length.
            n = int(target[len("/big-head/"):])
            writer.write(b"HTTP/1.1 200 OK\r\nX-Filler: " + b"f" * n + b"\r\nContent-Length: 2\r\n\r\nok")
        elif target.startswith("/bytes/"):
            n = int(target[len("/bytes/"):])
            writer.write(f"HTTP/1.1 200 OK\r\nContent-Length: {n}\r\n\r\n".encode())
            chunk = b"x" * (1 << 20)
            while n > 0:
                writer.write(chunk[:min(n, len(chunk))])
                n -= min(n, len(chunk))
                await writer.drain()
        else:
            seen = (("Host", "host"), ("Authorization", "authorization"), ("Cookie", "cookie"), ("Caller", "x-vek-caller"))
            extra = "".join(f"X-Seen-{name}: {headers.get(key, '')}\r\n" for name, key in seen)
            writer.write(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n{extra}Connection: keep-alive\r\n\r\n".encode() + body)
        await writer.drain()
        # Keep reading what else comes, so the record shows anything smuggled after the request.
        while await read(65536):
            pass
    except (asyncio.IncompleteReadError, ConnectionError, ValueError, asyncio.LimitOverrunError):
        pass
    finally:
        log.close()
        writer.close()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--record", required=True)
    a = p.parse_args()
    server = await asyncio.start_server(lambda r, w: serve(r, w, a.record), "127.0.0.1", 0, limit=1 << 20)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
