#!/usr/bin/env python3
"""Signature V4 checking proxy in front of an S3 test server that does not check V4 itself.

usage: sigv4_proxy.py <upstream port> <access key id> <secret> <log file>
Every request signed with an Authorization header or as a presigned URL is checked with the given
secret; a wrong signature gets 403 with the S3 error document SignatureDoesNotMatch, a right one is
forwarded unchanged. Each forwarded request is logged as "<METHOD> <query names, comma-joined>".
Before serving, the checker proves itself on the published example of the V4 documentation.
The bound port is printed; the proxy ends when its standard input closes.
"""
import hashlib
import hmac
import http.client
import http.server
import sys
import threading
import urllib.parse

UPSTREAM, ACCESS_KEY, SECRET, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


def enc(text):
    return urllib.parse.quote(text, safe="-_.~")


def canonical_uri(path):
    return "/".join(enc(urllib.parse.unquote(seg)) for seg in path.split("/")) or "/"


def canonical_query(pairs):
    return "&".join(f"{k}={v}" for k, v in sorted((enc(k), enc(v)) for k, v in pairs))


def signature(secret, method, path, pairs, headers, signed, payload, amz_date, scope):
    date, region, service, _ = scope.split("/")
    canon_headers = "".join(f"{h}:{' '.join(headers.get(h, '').split())}\n" for h in signed)
    canonical = "\n".join([method, canonical_uri(path), canonical_query(pairs), canon_headers, ";".join(signed), payload])
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    key = f"AWS4{secret}".encode()
    for part in (date, region, service, "aws4_request"):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    return hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()


def self_check():
    headers = {"host": "examplebucket.s3.amazonaws.com", "range": "bytes=0-9",
               "x-amz-content-sha256": hashlib.sha256(b"").hexdigest(), "x-amz-date": "20130524T000000Z"}
    got = signature("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "GET", "/test.txt", [], headers,
                    sorted(headers), headers["x-amz-content-sha256"], "20130524T000000Z", "20130524/us-east-1/s3/aws4_request")
    assert got == "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41", got


def verify(method, path, pairs, headers, body):
    query = dict(pairs)
    if "X-Amz-Signature" in query:
        given = query["X-Amz-Signature"]
        rest = [(k, v) for k, v in pairs if k != "X-Amz-Signature"]
        access, scope = query["X-Amz-Credential"].split("/", 1)
        signed = query["X-Amz-SignedHeaders"].split(";")
        want = signature(SECRET, method, path, rest, headers, signed, "UNSIGNED-PAYLOAD", query["X-Amz-Date"], scope)
        return access == ACCESS_KEY and hmac.compare_digest(given, want)
    auth = headers.get("authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return False
    fields = dict(item.strip().split("=", 1) for item in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    access, scope = fields["Credential"].split("/", 1)
    payload = headers.get("x-amz-content-sha256", "")
    if payload != "UNSIGNED-PAYLOAD" and payload != hashlib.sha256(body).hexdigest():
        return False
    want = signature(SECRET, method, path, pairs, headers, fields["SignedHeaders"].split(";"), payload,
                     headers.get("x-amz-date", ""), scope)
    return access == ACCESS_KEY and hmac.compare_digest(fields["Signature"], want)


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length)
        if len(body) < length:  # the client gave up mid-body (a cancelled upload)
            self.close_connection = True
            return
        headers = {k.lower(): v for k, v in self.headers.items()}
        if not verify(self.command, url.path, pairs, headers, body):
            doc = (b'<?xml version="1.0" encoding="UTF-8"?><Error><Code>SignatureDoesNotMatch</Code>'
                   b"<Message>The request signature we calculated does not match the signature you provided.</Message></Error>")
            self.send_response(403)
            self.send_header("content-type", "application/xml")
            self.send_header("content-length", str(len(doc)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(doc)
            return
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(f"{self.command} {','.join(k for k, _ in pairs)}\n")
        upstream = http.client.HTTPConnection("127.0.0.1", UPSTREAM, timeout=60)
        upstream.request(self.command, self.path, body=body, headers=dict(self.headers.items()))
        answer = upstream.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for k, v in answer.getheaders():
            if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(k, v)
        self.send_header("content-length", str(len(data)) if self.command != "HEAD" else answer.getheader("content-length", "0"))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        upstream.close()

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


self_check()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
