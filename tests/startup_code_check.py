#!/usr/bin/env python3
"""Checks that the program's link placed the functions that start-up runs together, as
src/startup_order.txt lists them: found in the program's code, they lie in one stretch of it, not
strewn through it. Says so when the program has fewer than half of the functions the list names,
a list so far out of date that bench/startup/startup_order.sh should write it again.

Usage: startup_code_check.py PROGRAM ORDER_FILE
"""
import re
import subprocess
import sys

program, order_file = sys.argv[1], sys.argv[2]
listed = {line.strip() for line in open(order_file) if line.strip()}

sections = subprocess.run(["readelf", "-SW", program], capture_output=True, text=True, check=True).stdout
text = next(re.finditer(r"\]\s+\.text\s+PROGBITS\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", sections))
text_start, text_end = int(text.group(1), 16), int(text.group(1), 16) + int(text.group(2), 16)

found, placed = 0, {}
symbols = subprocess.run(["nm", "--defined-only", "-S", program], capture_output=True, text=True, check=True).stdout
seen = set()
for line in symbols.splitlines():
    parts = line.split()
    if len(parts) != 4 or parts[3] not in listed or parts[3] in seen:
        continue
    seen.add(parts[3])
    found += 1
    address, size = int(parts[0], 16), int(parts[1], 16)
    if text_start <= address < text_end:
        placed[address] = max(size, placed.get(address, 0))  # aliases share one address

if found * 2 < len(listed):
    # An old list still links (the names it lacks are passed over); it only keeps less of the
    # start-up together, which the idle-memory benchmark shows.
    print(f"note: the program has {found} of the {len(listed)} functions {order_file} names: "
          "bench/startup/startup_order.sh writes the list again")
first = min(placed)
span = max(a + s for a, s in placed.items()) - first
code = sum(placed.values())
print(f"{found} of {len(listed)} listed functions in the program; the {len(placed)} in .text take "
      f"{code / 1024:.0f} KB in a stretch of {span / 1024:.0f} KB at {first - text_start:#x} into {text_end - text_start:#x}")
# Each function starts on an alignment of up to 64 bytes: a little padding between them, no more.
if span > code * 1.25 + 65536:
    sys.exit("the listed functions are strewn through the program's code: the link lost the order")
