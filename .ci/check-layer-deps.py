#!/usr/bin/env python3
"""Checks what each object of a layer read against the layer table
(cmake/layers.txt). The build's own dependency record (Ninja's, as
`ninja -t deps` prints it) lists every file the compiler opened for an object,
however the include that reached it was spelled, through a macro too. Each path
is resolved to the file it reaches (symbolic links, ".", "..", a chain that
leaves the tree and comes back) and judged when it lies in the repository;
files outside it are system headers.

An object belongs to the layer of its source. Besides the files of its own row
it may read the headers (.h, .hpp, .inc) its row allows and the headers that
rows of headers hand up from its own folders; where one of those lies in a row
of headers (target "-"), what that row may include, and so on. The table alone
says how far a layer reaches: what a header happens to include never widens it
(includes.Table.readable). A source in the build folder (a copy, a file written
during the build) is a fault too: sources compile where they lie.

A fault names the object, the file it read, the chain of include lines that
led there when the files it read show one, and the row. An object of a layer
without a dependency record fails: it has not been built, and the test command
builds every object before this check runs.

Prints one line per fault and exits 1 when there is any.

    python3 .ci/check-layer-deps.py [--ninja NINJA] BUILD_DIR [ROOT]
        every object of a Ninja build (compile_commands.json names the sources)
    python3 .ci/check-layer-deps.py (--source SOURCE --directory DIR --depfile FILE...)... [ROOT]
        the objects of make-style dependency files (what the compiler writes
        with -M or -MD) as objects of the SOURCE before them, with relative
        paths from the DIR before them; each fault starts with the name of its
        file
"""
import collections
import importlib.util
import json
import os
import pathlib
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
_spec = importlib.util.spec_from_file_location("check_includes", pathlib.Path(__file__).with_name("check-includes.py"))
includes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(includes)

# The command that builds every object this check judges, then runs it.
BUILD_ALL = "bash tools/test.sh"


class Table(includes.Table):
    """The layer table over the files of the folders it names."""

    def __init__(self, root):
        self.root = root
        layers = includes.read_table(pathlib.Path(root))
        files = []
        for top in sorted({entry.split("/")[0] for layer in layers for entry in layer.own + layer.allows}):
            for here, folders, names in os.walk(os.path.join(root, top)):
                folders.sort()
                files += [os.path.relpath(os.path.join(here, name), root) for name in names]
        super().__init__(layers, files)
        self._includes = {}

    def relative(self, path):
        """The path of a file from the root, or None outside the repository."""
        if path == self.root or not path.startswith(self.root + os.sep):
            return None
        return path[len(self.root) + 1:]

    def included(self, path):
        """The files of the repository a file's include lines reach."""
        if path not in self._includes:
            found = []
            full = pathlib.Path(self.root, path)
            if full.is_file():
                for line in full.read_text(encoding="utf-8", errors="replace").splitlines():
                    match = includes.INCLUDE.match(line)
                    if match:
                        target = includes.reached(self.root, path, *match.groups())
                        if target is not None and not os.path.isabs(target):
                            found.append(target)
            self._includes[path] = found
        return self._includes[path]

    def chain(self, source, read, target):
        """The shortest chain of include lines from source to target through
        files the object read, or None when their include lines show none."""
        before = {source: None}
        queue = collections.deque([source])
        while queue:
            path = queue.popleft()
            for following in self.included(path):
                if following in before or (following != target and following not in read):
                    continue
                before[following] = path
                if following == target:
                    chain = [target]
                    while before[chain[-1]] is not None:
                        chain.append(before[chain[-1]])
                    return chain[::-1]
                queue.append(following)
        return None

    def empty_entries(self):
        return [f"cmake/layers.txt: the row {layer.target if not layer.headers_only else layer.name} names {entry}, "
                "which holds no file"
                for layer in self.layers for entry in layer.own + layer.allows if not self.named([entry])]

    def judge(self, obj, source, read):
        """The faults of one object: source is the path of its source from the
        root, read the resolved paths of what it read."""
        layer = includes.layer_of(self.layers, source)
        if layer is None:
            return []
        row = " | ".join([layer.target, " ".join(layer.own), " ".join(layer.allows)])
        relatives = {r for r in (self.relative(path) for path in read) if r is not None}
        faults = []
        for relative in sorted(relatives):
            if includes.layer_of(self.layers, relative) is layer or relative in self.readable(layer):
                continue
            chain = self.chain(source, relatives, relative)
            if chain is None:
                how = ("no include line of the files it read names it (an include through a macro, or a line "
                       "that checks do not read)")
            elif len(chain) == 2:
                how = f"{source} includes it"
            else:
                how = f"it came through the includes {' -> '.join(chain)}, where {chain[-2]} includes it"
            faults.append(f"{obj}: compiled from {source}, it read {relative}, which its layer may not read; {how} "
                          f"(row: {row}; besides its files a layer reads only the headers its row allows or hands "
                          "up, and what the table lets those of them in rows of headers include)")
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
    unbuilt = []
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
            unbuilt.append(f"{obj}, compiled from {relative}")
            continue
        judged += 1
        faults += table.judge(obj, relative, resolve(build, record[obj]))
    if unbuilt:
        named = "; ".join(unbuilt[:5]) + (f"; and {len(unbuilt) - 5} more" if len(unbuilt) > 5 else "")
        one = len(unbuilt) == 1
        faults.append(f"{build}: {len(unbuilt)} object{'' if one else 's'} of the layers {'has' if one else 'have'} no "
                      f"dependency record, as the build has not compiled {'it' if one else 'them'}, so what "
                      f"{'it' if one else 'they'} read cannot be judged ({named}). `{BUILD_ALL}`, the "
                      "README's test command, builds every object before it runs this test; tools/render.sh builds "
                      "the renderer and the effect slot tool only.")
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
    depfiles = []  # (source, directory, depfile)
    options = {}
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--depfile":
            if "source" not in options or "directory" not in options:
                raise SystemExit("--depfile follows the --source and --directory of its objects.")
            depfiles.append((options["source"], os.path.realpath(options["directory"]), argv[i + 1]))
            i += 2
        elif argv[i] in ("--ninja", "--source", "--directory"):
            options[argv[i][2:]] = argv[i + 1]
            i += 2
        else:
            args.append(argv[i])
            i += 1
    build = None if depfiles else os.path.realpath(args.pop(0))
    root = os.path.realpath(args[0] if args else pathlib.Path(__file__).resolve().parent.parent)
    table = Table(root)
    if depfiles:
        faults = []
        judged = 0
        for source, directory, depfile in depfiles:
            for obj, read in depfile_objects(depfile).items():
                judged += 1
                faults += [f"{depfile}: {fault}" for fault in table.judge(obj, source, resolve(directory, read))]
    else:
        faults, judged = check_build(table, build, options.get("ninja", "ninja"))
        faults = table.empty_entries() + faults
        if judged == 0 and not faults:
            faults.append(f"{build}: no object of a layer was found in the compile database")
    return includes.report(faults, f"in what {judged} objects read",
                           f"The {judged} objects of the layers read only what their rows of cmake/layers.txt allow.")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
