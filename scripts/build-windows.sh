#!/usr/bin/env bash
# Installs what is missing (scripts/packages-windows.txt) and cross-builds
# the Windows program with mingw-w64 as build-windows/palvorin.exe: static,
# GUI subsystem, no DLL beside it, its version resource and manifest read
# back; also the Win32 window's tests (build-windows/tests/vcl/), which
# scripts/windows-smoke.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh packages-windows.txt

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=Release -DPALVORIN_BUILD_TESTS=ON >/dev/null
ninja -C build-windows -j"$(nproc)" palvorin ui_tests
exe=build-windows/palvorin.exe

# Only the system's own DLLs may be imported.
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers")
for dll in $imports; do
    case $dll in
    advapi32.dll | comctl32.dll | comdlg32.dll | gdi32.dll | kernel32.dll | msvcrt.dll | ole32.dll | shell32.dll | user32.dll) ;;
    *) echo "build-windows: $exe imports $dll, which Windows does not bring" >&2; exit 1 ;;
    esac
done
grep -q 'Subsystem.*Windows GUI' <<<"$headers" ||
    { echo "build-windows: $exe is not a GUI program" >&2; exit 1; }
# The version that Explorer's Details tab shows, the project's and the
# licence's, and a manifest that Windows takes.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
scripts/check-resources.py "$exe" "$version" "$(grep -m 1 '^Copyright ' LICENSE)" ||
    { echo "build-windows: $exe does not carry the resources it should" >&2; exit 1; }
echo "build-windows: $exe ($(stat -c %s "$exe") bytes)"
