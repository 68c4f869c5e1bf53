#!/usr/bin/env bash
# Cross-builds the portable tests and the Windows file tests with mingw-w64
# into build-windows-tests/ (or the folder given) and runs them under Wine,
# in a Wine prefix of their own that goes again afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows-tests}
jobs=$(nproc)

scripts/install-deps.sh packages-windows.txt

# Wine takes its ANSI code page from the locale, which must exist: each of
# the locales the code-page tests run under (tests/CMakeLists.txt).
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
mapfile -t wanted < <(sed -n '/^set(ANSI_CODE_PAGE_LOCALES/,/)/p' tests/CMakeLists.txt |
  grep -o '[0-9]*:[^ )]*' | cut -d: -f2)
missing=()
for l in "${wanted[@]}"; do
  # locale -a writes UTF-8 as utf8.
  locale -a | grep -qix "${l/.UTF-8/.utf8}" || missing+=("$l")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  for l in "${missing[@]}"; do
    "${sudo[@]}" sed -i "s/^# *\($l UTF-8\)$/\1/" /etc/locale.gen
  done
  "${sudo[@]}" locale-gen >/dev/null
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALVORIN_BUILD_UI=OFF >/dev/null
ninja -C "$build" -j"$jobs" core_tests

export WINEPREFIX
WINEPREFIX=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wineserver=/usr/lib/wine/wineserver
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One persistent server for the whole run, its output on /dev/null so that
# the helpers it starts hold no pipe of ours open; the first program makes
# the prefix.
"$wineserver" -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
# Once in many runs Wine fails to start a test at all (no output at all,
# gone in a few milliseconds); such a test gets one more start.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2 </dev/null
