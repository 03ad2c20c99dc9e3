#!/usr/bin/env bash
# Runs a Windows program in the virtual pendant's own Wine prefix, and sets that prefix up and tears it
# down for the CTest fixture "vhid".
#   vhid-run.sh --arch win32|win64 PROGRAM [ARGS...]
#   vhid-run.sh --arch win32|win64 --setup VHIDCTL INF_WINDOWS_PATH   remove leftovers, install the driver
#   vhid-run.sh --arch win32|win64 --cleanup VHIDCTL                  remove the devices, end the prefix
# The prefix is the one cmake/wine-run.sh would use, with "-vhid" appended, so no other Wine test sees
# a pendant. Exit code 77 (skipped) where this build's programs cannot run, as wine-run.sh gives, and
# for the win64 build on a machine that runs 32-bit programs: there the win32 build covers the stack,
# and a second prefix would cost CI time; K7V_VHID_WIN64=1 runs them anyway.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runner=$here/../../cmake/wine-run.sh

arch=win32
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  shift 2 || true
fi
uid=$(id -u)
base32=${K7V_WINEPREFIX:-${TMPDIR:-/tmp}/k7v-wine-$uid}
base64=${K7V_WINEPREFIX64:-${K7V_WINEPREFIX:+$K7V_WINEPREFIX-win64}}
base64=${base64:-${TMPDIR:-/tmp}/k7v-wine64-$uid}
export K7V_WINEPREFIX=$base32-vhid K7V_WINEPREFIX64=$base64-vhid
case $arch in
  win32) prefix=$K7V_WINEPREFIX ;;
  win64) prefix=$K7V_WINEPREFIX64 ;;
  *) echo "vhid-run.sh: unknown --arch '$arch' (win32 or win64)" >&2; exit 2 ;;
esac

if [ "$arch" = win64 ] && [ "${K7V_VHID_WIN64:-0}" != 1 ]; then
  if line=$(bash "$here/../../cmake/probe-32bit.sh"); then
    echo "skipped: the virtual pendant runs in the win32 build on this machine ($line); K7V_VHID_WIN64=1 runs it here too" >&2
    exit 77
  fi
fi

run() { bash "$runner" --arch "$arch" "$@"; }

case ${1:-} in
  --setup)
    [ $# -eq 3 ] || { echo "vhid-run.sh: --setup VHIDCTL INF" >&2; exit 2; }
    echo "prefix: $prefix"
    run "$2" remove-all || exit $?
    run "$2" install "$3" || exit $?
    ;;
  --cleanup)
    [ $# -eq 2 ] || { echo "vhid-run.sh: --cleanup VHIDCTL" >&2; exit 2; }
    run "$2" remove-all
    rc=$?
    [ $rc -eq 77 ] && exit 77
    # End this prefix's wineserver (and with it winedevice and the driver), then remove the prefix.
    server=/usr/lib/wine/wineserver
    [ "$arch" = win64 ] && [ -x /usr/lib/wine/wineserver64 ] && server=/usr/lib/wine/wineserver64
    [ -x "$server" ] || server=wineserver
    WINEPREFIX=$prefix timeout 60 "$server" -k 2>/dev/null
    WINEPREFIX=$prefix timeout 60 "$server" -w 2>/dev/null
    rm -rf "$prefix" "$prefix.lockdir"
    echo "removed the prefix $prefix"
    exit $rc
    ;;
  *)
    [ $# -ge 1 ] || { echo "vhid-run.sh: usage: vhid-run.sh [--arch A] PROGRAM [ARGS...] | --setup VHIDCTL INF | --cleanup VHIDCTL" >&2; exit 2; }
    run "$@"
    ;;
esac
