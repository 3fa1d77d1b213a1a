#!/usr/bin/python3
"""The real window under a virtual X server and the start-up tickets load: with a stored relay
session ("relay.json" under XDG_CONFIG_HOME) the window asks the ticket service who the user is
and then for the first page of tickets, with the session's Bearer token; without a stored session,
or with an expired one, it sends nothing. The token never reaches the log.

    window_tickets_test.py PATH_TO_veknative PATH_TO_fake_host XVFB_RUN
"""
import asyncio
import atexit
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from scripted_checks import check, finish, first_line, remove_scratch  # noqa: E402

VEK, FAKE_HOST, XVFB_RUN = sys.argv[1:4]
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes")
TOKEN = "platform-window-token-7731"


def requests_of(record):
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


async def stop(p):
    try:
        os.killpg(p.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        await asyncio.wait_for(p.wait(), 10)
    except asyncio.TimeoutError:
        os.killpg(p.pid, signal.SIGKILL)
        await p.wait()


async def run_window(name, session, until, quiet_seconds):
    """Starts the window with `session` (None: no relay.json) stored; returns the requests the
    fake ticket service saw and the log, after `until(requests)` holds or `quiet_seconds` of the
    window running have passed."""
    tmp = tempfile.mkdtemp(prefix=f"window-tickets-{name}-")
    atexit.register(remove_scratch, tmp)
    record = os.path.join(tmp, "requests.jsonl")
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "SPDLOG_LEVEL", "VEK_NATIVE_URL")}
    env.update({"HOME": os.path.join(tmp, "home"), "XDG_CONFIG_HOME": os.path.join(tmp, "xdg"),
                "XDG_DATA_HOME": os.path.join(tmp, "data"), "XDG_CACHE_HOME": os.path.join(tmp, "cache"),
                "VEK_CONFIG_ROOT": os.path.join(tmp, "config"), "VEK_PAIRING": "0", "VEK_LAN_HOST_PORT": "0",
                "VEK_RELAY_METRICS": "off", "SPDLOG_LEVEL": "trace"})
    platform = await asyncio.create_subprocess_exec(sys.executable, os.path.join(FAKES, "fake_platform.py"),
                                                    "--record", record, "--token", TOKEN, stdin=subprocess.PIPE,
                                                    stdout=subprocess.PIPE, env=env)
    port = int((await first_line(platform, "PORT ")).split()[1])
    if session is not None:
        folder = os.path.join(tmp, "xdg", "veknative")
        os.makedirs(folder)
        record_of_session = {"base_url": f"http://127.0.0.1:{port}", "username": "ada", "token": TOKEN,
                             "saved_at_unix": int(time.time()) - 60}
        record_of_session.update(session)
        with open(os.path.join(folder, "relay.json"), "w", encoding="utf-8") as f:
            json.dump(record_of_session, f)
    host = await asyncio.create_subprocess_exec(FAKE_HOST, "web", "--token", "host-tickets-secret",
                                                stdout=subprocess.PIPE, env=env, start_new_session=True)
    url = await first_line(host, "http://")
    log = os.path.join(tmp, "veknative.log")
    window = await asyncio.create_subprocess_exec(XVFB_RUN, "-a", VEK, "--url", url, "--log-file", log, env=env,
                                                  start_new_session=True, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL)
    try:
        # The quiet cases wait for the window to be up (its log exists) and then a while more.
        deadline = time.monotonic() + 60
        up_at = None
        while time.monotonic() < deadline and window.returncode is None:
            if up_at is None and os.path.exists(log) and os.path.getsize(log) > 0:
                up_at = time.monotonic()
            if until(requests_of(record)):
                print(f"{name}: the requests came {time.monotonic() - (up_at or time.monotonic()):.1f} s after the log began",
                      flush=True)
                break
            if up_at is not None and time.monotonic() - up_at > quiet_seconds:
                break
            await asyncio.sleep(0.2)
        check(window.returncode is None, f"{name}: the window still runs")
    finally:
        await stop(window)
        await stop(host)
        platform.stdin.close()
        await platform.wait()
    text = ""
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
    check(TOKEN not in text, f"{name}: the log holds the platform token")
    return requests_of(record)


async def main():
    def both(reqs):
        return any(r["route"] == "tickets" for r in reqs)

    never = lambda reqs: bool(reqs)  # noqa: E731
    # The three windows are apart (each its own folders, services and X server) and run at once:
    # the two that must stay quiet wait out their seconds side by side.
    stored, none, expired = await asyncio.gather(
        run_window("stored", {"expires_at_unix": int(time.time()) + 3600}, both, 40),
        run_window("none", None, never, 8),
        run_window("expired", {"expires_at_unix": int(time.time()) - 10}, never, 8))
    routes = [r["route"] for r in stored]
    check(routes[:2] == ["me", "tickets"], f"stored: the identity, then the first page: {routes}")
    if len(stored) >= 2:
        check(stored[1]["query"] == "?page=1&page_size=50", f"stored: the first page's query {stored[1]['query']}")
        for r in stored[:2]:
            check(r["method"] == "GET", f"stored: {r['route']} is a GET")
            check(r["authorization"] == "Bearer " + TOKEN, f"stored: {r['route']} carries the session's token")

    check(none == [], f"without a stored session nothing is sent: {[r['route'] for r in none]}")
    check(expired == [], f"with an expired session nothing is sent: {[r['route'] for r in expired]}")

    finish("window tickets checks passed")


asyncio.run(main())
