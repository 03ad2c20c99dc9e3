#!/usr/bin/env bash
# Finds out whether this machine executes 32-bit x86 programs, and says so in one line:
#   "32-bit programs: run here (...)"  exit 0
#   "32-bit programs: cannot run here (...)"  exit 1
# Some kernels are built or booted without 32-bit support; 32-bit Wine cannot start there, so the
# Windows tests of the 32-bit build have to be skipped rather than fail. The answer comes from
# executing a 32-bit program, never from the machine's name:
# - the 32-bit dynamic loader, /lib/ld-linux.so.2 --version, where it is installed;
# - otherwise a tiny static 32-bit program written here, which exits with 42.
# K7V_PROBE_32BIT names another program to try instead of the loader (the probe's own tests);
# K7V_ASSUME_NO_32BIT=1 answers "cannot" without trying, to rehearse such a machine.
set -uo pipefail

if [ "${K7V_ASSUME_NO_32BIT:-0}" = 1 ]; then
  echo "32-bit programs: cannot run here (K7V_ASSUME_NO_32BIT=1)"
  exit 1
fi

# The first line the failed program left, without the shell's "bash: line N: PATH:" prefix.
first_error() { head -n 1 "$err" | sed 's/^.*: \([^:]*: [^:]*\)$/\1/'; }

err=$(mktemp)
trap 'rm -f "$err" ${tiny:+"$tiny"}' EXIT
loader=${K7V_PROBE_32BIT:-/lib/ld-linux.so.2}
if [ -e "$loader" ]; then
  "$loader" --version >/dev/null 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "32-bit programs: run here ($loader --version works)"
    exit 0
  fi
  echo "32-bit programs: cannot run here ($loader --version: $(first_error), exit code $rc)"
  exit 1
fi

# No 32-bit loader installed yet: a 96-byte i386 ELF program (one header, one segment) whose code
# is mov eax,1; mov ebx,42; int 0x80, that is exit(42).
tiny=$(mktemp)
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$tiny"
printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$tiny"
printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' >>"$tiny"
printf '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08' >>"$tiny"
printf '\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00' >>"$tiny"
printf '\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >>"$tiny"
chmod +x "$tiny"
"$tiny" 2>"$err"
rc=$?
if [ "$rc" -eq 42 ]; then
  echo "32-bit programs: run here (a static 32-bit test program ran; $loader is not installed yet)"
  exit 0
fi
echo "32-bit programs: cannot run here (a static 32-bit test program: $(first_error), exit code $rc)"
exit 1
