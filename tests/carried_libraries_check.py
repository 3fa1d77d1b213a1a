#!/usr/bin/env python3
"""Checks that the program loads none of the libraries its link carries in it (src/CMakeLists.txt
links them from their archives, or compiles them in): neither the program nor a library it loads
names one of them, so the loader maps none at start.

Usage: carried_libraries_check.py PROGRAM LIBRARY...   (LIBRARY: a file name such as libfmt.so)
"""
import subprocess
import sys

program, carried = sys.argv[1], sys.argv[2:]
loaded = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
names = [line.split()[0] for line in loaded.splitlines() if line.strip()]
found = sorted({c for c in carried for n in names if n == c or n.startswith(c + ".")})
print(f"the program loads {len(names)} libraries; carried in it: {' '.join(carried)}")
if found:
    sys.exit("the program still loads what it carries: " + " ".join(found))
