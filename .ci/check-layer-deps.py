#!/usr/bin/env python3
"""Checks what each object of a layer read against the layer table
(cmake/layers.txt). The build's own dependency record (Ninja's, as
`ninja -t deps` prints it) lists every file the compiler opened for an object,
however the include that reached it was spelled. Each path is resolved to the
file it reaches (symbolic links, ".", "..", a chain that leaves the tree and
comes back) and judged when it lies in the repository; files outside it are
system headers.

An object belongs to the layer of its source. It may read the files of its own
layer, the headers (.h, .hpp, .inc) of what its row allows, and what those
headers themselves include, followed from include to include as the include
check resolves them (.ci/check-includes.py), and nothing else. A source in the
build folder (a copy, a generated file) is a fault too: sources compile where
they lie.

Prints one line per fault and exits 1 when there is any.

    python3 .ci/check-layer-deps.py [--ninja NINJA] BUILD_DIR [ROOT]
        every object of a Ninja build (compile_commands.json names the sources)
    python3 .ci/check-layer-deps.py --source SOURCE --directory DIR --depfile FILE... [ROOT]
        the objects of make-style dependency files (what the compiler writes
        with -M or -MD) as objects of SOURCE, with relative paths from DIR;
        each fault starts with the name of its file
"""
import importlib.util
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

HEADER = re.compile(r"\.(h|hpp|inc)$")

sys.dont_write_bytecode = True  # nothing written into the source tree
_spec = importlib.util.spec_from_file_location("check_includes", pathlib.Path(__file__).with_name("check-includes.py"))
includes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(includes)


class Table:
    """The layer table and what each layer may read."""

    def __init__(self, root):
        self.root = root
        self.layers = includes.read_table(pathlib.Path(root))
        self._includes = {}
        self._readable = {}

    def relative(self, path):
        """The path of a file from the root, or None outside the repository."""
        if path == self.root or not path.startswith(self.root + os.sep):
            return None
        return path[len(self.root) + 1:]

    def entry_files(self, entry):
        """The files of the repository an entry of the table names."""
        folder = entry if entry.endswith("/") else entry.rpartition("/")[0]
        found = []
        for here, folders, names in os.walk(os.path.join(self.root, folder)):
            folders.sort()
            for name in sorted(names):
                path = self.relative(os.path.join(here, name))
                if includes.matches(entry, path):
                    found.append(path)
        return found

    def included(self, path):
        """The files of the repository a file includes, found as the compiler
        finds them."""
        if path not in self._includes:
            found = []
            text = pathlib.Path(self.root, path).read_text(encoding="utf-8", errors="replace")
            for line in text.splitlines():
                match = includes.INCLUDE.match(line)
                if match:
                    target = includes.reached(pathlib.Path(self.root), path, *match.groups())
                    if target is not None:
                        target = self.relative(os.path.realpath(os.path.join(self.root, target)))
                        if target is not None:
                            found.append(target)
            self._includes[path] = found
        return self._includes[path]

    def readable(self, layer):
        """The files besides its own that a layer may read: the headers its row
        allows and every file they reach."""
        if layer.target not in self._readable:
            pending = [f for entry in layer.allows for f in self.entry_files(entry) if HEADER.search(f)]
            reached = set()
            while pending:
                path = pending.pop()
                if path in reached or includes.layer_of(self.layers, path) is layer:
                    continue
                reached.add(path)
                pending.extend(self.included(path))
            self._readable[layer.target] = reached
        return self._readable[layer.target]

    def empty_entries(self):
        return [f"cmake/layers.txt: the row {layer.target} names {entry}, which holds no file"
                for layer in self.layers for entry in layer.own + layer.allows if not self.entry_files(entry)]

    def judge(self, obj, source, read):
        """The faults of one object: source is the path of its source from the
        root, read the resolved paths of what it read."""
        layer = includes.layer_of(self.layers, source)
        if layer is None:
            return []
        row = " | ".join([layer.target, " ".join(layer.own), " ".join(layer.allows)])
        faults = []
        for path in sorted(set(read)):
            relative = self.relative(path)
            if relative is None or includes.layer_of(self.layers, relative) is layer:
                continue
            if relative not in self.readable(layer):
                faults.append(f"{obj}: compiled from {source}, it read {relative}, which its layer may not read "
                              f"(row: {row}; besides its files only the headers the row allows and what "
                              "they include)")
        return faults


def resolve(directory, paths, cache={}):
    """Each path as the file it reaches."""
    resolved = []
    for path in paths:
        key = (directory, path)
        if key not in cache:
            cache[key] = os.path.realpath(os.path.join(directory, path))
        resolved.append(cache[key])
    return resolved


def ninja_deps(ninja, build):
    """Each object's recorded dependencies, as Ninja prints them."""
    text = subprocess.run([ninja, "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    record = {}
    current = None
    for line in text.splitlines():
        if not line.strip():
            current = None
        elif line.startswith((" ", "\t")):
            if current is not None:
                record[current].append(line.strip())
        else:
            current = line.split(": #deps")[0]
            record[current] = []
    return record


def object_of(entry):
    """The object an entry of the compile database writes."""
    if "output" in entry:
        return entry["output"]
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    return arguments[arguments.index("-o") + 1]


def check_build(table, build, ninja):
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        return [f"{database} is missing: the build must write its compile database (CMAKE_EXPORT_COMPILE_COMMANDS)"], 0
    record = ninja_deps(ninja, build)
    faults = []
    judged = 0
    for entry in json.load(open(database, encoding="utf-8")):
        directory = entry["directory"]
        source = os.path.realpath(os.path.join(directory, entry["file"]))
        if source.startswith(build + os.sep):
            faults.append(f"{entry['file']}: the build compiles a file of the build folder; sources compile "
                          "where they lie")
            continue
        relative = table.relative(source)
        if relative is None or includes.layer_of(table.layers, relative) is None:
            continue
        obj = os.path.relpath(os.path.normpath(os.path.join(directory, object_of(entry))), build)
        if obj not in record:
            faults.append(f"{obj}: compiled from {relative}, it has no dependency record; build everything "
                          "before this check")
            continue
        judged += 1
        faults += table.judge(obj, relative, resolve(build, record[obj]))
    return faults, judged


def depfile_objects(path):
    """The objects of a make-style dependency file and what each read."""
    text = open(path, encoding="utf-8").read().replace("\\\n", " ")
    objects = {}
    for line in text.splitlines():
        target, colon, prerequisites = line.partition(": ")
        if colon and prerequisites.strip():
            objects.setdefault(target.strip(), []).extend(
                p for p in prerequisites.split() if p not in ("-", "<stdin>"))
    return objects


def main(argv):
    options = {"depfile": []}
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--depfile":
            options["depfile"].append(argv[i + 1])
            i += 2
        elif argv[i] in ("--ninja", "--source", "--directory"):
            options[argv[i][2:]] = argv[i + 1]
            i += 2
        else:
            args.append(argv[i])
            i += 1
    build = None if options["depfile"] else os.path.realpath(args.pop(0))
    root = os.path.realpath(args[0] if args else pathlib.Path(__file__).resolve().parent.parent)
    table = Table(root)
    if options["depfile"]:
        directory = os.path.realpath(options["directory"])
        faults = []
        judged = 0
        for depfile in options["depfile"]:
            for obj, read in depfile_objects(depfile).items():
                judged += 1
                faults += [f"{depfile}: {fault}" for fault in table.judge(obj, options["source"], resolve(directory, read))]
    else:
        faults, judged = check_build(table, build, options.get("ninja", "ninja"))
        faults = table.empty_entries() + faults
        if judged == 0 and not faults:
            faults.append(f"{build}: no object of a layer was found in the compile database")
    return includes.report(faults, f"in what {judged} objects read",
                           f"The {judged} objects of the layers read only what their rows of cmake/layers.txt allow.")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
