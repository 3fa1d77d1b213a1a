#!/usr/bin/env bash
# Wall time of the program's quick paths against `node --version`, measured with hyperfine.
# Usage: bench/startup/startup_time.sh [path/to/veknative]
# --host-info runs the local report only (no --remote: no network).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/src/veknative}"
if [[ ! -x "$bin" ]]; then
  echo "veknative binary not found at $bin" >&2
  exit 1
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
hyperfine --shell=none --warmup 5 --min-runs 40 --export-json "$out/result.json" \
  --command-name "node --version" "node --version" \
  --command-name "veknative --version" "$bin --version" \
  --command-name "veknative --host-info" "$bin --host-info"
python3 - "$out/result.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
node = results["node --version"]
for name, mean in results.items():
    print(f"{name:26s} {mean * 1000:8.2f} ms   {mean / node:6.3f} x node --version")
PY
