# The checks that the window smoke tests share, sourced by
# scripts/ui-smoke.sh and scripts/windows-smoke.sh: the virtual display, the
# window manager, the window's size and borders, and its closing. The
# caller sets smoke (its name, for messages) and may set on_failure (run
# before a failure ends it).
# Needs xvfb-run, openbox, wmctrl, xdotool, x11-utils (xwininfo, xprop)
# and ImageMagick (scripts/packages-test.txt, "# window").

fail() {
    echo "$smoke: $*" >&2
    if [[ -n ${on_failure:-} ]]; then "$on_failure" || true; fi
    exit 1
}

# Polls a command for up to 30 s.
wait_for() {
    local tries=300
    until "$@" >/dev/null 2>&1; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}

# Runs the calling script again on a display of its own, unless it already
# is on one: on_virtual_display "$0" ARGS...
on_virtual_display() {
    [[ -z ${PALVORIN_SMOKE_DISPLAY:-} ]] || return 0
    export PALVORIN_SMOKE_DISPLAY=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96 -nolisten tcp" "$@"
}

# Starts a window manager and waits for it; its process id in wm.
start_window_manager() {
    openbox --sm-disable </dev/null >/dev/null 2>&1 &
    wm=$!
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
    wait_for wm_ready || fail "the window manager did not start"
}

# The window's client area is exactly WIDTHxHEIGHT and fixed there, it can
# be minimised but not maximised, nor resized where resizable says no:
# check_window WINDOW WIDTH HEIGHT [resizable]
check_window() {
    local win=$1 want_width=$2 want_height=$3 info hints actions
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
    if [[ ${4:-} != resizable ]]; then
        ! grep -q '_NET_WM_ACTION_RESIZE' <<<"$actions" || fail "the window can be resized: $actions"
    fi
}

# Closes the window as a user would; the program (process id app) must
# then end with exit code 0. app is empty afterwards.
close_window() {
    wmctrl -i -c "$1"
    exited() { ! kill -0 "$app"; }
    wait_for exited || fail "the program did not end after its window was closed"
    local status=0
    wait "$app" || status=$?
    app=""
    [[ $status == 0 ]] || fail "exit code $status after the window was closed"
}
