#!/usr/bin/env python3
"""Writes a fake Host script with one workspace and one session of N records (user prompts and
markdown replies), the last reply ending in the marker text, for the start-up and idle benchmarks.

With --running K the workspace holds K more sessions that the Host lists as running (their
sidebar rows turn a spinner and the workspace's name shimmers), the seeded one first among them.
With --small M it holds one more session, "s-small", of M records of the same kind, listed before
the seeded one (so the window opens it at its start, the seeded one the second row) and followed
with a snapshot of its own; the two are titled "Small session" and "Seeded session".

With --pad B every reply of the seeded session gets a paragraph of B more bytes (a session of the
size users keep: 8,700 makes a 50,000-record snapshot of about 235 MB).

Usage: seed_session.py N OUT.json [--running K | --small M] [--pad B]
"""
import json
import sys


def records(n, pad=0):
    out = []
    for i in range(n):
        user = i % 2 == 0
        if user:
            text = f"Step {i // 2 + 1}: read the session view and tell me where the rows are built."
        else:
            text = (f"## Reply {i // 2 + 1}\n\nThe rows are built in `push_row`, one per item, and kept "
                    "across frames while what they show is unchanged.\n\n"
                    "- the paged window shows the last rows\n- the virtual window measures them\n\n"
                    "```cpp\nfor (std::size_t r = start; r < end; ++r) push_row(col, app, summary, items, rows, r);\n```\n")
            if pad:
                text += "\n" + ("The paragraph goes on as a long reply's do, line after line of it. " * (pad // 70 + 1))[:pad] + "\n"
        if i == n - 1:
            text += "\nEnd of the seeded session."
        content = [{"type": "text", "text": text}]
        # As the Host writes them: a prompt's source and content at the top of its data, a reply's
        # under its message.
        data = ({"source": {"kind": "user"}, "content": content} if user
                else {"message": {"role": "assistant", "content": content}})
        out.append({"event": {"type": "user/message" if user else "assistant/message",
                              "seq": i + 1,
                              "time": 1.7e12 + i * 1000,
                              "data": data}})
    return out


def snapshot(n, title, pad=0):
    return [{"type": "snapshot",
             "header": {"title": title, "cwd": "/tmp/seeded"},
             "cursor": n,
             "records": records(n, pad),
             "projections": {}}]


def script(n, running=0, small=None, pad=0):
    follow = {"items": snapshot(n, "Seeded session", pad)}
    listed = [{"sessionId": "s-seeded", "cwd": "/tmp/seeded", "updatedAt": 1.7e12 + n * 1000}]
    for k in range(running):
        listed.append({"sessionId": f"s-running-{k + 1}", "cwd": "/tmp/seeded", "running": True,
                       "updatedAt": 1.7e12 - (k + 1) * 1000})
    if small is not None:
        listed[0]["projections"] = {"values": {"title": "Seeded session"}}
        listed.insert(0, {"sessionId": "s-small", "cwd": "/tmp/seeded", "updatedAt": 1.7e12 + (n + 1) * 1000,
                          "projections": {"values": {"title": "Small session"}}})
        follow["bySession"] = {"s-small": {"items": snapshot(small, "Small session")}}
    workspaces = [{"type": "baseline",
                   "value": {"items": [{"workspaceId": "w1", "title": "seeded", "path": "/tmp/seeded",
                                        "sessionIds": [s["sessionId"] for s in listed]}]}}]
    return {"rpc": {"session/list": {"value": {"items": listed}}},
            "streams": {"session/follow": follow, "workspace/follow": {"items": workspaces}}}


if __name__ == "__main__":
    args = sys.argv[1:]
    running, small, pad = 0, None, 0
    if len(args) >= 4 and args[-2] == "--pad":
        pad = int(args[-1])
        args = args[:-2]
    if len(args) == 4 and args[2] == "--running":
        running = int(args[3])
        args = args[:2]
    elif len(args) == 4 and args[2] == "--small":
        small = int(args[3])
        args = args[:2]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[1], "w") as f:
        json.dump(script(int(args[0]), running, small, pad), f)
