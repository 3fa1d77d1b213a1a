#!/usr/bin/python3
"""An independent checker of the collaboration formats, on the standard library only.

    check_collab.py pbkdf2 PASSCODE SALT_HEX ITERATIONS   -> the verifier, hexadecimal
    check_collab.py hmac SECRET BODY_FILE                 -> "sha256=" and the HMAC-SHA256 of the bytes
    check_collab.py audit FILE...                         -> the number of records, or "line N: fault"

The passcode is normalised as the program does (ASCII letters and digits, upper case). An audit
line's hash is the SHA-256 of its canonical form without "hash": compact JSON, keys sorted,
non-ASCII as UTF-8, and "prev" must name the hash of the line before it (across files in order).
"""
import hashlib
import hmac
import json
import sys


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def normalise(passcode):
    return "".join(c.upper() for c in passcode if c.isascii() and c.isalnum())


def main(argv):
    cmd = argv[1]
    if cmd == "pbkdf2":
        out = hashlib.pbkdf2_hmac("sha256", normalise(argv[2]).encode(), bytes.fromhex(argv[3]), int(argv[4]), 32)
        print(out.hex())
        return 0
    if cmd == "hmac":
        with open(argv[3], "rb") as f:
            body = f.read()
        print("sha256=" + hmac.new(argv[2].encode(), body, hashlib.sha256).hexdigest())
        return 0
    if cmd == "audit":
        prev = None
        count = 0
        for path in argv[2:]:
            with open(path, "rb") as f:
                lines = f.read().decode("utf-8").split("\n")
            for number, line in enumerate(lines, 1):
                line = line.rstrip("\r")
                if not line.strip():
                    continue
                rec = json.loads(line)
                stored = rec.pop("hash")
                if prev is not None and rec.get("prev") != prev:
                    print(f"line {number}: chain")
                    return 1
                if hashlib.sha256(canonical(rec)).hexdigest() != stored:
                    print(f"line {number}: hash")
                    return 1
                if canonical(dict(rec, hash=stored)) != line.encode("utf-8"):
                    print(f"line {number}: not canonical")
                    return 1
                prev = stored
                count += 1
        print(count)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
