#!/usr/bin/python3
"""The real window under a virtual X server with --relay and --url: the relay starts before the
window against the fake relay, the window takes it over, and a phone's request through the
relay's link reaches the fake Host. No password or token reaches the log.

    window_relay_test.py PATH_TO_veknative PATH_TO_fake_host XVFB_RUN
"""
import asyncio
import atexit
import base64
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from scripted_checks import check, finish, first_line, remove_scratch  # noqa: E402
from phone_through_relay import phone_get  # noqa: E402

import aiohttp  # noqa: E402

VEK, FAKE_HOST, XVFB_RUN = sys.argv[1:4]
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes")


def b64(obj):
    return base64.urlsafe_b64encode(json.dumps(obj).encode()).decode().rstrip("=")


async def main():
    tmp = tempfile.mkdtemp(prefix="window-relay-")
    atexit.register(remove_scratch, tmp)
    password, host_token = "pw-Window-5150", "host-window-secret"
    account_token = "acct." + b64({"exp": int(time.time()) + 3600}) + ".sig-window"
    agent_token = "v1." + b64({"user": "ada"}) + ".window-agent"
    script = {"routes": {"login": [{"json": {"token": account_token, "user": {"username": "ada"}}}],
                         "register": [{"json": {"hostId": "win-1", "agentToken": agent_token,
                                                "trustedHost": "relay-data.example:443"}}]}}
    script_path, record = os.path.join(tmp, "script.json"), os.path.join(tmp, "requests.jsonl")
    with open(script_path, "w") as f:
        json.dump(script, f)
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "SPDLOG_LEVEL", "VEK_NATIVE_URL")}
    env.update({"HOME": os.path.join(tmp, "home"), "XDG_CONFIG_HOME": os.path.join(tmp, "xdg"),
                "XDG_DATA_HOME": os.path.join(tmp, "data"), "VEK_CONFIG_ROOT": os.path.join(tmp, "config"),
                "VEK_RELAY_HOST_BIND": "127.0.0.1", "VEK_RELAY_METRICS": "off", "VEK_PAIRING": "0",
                "VEK_LAN_HOST_PORT": "0", "SPDLOG_LEVEL": "trace"})
    relay = await asyncio.create_subprocess_exec(sys.executable, os.path.join(FAKES, "fake_relay.py"), "--script",
                                                 script_path, "--record", record, stdin=subprocess.PIPE,
                                                 stdout=subprocess.PIPE, env=env)
    relay_port = int((await first_line(relay, "PORT ")).split()[1])
    script["routes"]["register"][0]["json"]["linkUrl"] = f"http://127.0.0.1:{relay_port}/link/hosts/win-1"
    async with aiohttp.ClientSession() as session:
        async with session.post(f"http://127.0.0.1:{relay_port}/__script", data=json.dumps(script)) as r:
            assert r.status == 200
    host = await asyncio.create_subprocess_exec(FAKE_HOST, "web", "--token", host_token, stdout=subprocess.PIPE,
                                                env=env, start_new_session=True)
    url = await first_line(host, "http://")
    log = os.path.join(tmp, "veknative.log")
    window = await asyncio.create_subprocess_exec(
        XVFB_RUN, "-a", VEK, "--url", url, "--relay", f"http://127.0.0.1:{relay_port}", "--relay-account", "ada",
        "--relay-password", password, "--log-file", log, env=env, start_new_session=True,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        head, body = await phone_get(relay_port, "win-1", f"/connect?token={host_token}")
        check(head is not None and head.get("status") == 302, f"phone sign-in head {head}")
        check(head is not None and head["headers"].get("set-cookie", "").startswith("vek_session="),
              f"the fake Host opened a session for the phone {head}")
        with open(record, encoding="utf-8") as f:
            registers = [json.loads(line) for line in f if '"route": "register"' in line]
        check(len(registers) == 1, f"one registration, got {len(registers)}")
        if registers:
            check(json.loads(registers[0]["body"]).get("launchToken") == host_token, "the window's Host registered")
        # The window opens after the relay started and takes it over.
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and window.returncode is None:
            with open(log, encoding="utf-8", errors="replace") as f:
                if "the window took over the relay started before it" in f.read():
                    break
            await asyncio.sleep(0.2)
        check(window.returncode is None, "the window still runs")
    finally:
        for p in (window, host):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                await asyncio.wait_for(p.wait(), 10)
            except asyncio.TimeoutError:
                os.killpg(p.pid, signal.SIGKILL)
                await p.wait()
        relay.stdin.close()
        await relay.wait()
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    check("the window took over the relay started before it" in text, "the window took over the relay")
    check("relay: attaching to an existing Host (http://127.0.0.1:" in text, "the attach warning names the Host")
    for secret in (password, host_token, account_token, agent_token, "window-agent", "sig-window"):
        check(secret not in text, f"the log holds {secret}")
    finish("window relay checks passed")


asyncio.run(main())
