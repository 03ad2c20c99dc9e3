#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/deps.sh [native|win32|win64|windows|release|fuzz|bench|all|screenshot]   (default: all)
#   native  the debug, asan and bench presets, clang-format for the format check, python3 for the
#           check of the documents against the code, and a decimal-comma locale for the locale test
#   win32   the 32-bit DLL; its Wine only where this machine runs 32-bit programs
#   win64   the x86_64 test build and 64-bit Wine
#   windows win32 and win64
#   release the release zip: the 32-bit build, zip, and the renderer of the guide's HTML page
#   fuzz    the fuzz preset: clang, libFuzzer and expat
#   bench   valgrind, whose callgrind counts the instructions of a poll cycle for bench/compare
#   all     everything but screenshot, fuzz and bench
set -euo pipefail
cd "$(dirname "$0")/.."
want=${1:-all}

native=(cmake g++ make libgtest-dev libgmock-dev googletest libbenchmark-dev libpugixml-dev libexpat1-dev locales clang-format python3)
# GoogleTest comes as source for the cross builds; widl (mingw-w64-tools) compiles the type library,
# python3 draws the dialog's bitmaps.
win_common=(cmake make googletest mingw-w64-tools python3)
win32=(g++-mingw-w64-i686)
win64=(g++-mingw-w64-x86-64 wine wine64)
# The fuzz targets (set "fuzz"): clang with libFuzzer and the sanitizer runtimes, and expat as a
# second XML parser.
fuzz=(clang libclang-rt-14-dev libexpat1-dev)
# bench/compare counts instructions with valgrind's callgrind (set "bench").
bench=(valgrind)
# Only the picture of the dialog needs a virtual display and an image tool.
screenshot=(xvfb xauth imagemagick)
# The release zip: the 32-bit build, zip to pack it, and Debian's python3 with markdown-it (a
# CommonMark renderer with tables) to render the user guide as one HTML page.
release=(zip python3 python3-markdown-it)

# 32-bit Wine is of use only where 32-bit programs run; elsewhere its tests are skipped.
# scripts/test hands down its answer in K7V_RUNS_32BIT; run alone, deps.sh asks the probe itself.
wine32_packages() {
  local runs=${K7V_RUNS_32BIT:-}
  if [ -z "$runs" ]; then
    if bash cmake/probe-32bit.sh >/dev/null; then runs=yes; else runs=no; fi
  fi
  if [ "$runs" = yes ]; then echo wine wine32:i386; fi
}

packages=()
locale=0
case $want in
  native) packages=("${native[@]}"); locale=1 ;;
  win32) packages=("${win_common[@]}" "${win32[@]}" $(wine32_packages)) ;;
  win64) packages=("${win_common[@]}" "${win64[@]}") ;;
  windows) packages=("${win_common[@]}" "${win32[@]}" "${win64[@]}" $(wine32_packages)) ;;
  release) packages=("${win_common[@]}" "${win32[@]}" "${release[@]}") ;;
  all) packages=("${native[@]}" "${win_common[@]}" "${win32[@]}" "${win64[@]}" "${release[@]}" $(wine32_packages)); locale=1 ;;
  screenshot) packages=("${screenshot[@]}" wine $(wine32_packages)) ;;
  fuzz) packages=("${fuzz[@]}") ;;
  bench) packages=("${bench[@]}") ;;
  *) echo "deps.sh: unknown set '$want'" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Recommended packages come along: Wine was checked here with them.
  echo "Installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The G-code locale test needs a locale with a decimal comma; a fresh machine has only C and POSIX.
if [ $locale -eq 1 ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  # localedef exits non-zero for mere warnings about the source; what counts is the result.
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || true
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || { echo "deps.sh: could not generate de_DE.UTF-8" >&2; exit 1; }
fi
