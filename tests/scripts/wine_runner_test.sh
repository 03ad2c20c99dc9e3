#!/usr/bin/env bash
# The 32-bit probe and the Wine runner against fake programs: a machine that runs 32-bit programs,
# one whose kernel refuses them, and a Wine whose prefix cannot be prepared.
# Usage: wine_runner_test.sh SOURCE_DIR
set -uo pipefail
src=$1
# Each case sets what it needs; nothing comes from the run around it (scripts/test hands down its answer).
unset K7V_ASSUME_NO_32BIT K7V_RUNS_32BIT K7V_RUNS_32BIT_LINE K7V_PROBE_32BIT K7V_WINELOADER K7V_WINEPREFIX64 K7V_WINESERVER \
  K7V_WINE_WINDOWS
probe=$src/cmake/probe-32bit.sh
runner=$src/cmake/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Fakes: a loader that works, an ELF file for a machine no kernel runs (the kernel answers
# "Exec format error" just as a 64-bit kernel without 32-bit support does for i386), and a Wine
# loader that records its calls and fails the registry step.
printf '#!/bin/sh\necho "ld.so (fake) stable release version 2.36"\n' >"$work/good-loader"
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xfe\xca\x01\x00\x00\x00' >"$work/foreign-loader"
cat >"$work/fake-wine" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_WINE_CALLS"
case $1 in
  reg) echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 1 ;;
  wineboot) exit 0 ;;
  *) echo "ran $*"; exit 0 ;;
esac
FAKE
chmod +x "$work/good-loader" "$work/foreign-loader" "$work/fake-wine"

out=$(K7V_PROBE_32BIT=$work/good-loader bash "$probe"); rc=$?
check "a loader that runs: the probe answers yes in one line" \
  test "$rc" -eq 0 -a "$out" = "32-bit programs: run here ($work/good-loader --version works)"

out=$(K7V_PROBE_32BIT=$work/foreign-loader bash "$probe"); rc=$?
check "a loader the kernel refuses: the probe answers no and says why" \
  test "$rc" -eq 1 -a "$(wc -l <<<"$out")" -eq 1
check "  ... naming the exec error" grep -q "cannot run here (.*Exec format error" <<<"$out"

out=$(K7V_ASSUME_NO_32BIT=1 K7V_PROBE_32BIT=$work/good-loader bash "$probe"); rc=$?
check "K7V_ASSUME_NO_32BIT=1 answers no without trying" \
  test "$rc" -eq 1 -a "$out" = "32-bit programs: cannot run here (K7V_ASSUME_NO_32BIT=1)"

# Without the loader the probe runs its own static 32-bit program; it must agree with the loader.
if [ -e /lib/ld-linux.so.2 ]; then
  K7V_PROBE_32BIT=$work/none bash "$probe" >/dev/null; tiny=$?
  bash "$probe" >/dev/null; real=$?
  check "the probe's own 32-bit program agrees with /lib/ld-linux.so.2" test "$tiny" -eq "$real"
fi

# The runner skips (77) with the reason where 32-bit programs cannot run, and never starts Wine.
export FAKE_WINE_CALLS=$work/calls
: >"$FAKE_WINE_CALLS"
K7V_WINEPREFIX=$work/prefix32 K7V_WINELOADER=$work/fake-wine K7V_PROBE_32BIT=$work/foreign-loader \
  bash "$runner" --arch win32 prog.exe >"$work/out" 2>"$work/err"; rc=$?
check "win32 where 32-bit programs cannot run: exit code 77" test "$rc" -eq 77
check "  ... with the reason" grep -q "^skipped: 32-bit Wine cannot start on this machine; 32-bit programs: cannot run here (.*Exec format error" "$work/err"
check "  ... and Wine is never started" test ! -s "$FAKE_WINE_CALLS"

# The answer handed down by scripts/test is taken without probing again.
K7V_RUNS_32BIT=no K7V_RUNS_32BIT_LINE="32-bit programs: cannot run here (handed down)" \
  K7V_WINEPREFIX=$work/prefix32 K7V_WINELOADER=$work/fake-wine K7V_PROBE_32BIT=$work/good-loader \
  bash "$runner" prog.exe >/dev/null 2>"$work/err"; rc=$?
check "a handed-down answer is used as it is" \
  test "$rc" -eq 77 -a "$(cat "$work/err")" = "skipped: 32-bit Wine cannot start on this machine; 32-bit programs: cannot run here (handed down)"

# A prefix that cannot be prepared fails loudly, naming the step and showing Wine's words.
K7V_WINEPREFIX64=$work/prefix64 K7V_WINELOADER=$work/fake-wine \
  bash "$runner" --arch win64 prog.exe >"$work/out" 2>"$work/err"; rc=$?
check "a failing prefix step: a failure, not a skip" test "$rc" -ne 0 -a "$rc" -ne 77
check "  ... naming the step" grep -q "failed at 'wine reg add" "$work/err"
check "  ... with what Wine said" grep -q "could not load kernel32.dll" "$work/err"
check "  ... and the program is not run" test ! -s "$work/out"
check "  ... nor the prefix marked ready" test ! -f "$work/prefix64/.k7v-ready"

# K7V_WINE_WINDOWS=xp: a prefix of its own, set to report Windows XP in the word size's own spelling.
cat >"$work/fake-wine-ok" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_WINE_CALLS"
[ "$1" = wineboot ] && mkdir -p "$WINEPREFIX"
exit 0
FAKE
printf '#!/bin/sh\nexit 0\n' >"$work/fake-server"
chmod +x "$work/fake-wine-ok" "$work/fake-server"
for arch in win32 win64; do
  : >"$FAKE_WINE_CALLS"
  K7V_WINE_WINDOWS=xp K7V_RUNS_32BIT=yes K7V_WINEPREFIX=$work/p32 K7V_WINEPREFIX64=$work/p64 \
    K7V_WINELOADER=$work/fake-wine-ok K7V_WINESERVER=$work/fake-server \
    bash "$runner" --arch $arch prog.exe >/dev/null 2>"$work/err"; rc=$?
  version=winxp
  [ $arch = win64 ] && version=winxp64
  check "$arch in XP mode: the program runs" test "$rc" -eq 0
  check "  ... after Wine was set to report $version" grep -qx "reg add HKCU.Software.Wine /v Version /d $version /f" "$FAKE_WINE_CALLS"
  check "  ... in a prefix of its own" test -f "$work/p${arch#win}-winxp/.k7v-ready" -a ! -e "$work/p${arch#win}"
done
K7V_WINE_WINDOWS=vista K7V_RUNS_32BIT=yes K7V_WINEPREFIX=$work/p32 K7V_WINELOADER=$work/fake-wine-ok \
  bash "$runner" prog.exe >/dev/null 2>"$work/err"; rc=$?
check "an unknown K7V_WINE_WINDOWS is a mistake that names the value" test "$rc" -eq 2 && grep -q "'vista'" "$work/err"

# A missing Wine is a missing package: a failure naming it.
K7V_WINEPREFIX64=$work/prefix64 K7V_WINELOADER=$work/no-such-wine \
  bash "$runner" --arch win64 prog.exe >/dev/null 2>"$work/err"; rc=$?
check "a missing Wine fails and names its package" test "$rc" -eq 1 && grep -q "package wine64" "$work/err"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
