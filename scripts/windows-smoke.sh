#!/usr/bin/env bash
# Starts the Windows program under Wine on its own virtual X display with a
# window manager: finds its window by its caption and checks its client
# size, chooses a playlist through the real open dialog by typing its path,
# converts it and checks the "Completed" box and the bytes, then a missing
# file and its error box, and closes the window; the program must end with
# exit code 0. Then once more at 144 pixels per inch: the window's size
# there and the "Completed" box. Screenshots go beside the executable.
#
#   scripts/windows-smoke.sh [PATH/TO/palvorin.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:-build-windows/palvorin.exe}")
[[ -f $exe ]] || { echo "usage: $0 PATH/TO/palvorin.exe" >&2; exit 2; }
out=$(dirname "$exe")

smoke=windows-smoke
source scripts/window-checks.sh
[[ -n ${PALVORIN_SMOKE_DISPLAY:-} ]] || scripts/install-deps.sh packages-windows.txt packages-test.txt
on_virtual_display "$0" "$exe"
screenshot() { import -window root "$out/windows-smoke-failure.png" 2>/dev/null; }
on_failure=screenshot

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer at the prefix's first start.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d /tmp/palvorin-wine.XXXXXX)
export WINEPREFIX
work=$(mktemp -d /tmp/palvorin-smoke.XXXXXX)
app="" wm=""
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    [[ -n $wm ]] && kill "$wm" 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

# With its own server, Tahoma in it.
scripts/wine-prefix.sh make "$WINEPREFIX" || fail "the Wine prefix could not be made"

start_window_manager

# The window's own tests first, on the same display: by ctest, through the
# build's emulator, which lists them when they run.
if [[ -f $out/CTestTestfile.cmake ]]; then
    # One more start for a test Wine failed to start (see test-windows.sh).
    timeout 600 ctest --test-dir "$out" -L window --output-on-failure --repeat until-pass:2 </dev/null >"$work/ui_tests.log" 2>&1 || {
        cat "$work/ui_tests.log" >&2
        fail "the window's tests failed"
    }
    echo "windows-smoke: $(grep -E 'tests passed' "$work/ui_tests.log")"
fi

# What the box says, read by a helper beside the program in the same Wine.
x86_64-w64-mingw32-g++-posix -municode -static -O2 -o "$work/boxtext.exe" tests/vcl/win32/boxtext.cpp ||
    fail "the box reader did not build"

winpath() { echo "Z:${1//\//\\}"; }
# Latin, Cyrillic, Chinese and an address: the bytes the Linux program writes.
printf '\xEF\xBB\xBF#EXTM3U\nCaf\xC3\xA9 \xE2\x80\x9Cd\xC3\xA9j\xC3\xA0 vu\xE2\x80\x9D.mp3\n' >"$work/one.m3u"
printf '#EXTINF:-1,\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F 1 \xE4\xB8\xAD\xE5\x9B\xBD\n' >>"$work/one.m3u"
printf 'http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/\xD0\x96.m3u8\n' >>"$work/one.m3u"
expected=$'#EXTM3U\r\nCafe "deja vu".mp3\r\n#EXTINF:-1,Rossiya 1 Zhongguo\r\nhttp://xn--e1afmkfd.xn--p1ai/%D0%96.m3u8\r\n'

started=$(date +%s%N)
timeout 300 "$wine" "$exe" </dev/null >"$work/stdout" 2>"$work/stderr" &
app=$!
# xdotool matches names without regard to case: the boxes, captioned
# "palvorin", are told from the main window by their id.
find_window() { xdotool search --onlyvisible --name "^$1\$" | grep -vx "${win:-none}" | head -n 1 | grep .; }
wait_for find_window Palvorin || fail "no window captioned Palvorin appeared"
shown=$(date +%s%N)
win=$(find_window Palvorin)
echo "windows-smoke: window shown $(( (shown - started) / 1000000 )) ms after the start"

check_window "$win" 299 281
sleep 1
import -window "$win" "$out/windows-smoke-window.png" || fail "no screenshot"

# Typing into the window that has the keyboard, as a user would.
keys() { xdotool key --delay 50 "$@"; }
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }

# Clicks at a point of the main window's client area.
click() { xdotool mousemove --window "$win" --sync "$1" "$2" click 1; }

# "Add files...", the path typed into the dialog's file-name box, then
# "Convert".
choose() {
    activate "$win"
    click 45 259
    wait_for find_window Open || fail "no open dialog"
    local dialog
    dialog=$(find_window Open)
    activate "$dialog"
    sleep 0.5
    keys ctrl+a
    xdotool type --delay 20 "$(winpath "$1")"
    keys Return
    wait_for eval '! find_window Open' || fail "the open dialog did not close"
    activate "$win"
    click 251 259
}

title=palvorin
# The focus starts in the list; Tab goes to "Add files..." and then to
# "Convert", which Enter presses: with the list empty, "Completed" at once,
# which Esc dismisses.
activate "$win"
keys Tab Tab Return
wait_for find_window "$title" || fail "Tab, Tab, Enter did not press Convert"
box=$(find_window "$title")
text=$(timeout 60 "$wine" "$work/boxtext.exe" "$title" </dev/null 2>/dev/null | tr -d '\r' || true)
grep -qx 'Completed' <<<"$text" || fail "the box after Convert says: $text"
activate "$box"
keys Escape
wait_for eval '! find_window "$title"' || fail "Esc did not dismiss the \"Completed\" box"

choose "$work/one.m3u"
wait_for find_window "$title" || fail "no \"Completed\" box"
box=$(find_window "$title")
sleep 0.5
import -window "$box" "$out/windows-smoke-completed.png" || true
text=$(timeout 60 "$wine" "$work/boxtext.exe" "$title" </dev/null 2>/dev/null | tr -d '\r' || true)
grep -qx 'Completed' <<<"$text" || fail "the box after Convert says: $text"
[[ $(cat "$work/one.m3u") == "$(printf '%s' "$expected")" ]] ||
    fail "one.m3u holds $(od -c "$work/one.m3u" | head -n 5)"
activate "$box"
keys Return
wait_for eval '! find_window "$title"' || fail "the \"Completed\" box stayed"

# Typed without an extension, the name of a missing file gets ".m3u".
choose "$work/gone"
wait_for find_window "$title" || fail "no error box for a missing file"
box=$(find_window "$title")
sleep 0.5
import -window "$box" "$out/windows-smoke-error.png" || true
text=$(timeout 60 "$wine" "$work/boxtext.exe" "$title" </dev/null 2>/dev/null | tr -d '\r' || true)
grep -qF "Cannot open file \"$(winpath "$work/gone.m3u")\"." <<<"$text" ||
    fail "the error box does not name the missing file: $text"
keys Return
wait_for eval '! find_window "$title"' || fail "the error box stayed"

close_window "$win"
echo "windows-smoke: window ${width}x${height}, converted, error box shown, closed, exit code 0"

# Once more at 144 pixels per inch, a laptop's screen at 150%: the layout
# grows by the text height, 21 pixels there for 13, not by stretching.
timeout 300 scripts/wine-prefix.sh run "$WINEPREFIX" 144 win7 "$exe" </dev/null >"$work/stdout" 2>"$work/stderr" &
app=$!
win=""
wait_for find_window Palvorin || fail "no window captioned Palvorin appeared at 144 pixels per inch"
win=$(find_window Palvorin)
check_window "$win" 483 454
sleep 1
import -window "$win" "$out/windows-smoke-window-144.png" || fail "no screenshot at 144 pixels per inch"
activate "$win"
keys Tab Tab Return
wait_for find_window "$title" || fail "Tab, Tab, Enter did not press Convert at 144 pixels per inch"
box=$(find_window "$title")
sleep 0.5
import -window "$box" "$out/windows-smoke-completed-144.png" || true
text=$(timeout 60 "$wine" "$work/boxtext.exe" "$title" </dev/null 2>/dev/null | tr -d '\r' || true)
grep -qx 'Completed' <<<"$text" || fail "the box after Convert at 144 pixels per inch says: $text"
activate "$box"
keys Escape
wait_for eval '! find_window "$title"' || fail "Esc did not dismiss the \"Completed\" box at 144 pixels per inch"
close_window "$win"
echo "windows-smoke: at 144 pixels per inch window ${width}x${height}, closed, exit code 0; screenshots in $out"
