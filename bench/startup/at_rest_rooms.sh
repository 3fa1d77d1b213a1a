#!/usr/bin/env bash
# The program at rest in the scenarios of collaboration a user has: no room; two idle rooms
# restored at the start; 50 idle guests in them, first silent (only the server's keepalive), then
# pinging every 20 s as the guest page does. Each prints at_rest.sh's figures: wake-ups a second
# in all and by thread, and the disk flushes.
# Usage: bench/startup/at_rest_rooms.sh [build dir] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
window="${2:-30}"
run() {
  local title="$1"
  shift
  echo "== $title"
  "$@" 2>&1 | grep -v '^strace: Process'
}
run "no room" env GUEST_PING=0 "$here/at_rest.sh" "$build" "$window" 0 0
run "two idle rooms" env GUEST_PING=0 "$here/at_rest.sh" "$build" "$window" 2 0
run "two rooms, 50 silent guests" env GUEST_PING=0 "$here/at_rest.sh" "$build" "$window" 2 50
run "two rooms, 50 guests pinging every 20 s" env GUEST_PING=20 "$here/at_rest.sh" "$build" "$window" 2 50
