#!/usr/bin/python3
"""A scripted webhook receiver for tests.

    webhook_receiver.py --record FILE [--secret TEXT] [--answers 204,404,500,redirect,hang]

Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>". Every POST is answered with the
next of --answers (the last one repeats): a status number, "redirect" (302 to /elsewhere) or
"hang" (no answer for 30 s). Each request is recorded as one JSON line {"path", "event",
"signature", "content_type", "body", "signature_ok", "at"}: "signature_ok" compares the header
with the receiver's own HMAC-SHA256 of the exact body bytes under --secret.
"""
import argparse
import asyncio
import hashlib
import hmac
import json
import time

from aio_serve import serve
from aiohttp import web


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--secret", default="")
    ap.add_argument("--answers", default="204")
    args = ap.parse_args()
    answers = args.answers.split(",")
    count = {"n": 0}

    async def handle(request: web.Request):
        body = await request.read()
        expected = "sha256=" + hmac.new(args.secret.encode(), body, hashlib.sha256).hexdigest()
        sig = request.headers.get("x-vek-signature")
        line = {
            "path": request.path_qs,
            "event": request.headers.get("x-vek-event"),
            "signature": sig,
            "content_type": request.headers.get("content-type"),
            "body": body.decode("utf-8", "replace"),
            "signature_ok": sig is not None and hmac.compare_digest(sig, expected),
            "at": time.monotonic(),
        }
        with open(args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")
        answer = answers[min(count["n"], len(answers) - 1)]
        count["n"] += 1
        if answer == "hang":
            await asyncio.sleep(30)
            return web.Response(status=204)
        if answer == "redirect":
            return web.Response(status=302, headers={"Location": "/elsewhere"})
        return web.Response(status=int(answer), text="" if answer == "204" else "receiver body")

    app = web.Application()
    app.router.add_route("*", "/{tail:.*}", handle)
    asyncio.run(serve(app))


if __name__ == "__main__":
    main()
