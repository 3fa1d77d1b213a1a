#!/usr/bin/env python3
"""The LAN side of the cast server in a network namespace of the test's own: a veth pair with a
documentation-range address and a default route give the LAN listener and the LAN address lookup a
real address; all traffic stays inside the namespace. Needs root (unshare -n): where it cannot
make the namespace the test fails."""
import base64, json, os, shutil, subprocess, sys, tempfile, unittest
import http.client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
import drip_attack  # noqa: E402

HELPER = sys.argv.pop(1)
ADDRESS = "192.0.2.1"

if os.environ.get("VEK_CAST_NETNS") != "1":
    # Re-run this script inside a new network namespace.
    env = dict(os.environ, VEK_CAST_NETNS="1")
    sys.exit(subprocess.call(["unshare", "-n", sys.executable, __file__, HELPER] + sys.argv[1:], env=env))

for cmd in (["ip", "link", "set", "lo", "up"],
            ["ip", "link", "add", "vekcast0", "type", "veth", "peer", "name", "vekcast1"],
            ["ip", "addr", "add", ADDRESS + "/24", "dev", "vekcast0"],
            ["ip", "link", "set", "vekcast0", "up"], ["ip", "link", "set", "vekcast1", "up"],
            ["ip", "route", "add", "default", "via", "192.0.2.2", "dev", "vekcast0"]):
    subprocess.run(cmd, check=True)


class CastLan(unittest.TestCase):
    def setUp(self):
        # Cleanups run also when setUp fails; the last added runs first.
        self.dir = tempfile.mkdtemp(prefix="vek-cast-lan-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.proc = subprocess.Popen([HELPER, self.dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop_helper)
        self.info = json.loads(self.proc.stdout.readline())

    def stop_helper(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()

    def call(self, host, port, method, path, body=None, token=None, host_header=None):
        c = http.client.HTTPConnection(host, port, timeout=30)
        headers = {}
        if token:
            headers["Authorization"] = "Bearer " + token
        if body is not None:
            headers["Content-Type"] = "application/json"
        if host_header:
            c.putrequest(method, path, skip_host=True)
            c.putheader("Host", host_header)
            data = json.dumps(body).encode() if body is not None else None
            for k, v in headers.items():
                c.putheader(k, v)
            if data is not None:
                c.putheader("Content-Length", str(len(data)))
            c.endheaders(data)
        else:
            c.request(method, path, body=json.dumps(body).encode() if body is not None else None, headers=headers)
        r = c.getresponse()
        payload = r.read()
        c.close()
        return r.status, payload

    def test_lan_listener_link_and_tickets(self):
        lan = self.info["lanPort"]
        self.assertEqual(self.info["lanBase"], f"http://{ADDRESS}:{lan}")
        owner = self.info["token"]
        # The LAN listener answers on the namespace's address; a Host naming another computer is refused.
        self.assertEqual(self.call(ADDRESS, lan, "GET", "/api/cast/health"), (200, b'{"ok":true}'))
        self.assertEqual(self.call(ADDRESS, lan, "GET", "/api/cast/health", host_header="evil.example")[0], 403)
        self.assertEqual(self.call(ADDRESS, lan, "GET", "/api/cast/sessions")[0], 401)
        # The control listener is loopback only.
        with self.assertRaises(OSError):
            self.call(ADDRESS, self.info["port"], "GET", "/api/cast/health")
        png = base64.b64encode(bytes.fromhex(
            "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478"
            "9c63f8cfc0f01f0005000101ff89993d1d0000000049454e44ae426082")).decode()
        sessions = []
        for display in ("tv1/main", "tv2/main"):
            status, body = self.call(ADDRESS, lan, "POST", "/api/cast/sessions",
                                     {"pages": [png, png], "displayId": display}, token=owner)
            self.assertEqual(status, 200, body)
            sessions.append(json.loads(body)["session"])
        first, second = sessions
        self.assertEqual(first["lanBase"], self.info["lanBase"])
        self.assertRegex(first["lanTicket"], r"^[0-9a-f]{32}$")
        ticket = first["lanTicket"]
        sid = first["id"]
        # The ticket adopts and steers its own session over the LAN, and nothing else.
        status, body = self.call(ADDRESS, lan, "POST", f"/api/cast/sessions/{sid}/adopt", token=ticket)
        self.assertEqual(status, 200, body)
        rev = json.loads(body)["session"]["rev"]
        status, body = self.call(ADDRESS, lan, "POST", f"/api/cast/sessions/{sid}/control",
                                 {"op": "page", "page": 2, "rev": rev}, token=ticket)
        self.assertEqual((status, json.loads(body)["session"]["page"]), (200, 2))
        self.assertEqual(self.call(ADDRESS, lan, "GET", f"/api/cast/sessions/{sid}/pages/1", token=ticket)[0], 200)
        other = second["id"]
        self.assertEqual(self.call(ADDRESS, lan, "POST", f"/api/cast/sessions/{other}/control",
                                   {"op": "end"}, token=ticket)[0], 403)
        self.assertEqual(self.call(ADDRESS, lan, "POST", f"/api/cast/sessions/{other}/adopt", token=ticket)[0], 403)
        self.assertEqual(self.call(ADDRESS, lan, "POST", "/api/cast/grants", {"displayId": "tv1/main"}, token=ticket)[0], 403)

    def test_drips_from_sixty_four_addresses_keep_no_newcomer_out(self):
        # The LAN listener takes every interface, the namespace's loopback addresses among them.
        if drip_attack.raise_descriptor_limit() < 4096:
            self.skipTest("the attack holds over a thousand descriptors")
        lan = self.info["lanPort"]
        head = f"GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1:{lan}\r\n"
        body_head = (f"POST /api/cast/grants/claim HTTP/1.1\r\nHost: 127.0.0.1:{lan}\r\n"
                     "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{")
        for name, start, reopen in drip_attack.drip_kinds(head, body_head):
            with self.subTest(name):
                rate = drip_attack.fresh_addresses_under_drip_attack(
                    f"cast LAN listener, {name}", lan, 64, 16, head, start, reopen)
                self.assertGreaterEqual(rate, 0.95)


if __name__ == "__main__":
    unittest.main(verbosity=2)
