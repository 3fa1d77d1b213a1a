"""A program on the Host's port that is not a Host: it trades the launch token for a cookie as a
Host does, and then answers in one of the ways no Host does, as a test names it.

Usage: hostile_host.py <mode> <record> [bytes]
  length     every RPC reply announces 10 GB (Content-Length) and sends what it has
  close      every RPC reply is delimited by the close of the connection, and goes on
  chunked    every RPC reply is chunked, and its chunks go on
  frame      the mux socket's first frame announces 1 GiB, a little of it comes, then nothing
  fragments  the mux socket's first message goes on in fragments
  values     every RPC reply is 10 MiB of empty objects in an array ("[{},{},...]"), whole
  numbers    every RPC reply is 10 MiB of zeros in an array ("[0,0,...]"), whole
  values-frame  the mux socket's first message is a data frame of 10 MiB whose value is empty
             objects in an array, whole
  trickle    the mux socket's first frame announces 1 MiB, and comes a byte every 50 ms
What goes on stops at [bytes] (64 MiB by default), so that a client without a cap ends too: the
RPC reply then ends with the connection, the fragments with silence.
Prints the port on its first line; appends one line per request to <record> ("connect", "mux",
"rpc <path>").
"""
import base64
import hashlib
import socket
import struct
import sys
import threading
import time

MODE = sys.argv[1]
RECORD = sys.argv[2]
LIMIT = int(sys.argv[3]) if len(sys.argv) > 3 else 64 << 20
CHUNK = b"a" * (1 << 20)
VALUES_BYTES = 10 << 20


def many_values(item):
    """An array of `item` repeated to about VALUES_BYTES bytes."""
    return b"[" + b",".join([item] * (VALUES_BYTES // (len(item) + 1))) + b"]"

lock = threading.Lock()


def record(line):
    with lock, open(RECORD, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(65536)
        if not got:
            return None, None, b""
        data += got
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target = lines[0].split(" ")[:2]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        got = conn.recv(65536)
        if not got:
            break
        rest += got
    return (method, target), headers, rest


def send_until_limit(conn, piece):
    sent = 0
    while sent < LIMIT:
        conn.sendall(piece)
        sent += len(piece)


def hostile_reply(conn):
    if MODE == "length":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10737418240\r\n\r\n")
        send_until_limit(conn, CHUNK)
    elif MODE == "close":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
        send_until_limit(conn, CHUNK)
    elif MODE == "chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
        send_until_limit(conn, b"%x\r\n" % len(CHUNK) + CHUNK + b"\r\n")
    elif MODE in ("values", "numbers"):
        body = many_values(b"{}" if MODE == "values" else b"0")
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    else:
        body = b'{"ok":true}'
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)


def drain(conn):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def mux(conn, headers):
    accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    threading.Thread(target=drain, args=(conn,), daemon=True).start()
    if MODE == "frame":
        conn.sendall(b"\x81\x7f" + struct.pack(">Q", 1 << 30) + CHUNK[:65536])
    elif MODE == "fragments":
        piece = CHUNK[:1 << 20]
        conn.sendall(b"\x01\x7f" + struct.pack(">Q", len(piece)) + piece)
        sent = len(piece)
        while sent < LIMIT:
            conn.sendall(b"\x00\x7f" + struct.pack(">Q", len(piece)) + piece)
            sent += len(piece)
    elif MODE == "trickle":
        conn.sendall(b"\x81\x7f" + struct.pack(">Q", 1 << 20))
        while True:
            conn.sendall(b" ")
            time.sleep(0.05)
    elif MODE == "values-frame":
        message = b'{"streamId":"control","type":"data","value":' + many_values(b"{}") + b"}"
        conn.sendall(b"\x81\x7f" + struct.pack(">Q", len(message)) + message)
    # Then nothing, until the client goes.
    while True:
        time.sleep(3600)


def serve(conn):
    try:
        request, headers, _ = read_head(conn)
        if request is None:
            return
        method, target = request
        path = target.split("?")[0]
        if path == "/connect":
            record("connect")
            conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /\r\nSet-Cookie: vek_session=hostile; Path=/\r\nContent-Length: 0\r\n\r\n")
        elif path == "/api/remote.mux":
            record("mux")
            mux(conn, headers)
        else:
            record("rpc " + path)
            hostile_reply(conn)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
