#!/usr/bin/env python3
"""Checks every #include of the sources against the layer table
(cmake/layers.txt; after the build, .ci/check-layer-deps.py holds what each
object read to the same table). Each include, quoted or in angle brackets, is
resolved to the file it reaches, as the compiler finds it (a quoted one beside
the including file first, then from the repository root; one in angle brackets
from the root; "." and ".." followed), and that file is judged: a file may
reach only the files of its own layer and what its row allows. An include that
reaches no file of the repository is a system header. A layer below the
programs also names every file it includes by its path from the repository
root. Then ARCHITECTURE.md's layer table must be the one this script writes
from cmake/layers.txt.

Prints one line per fault and exits 1 when there is any.

    python3 .ci/check-includes.py [ROOT]
    python3 .ci/check-includes.py --write-architecture [ROOT]   # rewrites the table
"""
import os
import pathlib
import re
import subprocess
import sys

# Programs may include anything.
PROGRAMS = ["tools/", "tests/", "bench/", "fuzz/"]

SOURCE = re.compile(r"\.(h|hpp|cpp|cc|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

TABLE_START = "<!-- The layer table, written from cmake/layers.txt by .ci/check-includes.py --write-architecture. -->"
TABLE_END = "<!-- End of the layer table. -->"


class Layer:
    def __init__(self, target, own, allows, name):
        self.target = target
        self.own = own
        self.allows = allows
        self.name = name


def matches(entry, path):
    """Whether an entry of the table (a folder "x/", a file or a pattern of file
    names in one folder) names the file at path."""
    if entry.endswith("/"):
        return path.startswith(entry)
    folder, _, name = entry.rpartition("/")
    if not path.startswith(folder + "/") or "/" in path[len(folder) + 1:]:
        return False
    return pathlib.PurePosixPath(path).match(name)


def read_table(root):
    layers = []
    table = root / "cmake" / "layers.txt"
    for number, line in enumerate(table.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|")]
        if len(fields) != 4:
            raise SystemExit(f"cmake/layers.txt:{number}: a row has four fields separated by '|'.")
        layers.append(Layer(fields[0], fields[1].split(), fields[2].split(), fields[3]))
    return layers


def layer_of(layers, path):
    """The first row whose files match path: a row that takes some files of a
    folder comes before the row of the whole folder."""
    for layer in layers:
        if any(matches(entry, path) for entry in layer.own):
            return layer
    return None


def reached(root, including, style, spelled):
    """The file an include reaches, relative to root and normalised, as the
    compiler finds it; None when it reaches no file of the repository; a path
    starting with "../" when it leaves the repository."""
    bases = [os.path.dirname(including), ""] if style == '"' else [""]
    for base in bases:
        candidate = os.path.join(base, spelled)
        if (root / candidate).is_file():
            return os.path.normpath(candidate)
    return None


def architecture_table(layers):
    def names(entries):
        return ", ".join(f"`{e}`" for e in entries)

    lines = [TABLE_START, "", "| layer | target | its files | may include besides them |", "|---|---|---|---|"]
    for layer in layers:
        lines.append(f"| {layer.name} | `{layer.target}` | {names(layer.own)} | {names(layer.allows) or 'nothing'} |")
    lines += ["", TABLE_END]
    return "\n".join(lines)


def check_architecture(root, layers, write):
    path = root / "ARCHITECTURE.md"
    if not path.is_file():
        return []
    text = path.read_text(encoding="utf-8")
    start, end = text.find(TABLE_START), text.find(TABLE_END)
    if start < 0 or end < start:
        return ["ARCHITECTURE.md: the layer table's markers are missing."]
    current = text[start:end + len(TABLE_END)]
    wanted = architecture_table(layers)
    if current == wanted:
        return []
    if write:
        path.write_text(text[:start] + wanted + text[end + len(TABLE_END):], encoding="utf-8")
        return []
    return ["ARCHITECTURE.md: its layer table differs from cmake/layers.txt; "
            "run python3 .ci/check-includes.py --write-architecture."]


def main(argv):
    write = "--write-architecture" in argv
    args = [a for a in argv if a != "--write-architecture"]
    root = pathlib.Path(args[0] if args else ".").resolve()
    layers = read_table(root)
    files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=root,
                           check=True, capture_output=True, text=True).stdout.split()
    broken = check_architecture(root, layers, write)
    checked = 0
    for path in sorted(f for f in files if SOURCE.search(f) and (root / f).is_file()):
        if any(path.startswith(p) for p in PROGRAMS):
            continue
        layer = layer_of(layers, path)
        text = (root / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            style, spelled = match.groups()
            target = reached(root, path, style, spelled)
            if target is None and style == "<":
                continue
            checked += 1
            shown = f'"{spelled}"' if style == '"' else f"<{spelled}>"
            where = f"{path}:{number}: #include {shown}"
            if layer is None:
                broken.append(f"{where}: {path} lies in no layer of cmake/layers.txt")
            elif target is None:
                broken.append(f"{where}: reaches no file; name it by its path from the repository root")
            elif target.startswith("../"):
                broken.append(f"{where}: reaches {target}, outside the repository")
            elif layer_of(layers, target) is not layer and not any(matches(e, target) for e in layer.allows):
                broken.append(f"{where}: reaches {target}, which the layer {layer.target} may not include")
            elif target != spelled:
                broken.append(f'{where}: reaches {target}; name it "{target}", from the repository root')
    return report(broken, f"in {checked} includes", f"{checked} includes follow the layer table (cmake/layers.txt), "
                  "and so does ARCHITECTURE.md.")


def report(faults, where, passed):
    """Prints each fault and a last line, and returns the exit status: 1 when
    there is any fault."""
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} faults against the layer table (cmake/layers.txt) {where}.")
        return 1
    print(passed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
