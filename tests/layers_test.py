#!/usr/bin/env python3
"""The layer check passes the tree as it is and refuses, in every library and program the build
declares, a file that includes a header of a library it does not link; it also refuses a link
upwards in the order. Each wrong include is planted in a copy of the library's folder and in a
copy of the build's map, never in the real sources.

    layers_test.py SOURCE_DIR MAP
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts",
                     "check-layers.py")
SPEC = importlib.util.spec_from_file_location("check_layers", CHECK)
check_layers = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check_layers)


def run_check(root, map_path):
    done = subprocess.run([sys.executable, CHECK, root, map_path], capture_output=True,
                          text=True, check=False)
    return done.returncode, done.stderr.strip()


def header_of(root, sources):
    """A header of the tree that belongs to the library of sources."""
    for source in sources:
        header = os.path.splitext(source)[0] + ".h"
        if source.endswith(".cpp") and os.path.exists(os.path.join(root, header)):
            return header
    return None


def main():
    source_dir, map_path = sys.argv[1], sys.argv[2]
    order, links, sources = check_layers.read_map(map_path)
    with open(map_path, encoding="utf-8") as f:
        map_text = f.read()
    failures = []
    status, report = run_check(source_dir, map_path)
    if status != 0:
        failures.append(f"the tree fails the check:\n{report}")

    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        folders = {os.path.dirname(s) for t in order for s in sources[t]}
        for folder in folders:
            if os.path.isdir(os.path.join(source_dir, folder)):
                shutil.copytree(os.path.join(source_dir, folder), os.path.join(tree, folder))
        planted_map = os.path.join(scratch, "layers.map")
        for position, target in enumerate(order):
            allowed = check_layers.reachable(links, target)
            # A library above it that it does not link; the topmost programs take any other.
            others = [t for t in order[position + 1:] + order[:position] if t not in allowed]
            wrong = next((h for h in (header_of(tree, sources[t]) for t in others) if h), None)
            own = next((s for s in sources[target] if os.path.exists(os.path.join(tree, s))),
                       None)
            if wrong is None or own is None:
                failures.append(f"{target}: no header of another library or no source to plant")
                continue
            probe = os.path.join(os.path.dirname(own), "LayerProbe.cpp")
            with open(os.path.join(tree, probe), "w", encoding="utf-8") as f:
                f.write(f'#include "common/Protocol.h"\n#include "{wrong}"\n')
            with open(planted_map, "w", encoding="utf-8") as f:
                f.write(map_text + f"{target} source {probe}\n")
            status, report = run_check(tree, planted_map)
            os.remove(os.path.join(tree, probe))
            owner = check_layers.Owners(tree, order, sources).of(wrong)
            expected = (f"{probe}:2: includes {wrong}, of {owner}, but {target} links only "
                        f"{', '.join(sorted(allowed))}")
            if status == 0 or report != expected:
                failures.append(f"{target}: an include of {wrong} gave status {status} and "
                                f"report:\n{report}\nnot:\n{expected}")

        # A link upwards: the bottom library linking the one above it.
        with open(planted_map, "w", encoding="utf-8") as f:
            f.write(map_text + f"{order[0]} links {order[1]}\n")
        status, report = run_check(tree, planted_map)
        upwards = f"{order[0]} links {order[1]}, which is not below it in the order"
        if status == 0 or report != upwards:
            failures.append(f"a link upwards gave status {status} and report:\n{report}")

    for failure in failures:
        print(failure)
    if not failures:
        print(f"the check refuses a wrong include in each of the {len(order)} libraries and "
              "programs, and a link upwards")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
