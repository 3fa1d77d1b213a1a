"""A scripted collaboration room for the guest client: what this program's own guest server never
sends. The room's slug picks the script; every request is written to the record file given as the
first argument, one JSON object a line.
"""
import asyncio
import json
import sys

from aiohttp import WSMsgType, web

sys.path.insert(0, sys.argv[2])
from aio_serve import serve  # noqa: E402

RECORD = sys.argv[1]


def record(**fields):
    with open(RECORD, "a", encoding="utf-8") as f:
        f.write(json.dumps(fields) + "\n")


BOOTSTRAP = {"ok": True, "space": {"id": "r", "title": "Scripted", "tier": "write", "room": None},
             "policy": {"allowStop": True, "images": True, "maxImages": 2, "maxImageBytes": 1024},
             "me": {"name": "Ann", "tier": "write", "role": "editor"}}


async def visit(request):
    slug = request.match_info["slug"]
    record(route="visit", slug=slug, cookie=request.headers.get("Cookie"), query=request.query_string)
    if slug == "closedvisit":  # the link itself is closed, though its room would still unlock
        return web.json_response({"error": {"code": "link_closed", "message": "this invite link was closed by the owner"}},
                                 status=410)
    r = web.Response(status=302 if slug != "plain" else 200, text="page")
    if slug == "cookies":
        r.headers.add("Set-Cookie", "b=2; Path=/; HttpOnly")
        r.headers.add("Set-Cookie", "a=1")
        r.headers["Location"] = "./next"
    elif slug == "badloc":
        r.headers.add("Set-Cookie", "vekn_collab_pre=p")
        r.headers["Location"] = "./n\u00e9xt"
    return r


async def hop(request):
    slug = request.match_info["slug"]
    record(route="hop", slug=slug, cookie=request.headers.get("Cookie"))
    r = web.Response(status=302, text="again")
    r.headers.add("Set-Cookie", "c=3")
    r.headers["Location"] = "./again"
    return r


async def again(request):
    record(route="again")
    return web.Response(text="never")


async def unlock(request):
    slug = request.match_info["slug"]
    body = await request.text()
    record(route="unlock", slug=slug, cookie=request.headers.get("Cookie"), body=body,
           client=request.headers.get("X-Collab-Client"), csrf=request.headers.get("X-Collab"),
           type=request.headers.get("Content-Type"))
    if slug == "html502":
        return web.Response(status=502, text="<html><body>Bad Gateway</body></html>", content_type="text/html")
    if slug == "onlycode":
        return web.json_response({"error": {"code": "rate_limited"}}, status=429)
    if slug == "emptyerr":
        return web.json_response({}, status=403)
    if json.loads(body).get("passcode") != "RIGHT":
        return web.json_response({"error": {"code": "passcode_invalid", "message": "passcode is incorrect"}},
                                 status=403)
    r = web.json_response({"ok": True})
    if slug not in ("nocookie", "plain"):
        r.headers.add("Set-Cookie", "vekn_collab=sess; Path=/; HttpOnly")
    return r


async def bootstrap(request):
    slug = request.match_info["slug"]
    record(route="bootstrap", slug=slug, cookie=request.headers.get("Cookie"))
    if slug == "trailing":
        return web.Response(text=json.dumps(BOOTSTRAP) + " {}", content_type="application/json")
    if slug == "wrongtype":
        return web.Response(text='{"space":{"title":5}}', content_type="application/json")
    if slug == "huge":
        r = web.StreamResponse()
        r.content_type = "application/json"
        await r.prepare(request)
        chunk = b" " * (1 << 20)
        try:
            for _ in range(1024):  # 1 GiB, unless the guest stops reading first
                await r.write(chunk)
        except (ConnectionError, asyncio.CancelledError):
            pass
        return r
    if slug == "unauth":
        return web.Response(status=401)
    return web.json_response(BOOTSTRAP)


async def api_get(request):
    name = request.match_info["name"]
    record(route=name, query=request.query_string, cookie=request.headers.get("Cookie"))
    if request.query.get("path") == "notjson":
        return web.Response(text="nope")
    if request.query.get("path") == "fails":
        return web.Response(status=500, text="nope")
    if name == "files":
        return web.json_response({"listing": {"path": request.query.get("path", ""), "entries": [
            {"name": "a.txt", "type": "file", "size": 3}]}})
    if name == "terminal":
        return web.json_response({"terminal": {"title": "t", "status": "running", "cols": 80, "rows": 24,
                                               "lines": ["$ ls"]}})
    return web.json_response({"diff": {"branch": "b", "stat": "", "files": []}})


async def api_post(request):
    name = request.match_info["name"]
    body = await request.text()
    record(route=name, body=body, cookie=request.headers.get("Cookie"),
           client=request.headers.get("X-Collab-Client"), csrf=request.headers.get("X-Collab"))
    if name == "prompt" and "bm90YW5pbWFnZQ==" in body:
        return web.json_response({"error": {"code": "image_invalid", "message": "image is not a picture"}},
                                 status=400)
    return web.json_response({"ok": True})


async def socket(request):
    slug = request.match_info["slug"]
    record(route="ws", slug=slug, cookie=request.headers.get("Cookie"))
    if slug == "refuse":
        return web.Response(status=403, text="no")
    if slug == "hang":
        await asyncio.sleep(3600)
    ws = web.WebSocketResponse(autoclose=False)
    await ws.prepare(request)
    if slug == "frames":
        await ws.send_str("not json")
        await ws.send_bytes(b"\x00binary")
        await ws.send_str('{"type":"status","busy":true,"queue":[{}]}')
        msg = await ws.receive()
        await ws.send_str("echo:" + (msg.data if msg.type == WSMsgType.TEXT else str(msg.type)))
        await ws.close(code=4000, message=b"room closed by owner")
    elif slug == "emptyreason":
        await ws.close(code=1000)
    elif slug == "drop":
        request.transport.close()
    elif slug == "stop":
        msg = await ws.receive()
        record(route="ws-end", type=msg.type.name, data=msg.data, extra=msg.extra)
    return ws


def main():
    app = web.Application(client_max_size=64 << 20)
    app.router.add_get("/c/{slug}/", visit)
    app.router.add_get("/c/{slug}/next", hop)
    app.router.add_get("/c/{slug}/again", again)
    app.router.add_post("/c/{slug}/api/unlock", unlock)
    app.router.add_get("/c/{slug}/api/bootstrap", bootstrap)
    app.router.add_get("/c/{slug}/api/{name}", api_get)
    app.router.add_post("/c/{slug}/api/{name:.*}", api_post)
    app.router.add_get("/c/{slug}/ws", socket)
    asyncio.run(serve(app))


if __name__ == "__main__":
    main()
