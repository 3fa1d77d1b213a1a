#!/usr/bin/env python3
"""A scripted release server for the self-update tests, on an ephemeral loopback port.

Usage: release_server.py ROOT [CERT KEY]

Prints its port on the first line of standard output. What it serves comes from files under ROOT
that the tests write (and may change while it runs):
  manifests/<channel>.json   …/vek-native/update/<channel>.json   (<channel>.status: another status)
  policy/<channel>.json      …/p/app_update_plugin/policy/get     (<channel>.status likewise); the
                             query must be exactly app, channel, current_version, platform in that
                             order and form-encoded, else 400 "bad query"
  files/<name>               /files/<name>, with Content-Length
Fixed routes: POST …/p/app_update_plugin/stats/track (appended to events.log), /redirect/<path>
(302 to /<path>), /redirect-to?u=<url> (302 to the URL), /loop (302 to itself), /stall/<name>
(half the file, then silence), /cut/<name> (half the file, then the connection ends),
/unframed/<name> (the whole file without Content-Length, ended by closing the connection),
/text (plain text), /huge (100 MiB without Content-Length), /bench/<bytes> (that many bytes).
Every request is appended to requests.log as one JSON line.
"""
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
LOCK = threading.Lock()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def status_of(path, default=200):
    text = read(path)
    return int(text.decode().strip()) if text else default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body=b""):
        url = urllib.parse.urlsplit(self.path)
        entry = {"method": self.command, "path": url.path, "query": url.query,
                 "ua": self.headers.get("User-Agent", ""),
                 "content_type": self.headers.get("Content-Type", ""),
                 "body": body.decode("utf-8", "replace")}
        with LOCK, open(os.path.join(ROOT, "requests.log"), "a") as f:
            f.write(json.dumps(entry) + "\n")
        return url

    def reply(self, status, body, content_type="application/json", length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        url = self.record(body)
        if url.path.endswith("/p/app_update_plugin/stats/track"):
            with LOCK, open(os.path.join(ROOT, "events.log"), "a") as f:
                f.write(self.headers.get("Content-Type", "") + "\t" + body.decode() + "\n")
            self.reply(200, b'{"ok":true}')
        else:
            self.reply(404, b"not found", "text/plain")

    def do_GET(self):
        url = self.record()
        path = url.path
        if "/vek-native/update/" in path and path.endswith(".json"):
            channel = path.rsplit("/", 1)[1][:-5]
            base = os.path.join(ROOT, "manifests", channel)
            body = read(base + ".json")
            if body is None:
                self.reply(404, b"no such manifest", "text/plain")
            else:
                self.reply(status_of(base + ".status"), body)
        elif path.endswith("/p/app_update_plugin/policy/get"):
            params = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
            names = [k for k, _ in params]
            values = dict(params)
            expected = urllib.parse.urlencode([("app", "vek-native"),
                                               ("channel", values.get("channel", "")),
                                               ("current_version", "0.2.54"),
                                               ("platform", "linux")])
            if names != ["app", "channel", "current_version", "platform"] or url.query != expected:
                self.reply(400, ("bad query: " + url.query).encode(), "text/plain")
                return
            base = os.path.join(ROOT, "policy", urllib.parse.quote(values["channel"], safe=""))
            body = read(base + ".json")
            if body is None:
                self.reply(404, b"no policy", "text/plain")
            else:
                self.reply(status_of(base + ".status"), body)
        elif path.startswith("/files/"):
            body = read(os.path.join(ROOT, "files", path[len("/files/"):]))
            if body is None:
                self.reply(404, b"no such file", "text/plain")
            else:
                self.reply(200, body, "application/octet-stream")
        elif path.startswith("/unframed/"):
            body = read(os.path.join(ROOT, "files", path[len("/unframed/"):])) or b""
            self.reply(200, body, "application/octet-stream", length=False)
        elif path.startswith("/redirect/"):
            self.redirect(path[len("/redirect"):])
        elif path == "/redirect-to":
            self.redirect(urllib.parse.parse_qs(url.query)["u"][0])
        elif path == "/loop":
            self.redirect("/loop")
        elif path.startswith("/stall/") or path.startswith("/cut/"):
            name = path.split("/", 2)[2]
            body = read(os.path.join(ROOT, "files", name)) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if path.startswith("/stall/"):
                # Silence until the client gives up (or a minute passes).
                self.connection.settimeout(1)
                for _ in range(60):
                    try:
                        if self.connection.recv(1) == b"":
                            break
                    except (TimeoutError, OSError) as e:
                        if not isinstance(e, TimeoutError):
                            break
        elif path == "/text":
            self.reply(200, b"this is plain text, not JSON", "text/plain")
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            chunk = b" " * (1 << 20)
            try:
                for _ in range(100):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif path.startswith("/bench/"):
            size = int(path[len("/bench/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = bytes(range(256)) * 4096
            try:
                while size > 0:
                    n = min(size, len(chunk))
                    self.wfile.write(chunk[:n])
                    size -= n
            except OSError:
                pass
        else:
            self.reply(404, b"not found", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) >= 4:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # Ends when the test closes our standard input.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
