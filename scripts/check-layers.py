#!/usr/bin/env python3
"""Checks every include of the program's folders against the layers the build declares.

Each layer is one library: a set of folders and the layers it links. A file of a layer may
include headers of its own folders and of the layers it links, directly or through them; any
other include of a folder of the tree is an error, one line each, and the exit status is 1.

    check-layers.py ROOT LAYER=FOLDER[,FOLDER...][:LINKED[,LINKED...]] ...

Folders that belong to no layer (the tests, the benchmarks, the fuzz targets) are not checked.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"', re.MULTILINE)


def parse(specs):
    folders, links = {}, {}
    for spec in specs:
        name, _, rest = spec.partition("=")
        own, _, linked = rest.partition(":")
        links[name] = [l for l in linked.split(",") if l]
        for folder in own.split(","):
            folders[folder] = name
    for name, linked in links.items():
        for other in linked:
            if other not in links:
                sys.exit(f"check-layers: layer '{name}' links '{other}', which is not declared")
    return folders, links


def reachable(links, name):
    seen, todo = {name}, [name]
    while todo:
        for other in links[todo.pop()]:
            if other not in seen:
                seen.add(other)
                todo.append(other)
    return seen


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root = sys.argv[1]
    folders, links = parse(sys.argv[2:])
    problems = []
    for folder, layer in sorted(folders.items()):
        allowed = reachable(links, layer)
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for dirpath, _, files in os.walk(path):
            for file in sorted(files):
                if not file.endswith((".h", ".cpp")):
                    continue
                source = os.path.join(dirpath, file)
                with open(source, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    if included in folders and folders[included] not in allowed:
                        line = text.count("\n", 0, match.start()) + 1
                        problems.append(
                            f"{os.path.relpath(source, root)}:{line}: includes {included}/, "
                            f"but layer {layer} links only {', '.join(sorted(allowed))}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
