"""What the scripted test runs share: a failed check is printed and kept, a run's scratch folder
goes only when every check passed, a child's output is read up to a line, and the run ends by
saying how it went."""
import asyncio
import shutil
import sys

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def keep_on_failure(folder):
    """Removes a run's folder when every check passed; a failed run keeps it for its log."""
    if failures:
        print("kept for inspection:", folder, flush=True)
    else:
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
