#!/usr/bin/env python3
"""Checks every include of the program's libraries against what each library links.

    check-layers.py ROOT MAP

MAP is written by the build (scripts/layer-map.cmake): the libraries and programs in their
order from the bottom, the sources each compiles and the libraries of the order it links. A
library may link only libraries before it. A file belongs to the library that compiles it; a
header to the library that compiles the source of its name beside it, else to the one library
that compiles sources in its folder, else to the library that lists the header itself. A file
may include headers of its own library and of the libraries it links, directly or through
them; any other include of a library's header is an error, one line each, and the exit status
is 1. Folders in which no library compiles anything (the tests, the benchmarks, the fuzz
targets) are not checked.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+/[^"]+)"', re.MULTILINE)
HEADERS = (".h",)
SOURCES = (".cpp",)
AMBIGUOUS = object()


def read_map(path):
    order, links, sources = [], {}, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "order":
                order = words[1:]
                for target in order:
                    links.setdefault(target, [])
                    sources.setdefault(target, [])
            elif len(words) == 3 and words[1] in ("links", "source") and words[0] in links:
                (links if words[1] == "links" else sources)[words[0]].append(words[2])
            else:
                sys.exit(f"check-layers: {path}:{number}: not understood: {line.strip()}")
    return order, links, sources


def reachable(links, name):
    seen, todo = {name}, [name]
    while todo:
        for other in links[todo.pop()]:
            if other not in seen:
                seen.add(other)
                todo.append(other)
    return seen


class Owners:
    """Which library a file of the tree belongs to."""

    def __init__(self, root, order, sources):
        self.root = root
        self.listed = {}
        self.folders = {}
        for target in order:
            for source in sources[target]:
                self.listed.setdefault(source, target)
                if source.endswith(SOURCES):
                    self.folders.setdefault(os.path.dirname(source), set()).add(target)

    def of(self, path):
        """The library of path; None when no library builds it; AMBIGUOUS when several might."""
        if path in self.listed:
            return self.listed[path]
        if not path.endswith(HEADERS):
            return None
        stem = os.path.splitext(path)[0]
        for extension in SOURCES:
            if stem + extension in self.listed:
                return self.listed[stem + extension]
            if os.path.exists(os.path.join(self.root, stem + extension)):
                return None  # the header of a source that this build leaves out
        owners = self.folders.get(os.path.dirname(path), set())
        if not owners:
            return None
        return next(iter(owners)) if len(owners) == 1 else AMBIGUOUS


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, map_path = sys.argv[1], sys.argv[2]
    order, links, sources = read_map(map_path)
    problems = []
    for position, target in enumerate(order):
        for other in links[target]:
            if order.index(other) >= position:
                problems.append(f"{target} links {other}, which is not below it in the order")
    owners = Owners(root, order, sources)
    folders = sorted(owners.folders)
    for folder in folders:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for file in sorted(os.listdir(path)):
            relative = os.path.join(folder, file) if folder else file
            if not file.endswith(HEADERS + SOURCES) or not os.path.isfile(
                    os.path.join(root, relative)):
                continue
            target = owners.of(relative)
            if target is None:
                continue
            if target is AMBIGUOUS:
                problems.append(f"{relative}: belongs to no one library: list it with the "
                                "sources of its library")
                continue
            allowed = reachable(links, target)
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                included = os.path.normpath(match.group(1))
                owner = owners.of(included)
                if owner is None or owner is AMBIGUOUS or owner in allowed:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{relative}:{line}: includes {included}, of {owner}, but "
                                f"{target} links only {', '.join(sorted(allowed))}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
