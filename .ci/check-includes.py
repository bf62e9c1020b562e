#!/usr/bin/env python3
"""Checks every quoted #include of the sources against the layer table of
ARCHITECTURE.md: a file may include only what its layer's row allows, and a
layer below the programs names every include by its path from the repository
root. Prints one line per broken include and exits 1 when there is any.

    python3 .ci/check-includes.py [ROOT]
"""
import pathlib
import re
import subprocess
import sys

# Each layer: its folder, then what it may include besides itself. An entry
# ending in "/" is a folder; any other entry is one file, or a pattern of file
# names ("*Pins.h") within a folder. The first layer whose folder holds a file
# is the file's layer, so deeper folders come first.
LAYERS = [
    ("dsp/", []),
    ("platform/gmpi/", ["platform/drawing/"]),
    ("platform/drawing/", ["platform/gmpi/"]),
    ("platform/host/", ["platform/gmpi/"]),
    ("platform/guihost/", ["platform/host/", "platform/gmpi/", "platform/drawing/"]),
    ("platform/media/", []),
    ("platform/native/", []),
    ("platform/au/", []),
    ("platform/audio/", []),
    ("presets/", []),
    ("modules/shared/", ["platform/gmpi/"]),
    ("modules/voice/", ["dsp/", "modules/shared/", "platform/gmpi/"]),
    ("modules/fx/", ["dsp/", "modules/shared/", "platform/gmpi/"]),
    ("game/", ["presets/", "platform/audio/", "platform/drawing/"]),
    ("panel/", ["presets/", "game/", "modules/shared/", "platform/gmpi/", "platform/drawing/",
                "platform/native/"]),
    ("instrument/", ["platform/host/", "platform/gmpi/", "presets/", "modules/voice/*Pins.h", "modules/fx/*Pins.h",
                     "modules/shared/DaxelBlock.h"]),
    ("au/", ["platform/au/"]),
]
# Programs may include anything.
PROGRAMS = ["tools/", "tests/", "bench/", "fuzz/"]

SOURCE = re.compile(r"\.(h|hpp|cpp|cc|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    for folder, allowed in LAYERS:
        if path.startswith(folder):
            return folder, allowed
    return None, None


def allows(entry, target):
    if entry.endswith("/"):
        return target.startswith(entry)
    folder, _, name = entry.rpartition("/")
    if not target.startswith(folder + "/") or "/" in target[len(folder) + 1:]:
        return False
    return pathlib.PurePath(target).match(name)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=root,
                           check=True, capture_output=True, text=True).stdout.split()
    broken = []
    checked = 0
    for path in sorted(f for f in files if SOURCE.search(f)):
        if any(path.startswith(p) for p in PROGRAMS):
            continue
        folder, allowed = layer_of(path)
        text = (root / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            checked += 1
            where = f"{path}:{number}: #include \"{target}\""
            if folder is None:
                broken.append(f"{where}: {path} lies in no layer of the table")
            elif not (root / target).is_file():
                broken.append(f"{where}: not a path from the repository root")
            elif not target.startswith(folder) and not any(allows(e, target) for e in allowed):
                broken.append(f"{where}: the layer {folder} may not include it")
    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} of {checked} includes break the layer table of ARCHITECTURE.md.")
        return 1
    print(f"{checked} includes follow the layer table of ARCHITECTURE.md.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
