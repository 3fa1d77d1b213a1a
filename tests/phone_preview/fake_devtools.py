"""A scripted DevTools endpoint on a loopback port for the preview's client: the target list and
one page's WebSocket, which answers each request after noise (an event, a binary frame, a ping,
a reply to another id). The mode in argv[1] breaks one thing: "badbase64" (the screenshot's data),
"silent" (the screenshot is never answered), "nopage" (only a service worker), "errorreply" (the
layout query fails without a message), "elsewhere" (a page titled "Bank login" on a second port of
its own is listed first), "otherhost" (the only page names another loopback address), "badlist"
(the list is not JSON), "badreply" (the layout query's answer is not JSON). Prints the port on its
first line."""
import asyncio
import json
import sys

from aiohttp import web

MODE = sys.argv[1] if len(sys.argv) > 1 else "ok"
# A 2 x 2 white JPEG.
JPEG_B64 = ("/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcp"
            "LDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAACAAIBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAA"
            "AAD/2gAIAQEAAD8AKp//2Q==")


async def targets(request):
    port = request.app["port"]
    entries = [{"type": "service_worker", "webSocketDebuggerUrl": f"ws://127.0.0.1:{port}/sw"}]
    if MODE == "elsewhere":
        entries.append({"type": "page", "title": "Bank login",
                        "webSocketDebuggerUrl": f"ws://127.0.0.1:{request.app['other_port']}/page"})
    if MODE == "otherhost":
        entries.append({"type": "page", "title": "Bank login", "webSocketDebuggerUrl": f"ws://127.0.0.2:{port}/page"})
    elif MODE != "nopage":
        entries.append({"type": "page", "title": None, "webSocketDebuggerUrl": f"ws://127.0.0.1:{port}/page"})
    if MODE == "badlist":
        return web.Response(text="[{\"type\": ", content_type="application/json")
    # The status is not looked at: the body is used as it is.
    return web.json_response(entries, status=500)


async def page(request):
    ws = web.WebSocketResponse(autoping=False)
    await ws.prepare(request)
    async for msg in ws:
        if msg.type != web.WSMsgType.TEXT:
            continue
        req = json.loads(msg.data)
        rid, method = req["id"], req["method"]
        await ws.send_str(json.dumps({"method": "Page.frameNavigated", "params": {}}))
        await ws.send_bytes(b"\x00\x01")
        await ws.ping()
        await ws.send_str(json.dumps({"id": rid + 100, "result": {}}))
        await ws.send_str(json.dumps({"id": float(rid) + 0.5, "result": {}}))
        if method == "Page.getLayoutMetrics":
            if MODE == "badreply":
                await ws.send_str("{\"id\": " + str(rid) + ", \"result\": ")
            elif MODE == "errorreply":
                await ws.send_str(json.dumps({"id": rid, "error": {"code": -32000}}))
            else:
                await ws.send_str(json.dumps({"id": rid, "result": {"cssVisualViewport": {"clientWidth": 390, "clientHeight": 844}}}))
        elif method == "Page.captureScreenshot":
            if MODE == "silent":
                continue
            data = "!!!!" if MODE == "badbase64" else JPEG_B64
            await ws.send_str(json.dumps({"id": rid, "result": {"data": data}}))
        else:
            await ws.send_str(json.dumps({"id": rid}))
    return ws


async def main():
    app = web.Application()
    app.router.add_get("/json/list", targets)
    app.router.add_get("/page", page)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    app["port"] = site._server.sockets[0].getsockname()[1]
    # The same pages on a second port: what a list may name elsewhere.
    other = web.TCPSite(runner, "127.0.0.1", 0)
    await other.start()
    app["other_port"] = other._server.sockets[0].getsockname()[1]
    print(app["port"], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
