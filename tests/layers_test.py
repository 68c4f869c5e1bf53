#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer: text
under the OS services, those under the class library, that under the
conversion run; the window layer on the class library; the window and its
entry on top. Each OS's and each toolkit's folder sees only itself beside
what its layer may."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# What each folder may include, itself among it.
BELOW = {
    "text": {"text"},
    "os": {"os", "text"},
    "rtl": {"rtl", "os", "text"},
    "conversion": {"conversion", "rtl", "os", "text"},
    "vcl": {"vcl", "rtl", "os", "text"},
    "ui": {"ui", "vcl", "conversion", "rtl", "os", "text"},
}
# Side by side, never into each other.
SIBLINGS = {"os": {"posix", "windows"}, "vcl": {"qt", "win32"}}

# "..." and <...> alike: an include of our own in brackets is one all the same.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)


def faults():
    for layer, allowed in BELOW.items():
        for path in sorted((ROOT / layer).rglob("*")):
            if path.suffix not in {".cpp", ".h", ".inc"}:
                continue
            parts = path.relative_to(ROOT).parts
            own = parts[1] if len(parts) > 2 else None
            for quoted, bracketed in INCLUDE.findall(path.read_text(encoding="utf-8")):
                included = quoted or bracketed
                folders = pathlib.PurePosixPath(included).parts
                if len(folders) < 2:
                    continue  # beside it, or generated into the build
                if bracketed and folders[0] not in BELOW:
                    continue  # the system's or a library's
                if folders[0] not in allowed:
                    yield f"{path.relative_to(ROOT)} includes {included}, above its layer"
                elif (folders[0] == layer and layer in SIBLINGS and len(folders) > 2
                      and folders[1] in SIBLINGS[layer] and folders[1] != own):
                    yield f"{path.relative_to(ROOT)} includes {included}, another system's"


def main():
    found = list(faults())
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
