#!/usr/bin/python3
"""A model provider's endpoints and the public model catalogue, scripted by the first path segment.

    model_endpoints.py LOG CATALOG_FILE

Listens on an ephemeral port of 127.0.0.1 and prints the port on the first line. Every request is
appended to LOG as one JSON line: method, path, headers, body. Provider endpoints are any path
ending in /chat/completions, /responses or /messages; the first segment picks the reply:
    /ok/...        200 with a text reply in the protocol's shape ("pong  from\\n the model")
    /empty/...     200 with an empty body
    /parts/...     200 whose content is an array of parts, not a string
    /blank/...     200, chat content "" while choices[0].text holds text
    /denied/...    401 with a JSON error spread over several lines
    /gone/...      503 with an empty body
    /echo/...      200 whose text repeats the Authorization or x-api-key header
    /hang/...      no answer for 25 s
    /slowchat/...  /chat/completions answers 404 after 1 s; the other endpoints as /ok
The catalogue: /catalog/good serves CATALOG_FILE, /catalog/missing 404, /catalog/down 503,
/catalog/broken a document that is not JSON.
"""
import asyncio
import json
import sys

from aiohttp import web

log_path, catalog_file = sys.argv[1], sys.argv[2]


def reply_for(path, text):
    if path.endswith("/chat/completions"):
        return {"choices": [{"message": {"content": text}}]}
    if path.endswith("/responses"):
        return {"output": [{"content": [{"text": text}]}]}
    return {"content": [{"type": "text", "text": text}]}


async def handle(request):
    body = await request.read()
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(json.dumps({"method": request.method, "path": request.path,
                            "headers": {k: v for k, v in request.headers.items()},
                            "body": body.decode("utf-8", "replace")}) + "\n")
    path = request.path
    first = path.strip("/").split("/")[0]
    if first == "catalog":
        which = path.rsplit("/", 1)[-1]
        if which == "good":
            with open(catalog_file, "rb") as f:
                return web.Response(body=f.read(), content_type="application/json")
        if which == "missing":
            return web.Response(status=404, text="no")
        if which == "down":
            return web.Response(status=503, text="<html>down</html>", content_type="text/html")
        return web.Response(text="{not json", content_type="application/json")
    if first == "ok":
        return web.json_response(reply_for(path, "pong  from\n the model"))
    if first == "empty":
        return web.Response(status=200, body=b"")
    if first == "parts":
        return web.json_response({"choices": [{"message": {"content": [{"type": "text", "text": "x"}]}}]})
    if first == "blank":
        return web.json_response({"choices": [{"message": {"content": ""}, "text": "ignored"}]})
    if first == "denied":
        text = json.dumps({"error": {"message": "invalid key " + "x" * 300, "type": "auth"}}, indent=2)
        return web.Response(status=401, text=text, content_type="application/json")
    if first == "gone":
        return web.Response(status=503, body=b"")
    if first == "echo":
        seen = request.headers.get("Authorization") or request.headers.get("x-api-key") or ""
        return web.json_response(reply_for(path, "you sent " + seen))
    if first == "slowchat":
        if path.endswith("/chat/completions"):
            await asyncio.sleep(1)
            return web.Response(status=404, text="no chat here")
        return web.json_response(reply_for(path, "pong  from\n the model"))
    if first == "hang":
        await asyncio.sleep(25)
        return web.Response(text="late")
    return web.Response(status=404, text="unknown route")


async def main():
    app = web.Application(client_max_size=1 << 20)
    app.router.add_route("*", "/{tail:.*}", handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    print(site._server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
