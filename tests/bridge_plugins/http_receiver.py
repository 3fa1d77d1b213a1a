#!/usr/bin/env python3
"""Upload endpoint for the bridge plugin tests: checks what an HTTP upload sends and answers as told.

The first path segment picks the answer: /ok/<key> 204, /moved/<key> 302, /fail/<key> 500,
/stall/<key> reads the body and never answers. A PUT must carry content-length, the header
"x-upload-token: t0ken" and the key in its URL; a wrong request gets 400. Every accepted upload is
appended to the log file named on the command line as one JSON line. The bound port is printed.
"""
import http.server
import json
import sys
import threading
import time

LOG = sys.argv[1]


class Receiver(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        if status == 302:
            self.send_header("location", "http://127.0.0.1:9/elsewhere")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_OPTIONS(self):
        self.answer(403 if self.headers.get("x-upload-token") != "t0ken" else 204)

    def do_HEAD(self):
        self.answer(405)

    def do_PUT(self):
        parts = self.path.split("/", 2)
        mode, key = (parts[1], parts[2]) if len(parts) == 3 else ("", "")
        length = self.headers.get("content-length")
        if length is None or self.headers.get("x-upload-token") != "t0ken" or not key:
            self.answer(400, b"bad upload request")
            return
        if mode == "stall":
            self.rfile.read(int(length))
            time.sleep(30)
            return
        body = self.rfile.read(int(length))
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "key": key, "bytes": len(body),
                                  "contentType": self.headers.get("content-type")}) + "\n")
        self.answer({"ok": 204, "moved": 302}.get(mode, 500), b"" if mode == "ok" else b"storage   is\n down")

    do_POST = do_PUT
    do_PATCH = do_PUT


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Receiver)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()  # ends when the test closes our standard input
server.shutdown()
