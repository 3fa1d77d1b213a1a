#!/usr/bin/python3
"""A phone on the local network, for the LAN pairing tests. Every command prints one JSON line.

    fake_phone.py udp  --port P [--from ADDR] --data TEXT          discovery datagram; {"reply": text|null}
    fake_phone.py http --port P [--from ADDR] METHOD PATH [--body TEXT] [--header "Name: value"]...
                                                                   {"status", "headers", "body"} (raw head lines)
    fake_phone.py raw  --port P [--from ADDR] (--hex HEX | --file F) [--drip-ms N] [--timeout S]
                                                                   exact bytes; {"reply": text, "closed": bool}
    fake_phone.py hold --port P --from ADDR[,ADDR...] --count N    opens N connections per address and drips
                                                                   one byte each second; prints {"ready": n}, then
                                                                   holds until killed

ADDR is a loopback source address (127.0.0.2 ... 127.0.0.9): the server sees it as the client.
"""
import argparse
import json
import socket
import sys
import time


def connect(port, source, timeout):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    if source:
        s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def read_all(s):
    data = b""
    closed = False
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                closed = True
                break
            data += chunk
    except socket.timeout:
        pass
    except ConnectionResetError:
        closed = True
    return data, closed


def cmd_udp(a):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(a.timeout)
    s.bind((a.source or "127.0.0.1", 0))
    s.sendto(a.data.encode("utf-8"), ("127.0.0.1", a.port))
    try:
        reply, _ = s.recvfrom(65536)
        print(json.dumps({"reply": reply.decode("utf-8")}))
    except socket.timeout:
        print(json.dumps({"reply": None}))


def cmd_http(a):
    body = (a.body or "").encode("utf-8")
    head = f"{a.method} {a.path} HTTP/1.1\r\nHost: 127.0.0.1:{a.port}\r\nContent-Type: application/json\r\n"
    head += "".join(f"{h}\r\n" for h in a.header or [])
    if a.body is not None:
        head += f"Content-Length: {len(body)}\r\n"
    s = connect(a.port, a.source, a.timeout)
    s.sendall(head.encode() + b"\r\n" + body)
    data, _ = read_all(s)
    s.close()
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1]) if lines and lines[0] else 0
    print(json.dumps({"status": status, "status_line": lines[0] if lines else "", "headers": lines[1:],
                      "body": rest.decode("utf-8", "replace")}))


def cmd_raw(a):
    if a.file:
        with open(a.file, "rb") as f:
            payload = f.read()
    else:
        payload = bytes.fromhex(a.hex)
    s = connect(a.port, a.source, a.timeout)
    try:
        if a.drip_ms:
            for b in payload:
                s.sendall(bytes([b]))
                time.sleep(a.drip_ms / 1000.0)
        else:
            s.sendall(payload)
    except (BrokenPipeError, ConnectionResetError):
        pass
    data, closed = read_all(s)
    s.close()
    print(json.dumps({"reply": data.decode("utf-8", "replace"), "closed": closed}))


def cmd_hold(a):
    socks = []
    for source in a.source.split(","):
        for _ in range(a.count):
            s = connect(a.port, source, 30)
            s.sendall(b"P")
            socks.append(s)
    print(json.dumps({"ready": len(socks)}), flush=True)
    while True:
        time.sleep(1)
        for s in socks:
            try:
                s.sendall(b"O")
            except OSError:
                pass


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    for name in ("udp", "http", "raw", "hold"):
        c = sub.add_parser(name)
        c.add_argument("--port", type=int, required=True)
        c.add_argument("--from", dest="source")
        c.add_argument("--timeout", type=float, default=3.0)
        if name == "udp":
            c.add_argument("--data", required=True)
        if name == "http":
            c.add_argument("method")
            c.add_argument("path")
            c.add_argument("--body")
            c.add_argument("--header", action="append")
        if name == "raw":
            c.add_argument("--hex")
            c.add_argument("--file")
            c.add_argument("--drip-ms", type=int, default=0)
        if name == "hold":
            c.add_argument("--count", type=int, default=1)
    a = p.parse_args()
    {"udp": cmd_udp, "http": cmd_http, "raw": cmd_raw, "hold": cmd_hold}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
