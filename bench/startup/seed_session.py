#!/usr/bin/env python3
"""Writes a fake Host script with one workspace and one session of N records (user prompts and
markdown replies), the last reply ending in the marker text, for the start-up and idle benchmarks.

With --running K the workspace holds K more sessions that the Host lists as running (their
sidebar rows turn a spinner and the workspace's name shimmers), the seeded one first among them.
With --small M it holds two more sessions: "s-small", of M records of the same kind, listed before
the seeded one (so the window opens it at its start), and "s-anchor", of 40 records (or items) of
the seeded one's shape, listed between them (the second row, the seeded one the third): each is
followed with a snapshot of its own, and the three are titled "Small session", "Anchor session"
and "Seeded session". Opening the anchor, a session of 40 as the seeded one is written, is what
opening the seeded one is measured against.

With --pad B every reply of the seeded session gets a paragraph of B more bytes (a session of the
size users keep: 8,700 makes a 50,000-record snapshot of about 235 MB).

With --agent the seeded session is written as agents write theirs: N is the number of its
transcript items, and each turn of ten items is 25 events: the turn's and its steps' marks, a
request header, a prompt (every eighth with a picture), short remarks before six tool calls whose
results carry a file's lines, and the closing reply (every fifth a long one). 50,000 items make
125,000 events, a snapshot of about 240 MB with 625 pictures.

With --sessions L the sidebar lists L sessions in all, the seeded one first and the others idle and
titled, in workspaces of 200 (a long sidebar, as users who keep their sessions have).

With --small-events the seeded session is N small events (about 150 bytes each: short prompts and
replies), as many small events as a chatty agent writes.

With --fence the seeded session is a prompt and a reply whose fenced diff block has N lines (about
150 bytes each: 20,000 make 3 MB), and the anchor (with --small) the same diff as a tool's result.

With --diffs the seeded session is N records of prompts and replies, each reply showing a change
as a fenced diff block of 420 lines (about 59 KB): 600 records make about 17.8 MB.

With --paragraphs the seeded session is a prompt and a reply of N lines of plain markdown, each a
paragraph of its own (about 150 bytes each, a few words strong or in code: 20,000 make 3 MB), and
the anchor (with --small) the same lines in a fenced block of a reply. With --one-paragraph the
same lines are one paragraph (joined by single line feeds), with --one-line one line (joined by
spaces), and with --short-runs runs of eight paragraphs between a heading and a short list.

Usage: seed_session.py N OUT.json [--running K | --small M | --sessions L] [--pad B | --agent | --small-events | --fence | --diffs | --paragraphs | --one-paragraph | --one-line | --short-runs]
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


# A file's lines as a tool reads them: numbered, with quotes, tabs and backslashes to escape.
def file_lines(turn, call, count):
    lines = []
    for k in range(count):
        lines.append(f"{k + 1:5}\t    if (rows[{k}].seq > kept) push_row(col, \"row {turn}.{call}.{k}\", items[r]); "
                     f"// C:\\work\\src\\view_{call}.cpp")
    return "\n".join(lines)


def agent_records(items):
    out = []
    seq = 0
    tools = ["read_file", "grep", "list_dir", "run_command", "edit_file", "read_file"]

    def add(kind, data):
        nonlocal seq
        seq += 1
        data = dict(data)
        out.append({"event": {"type": kind, "seq": seq, "time": 1.7e12 + seq * 250, "data": data}})

    turns = max(1, items // 10)
    for t in range(turns):
        last = t == turns - 1
        add("turn/start", {"turn": t + 1})
        prompt = [{"type": "text", "text": f"Turn {t + 1}: find where the session view builds its rows and "
                                           "make the long ones cheaper; run the tests after."}]
        if t % 8 == 0:
            prompt.append({"type": "image", "caption": f"screenshot {t // 8 + 1}",
                           "attachment": {"attachmentId": f"att-{t // 8 + 1}", "mediaType": "image/png",
                                          "name": f"screen-{t // 8 + 1}.png", "bytes": 182113,
                                          "width": 1280, "height": 800}})
        add("user/message", {"turn": t + 1, "source": {"kind": "user"}, "content": prompt})
        add("request/header", {"turn": t + 1, "header": {"config": {"provider": "local", "model": "coder-large"}}})
        remark = 0
        for step in range(3):
            add("step/start", {"turn": t + 1, "step": step + 1})
            if step < 2:
                remark += 1
                add("assistant/message", {"turn": t + 1, "step": step + 1, "message": {
                    "role": "assistant",
                    "content": [{"type": "reasoning", "text": f"The rows come from the view; look at call site {remark} first."},
                                {"type": "text", "text": f"Let me look at the {'view' if remark == 1 else 'tests'} next."}],
                    "usage": {"inputTokens": 1200 + t, "outputTokens": 40, "cacheReadTokens": 9000,
                              "totalTokens": 10240 + t}}})
                for c in range(3):
                    call = step * 3 + c
                    call_id = f"call-{t + 1}-{call + 1}"
                    name = tools[call]
                    add("tool/call", {"turn": t + 1, "step": step + 1, "callId": call_id, "name": name,
                                      "arguments": json.dumps({"path": f"src/app/transcript/view_{call}.cpp",
                                                               "offset": call * 40, "limit": 120})})
                    add("tool/result", {"turn": t + 1, "step": step + 1, "message": {
                        "role": "tool", "toolCallId": call_id, "isError": call == 3 and t % 7 == 0,
                        "content": [{"type": "text", "text": file_lines(t, call, 48 + (t * 7 + call * 13) % 30)}]}})
            else:
                text = (f"## Turn {t + 1}\n\nThe rows are built in `push_row`, one per item, and kept across "
                        "frames while what they show is unchanged.\n\n- the paged window shows the last rows\n"
                        "- the virtual window measures them\n")
                if t % 5 == 0:
                    text += "\n" + ("The long reply goes on, line after line, as the closing ones of a big change do. " * 90)
                if last:
                    text += "\nEnd of the seeded session."
                add("assistant/message", {"turn": t + 1, "step": step + 1, "message": {
                    "role": "assistant", "content": [{"type": "text", "text": text}],
                    "usage": {"inputTokens": 1500 + t, "outputTokens": 600, "cacheReadTokens": 12000,
                              "totalTokens": 14100 + t}}})
            add("step/end", {"turn": t + 1, "step": step + 1})
        add("turn/end", {"turn": t + 1, "reason": {"kind": "completed"}})
    return out


# Many small events (about 150 bytes each, as a chatty agent's status lines are): short replies and
# prompts, one a record.
def small_records(n):
    out = []
    for i in range(n):
        user = i % 2 == 0
        text = f"Check {i // 2 + 1}: is view_{i % 97}.cpp done?" if user else f"Yes, view_{i % 97}.cpp builds."
        if i == n - 1:
            text += "\nEnd of the seeded session."
        content = [{"type": "text", "text": text}]
        data = {"source": {"kind": "user"}, "content": content} if user else {"message": {"role": "assistant", "content": content}}
        out.append({"event": {"type": "user/message" if user else "assistant/message", "seq": i + 1,
                              "time": 1_700_000_000_000 + i * 1000, "data": data}})
    return out


# A diff of n lines, about 150 bytes each, as an agent shows a big change.
def diff_text(n):
    lines = []
    for k in range(n):
        sign = "+-  "[k % 4]
        lines.append(f"{sign}    if (rows[{k}].seq > kept && rows[{k}].height > 0) push_row(col, app, summary, items, rows, {k}, kept_rows, width);"
                     f" // view_{k % 97}.cpp #{k}")
    return "\n".join(lines)


# n records of prompts and replies, each reply a big change shown as a fenced diff block.
def diff_records(n):
    diff = diff_text(420)
    out = []
    for i in range(n):
        user = i % 2 == 0
        if user:
            data = {"source": {"kind": "user"},
                    "content": [{"type": "text", "text": f"Step {i // 2 + 1}: show me the change to the rows."}]}
        else:
            text = f"## Change {i // 2 + 1}\n\nThe rows are built in `push_row` now:\n\n```diff\n{diff}\n```\n"
            if i == n - 1:
                text += "\nEnd of the seeded session."
            data = {"message": {"role": "assistant", "content": [{"type": "text", "text": text}]}}
        out.append({"event": {"type": "user/message" if user else "assistant/message", "seq": i + 1,
                              "time": 1.7e12 + i * 1000, "data": data}})
    return out


# N lines of a long reply's prose, about 150 bytes each.
def prose_lines(n):
    lines = []
    for k in range(n):
        line = (f"The rows of view {k % 97} are built in `push_row`, one for each item, and kept across frames"
                f" while what they show is **unchanged**; line {k} of the reply goes on.")
        lines.append(line)
    return lines


# A prompt and a reply of n lines of prose, each a paragraph of its own; or (shape) all one
# paragraph, all one line, or runs of eight paragraphs, each run after a heading and before a list.
def paragraph_records(n, shape="paragraphs"):
    lines = prose_lines(n)
    if shape == "one-paragraph":
        body = "\n".join(lines)
    elif shape == "one-line":
        body = " ".join(lines)
    elif shape == "short-runs":
        runs = []
        for k in range(0, n, 8):
            runs.append(f"## Part {k // 8}\n\n" + "\n\n".join(lines[k:k + 8]) + f"\n\n- item {k}\n- item {k + 1}")
        body = "\n\n".join(runs)
    else:
        body = "\n\n".join(lines)
    text = "Here is the account:\n\n" + body + "\n\nEnd of the seeded session."
    return [{"event": {"type": "user/message", "seq": 1, "time": 1.7e12,
                       "data": {"source": {"kind": "user"}, "content": [{"type": "text", "text": "Explain the change."}]}}},
            {"event": {"type": "assistant/message", "seq": 2, "time": 1.7e12 + 3000,
                       "data": {"message": {"role": "assistant", "content": [{"type": "text", "text": text}]}}}}]


# A prompt and a reply holding a diff of n lines in a fenced block or, as_tool, the same diff as
# the result of a tool the reply's turn called; with lines, those lines instead of a diff.
def fence_records(n, as_tool=False, lines=None):
    diff = diff_text(n) if lines is None else "\n".join(lines)
    out = [{"event": {"type": "user/message", "seq": 1, "time": 1.7e12,
                      "data": {"source": {"kind": "user"}, "content": [{"type": "text", "text": "Show me the change."}]}}}]
    if as_tool:
        out.append({"event": {"type": "tool/call", "seq": 2, "time": 1.7e12 + 1000,
                              "data": {"callId": "call-1", "name": "run_command",
                                       "arguments": json.dumps({"command": "git diff"})}}})
        out.append({"event": {"type": "tool/result", "seq": 3, "time": 1.7e12 + 2000, "data": {"message": {
            "role": "tool", "toolCallId": "call-1", "isError": False, "content": [{"type": "text", "text": diff}]}}}})
        text = "The change is above.\n\nEnd of the seeded session."
    else:
        text = "Here is the change:\n\n```diff\n" + diff + "\n```\n\nEnd of the seeded session."
    out.append({"event": {"type": "assistant/message", "seq": len(out) + 1, "time": 1.7e12 + 3000,
                          "data": {"message": {"role": "assistant", "content": [{"type": "text", "text": text}]}}}})
    return out


def snapshot(n, title, pad=0, agent=False):
    if agent in ("fence", "fence-tool"):
        recs = fence_records(n, agent == "fence-tool")
    elif agent in ("paragraphs", "one-paragraph", "one-line", "short-runs"):
        recs = paragraph_records(n, agent)
    elif agent == "diffs":
        recs = diff_records(n)
    elif agent == "paragraphs-fenced":
        recs = fence_records(n, lines=prose_lines(n))
    else:
        recs = agent_records(n) if agent == True else small_records(n) if agent == "small" else records(n, pad)
    return [{"type": "snapshot",
             "header": {"title": title, "cwd": "/tmp/seeded"},
             "cursor": len(recs),
             "records": recs,
             "projections": {}}]


def script(n, running=0, small=None, pad=0, agent=False, sessions=0):
    follow = {"items": snapshot(n, "Seeded session", pad, agent)}
    listed = [{"sessionId": "s-seeded", "cwd": "/tmp/seeded", "updatedAt": 1.7e12 + n * 1000}]
    for k in range(running):
        listed.append({"sessionId": f"s-running-{k + 1}", "cwd": "/tmp/seeded", "running": True,
                       "updatedAt": 1.7e12 - (k + 1) * 1000})
    if small is not None:
        listed[0]["projections"] = {"values": {"title": "Seeded session"}}
        listed.insert(0, {"sessionId": "s-anchor", "cwd": "/tmp/seeded", "updatedAt": 1.7e12 + (n + 1) * 1000,
                          "projections": {"values": {"title": "Anchor session"}}})
        listed.insert(0, {"sessionId": "s-small", "cwd": "/tmp/seeded", "updatedAt": 1.7e12 + (n + 2) * 1000,
                          "projections": {"values": {"title": "Small session"}}})
        follow["bySession"] = {"s-small": {"items": snapshot(small, "Small session")},
                               "s-anchor": {"items": snapshot(n, "Anchor session", pad, "fence-tool") if agent == "fence"
                                            else snapshot(n, "Anchor session", pad, "paragraphs-fenced")
                                            if agent in ("paragraphs", "one-paragraph", "one-line", "short-runs")
                                            else snapshot(40, "Anchor session", pad, agent)}}
    groups = [{"workspaceId": "w1", "title": "seeded", "path": "/tmp/seeded",
               "sessionIds": [s["sessionId"] for s in listed]}]
    for k in range(1, sessions):
        if len(groups[-1]["sessionIds"]) >= 200:
            w = len(groups) + 1
            groups.append({"workspaceId": f"w{w}", "title": f"project {w}", "path": f"/tmp/project-{w}",
                           "sessionIds": []})
        sid = f"s-idle-{k}"
        listed.append({"sessionId": sid, "cwd": groups[-1]["path"], "updatedAt": 1.7e12 - k * 60000,
                       "projections": {"values": {"title": f"Fix the rows of view {k} and run the tests"}}})
        groups[-1]["sessionIds"].append(sid)
    workspaces = [{"type": "baseline", "value": {"items": groups}}]
    return {"rpc": {"session/list": {"value": {"items": listed}}},
            "streams": {"session/follow": follow, "workspace/follow": {"items": workspaces}}}


if __name__ == "__main__":
    args = sys.argv[1:]
    running, small, pad, agent, sessions = 0, None, 0, False, 0
    shapes = {"--agent": True, "--small-events": "small", "--fence": "fence", "--diffs": "diffs", "--paragraphs": "paragraphs",
              "--one-paragraph": "one-paragraph", "--one-line": "one-line", "--short-runs": "short-runs"}
    if len(args) >= 3 and args[-1] in shapes:
        agent = shapes[args[-1]]
        args = args[:-1]
    elif len(args) >= 4 and args[-2] == "--pad":
        pad = int(args[-1])
        args = args[:-2]
    if len(args) == 4 and args[2] == "--running":
        running = int(args[3])
        args = args[:2]
    elif len(args) == 4 and args[2] == "--small":
        small = int(args[3])
        args = args[:2]
    elif len(args) == 4 and args[2] == "--sessions":
        sessions = int(args[3])
        args = args[:2]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[1], "w") as f:
        json.dump(script(int(args[0]), running, small, pad, agent, sessions), f)
