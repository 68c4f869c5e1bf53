#!/usr/bin/env python3
"""Reads the directory of resources/palvorin.ico as Windows does: one image
for each size it asks for between 96 and 192 dpi, 32-bit, the 256 one a
PNG and the others bitmaps with their mask.

    icon_test.py --render

renders the icons again and wants the committed bytes back; where
rsvg-convert or icotool is missing it exits with 77, skipped."""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
ICON = ROOT / "resources" / "palvorin.ico"
SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_faults(size, data):
    if not data.startswith(PNG_SIGNATURE):
        return ["the %d entry is not PNG-compressed" % size]
    length, kind = struct.unpack(">I4s", data[8:16])
    if kind != b"IHDR" or length != 13:
        return ["the %d entry's PNG starts with no header" % size]
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    faults = []
    if (width, height) != (size, size):
        faults.append("the %d entry's PNG is %dx%d" % (size, width, height))
    if (depth, colour) != (8, 6):
        faults.append("the %d entry's PNG is not 8-bit RGBA (depth %d, colour type %d)" % (size, depth, colour))
    if zlib.crc32(data[12:29]) != struct.unpack(">I", data[29:33])[0]:
        faults.append("the %d entry's PNG header fails its checksum" % size)
    return faults


def bitmap_faults(size, data):
    if len(data) < 40:
        return ["the %d entry is too short for a bitmap header" % size]
    header, width, height, planes, bits, compression = struct.unpack("<IiiHHI", data[:20])
    faults = []
    # The height counts the colour rows and the mask's.
    if (header, width, height, planes, bits, compression) != (40, size, 2 * size, 1, 32, 0):
        faults.append("the %d entry's bitmap header is %r" % (size, (header, width, height, planes, bits, compression)))
    mask_row = (size + 31) // 32 * 4
    if len(data) != 40 + size * size * 4 + mask_row * size:
        faults.append("the %d entry holds %d bytes, not its pixels and mask" % (size, len(data)))
    alpha = data[40 + 3:40 + size * size * 4:4]
    if not any(alpha) or all(a == 255 for a in alpha):
        faults.append("the %d entry's alpha is all clear or all opaque" % size)
    return faults


def directory_faults(ico):
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    if (reserved, kind) != (0, 1):
        return ["not an icon file"]
    faults = []
    sizes = []
    ends = 6 + 16 * count
    for i in range(count):
        width, height, colours, zero, planes, bits, length, offset = struct.unpack("<BBBBHHII",
                                                                                   ico[6 + 16 * i:22 + 16 * i])
        size = width or 256  # 0 stands for 256
        sizes.append(size)
        if (height or 256) != size or colours != 0 or zero != 0 or (planes, bits) != (1, 32):
            faults.append("entry %d is %dx%d, %d colours, %d planes, %d bits" % (i, size, height or 256, colours,
                                                                               planes, bits))
        if offset < ends or offset + length > len(ico):
            faults.append("entry %d lies outside the file or over another" % i)
            continue
        ends = offset + length
        data = ico[offset:offset + length]
        faults += png_faults(size, data) if size == 256 else bitmap_faults(size, data)
    if sizes != SIZES:
        faults.append("the sizes are %r, not %r" % (sizes, SIZES))
    return faults


def render_faults():
    if not (shutil.which("rsvg-convert") and shutil.which("icotool")):
        return None
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["bash", str(ROOT / "resources" / "icons" / "render.sh"), folder], check=True)
        out = pathlib.Path(folder)
        for made in sorted(p for p in out.rglob("*") if p.is_file()):
            committed = ROOT / "resources" / made.relative_to(out)
            if not committed.is_file() or committed.read_bytes() != made.read_bytes():
                faults.append("%s differs from what render.sh makes" % committed.relative_to(ROOT))
    return faults


def main(argv):
    if argv[1:] == ["--render"]:
        faults = render_faults()
        if faults is None:
            sys.stderr.write("rsvg-convert or icotool missing: nothing rendered to compare\n")
            return 77
    else:
        faults = ["%s: %s" % (ICON.relative_to(ROOT), f) for f in directory_faults(ICON.read_bytes())]
    for fault in faults:
        sys.stderr.write(fault + "\n")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
