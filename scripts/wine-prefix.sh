#!/usr/bin/env bash
# A Wine prefix of its own, for the Windows window tests that need the
# system set otherwise than a new prefix is: another screen resolution
# (LogPixels, which Wine gives every program as its pixels per inch) or an
# older Windows version. CTest makes it once as a fixture, runs such tests
# through "run" one at a time, and removes it again.
#
#   scripts/wine-prefix.sh make PREFIX
#       a new prefix with Tahoma, the window's font, and its own server
#   scripts/wine-prefix.sh run PREFIX DPI VERSION PROGRAM [ARGUMENT...]
#       sets the resolution and the Windows version (winecfg's name:
#       win7, winxp64...), then runs the program under Wine
#   scripts/wine-prefix.sh remove PREFIX
#       ends the prefix's server and removes the prefix
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 make|run|remove PREFIX [DPI VERSION PROGRAM [ARGUMENT...]]" >&2; exit 2; }
command=$1
WINEPREFIX=$(realpath -m "$2")
shift 2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer at the prefix's first start.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Wine's own programs and the server, started with nothing of ours open:
# a helper left holding a pipe of CTest's would keep the test running.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

case $command in
make)
    if [[ -e $WINEPREFIX ]]; then
        quiet "$wineserver" -k || true
        quiet "$wineserver" -w || true
    fi
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    quiet "$wineserver" -p
    quiet timeout 120 "$wine" cmd /c exit || { echo "wine-prefix: $WINEPREFIX could not be made" >&2; exit 1; }
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    ;;
run)
    (($# >= 3)) || { echo "usage: $0 run PREFIX DPI VERSION PROGRAM [ARGUMENT...]" >&2; exit 2; }
    dpi=$1 version=$2
    shift 2
    [[ -d $WINEPREFIX/drive_c ]] || { echo "wine-prefix: no prefix at $WINEPREFIX" >&2; exit 1; }
    # Both are read by every program when it starts: the server may stay.
    quiet "$wineserver" -p || true  # one may run already
    quiet "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f ||
        { echo "wine-prefix: LogPixels could not be set to $dpi" >&2; exit 1; }
    quiet "$wine" winecfg -v "$version" || { echo "wine-prefix: Windows version $version could not be set" >&2; exit 1; }
    exec "$wine" "$@"
    ;;
remove)
    quiet "$wineserver" -k || true
    quiet "$wineserver" -w || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "$0: no command $command" >&2
    exit 2
    ;;
esac
