#!/usr/bin/env bash
# Renders the hicolor PNGs from the scalable icon. Run it after changing the
# SVG and commit the PNGs: the build takes them as they are, so it needs no
# SVG renderer (rsvg-convert is in librsvg2-bin).
#
# resources/palvorin.ico, the Windows icon, stays one 32x32 32-bit image:
#   convert hicolor/32x32/apps/io.github.palvorin.Palvorin.png -define icon:format=bmp ../palvorin.ico
set -euo pipefail
cd "$(dirname "$0")"
id=io.github.palvorin.Palvorin
for size in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" -o "hicolor/${size}x${size}/apps/$id.png" "hicolor/scalable/apps/$id.svg"
done
