#!/usr/bin/env python3
"""Writes a fake Host script with one workspace and one session of N records (user prompts and
markdown replies), the last reply ending in the marker text, for the start-up and idle benchmarks.

Usage: seed_session.py N OUT.json
"""
import json
import sys


def records(n):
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
        if i == n - 1:
            text += "\nEnd of the seeded session."
        out.append({"event": {"type": "user/message" if user else "assistant/message",
                              "seq": i + 1,
                              "time": 1.7e12 + i * 1000,
                              "data": {"message": {"role": "user" if user else "assistant",
                                                   "content": [{"type": "text", "text": text}]}}}})
    return out


def script(n):
    follow = [{"type": "snapshot",
               "header": {"title": "Seeded session", "cwd": "/tmp/seeded"},
               "cursor": n,
               "records": records(n),
               "projections": {}}]
    workspaces = [{"type": "baseline",
                   "value": {"items": [{"workspaceId": "w1", "title": "seeded", "path": "/tmp/seeded",
                                        "sessionIds": ["s-seeded"]}]}}]
    return {"rpc": {"session/list": {"value": {"items": [{"sessionId": "s-seeded", "cwd": "/tmp/seeded"}]}}},
            "streams": {"session/follow": {"items": follow}, "workspace/follow": {"items": workspaces}}}


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "w") as f:
        json.dump(script(int(sys.argv[1])), f)
