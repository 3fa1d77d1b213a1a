"""What the scripted test runs share: a failed check is printed and kept, a run's scratch folder
goes when the run ends (a failed run prints its logs first), a child's output is read up to a
line, and the run ends by saying how it went."""
import asyncio
import os
import shutil
import sys

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def remove_scratch(folder):
    """Removes a run's scratch folder however the run went; a failed run first prints the end of
    each log the folder holds."""
    if failures:
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.join(folder, name)
            if name.endswith(".log") and os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    tail = f.read()[-4000:]
                print(f"--- the end of {name} ---\n{tail}", flush=True)
    shutil.rmtree(folder, ignore_errors=True)


async def first_line(p, prefix):
    """The first line of the child's output that starts with `prefix` (20 s for each line)."""
    while True:
        line = (await asyncio.wait_for(p.stdout.readline(), 20)).decode()
        if not line:
            raise RuntimeError("no line starting with " + prefix)
        if line.startswith(prefix):
            return line.strip()


def finish(passed):
    """Exits with 1 after counting the failed checks; otherwise prints `passed`."""
    if failures:
        print(f"{len(failures)} failures")
        sys.exit(1)
    print(passed)
