#!/usr/bin/python3
"""A stand-in for the frp client program, for tests of the relay's frpc data plane: it reads the
configuration it is given (-c FILE) with tomllib, checks it against what the test expects, and
then stays up or exits on cue. The frp protocol itself is not spoken.

Environment:
    FAKE_FRPC_EXPECT   JSON object of top-level keys and [[proxies]] keys ("proxy.<key>") whose
                       values the file must hold; a mismatch exits with status 3
    FAKE_FRPC_RECORD   file that receives one JSON line per start: {"pid", "config", "args"}
    FAKE_FRPC_EXIT     exit at once with this status (after recording)
"""
import json
import os
import sys
import time
import tomllib


def main():
    args = sys.argv[1:]
    if len(args) != 2 or args[0] != "-c":
        print("usage: frpc -c FILE", file=sys.stderr)
        return 2
    with open(args[1], "rb") as f:
        config = tomllib.load(f)
    record = os.environ.get("FAKE_FRPC_RECORD")
    if record:
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"pid": os.getpid(), "config": config, "args": args}) + "\n")
    expect = json.loads(os.environ.get("FAKE_FRPC_EXPECT", "{}"))
    proxies = config.get("proxies") or [{}]
    for key, want in expect.items():
        if key.startswith("proxy."):
            got = proxies[0].get(key[len("proxy."):])
        elif key.startswith("auth."):
            got = config.get("auth", {}).get(key[len("auth."):])
        elif key.startswith("log."):
            got = config.get("log", {}).get(key[len("log."):])
        else:
            got = config.get(key)
        if got != want:
            print(f"frpc: {key} is {got!r}, expected {want!r}", file=sys.stderr)
            return 3
    print("frpc: started", flush=True)
    if "FAKE_FRPC_EXIT" in os.environ:
        return int(os.environ["FAKE_FRPC_EXIT"])
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
