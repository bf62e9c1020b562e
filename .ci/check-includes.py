#!/usr/bin/env python3
"""Checks every #include of the sources against the layer table
(cmake/layers.txt; after the build, .ci/check-layer-deps.py holds what each
object read to the same table).

Each include line of a file in a row is judged. Its file must be named in
quotes or in angle brackets: an include through a macro (#include NAME) fails,
as this check cannot tell what it reaches. The include is resolved to the file
it reaches as the compiler's search finds it with the repository root as the
one include folder: a quoted one beside the including file first, then from the
root, one in angle brackets from the root; "." and ".." taken as the file
system takes them, symbolic links followed. An include that reaches no file of
the repository is a system header. The file reached must be a file the
including file's row may include (Table.may_include) and be named by its path
from the repository root; a file that reaches a file of the repository but
lies in no row fails. Then ARCHITECTURE.md's layer table must be the one this
script writes from cmake/layers.txt.

This check reads include lines only: what the compiler opened, however it got
there, is judged by the dependency check after the build.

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
HEADER = re.compile(r"\.(h|hpp|inc)$")
# Any include directive, and one that names its file.
DIRECTIVE = re.compile(r"^\s*#\s*include(?:_next)?\b\s*(.*)")
INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\s*([<"])([^>"]+)[>"]')

# The target field of a row of headers: headers that a layer hands up to the
# layers above it, which no target compiles.
HEADERS_ONLY = "-"

TABLE_START = "<!-- The layer table, written from cmake/layers.txt by .ci/check-includes.py --write-architecture. -->"
TABLE_END = "<!-- End of the layer table. -->"


class Layer:
    def __init__(self, target, own, allows, name):
        self.target = target
        self.own = own
        self.allows = allows
        self.name = name

    @property
    def headers_only(self):
        return self.target == HEADERS_ONLY

    def __str__(self):
        return f'the header row "{self.name}"' if self.headers_only else f"the layer {self.target}"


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
        layer = Layer(fields[0], fields[1].split(), fields[2].split(), fields[3])
        if layer.headers_only and not all(HEADER.search(entry) for entry in layer.own):
            raise SystemExit(f"cmake/layers.txt:{number}: a row of headers (target {HEADERS_ONLY}) names only "
                             "header files (.h, .hpp, .inc), never a folder or a source.")
        layers.append(layer)
    return layers


def layer_of(layers, path):
    """The first row whose files match path: a row that takes some files of a
    folder comes before the row of the whole folder."""
    for layer in layers:
        if any(matches(entry, path) for entry in layer.own):
            return layer
    return None


class Table:
    """The layer table over the files of a repository (paths from the root)."""

    def __init__(self, layers, files):
        self.layers = layers
        self.files = sorted(files)
        self.row = {path: layer_of(layers, path) for path in self.files}
        self._readable = {}

    def named(self, entries):
        return {path for path in self.files if any(matches(e, path) for e in entries)}

    def handed_up(self, layer):
        """The rows of headers that hand up headers of a layer: those whose
        files the layer's own entries also name."""
        if layer.headers_only:
            return set()
        return {path for path in self.named(layer.own) if self.row[path] is not layer
                and self.row[path] is not None and self.row[path].headers_only}

    def may_include(self, layer, path):
        """Whether a file of the row may include the file at path: a file of its
        own row, a header its row hands up, or a file its row allows."""
        row = layer_of(self.layers, path)
        return (row is layer or any(matches(e, path) for e in layer.allows)
                or (row is not None and row.headers_only and not layer.headers_only
                    and any(matches(e, path) for e in layer.own)))

    def readable(self, layer):
        """The files besides its own that an object of the layer may read: the
        headers its row allows, the headers handed up from its own folders and,
        for each of those that lies in a row of headers, what that row may
        include, and so on through the rows of headers reached. Only the table
        widens a layer: what a header happens to include never does."""
        if id(layer) not in self._readable:
            reached = {path for path in self.named(layer.allows) if HEADER.search(path)} | self.handed_up(layer)
            expanded = set()
            pending = list(reached)
            while pending:
                row = self.row.get(pending.pop())
                if row is None or not row.headers_only or row in expanded:
                    continue
                expanded.add(row)
                more = {p for p in self.named(row.own + row.allows) if HEADER.search(p)} - reached
                reached |= more
                pending.extend(more)
            self._readable[id(layer)] = {path for path in reached if self.row[path] is not layer}
        return self._readable[id(layer)]

    def readers(self, path):
        """The layers whose objects may read the file at path, though it is not
        theirs."""
        return [layer for layer in self.layers if not layer.headers_only and path in self.readable(layer)]


def reached(root, including, style, spelled):
    """The file an include reaches, as the compiler finds it: its path from
    root, or its absolute path when it lies outside the repository; None when
    it reaches no file (a system header)."""
    bases = [os.path.dirname(including), ""] if style == '"' else [""]
    top = os.path.realpath(root)
    for base in bases:
        candidate = os.path.join(top, base, spelled)
        if os.path.isfile(candidate):
            real = os.path.realpath(candidate)
            if real.startswith(top + os.sep):
                return real[len(top) + 1:]
            return real
    return None


def architecture_table(layers):
    def names(entries):
        return ", ".join(f"`{e}`" for e in entries)

    lines = [TABLE_START, "", "| row | target | its files | may include besides them |", "|---|---|---|---|"]
    for layer in layers:
        target = "none: headers" if layer.headers_only else f"`{layer.target}`"
        lines.append(f"| {layer.name} | {target} | {names(layer.own)} | {names(layer.allows) or 'nothing'} |")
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
    files = [f for f in files if (root / f).is_file()]
    table = Table(layers, files)
    broken = check_architecture(root, layers, write)
    checked = 0
    for path in sorted(f for f in files if SOURCE.search(f)):
        if any(path.startswith(p) for p in PROGRAMS):
            continue
        layer = layer_of(layers, path)
        text = (root / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            directive = DIRECTIVE.match(line)
            if not directive:
                continue
            match = INCLUDE.match(line)
            if not match:
                checked += 1
                broken.append(f"{path}:{number}: #include {directive.group(1).strip()}: names its file through a "
                              "macro, which this check cannot follow; name the file in quotes, from the repository "
                              "root")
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
            elif os.path.isabs(target):
                broken.append(f"{where}: reaches {target}, outside the repository")
            elif not table.may_include(layer, target):
                fault = f"{where}: reaches {target}, which {layer} may not include"
                if layer.headers_only:
                    readers = [r.target for r in table.readers(path)
                               if layer_of(layers, target) is not r and target not in table.readable(r)]
                    if readers:
                        fault += (f"; the layers that read {path} ({', '.join(readers)}) would read {target} "
                                  "through it")
                broken.append(fault)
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
        print(f"{len(faults)} fault{'' if len(faults) == 1 else 's'} against the layer table (cmake/layers.txt) {where}.")
        return 1
    print(passed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
