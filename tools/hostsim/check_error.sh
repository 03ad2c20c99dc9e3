#!/usr/bin/env bash
# A bad session must fail with exit code 2 and one error line naming the file and line, before
# anything is played: no trace at all.
# Usage: check_error.sh SESSION EXPECTED HOSTSIM...  (HOSTSIM may be a runner and its program)
set -uo pipefail
session=$1
expected=$2   # the error text that must appear, e.g. "wheel_out_of_range.session:7:"
shift 2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" "$session" >"$out" 2>"$err"
rc=$?
# The runner could not run the program on this machine: a skip, with its reason.
if [ "$rc" -eq 77 ]; then cat "$err" >&2; exit 77; fi
sed -i 's/\r$//' "$out" "$err"
fail() { echo "$*"; echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; exit 1; }
[ "$rc" -eq 2 ] || fail "exit code $rc for a bad session, not 2"
[ ! -s "$out" ] || fail "a bad session was played before the error"
[ "$(wc -l <"$err")" -eq 1 ] || fail "expected exactly one error line"
grep -qF -- "$expected" "$err" || fail "the error does not say '$expected'"
if grep -q "session complete" "$out"; then fail "a failed session printed as complete"; fi
exit 0
