"""The script a fake answers from and the record it writes.

Per route a list of replies, taken in turn and the last one again once they run out; a script
loaded again replaces the lists of the routes it names. The record holds one JSON line per request.
"""
import json


class ScriptedReplies:
    def __init__(self, record):
        self.replies = {}
        self.used = {}
        self.record = record

    def load(self, script):
        for route, replies in (script or {}).get("routes", {}).items():
            self.replies[route] = list(replies)
            self.used[route] = 0

    def scripted(self, route):
        """The route's next reply from the script; None when the script holds none for it."""
        replies = self.replies.get(route)
        if not replies:
            return None
        i = min(self.used.get(route, 0), len(replies) - 1)
        self.used[route] = self.used.get(route, 0) + 1
        return replies[i]

    def write_record(self, entry):
        if not self.record:
            return
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            f.flush()
