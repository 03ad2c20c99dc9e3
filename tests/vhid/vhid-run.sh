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
  # The probe's answer may come from the caller (scripts/test asks once for the whole run).
  if [ -z "${K7V_RUNS_32BIT:-}" ]; then
    K7V_RUNS_32BIT_LINE=$(bash "$here/../../cmake/probe-32bit.sh") && K7V_RUNS_32BIT=yes || K7V_RUNS_32BIT=no
  fi
  if [ "$K7V_RUNS_32BIT" = yes ]; then
    echo "skipped: the win32 build runs the virtual pendant on this machine (${K7V_RUNS_32BIT_LINE:-32-bit programs run here}); K7V_VHID_WIN64=1 runs it here too" >&2
    exit 77
  fi
fi

run() { bash "$runner" --arch "$arch" "$@"; }

# A test run with K7V_WINE_WINDOWS=xp (the system reporting Windows XP) gets a prefix of its own from
# wine-run.sh, "-winxp" appended. The driver package is installed there on its first use, from what the
# set-up recorded, and the clean-up tears that prefix down too.
package=$prefix.lockdir/vhid-package
variant_of() { echo "$prefix${1:+-win$1}"; }

# Ends a prefix's wineserver, and with it winedevice and the driver it has loaded.
end_server() {
  local server=/usr/lib/wine/wineserver
  [ "$arch" = win64 ] && [ -x /usr/lib/wine/wineserver64 ] && server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=wineserver
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 timeout 60 "$server" -k 2>/dev/null
  WINEPREFIX=$1 timeout 60 "$server" -w 2>/dev/null
}

tear_down() {
  end_server "$1"
  rm -rf "$1" "$1.lockdir"
  echo "removed the prefix $1"
}

case ${1:-} in
  --setup)
    [ $# -eq 3 ] || { echo "vhid-run.sh: --setup VHIDCTL INF" >&2; exit 2; }
    unset K7V_WINE_WINDOWS
    echo "prefix: $prefix"
    # A prefix left by an interrupted run may still have an older build of the driver loaded.
    end_server "$prefix"
    run "$2" remove-all || exit $?
    run "$2" install "$3" || exit $?
    printf '%s\n%s\n' "$2" "$3" >"$package"
    ;;
  --cleanup)
    [ $# -eq 2 ] || { echo "vhid-run.sh: --cleanup VHIDCTL" >&2; exit 2; }
    unset K7V_WINE_WINDOWS
    run "$2" remove-all
    rc=$?
    [ $rc -eq 77 ] && exit 77
    variant=$(variant_of xp)
    if [ -d "$variant" ]; then
      K7V_WINE_WINDOWS=xp run "$2" remove-all || rc=$?
      tear_down "$variant"
    fi
    tear_down "$prefix"
    exit $rc
    ;;
  *)
    [ $# -ge 1 ] || { echo "vhid-run.sh: usage: vhid-run.sh [--arch A] PROGRAM [ARGS...] | --setup VHIDCTL INF | --cleanup VHIDCTL" >&2; exit 2; }
    if [ -n "${K7V_WINE_WINDOWS:-}" ]; then
      variant=$(variant_of "$K7V_WINE_WINDOWS")
      if [ ! -f "$variant.lockdir/vhid-ready" ]; then
        [ -f "$package" ] || { echo "vhid-run.sh: the fixture's set-up (vhid_setup) has not run: no $package" >&2; exit 1; }
        { read -r ctl && read -r inf; } <"$package"
        run "$ctl" remove-all >/dev/null || exit $?
        run "$ctl" install "$inf" || exit $?
        touch "$variant.lockdir/vhid-ready"
      fi
    fi
    run "$@"
    ;;
esac
