#!/usr/bin/env python3
"""scripts/pin-runtime-digests over a copy of the manifest: a release list with CRLF lines and a
binary mark pins every artifact; a list that misses one file or names one twice changes nothing."""
import os, re, shutil, subprocess, sys, tempfile

script, manifest = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="vek-pin-")
try:
    target = os.path.join(work, "manifest.cpp")
    shutil.copy(manifest, target)
    original = open(target).read()
    files = re.findall(r'"file": "([^"]+)"', original)
    assert len(files) == 6, files

    def run(lines):
        sums = os.path.join(work, "SHASUMS256.txt")
        open(sums, "w", newline="").write("".join(lines))
        return subprocess.run([script, sums, target], capture_output=True, text=True)

    digest = lambda i: "%064x" % (i + 1)
    for bad in ([f"{digest(i)}  {f}\n" for i, f in enumerate(files[:-1])],
                [f"{digest(i)}  {f}\n" for i, f in enumerate(files)] + [f"{'f' * 64}  {files[0]}\n"]):
        r = run(bad)
        assert r.returncode == 1 and "lines for" in r.stderr, r
        assert open(target).read() == original, "a refused list changed the manifest"
    r = run([f"{digest(i).upper()} *{f}\r\n" for i, f in enumerate(files)])
    assert r.returncode == 0, r
    pinned = open(target).read()
    for i, f in enumerate(files):
        assert f'"file": "{f}", "sha256": "{digest(i)}"' in pinned, f
    assert not [n for n in os.listdir(work) if n.endswith(".tmp")]
    print("pin-runtime-digests: pinned a release list and refused incomplete ones")
finally:
    shutil.rmtree(work)
