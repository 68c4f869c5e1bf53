#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator CMake and CTest use for
# the cross-built tests. The prefix and its wineserver are the caller's
# (scripts/test-windows.sh); without one, Wine's default prefix serves.
exec /usr/lib/wine/wine64 "$@"
