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
set -euo pipefail

if [[ $# -lt 1 || ! -x $1 ]]; then
    echo "usage: $0 PATH/TO/palvorin [SCREENSHOT.png]" >&2
    exit 2
fi
exe=$(realpath "$1")
shot=$(realpath -m "${2:-$(dirname "$exe")/ui-smoke.png}")
# For a sanitizer build: D-Bus, which Qt uses on X, leaks on its own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(realpath "$(dirname "$0")/../tests/vcl/qt/lsan.supp")}

smoke=ui-smoke
source "$(dirname "$0")/window-checks.sh"
on_virtual_display "$0" "$exe" "$shot"
start_window_manager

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
    check_window "$win" "$want_width" "$want_height"

    # Let it paint before the picture is taken.
    sleep 1
    import -frame -window "$win" "$shot" || fail "no screenshot"
    echo "ui-smoke: screenshot in $shot"

    close_window "$win"
    echo "ui-smoke: window ${width}x${height}, closed, exit code 0"
}

start 1 "$shot"
# Qt scales the whole window for a screen of twice the resolution.
start 2 "${shot%.png}-2x.png"
