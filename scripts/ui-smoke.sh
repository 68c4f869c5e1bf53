#!/usr/bin/env bash
# Starts the windowed program on a virtual X display with a window manager,
# finds its window by its caption, checks its size and borders, takes a
# screenshot and closes it as a user would; the program must then end with
# exit code 0. Then the same with Qt scaling it twice (QT_SCALE_FACTOR=2),
# as for a screen of 192 pixels per inch: 598x562.
#
#   scripts/ui-smoke.sh PATH/TO/palvorin [SCREENSHOT.png]
#
# The screenshots go beside the executable unless named (the second with
# -2x before its extension).
# Needs xvfb-run, openbox, wmctrl, xdotool, xwininfo/xprop and ImageMagick's
# import (scripts/packages-test.txt, "# window").
set -euo pipefail

if [[ $# -lt 1 || ! -x $1 ]]; then
    echo "usage: $0 PATH/TO/palvorin [SCREENSHOT.png]" >&2
    exit 2
fi
exe=$(realpath "$1")
shot=$(realpath -m "${2:-$(dirname "$exe")/ui-smoke.png}")
# For a sanitizer build: D-Bus, which Qt uses on X, leaks on its own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(realpath "$(dirname "$0")/../tests/ui/lsan.supp")}

if [[ -z ${PALVORIN_SMOKE_DISPLAY:-} ]]; then
    export PALVORIN_SMOKE_DISPLAY=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96 -nolisten tcp" \
        "$0" "$exe" "$shot"
fi

fail() {
    echo "ui-smoke: $*" >&2
    exit 1
}

# Polls a command for up to 20 s.
wait_for() {
    local tries=200
    until "$@" >/dev/null 2>&1; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}

openbox --sm-disable &
wm=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for wm_ready || fail "the window manager did not start"

app=""
cleanup() {
    kill $app "$wm" 2>/dev/null || true
}
trap cleanup EXIT

find_window() { xdotool search --onlyvisible --name '^Palvorin$' | head -n 1 | grep .; }

# One start with Qt's scale factor: the window must be the layout's size
# times it, fixed, and close with exit code 0.
start() {
    local factor=$1 shot=$2
    local want_width=$((299 * factor)) want_height=$((281 * factor))
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_SCALE_FACTOR="$factor" "$exe" &
    app=$!
    wait_for find_window || fail "no window captioned Palvorin appeared"
    win=$(find_window)

    info=$(xwininfo -id "$win")
    width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
    height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
    [[ $width == "$want_width" && $height == "$want_height" ]] ||
        fail "client area is ${width}x${height}, not ${want_width}x${want_height}"

    hints=$(xprop -id "$win" WM_NORMAL_HINTS)
    grep -q "minimum size: $want_width by $want_height" <<<"$hints" &&
        grep -q "maximum size: $want_width by $want_height" <<<"$hints" ||
        fail "the window is not fixed at ${want_width}x${want_height}: $hints"

    actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
    grep -q '_NET_WM_ACTION_MINIMIZE' <<<"$actions" || fail "the window cannot be minimised: $actions"
    ! grep -q '_NET_WM_ACTION_MAXIMIZE' <<<"$actions" || fail "the window can be maximised: $actions"
    ! grep -q '_NET_WM_ACTION_RESIZE' <<<"$actions" || fail "the window can be resized: $actions"

    # Let it paint before the picture is taken.
    sleep 1
    import -frame -window "$win" "$shot" || fail "no screenshot"
    echo "ui-smoke: screenshot in $shot"

    wmctrl -i -c "$win"
    exited() { ! kill -0 "$app"; }
    wait_for exited || fail "the program did not end after its window was closed"
    status=0
    wait "$app" || status=$?
    app=""
    [[ $status == 0 ]] || fail "exit code $status after the window was closed"
    echo "ui-smoke: window ${width}x${height}, closed, exit code 0"
}

start 1 "$shot"
# Qt scales the whole window for a screen of twice the resolution.
start 2 "${shot%.png}-2x.png"
