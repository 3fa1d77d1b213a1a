#!/usr/bin/python3
"""Plays a phone's request through the fake relay: waits for the link agent of HOST_ID on the
fake's controller socket, opens one http channel for GET PATH and prints the reply as one JSON
line {"status": ..., "headers": {...}, "body": "..."}.

    phone_through_relay.py RELAY_PORT HOST_ID PATH
"""
import asyncio
import json
import struct
import sys

import aiohttp


async def phone_get(port, host_id, path, wait=40):
    """The response frame (or None) and the body bytes of one GET over a new channel."""
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(f"http://127.0.0.1:{port}/__link?hostId={host_id}&reply=ok",
                                      max_msg_size=256 << 20) as ctl:
            hello = await asyncio.wait_for(ctl.receive(), wait)
            if hello.type != aiohttp.WSMsgType.TEXT or json.loads(hello.data).get("fake") != "hello":
                return None, b""
            await ctl.send_str(json.dumps({"type": "open", "channelId": 1, "kind": "http", "method": "GET", "path": path,
                                           "headers": {"Host": "phone.example"}}))
            await ctl.send_str(json.dumps({"type": "end", "channelId": 1}))
            head, body = None, b""
            while True:
                m = await asyncio.wait_for(ctl.receive(), 30)
                if m.type == aiohttp.WSMsgType.BINARY:
                    if struct.unpack(">IB", m.data[:5]) == (1, 2):
                        body += m.data[5:]
                    continue
                if m.type != aiohttp.WSMsgType.TEXT:
                    return head, body
                f = json.loads(m.data)
                if f.get("channelId") != 1:
                    continue
                if f.get("type") == "response":
                    head = f
                if f.get("type") in ("close", "error"):
                    return head, body


async def main():
    head, body = await phone_get(int(sys.argv[1]), sys.argv[2], sys.argv[3])
    print(json.dumps({"status": head and head.get("status"), "headers": head and head.get("headers"),
                      "body": body.decode("utf-8", "replace")}), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
