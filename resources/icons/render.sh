#!/usr/bin/env bash
# Renders the hicolor PNGs and resources/palvorin.ico, the Windows icon,
# from the scalable icon. Run it after changing the SVG and commit what it
# writes: the build takes them as they are, so it needs no SVG renderer.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils), both in
# scripts/packages-test.txt. Every run writes the same bytes (neither tool
# stamps a time), which tests/resources/icon_test.py checks.
#
#     render.sh [FOLDER]
#
# FOLDER, resources/ when not given, gets icons/hicolor/ and palvorin.ico.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${1:-$here/..}" && pwd)
id=io.github.palvorin.Palvorin
svg=$here/hicolor/scalable/apps/$id.svg
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$out/icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" -o "$out/icons/hicolor/${size}x${size}/apps/$id.png" "$svg"
done

# The sizes Windows asks for at 96 to 192 dpi (small icons at 16, 20, 24,
# 32; large at 32, 40, 48, 64; Explorer's biggest views at 256), so it never
# stretches one. 32-bit bitmaps with their alpha; the 256 one stays PNG,
# as Windows Vista and later read it and which keeps the file small.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bitmaps=()
for size in 16 20 24 32 40 48 64; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  bitmaps+=("$work/$size.png")
done
icotool -c -b 32 -o "$out/palvorin.ico" "${bitmaps[@]}" -r "$out/icons/hicolor/256x256/apps/$id.png"
