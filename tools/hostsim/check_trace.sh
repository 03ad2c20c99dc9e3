#!/usr/bin/env bash
# Plays one example session and compares its trace with the expected one beside it.
# With K7V_UPDATE_TRACES=1 it writes the expected trace instead (review the diff before committing).
# Usage: check_trace.sh SESSION HOSTSIM...  (HOSTSIM may be a runner and its program, as for Wine)
# A runner's exit code 77 (this machine cannot run the program) passes through as a skip.
set -euo pipefail
session=$1
shift
expected=${session%.session}.trace
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$@" "$session" >"$actual"
# A Windows build ends its lines with CR LF.
sed -i 's/\r$//' "$actual"
if [ "${K7V_UPDATE_TRACES:-0}" = 1 ]; then
  cp "$actual" "$expected"
  exit 0
fi
if [ ! -f "$expected" ]; then
  echo "no expected trace: $expected (run with K7V_UPDATE_TRACES=1 to write it)" >&2
  exit 1
fi
diff -u "$expected" "$actual"
