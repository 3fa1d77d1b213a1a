#!/usr/bin/python3
"""A scripted fake of the platform's ticket service, for tests.

    fake_platform.py [--script FILE] [--record FILE] [--token TOKEN]

Listens on an ephemeral port of 127.0.0.1 and prints "PORT <n>" on standard output once ready.
Routes under /p/vek_platform_plugin/api/ (route names in brackets):
    GET  me [me]                       GET  tickets [tickets]       POST tickets [create]
    GET  tickets/{n} [ticket]          POST tickets/{n}/transition [transition]
    POST runs [run-start]              POST runs/{n}/finish [run-finish]
    GET  config [config]               POST config [config-write]   GET  success-rate [success-rate]
The path is split on "/" before percent-decoding, so an encoded "/" stays inside its segment.

Every request must carry "Authorization: Bearer <token>" (--token, default "tok-1"); any other
gets 401 with an envelope whose ok is false. Without a script each route answers a plausible
envelope (see default_reply): the identity of a product manager allowed everything, a page of two
tickets, a detail of the ticket asked for with a timeline and a running run, the created ticket
built from the body, the moved ticket in the state asked for, and so on.

The script is a JSON object {"routes": {"<route>": [reply, ...]}}. Each route's replies are used
in order and the last one repeats. A reply is an object with any of:
    "status"        HTTP status (200)
    "json"          a JSON value sent as the body (an object, or the array form of an envelope)
    "body"          a raw text body instead (empty, HTML, not JSON ...)
    "body_hex"      raw bytes, hexadecimal (not UTF-8, for instance)
    "content_type"  ("application/json")
    "delay_ms"      wait before answering
    "drop"          true: close the connection without an answer
A reply without "json", "body" or "body_hex" sends the route's default body.
POST /__script with a script object replaces the replies of the routes it names (while running).

Every other request is recorded, in arrival order, as one JSON line appended to the record file:
{"method", "path" (raw, without the query), "query" (raw, "" when none, else beginning with "?"),
"route", "segment" (the decoded {n} of the path, or null), "authorization", "content_type",
"body" (the exact text), "body_hex" (the exact bytes)}.
"""
import argparse
import asyncio
import json
import urllib.parse

from aio_serve import serve
from scripted_replies import ScriptedReplies
from aiohttp import web

PREFIX = "/p/vek_platform_plugin/api/"


def ticket(no, state="queued", kind="defect", priority="p1", title="Disk full on upload"):
    return {"id": 7, "ticket_no": no, "kind": kind, "product_id": "prod-a", "title": title,
            "author_sub": "u-1", "author_display": "Ada", "body": "The upload stops.",
            "priority": priority, "state": state, "created_at": 1700000000, "updated_at": 1700000100,
            "repro": {"steps": ["Open the page", "Upload 2 GB"], "expected": "Stored", "actual": "Error"}}


def ok(data):
    return {"json": {"ok": True, "data": data}}


def default_reply(route, segment, body):
    if route == "me":
        return ok({"user_id": "u-1", "display": "Ada", "roles": ["pm"], "permissions": ["vek:*"]})
    if route == "tickets":
        return ok({"tickets": [ticket("T-1"), ticket("T-2", "running", "requirement", "p0", "Export")],
                   "total": 2, "page": 1, "page_size": 50})
    if route == "ticket":
        return ok({"ticket": ticket(segment),
                   "timeline": [{"event_type": "created", "from_state": "draft", "to_state": "queued",
                                 "actor_sub": "u-1"}],
                   "runs": [{"run_no": "R-9", "state": "running", "branch": "vek/" + segment}]})
    if route == "create":
        b = body or {}
        t = ticket("T-3", "draft", b.get("kind", "defect"), str(b.get("priority", "p2")).lower(), b.get("title", ""))
        return ok({"ticket": t, "deduped": False})
    if route == "transition":
        return ok({"ticket": ticket(segment, (body or {}).get("status", "queued"))})
    if route == "run-start":
        return ok({"run_no": "R-10"})
    if route == "run-finish":
        return ok({})
    if route == "config":
        return ok({"items": [{"key": "max_runs", "group": 1, "label": "并发上限", "label_en": "Run limit",
                              "kind": "int", "default": "2", "note": "", "four_eyes": False, "value": "3",
                              "source": "global", "writable": True}],
                   "groups": [{"id": 1, "label": "执行", "label_en": "Runs"}]})
    if route == "config-write":
        return ok({"needs_review": False})
    if route == "success-rate":
        return ok({"window_days": 30, "min_samples": 10, "finished": 12, "done": 9, "retries": 2,
                   "success_rate": 0.75, "insufficient": False})
    return {"status": 404, "json": {"ok": False, "error": "no such route"}}


def route_of(method, segments):
    """(route, segment) for the raw path segments behind the prefix."""
    n = len(segments)
    if n == 1 and segments[0] == "me" and method == "GET":
        return "me", None
    if n == 1 and segments[0] == "tickets":
        return ("tickets" if method == "GET" else "create"), None
    if n == 2 and segments[0] == "tickets" and method == "GET":
        return "ticket", urllib.parse.unquote(segments[1])
    if n == 3 and segments[0] == "tickets" and segments[2] == "transition" and method == "POST":
        return "transition", urllib.parse.unquote(segments[1])
    if n == 1 and segments[0] == "runs" and method == "POST":
        return "run-start", None
    if n == 3 and segments[0] == "runs" and segments[2] == "finish" and method == "POST":
        return "run-finish", urllib.parse.unquote(segments[1])
    if n == 1 and segments[0] == "config":
        return ("config" if method == "GET" else "config-write"), None
    if n == 1 and segments[0] == "success-rate" and method == "GET":
        return "success-rate", None
    return None, None


class Platform(ScriptedReplies):
    def __init__(self, script, record, token):
        super().__init__(record)
        self.token = token
        self.load(script)

    def next_reply(self, route, segment, body):
        reply = self.scripted(route)
        return default_reply(route, segment, body) if reply is None else reply

    async def handle(self, request):
        raw = await request.read()
        if request.path == "/__script":
            self.load(json.loads(raw.decode()))
            return web.json_response({"ok": True})
        raw_path, sep, query = request.raw_path.partition("?")
        route, segment = None, None
        if raw_path.startswith(PREFIX):
            route, segment = route_of(request.method, raw_path[len(PREFIX):].split("/"))
        auth = request.headers.get("Authorization")
        self.write_record({"method": request.method, "path": raw_path, "query": sep + query, "route": route,
                           "segment": segment, "authorization": auth,
                           "content_type": request.headers.get("Content-Type"),
                           "body": raw.decode("utf-8", errors="replace"), "body_hex": raw.hex()})
        if route is None:
            return web.Response(status=404, text="no such route")
        if auth != "Bearer " + self.token:
            return web.json_response({"ok": False, "code": "unauthorized", "error": "unauthorized"}, status=401)
        try:
            parsed = json.loads(raw.decode()) if raw else None
        except ValueError:
            parsed = None
        body_of = parsed if isinstance(parsed, dict) else None
        reply = self.next_reply(route, segment, body_of)
        if not any(k in reply for k in ("json", "body", "body_hex")):
            reply = {**default_reply(route, segment, body_of), **reply}
        if reply.get("delay_ms"):
            await asyncio.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("drop"):
            request.transport.abort()
            return web.Response(status=200)
        status = reply.get("status", 200)
        ctype = reply.get("content_type", "application/json")
        if "body_hex" in reply:
            body = bytes.fromhex(reply["body_hex"])
        elif "body" in reply:
            body = reply["body"].encode()
        else:
            body = json.dumps(reply.get("json"), ensure_ascii=False).encode()
        return web.Response(status=status, body=body, headers={"Content-Type": ctype})


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script")
    ap.add_argument("--record")
    ap.add_argument("--token", default="tok-1")
    args = ap.parse_args()
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    platform = Platform(script, args.record, args.token)
    app = web.Application(client_max_size=64 << 20)
    app.router.add_route("*", "/{tail:.*}", platform.handle)
    await serve(app)


if __name__ == "__main__":
    asyncio.run(main())
