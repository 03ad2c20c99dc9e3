#!/usr/bin/env bash
# Runs one Windows program under Wine, headless, bounded in time.
# Usage: wine-run.sh [--arch win32|win64] PROGRAM [ARGS...]      (default: win32)
#
# Each kind of program gets a prefix of its own kind, made once and set to Wine's null graphics
# driver, so windows, timers and dialogs work without a display:
#   win32: K7V_WINEPREFIX, or ${TMPDIR:-/tmp}/k7v-wine-UID
#   win64: K7V_WINEPREFIX64, or K7V_WINEPREFIX with "-win64" appended, or ${TMPDIR:-/tmp}/k7v-wine64-UID
# K7V_WINE_WINDOWS=xp runs the program in a prefix of its own ("-winxp" appended) set to report
# Windows XP (Wine's "winxp", "winxp64" for a 64-bit prefix), so the everyday prefix stays as it is.
# 32-bit Wine needs a machine that executes 32-bit programs (cmake/probe-32bit.sh). Where it cannot,
# a win32 run prints "skipped: ..." with the reason on stderr and exits with 77, which CTest
# reports as a skipped test. The probe's answer can be handed down in K7V_RUNS_32BIT (yes|no) with its line in
# K7V_RUNS_32BIT_LINE, so that a whole test run asks only once. Every other failure says what failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
arch=win32
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  shift 2 || true
fi
[ $# -ge 1 ] || { echo "wine-run.sh: usage: wine-run.sh [--arch win32|win64] PROGRAM [ARGS...]" >&2; exit 2; }

uid=$(id -u)
case $arch in
  win32)
    prefix=${K7V_WINEPREFIX:-${TMPDIR:-/tmp}/k7v-wine-$uid}
    loader=/usr/lib/wine/wine
    package=wine32:i386
    if [ -z "${K7V_RUNS_32BIT:-}" ]; then
      K7V_RUNS_32BIT_LINE=$(bash "$here/probe-32bit.sh") && K7V_RUNS_32BIT=yes || K7V_RUNS_32BIT=no
    fi
    if [ "$K7V_RUNS_32BIT" != yes ]; then
      echo "skipped: 32-bit Wine cannot start on this machine; ${K7V_RUNS_32BIT_LINE:-32-bit programs: cannot run here}" >&2
      exit 77
    fi
    ;;
  win64)
    prefix=${K7V_WINEPREFIX64:-${K7V_WINEPREFIX:+$K7V_WINEPREFIX-win64}}
    prefix=${prefix:-${TMPDIR:-/tmp}/k7v-wine64-$uid}
    loader=/usr/lib/wine/wine64
    package=wine64
    ;;
  *) echo "wine-run.sh: unknown --arch '$arch' (win32 or win64)" >&2; exit 2 ;;
esac

windows_version=
case ${K7V_WINE_WINDOWS:-} in
  "") ;;
  xp)
    prefix=$prefix-winxp
    windows_version=winxp
    [ "$arch" = win64 ] && windows_version=winxp64
    ;;
  *) echo "wine-run.sh: unknown K7V_WINE_WINDOWS '$K7V_WINE_WINDOWS' (xp, or empty for Wine's default)" >&2; exit 2 ;;
esac

# K7V_WINELOADER stands in another loader (the runner's own tests use a fake one).
loader=${K7V_WINELOADER:-$loader}

# A missing Wine is a missing package, never a reason to skip: scripts/deps.sh installs it.
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: $loader is missing; install the Debian package $package (bash scripts/deps.sh)" >&2
  exit 1
fi
# The loader is named directly: the generic wine command would take the 32-bit loader for a
# 64-bit prefix too, wherever 32-bit Wine is installed. The server is the one beside it (Debian's
# wrapper picks its 64-bit build wherever that is installed).
server=/usr/lib/wine/wineserver
[ "$arch" = win64 ] && [ -x /usr/lib/wine/wineserver64 ] && server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=wineserver
server=${K7V_WINESERVER:-$server}  # the runner's own tests use a fake one
export WINEPREFIX=$prefix WINEARCH=$arch WINELOADER=$loader WINESERVER=$server WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
limit=${K7V_WINE_TIMEOUT:-120}

# One step of making the prefix; a failure names the step and shows what Wine said.
prepare_step() {
  local what=$1 out rc
  shift
  out=$("$@" 2>&1)
  rc=$?
  [ $rc -eq 0 ] && return 0
  echo "wine-run.sh: preparing the $arch prefix $prefix failed at '$what' (exit code $rc):" >&2
  printf '%s\n' "$out" | tail -n 15 >&2
  return 1
}

mkdir -p "$prefix.lockdir"
(
  flock 9
  [ -f "$prefix/.k7v-ready" ] && exit 0
  rm -rf "$prefix"
  # wineboot's own exit code says little (it fails on parts a headless prefix does not need);
  # the registry step right after it shows whether the prefix is usable.
  timeout 300 "$loader" wineboot -i >/dev/null 2>&1
  prepare_step "wine reg add (null graphics driver)" \
    timeout 60 "$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f || exit 1
  if [ -n "$windows_version" ]; then
    prepare_step "wine reg add (Windows version $windows_version)" \
      timeout 60 "$loader" reg add 'HKCU\Software\Wine' /v Version /d "$windows_version" /f || exit 1
  fi
  prepare_step "wineserver -w" timeout 60 "$WINESERVER" -w || exit 1
  touch "$prefix/.k7v-ready"
) 9>"$prefix.lockdir/lock" || exit 1

timeout --kill-after=10 "$limit" "$loader" "$@"
