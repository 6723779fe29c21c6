#!/usr/bin/env python3
"""The disc conversions of oxbel-volume, each round-tripped against the original bytes.

Usage: conversions_test.py OXBEL_VOLUME DFS_DIR

On the real images of DFS_DIR: a .dsd split into two .ssd and joined again, and turned
sequential and interleaved again, gives its own bytes, and each side split off lists in
dfscat.py as that side of the .dsd; an .ssd made 40 tracks and 80 again keeps every file, its
addresses and its bytes (and, when nothing had to move, the image's bytes up to the 40th
track); one whose files do not fit is refused with the reason and leaves nothing behind.
"""
import os
import subprocess
import sys
import tempfile

TRACK = 2560


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dfscat(dfs_dir, path, sides, extract=None):
    args = [sys.executable, os.path.join(dfs_dir, "dfscat.py"), "--sides", str(sides)]
    if extract:
        args += ["--extract", extract]
    out = subprocess.run(args + [path], capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines()
            if line and not line.startswith(("image:", "  size=", "    sectors of this side"))]


def sides_of(listing):
    """The listing of a double-sided image as one listing per side, each as side 0."""
    sides, current = [], None
    for line in listing:
        if line.startswith("  side "):
            current = [line.replace("  side 1:", "  side 0:")]
            sides.append(current)
        elif current is not None:
            current.append(line)
    return sides


def files_of(listing):
    """The file lines, without their start sectors, which a compaction changes."""
    files = []
    for line in listing:
        fields = line.split()
        if len(fields) == 6 and fields[0] != "dir.name":
            files.append(fields[:4] + fields[5:])
    return sorted(files)


def extracted(dir):
    files = {}
    for root, _, names in os.walk(dir):
        for name in names:
            files[name] = read(os.path.join(root, name))
    return files


def main():
    tool, dfs_dir = sys.argv[1], sys.argv[2]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    def run(*args):
        return subprocess.run([tool, *args], capture_output=True, text=True)

    with tempfile.TemporaryDirectory() as work:
        def at(name):
            return os.path.join(work, name)

        dsd = os.path.join(dfs_dir, "bbasm-two-sides.dsd")
        original = read(dsd)
        check(run("split", dsd, at("a.ssd"), at("b.ssd")).returncode == 0, "split")
        check(run("join", at("a.ssd"), at("b.ssd"), at("joined.dsd")).returncode == 0, "join")
        check(read(at("joined.dsd")) == original, "split and joined again")
        sides = sides_of(dfscat(dfs_dir, dsd, 2))
        check(dfscat(dfs_dir, at("a.ssd"), 1) == sides[0], "side 0 split off")
        check(dfscat(dfs_dir, at("b.ssd"), 1) == sides[1], "side 1 split off")
        check(run("sequential", dsd, at("seq.img")).returncode == 0, "sequential")
        check(read(at("seq.img")) == read(at("a.ssd")) + read(at("b.ssd")),
              "sequential: side 0, then side 1")
        check(run("interleave", at("seq.img"), at("back.dsd")).returncode == 0, "interleave")
        check(read(at("back.dsd")) == original, "sequential and interleaved again")
        # Split writes both or neither: the second image cannot be written, so the first goes.
        result = run("split", dsd, at("c.ssd"), at("missing/d.ssd"))
        check(result.returncode == 1 and not os.path.exists(at("c.ssd")), "split all or nothing")

        for name in sorted(os.listdir(dfs_dir)):
            if not name.endswith(".ssd"):
                continue
            path = os.path.join(dfs_dir, name)
            image = read(path)
            short, long = at("40-" + name), at("80-" + name)
            result = run("tracks", "40", path, short)
            if result.returncode != 0:
                check(not os.path.exists(short) and name in result.stderr,
                      "%s refused: %s" % (name, result.stderr))
                continue
            check(len(read(short)) == 40 * TRACK, "%s at 40 tracks" % name)
            check(run("tracks", "80", short, long).returncode == 0, "%s back to 80" % name)
            check(len(read(long)) == 80 * TRACK, "%s back at 80 tracks" % name)
            before = dfscat(dfs_dir, path, 1, at("x-" + name))
            after = dfscat(dfs_dir, long, 1, at("y-" + name))
            check(files_of(before) == files_of(after), "%s: the files kept" % name)
            check(extracted(at("x-" + name)) == extracted(at("y-" + name)),
                  "%s: the files' bytes kept" % name)
            if "compacted" not in result.stdout:
                # Nothing moved: both keep every byte of the first 40 tracks but the sector
                # count (bytes 6 and 7 of sector 1).
                first = (image + bytes(40 * TRACK))[:40 * TRACK]
                for made in (read(short), read(long)[:40 * TRACK]):
                    check(made[:262] + made[264:] == first[:262] + first[264:],
                          "%s: 40 tracks and back" % name)
        check(any(name.startswith("40-") for name in os.listdir(work)), "some image fits 40")
        refused = run("tracks", "40", os.path.join(dfs_dir, "bbasm-big.ssd"), at("full.ssd"))
        check(refused.returncode == 1 and "sectors" in refused.stderr and
              not os.path.exists(at("full.ssd")), "a full disc refused at 40 tracks")

        # A 40-track image made 80 tracks and back is the same image.
        check(run("new", at("forty.ssd"), "--tracks", "40").returncode == 0, "new 40 tracks")
        check(run("put", at("forty.ssd"), os.path.join(dfs_dir, "demo.ssd"), "$.DEMO").returncode
              == 0, "put into the 40-track image")
        check(run("tracks", "80", at("forty.ssd"), at("eighty.ssd")).returncode == 0, "40 to 80")
        check(run("tracks", "40", at("eighty.ssd"), at("forty2.ssd")).returncode == 0, "80 to 40")
        check(read(at("forty2.ssd")) == read(at("forty.ssd")), "40 to 80 and back")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
