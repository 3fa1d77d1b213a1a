#!/usr/bin/env python3
"""The --cast-serve mode of the real binary, driven from outside: its line, two instances, a bind
that fails, and a phone's road through the cast API (pages, adopt, page turns, stale revisions,
ping, end, page pictures, strokes, a markdown cast drawn on demand, media uploads), plus clients
that send a huge body without a token, dribble their head or hold many idle connections."""
import base64, json, os, resource, shutil, socket, struct, subprocess, sys, tempfile, time, unittest, zlib
import http.client

BIN = sys.argv.pop(1)


def png(w, h, rgb=(200, 30, 30)):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Server:
    def __init__(self, root, path=None):
        # Its temporary files in the test's folder too: a server killed while it converts leaves them.
        env = {"HOME": root, "VEK_CONFIG_ROOT": root, "TMPDIR": root, "PATH": path or os.environ["PATH"], "LANG": "C.UTF-8"}
        cmd = [BIN, "--cast-serve"]
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.line = self.proc.stdout.readline().decode()
        self.info = json.loads(self.line) if self.line else None
        self.ready = None
        if self.info:
            for _ in range(50):
                l = self.proc.stderr.readline().decode()
                if "ready" in l or not l:
                    self.ready = l
                    break

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def call(self, method, path, body=None, token="owner", headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.info["port"], timeout=30)
        h = dict(headers or {})
        if token == "owner":
            token = self.info["token"]
        if token:
            h["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
        if data is not None and not any(k.lower() == "content-type" for k in h):
            h["Content-Type"] = "application/json"
        c.request(method, path, body=data, headers=h)
        r = c.getresponse()
        payload = r.read()
        c.close()
        return r.status, dict(r.getheaders()), payload

    def json(self, method, path, body=None, token="owner"):
        status, _, payload = self.call(method, path, body, token)
        return status, json.loads(payload)


class CastServe(unittest.TestCase):
    def setUp(self):
        # Cleanups run also when setUp fails; the last added runs first.
        self.root = tempfile.mkdtemp(prefix="vek-cast-serve-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.server = Server(self.root)
        self.addCleanup(self.server.stop)
        if self.server.info is None:
            self.fail(self.server.proc.stderr.read().decode())

    def test_line_ready_and_a_second_instance(self):
        s = self.server
        self.assertEqual(list(s.info.keys()), ["display", "ok", "port", "token"])
        self.assertEqual(s.line, json.dumps(s.info, separators=(",", ":"), ensure_ascii=False) + "\n")
        self.assertTrue(s.info["display"].endswith("/main"))
        self.assertRegex(s.info["token"], r"^[0-9a-f]{32}$")
        self.assertIn("cast control server ready; Ctrl+C to stop", s.ready)
        other = Server(self.root)
        try:
            self.assertNotEqual(other.info["port"], s.info["port"])
            self.assertNotEqual(other.info["token"], s.info["token"])
        finally:
            other.stop()
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              f"http://127.0.0.1:{s.info['port']}/api/cast/sessions"], capture_output=True, text=True)
        self.assertEqual(out.stdout, "401")
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                              "Authorization: Bearer " + s.info["token"],
                              f"http://127.0.0.1:{s.info['port']}/api/cast/sessions"], capture_output=True, text=True)
        self.assertEqual(out.stdout, "200")

    def test_a_bind_that_fails(self):
        # With descriptors cut to a handful the listener's socket is the first thing that cannot
        # open; the exact count depends on the libraries (below it the toolkit gives up first), so a
        # range of limits is tried.
        env = {"HOME": self.root, "VEK_CONFIG_ROOT": self.root, "PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
        bind_errors = 0
        for limit in range(4, 17):
            p = subprocess.Popen(["prlimit", f"--nofile={limit}:{limit}", BIN, "--cast-serve"], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            line = p.stdout.readline().decode()
            if line:
                self.assertEqual(list(json.loads(line).keys()), ["display", "ok", "port", "token"])
                p.kill()
                p.communicate()
                continue
            _, err = p.communicate(timeout=30)
            if "Error: bind cast control server on 127.0.0.1:0: " in err.decode():
                self.assertEqual(p.returncode, 1, err)
                bind_errors += 1
        self.assertGreater(bind_errors, 0)

    def test_a_phones_road(self):
        s = self.server
        pages = [base64.b64encode(png(40, 30)).decode(), base64.b64encode(png(30, 40, (0, 0, 255))).decode()]
        status, r = s.json("POST", "/api/cast/sessions", {"pages": pages, "displayId": "tv1/main", "title": "Deck"})
        self.assertEqual(status, 200, r)
        sid = r["session"]["id"]
        self.assertEqual(r["session"]["deck"]["pages"], 2)
        self.assertNotIn("lanTicket", r["session"])  # this mode has no LAN side
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/adopt")
        self.assertEqual((status, r["session"]["state"]), (200, "casting"))
        rev = r["session"]["rev"]
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/control", {"op": "page", "page": 2, "rev": rev})
        self.assertEqual((status, r["outcome"], r["session"]["page"]), (200, "applied", 2))
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/control", {"op": "page", "page": 1, "rev": rev})
        self.assertEqual((status, r), (409, {"outcome": "stale"}))
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/control", {"op": "ping"})
        self.assertEqual((status, r["session"]["pinged"]), (200, True))
        status, headers, body = s.call("GET", f"/api/cast/sessions/{sid}/pages/2")
        self.assertEqual((status, headers.get("Content-Type"), headers.get("Cache-Control")), (200, "image/png", "no-store"))
        self.assertEqual(body, base64.b64decode(pages[1]))
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/annotations", {"page": 2, "points": [[0.1, 0.1], [0.2, 0.3]]})
        self.assertEqual(status, 200, r)
        stroke = r["stroke"]["id"]
        self.assertEqual(len(s.json("GET", f"/api/cast/sessions/{sid}/annotations?page=2")[1]["strokes"]), 1)
        self.assertEqual(s.json("DELETE", f"/api/cast/sessions/{sid}/annotations/{stroke}")[1], {"removed": True})
        s.json("POST", f"/api/cast/sessions/{sid}/annotations", {"page": 2, "points": [[0.5, 0.5]]})
        self.assertEqual(s.json("DELETE", f"/api/cast/sessions/{sid}/annotations?page=2")[1], {"removed": 1})
        status, r = s.json("POST", f"/api/cast/sessions/{sid}/control", {"op": "end", "rev": 0})
        self.assertEqual((status, r["session"]["state"]), (200, "ended"))
        status, r = s.json("GET", "/api/cast/sessions")
        self.assertEqual(r["sessions"], [])

    def test_a_markdown_cast_is_drawn_on_first_request_and_kept(self):
        s = self.server
        status, r = s.json("POST", "/api/cast/render", {"markdown": "# Title\n\nOne.\n\nTwo.\n\nThree.", "displayId": "tv1/main"})
        self.assertEqual(status, 200, r)
        sid = r["session"]["id"]
        page = os.path.join(self.root, "veknative", "cast", sid, "pages")
        self.assertEqual(os.listdir(page), [])
        status, headers, body = s.call("GET", f"/api/cast/sessions/{sid}/pages/1")
        self.assertEqual(status, 200)
        self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", body[16:24]), (1824, 1026))
        self.assertEqual(len(os.listdir(page)), 1)
        self.assertEqual(s.call("GET", f"/api/cast/sessions/{sid}/pages/1")[2], body)
        status, r = s.json("GET", f"/api/cast/sessions/{sid}/document")
        self.assertEqual((status, r["markdown"][:7]), (200, "# Title"))

    def test_media_uploads(self):
        s = self.server
        def media(name, data, server=s):
            return server.json("POST", "/api/cast/media", {"name": name, "data": base64.b64encode(data).decode(),
                                                            "displayId": "tv1/main"})
        status, r = media("tool.exe", b"MZ\x90\x00")
        self.assertEqual((status, r["error"]), (415, "unsupported_type"))
        self.assertIn("message", r)
        status, r = media("page.png", png(64, 48))
        self.assertEqual((status, r["session"]["deck"]["pages"]), (200, 1), r)
        # A video becomes one media slide, kept whole beside the deck.
        clip = b"\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isomiso2" + b"\x00\x00\x00\x10mdat" + bytes(8)
        status, r = media("clip.mp4", clip)
        self.assertEqual(status, 200, r)
        deck = r["session"]["deck"]
        self.assertEqual((deck["kind"], deck["pages"], deck["title"]), ("video", 1, "clip"))
        kept = []
        for folder, _, files in os.walk(os.path.join(self.root, "veknative", "cast", r["session"]["id"])):
            kept += [open(os.path.join(folder, f), "rb").read() for f in files if f.endswith(".mp4")]
        self.assertEqual(kept, [clip])
        # An office document becomes pages through soffice and pdftoppm.
        made = tempfile.mkdtemp(prefix="vek-docx-")
        try:
            html = os.path.join(made, "talk.html")
            with open(html, "w") as f:
                f.write("<html><body><h1>Report</h1><p>First</p><p>Second</p></body></html>")
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(made, "profile"), "--headless",
                            "--infilter=HTML (StarWriter)", "--convert-to", "docx:MS Word 2007 XML", "--outdir", made,
                            html], check=True, capture_output=True, timeout=180)
            with open(os.path.join(made, "talk.docx"), "rb") as f:
                docx = f.read()
        finally:
            shutil.rmtree(made, ignore_errors=True)
        status, r = media("talk.docx", docx)
        self.assertEqual(status, 200, r)
        self.assertEqual(r["session"]["deck"]["title"], "talk", r)
        self.assertGreaterEqual(r["session"]["deck"]["pages"], 1)
        # Converted pages are a deck of pictures (the converter's "document" names a media deck's
        # kind only): "image" for one page, "image-set" for more; a "document" deck would send
        # the receiver looking for a page map that such a deck does not have.
        want = "image" if r["session"]["deck"]["pages"] == 1 else "image-set"
        self.assertEqual(r["session"]["deck"]["kind"], want, r)
        status, headers, body = s.call("GET", f"/api/cast/sessions/{r['session']['id']}/pages/1")
        self.assertEqual((status, body[:8]), (200, b"\x89PNG\r\n\x1a\n"))
        # Without soffice on PATH an office document needs a converter.
        bare = tempfile.mkdtemp(prefix="vek-bare-path-")
        other = Server(self.root, path=bare)
        try:
            status, r = media("notes.docx", b"PK\x03\x04not really", server=other)
            self.assertEqual((status, r["error"]), (422, "needs_converter"))
            self.assertTrue(r["message"].startswith("这台电脑缺少 "), r["message"])
        finally:
            other.stop()
            shutil.rmtree(bare, ignore_errors=True)

    def test_floods_without_a_token(self):
        s = self.server
        port = s.info["port"]
        # A declared 1 GiB body to a token-less route: refused from its head.
        c = socket.create_connection(("127.0.0.1", port))
        c.sendall(b"POST /api/devices/qr HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 1073741824\r\n\r\n" % port)
        c.settimeout(10)
        self.assertIn(b" 413 ", c.recv(4096))
        c.close()
        # A body of unknown length to a token-less route must declare it; a small route's limit holds.
        c = socket.create_connection(("127.0.0.1", port))
        c.sendall(b"POST /api/cast/grants/claim HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n\r\n" % port)
        c.settimeout(10)
        self.assertIn(b" 411 ", c.recv(4096))
        c.close()
        # A head sent one byte a second is cut off at the head time limit; others are served meanwhile.
        slow = socket.create_connection(("127.0.0.1", port))
        slow.settimeout(1)
        closed = False
        for b in b"GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 40:
            try:
                slow.sendall(bytes([b]))
                if slow.recv(4096) == b"":
                    closed = True
                    break
            except socket.timeout:
                pass
            except OSError:
                closed = True
                break
            self.assertEqual(s.json("GET", "/api/cast/health", token=None)[0], 200)
        self.assertTrue(closed)
        slow.close()
        # 1,000 idle connections from four other loopback addresses, all held open: each address
        # fills its share, the rest are turned away, and others are still served meanwhile.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        idle = []
        try:
            for n in range(1000):
                k = socket.socket()
                k.bind(("127.0.0.%d" % (2 + n % 4), 0))
                k.connect(("127.0.0.1", port))
                idle.append(k)
            self.assertEqual(len(idle), 1000)
            self.assertEqual(s.json("GET", "/api/cast/health", token=None), (200, {"ok": True}))
            self.assertEqual(s.json("GET", "/api/cast/sessions")[0], 200)
        finally:
            for k in idle:
                k.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
