#!/usr/bin/python3
"""Plays several guests of one room through the fake relay, all of them on one link agent (so the
guest server sees each of them come from this computer's address), and prints what each got as
one JSON line.

    guests_through_relay.py RELAY_PORT HOST_ID SLUG LINK_TOKEN PASSCODE GUEST_COOKIE SOCKETS

In this order: the guest whose session cookie is GUEST_COOKIE opens SOCKETS room sockets and keeps
them open ("held": how many the guest server took, "refused": how many it turned away); a stranger
opens the invite link and sends five wrong passcodes, then the right one ("stranger": the statuses,
"stranger_last": the last answer's message); then an invited guest opens the link ("invited_enter":
the status), unlocks with the right passcode ("invited_unlock": status, "invited_message") and
opens a room socket of its own ("invited_socket": true when the guest server took it).
"""
import asyncio
import json
import struct
import sys

import aiohttp


class Relay:
    """The relay's side of one link: channels opened on the fake's controller socket, each one's
    frames sorted into a queue of its own."""

    def __init__(self, ctl):
        self.ctl, self.queues, self.next_id = ctl, {}, 1
        self.reader = asyncio.ensure_future(self._read())

    async def _read(self):
        async for m in self.ctl:
            if m.type == aiohttp.WSMsgType.BINARY:
                ch, kind = struct.unpack(">IB", m.data[:5])
                frame = ("data", kind, m.data[5:])
            elif m.type == aiohttp.WSMsgType.TEXT:
                frame = json.loads(m.data)
                ch = frame.get("channelId")
            else:
                break
            if ch in self.queues:
                await self.queues[ch].put(frame)

    async def open(self, kind, method, path, headers, body=b""):
        ch, self.next_id = self.next_id, self.next_id + 1
        self.queues[ch] = asyncio.Queue()
        await self.ctl.send_str(json.dumps({"type": "open", "channelId": ch, "kind": kind, "method": method,
                                            "path": path, "headers": headers}))
        if body:
            await self.ctl.send_bytes(struct.pack(">IB", ch, 1) + body)
        if kind == "http":
            await self.ctl.send_str(json.dumps({"type": "end", "channelId": ch}))
        return ch

    async def request(self, method, path, headers, body=b""):
        """The status, the headers and the body of one HTTP exchange."""
        ch = await self.open("http", method, path, headers, body)
        status, got, data = None, {}, b""
        while True:
            f = await asyncio.wait_for(self.queues[ch].get(), 30)
            if isinstance(f, tuple):
                data += f[2]
            elif f.get("type") == "response":
                status, got = f.get("status"), f.get("headers") or {}
            elif f.get("type") in ("close", "error"):
                return status, got, data

    async def room_socket(self, path, headers):
        """Whether the room socket opened: its first message came, rather than the channel's end."""
        ch = await self.open("ws", "GET", path, headers)
        f = await asyncio.wait_for(self.queues[ch].get(), 30)
        return isinstance(f, tuple)


def cookie_of(headers, name):
    value = headers.get("set-cookie", "")
    for part in value.split(";"):
        if part.strip().startswith(name + "="):
            return part.strip()[len(name) + 1:]
    return None


async def main(port, host_id, slug, link_token, passcode, guest_cookie, sockets):
    out = {}
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(f"http://127.0.0.1:{port}/__link?hostId={host_id}&reply=ok",
                                      max_msg_size=256 << 20) as ctl:
            hello = await asyncio.wait_for(ctl.receive(), 40)
            assert json.loads(hello.data).get("fake") == "hello", hello
            relay = Relay(ctl)
            room = f"/c/{slug}"
            opened = [await relay.room_socket(room + "/ws", {"cookie": "vekn_collab=" + guest_cookie})
                      for _ in range(sockets)]
            out["held"], out["refused"] = opened.count(True), opened.count(False)

            async def visit():
                status, headers, _ = await relay.request("GET", f"{room}?t={link_token}", {})
                return status, cookie_of(headers, "vekn_collab_pre")

            async def unlock(pre, code, name):
                body = json.dumps({"passcode": code, "name": name}).encode()
                status, headers, data = await relay.request(
                    "POST", room + "/api/unlock",
                    {"cookie": "vekn_collab_pre=" + (pre or ""), "x-collab": "1", "content-type": "application/json",
                     "content-length": str(len(body))}, body)
                try:
                    message = json.loads(data).get("message")
                except ValueError:
                    message = data.decode("utf-8", "replace")
                return status, headers, message

            _, stranger = await visit()
            out["stranger"] = []
            for code in ["WRONG001", "WRONG002", "WRONG003", "WRONG004", "WRONG005", passcode]:
                status, _, message = await unlock(stranger, code, "Stranger")
                out["stranger"].append(status)
                out["stranger_last"] = message
            out["invited_enter"], invited = await visit()
            status, headers, message = await unlock(invited, passcode, "Bea")
            out["invited_unlock"], out["invited_message"] = status, message
            session_cookie = cookie_of(headers, "vekn_collab")
            out["invited_socket"] = bool(session_cookie) and await relay.room_socket(
                room + "/ws", {"cookie": "vekn_collab=" + session_cookie})
            relay.reader.cancel()
    print(json.dumps(out), flush=True)


if __name__ == "__main__":
    a = sys.argv[1:]
    asyncio.run(main(int(a[0]), a[1], a[2], a[3], a[4], a[5], int(a[6])))
