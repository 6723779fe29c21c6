#!/usr/bin/env python3
"""An MMB file made and filled by oxbel-volume, read back by a reader of its own.

Usage: mmb_reader_test.py OXBEL_VOLUME DFS_DIR

The reader below knows the MMB layout from its facts alone: a header of 512 entries of 16
bytes (entry 0: the boot discs of drives 0 to 3, low bytes then high bytes; entry n + 1: disc
n's title in bytes 0 to 11, its status in byte 15: 0x00 read-only, 0x0F read-write, 0xF0
unformatted, 0xFF empty), then disc n at 8192 + n * 204800. The real images of DFS_DIR go into
the discs; the reader checks every entry and every disc's bytes, the tool's own listing agrees
with it, and each disc taken out again is the image it was, as dfscat.py lists it.
"""
import json
import os
import subprocess
import sys
import tempfile

HEADER = 8192
DISC = 204800
STATUS = {0x00: "read-only", 0x0F: "read-write", 0xF0: "unformatted", 0xFF: "empty"}


def read_mmb(path):
    with open(path, "rb") as f:
        data = f.read()
    discs = min(511, (len(data) - HEADER) // DISC)
    boot = [data[d] | data[d + 4] << 8 for d in range(4)]
    entries = []
    for n in range(511):
        entry = data[16 * (n + 1):16 * (n + 2)]
        entries.append((entry[:12].split(b"\0")[0], entry[15]))
    return data, discs, boot, entries


def catalogue_title(image):
    return (image[0:8] + image[256:260]).split(b"\0")[0]


def sector_count(image):
    return image[256 + 7] | (image[256 + 6] & 3) << 8


def dfscat(dfs_dir, path):
    out = subprocess.run([sys.executable, os.path.join(dfs_dir, "dfscat.py"), "--sides", "1", path],
                         capture_output=True, text=True, check=True).stdout
    # The catalogue and the files; not the image's name, length or the sectors it holds.
    return [line for line in out.splitlines()
            if not line.startswith(("image:", "  size=", "    sectors of this side"))]


def main():
    tool, dfs_dir = sys.argv[1], sys.argv[2]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    def run(*args):
        return subprocess.run([tool, *args], capture_output=True, text=True)

    with tempfile.TemporaryDirectory() as work:
        # A new file of 511 discs: every one unformatted, drives 0 to 3 on discs 0 to 3.
        whole = os.path.join(work, "whole.mmb")
        check(run("new", whole).returncode == 0, "new whole.mmb")
        data, discs, boot, entries = read_mmb(whole)
        check(len(data) == HEADER + 511 * DISC and discs == 511, "a new MMB holds 511 discs")
        check(boot == [0, 1, 2, 3], "boot discs of a new MMB: %r" % boot)
        check(all(e == (b"", 0xF0) for e in entries), "every disc of a new MMB unformatted")
        listed = json.loads(run("cat", whole, "--json").stdout)
        check(len(listed["slots"]) == 511 and listed["bootDiscs"] == [0, 1, 2, 3],
              "cat --json of a new MMB")
        os.unlink(whole)

        # A file of 12 discs, filled with the real images that fit one.
        mmb = os.path.join(work, "games.mmb")
        check(run("new", mmb, "--discs", "12").returncode == 0, "new --discs 12")
        images = sorted(name for name in os.listdir(dfs_dir) if name.endswith(".ssd"))
        placed = {}
        for name in images:
            path = os.path.join(dfs_dir, name)
            result = run("insert", mmb, str(len(placed) + 1), path)
            if result.returncode == 0:
                placed[len(placed) + 1] = name
            else:
                # Refused with the reason, naming the image and the disc.
                check(result.returncode == 1 and name in result.stderr and "damaged" in result.stderr,
                      "refusal of %s: %s" % (name, result.stderr))
        check(len(placed) >= 7, "the real images that fit: %r" % placed)
        check(run("insert", mmb, "1", os.path.join(dfs_dir, "bbasm-two-sides.dsd")).returncode == 1,
              "a double-sided image does not go into a disc")
        check(run("lock", mmb, "2").returncode == 0, "lock")
        check(run("lock", mmb, "3").returncode == 0 and run("unlock", mmb, "3").returncode == 0,
              "lock and unlock")
        check(run("bootdiscs", mmb, "4", "2").returncode == 0, "bootdiscs")
        refused = run("insert", mmb, "2", os.path.join(dfs_dir, "demo.ssd"))
        check(refused.returncode == 1 and "read-only" in refused.stderr, "a read-only disc kept")

        data, discs, boot, entries = read_mmb(mmb)
        check(len(data) == HEADER + 12 * DISC and discs == 12, "12 discs")
        check(boot == [4, 2, 2, 3], "boot discs: %r" % boot)
        listed = json.loads(run("cat", mmb, "--json").stdout)
        for n in range(511):
            title, status = entries[n]
            if n in placed:
                with open(os.path.join(dfs_dir, placed[n]), "rb") as f:
                    image = f.read()
                check(title == catalogue_title(image), "title of disc %d: %r" % (n, title))
                check(status == (0x00 if n == 2 else 0x0F), "status of disc %d: %02X" % (n, status))
                disc = data[HEADER + n * DISC:HEADER + (n + 1) * DISC]
                check(disc == image + bytes(DISC - len(image)), "bytes of disc %d" % n)
            else:
                check((title, status) == (b"", 0xF0 if n < 12 else 0xFF),
                      "entry %d: %r %02X" % (n, title, status))
            if n < 12:
                slot = listed["slots"][n]
                check(slot["disc"] == n and slot["title"] == title.decode("latin-1") and
                      slot["status"] == STATUS[status], "cat --json of disc %d: %r" % (n, slot))

        # Each disc out again: the image as its catalogue counts it, listed as the original.
        for n, name in placed.items():
            out = os.path.join(work, "out%d.ssd" % n)
            check(run("extract", mmb, str(n), out).returncode == 0, "extract %d" % n)
            with open(os.path.join(dfs_dir, name), "rb") as f:
                image = f.read()
            with open(out, "rb") as f:
                taken = f.read()
            length = sector_count(image) * 256
            check(taken == (image + bytes(DISC))[:length], "disc %d out as %s" % (n, name))
            check(dfscat(dfs_dir, out) == dfscat(dfs_dir, os.path.join(dfs_dir, name)),
                  "dfscat of disc %d against %s" % (n, name))
        check(run("extract", mmb, "0", os.path.join(work, "none.ssd")).returncode == 1 and
              not os.path.exists(os.path.join(work, "none.ssd")), "an unformatted disc stays in")

        # One disc as a place of the file commands, by number or by title: its changes reach
        # that disc and its entry alone.
        before, _, _, _ = read_mmb(mmb)
        host = os.path.join(work, "hello.txt")
        with open(host, "wb") as f:
            f.write(b"HELLO FROM THE HOST\r")
        check(run("title", mmb + ":1", "OneDisc").returncode == 0, "title of disc 1")
        check(run("put", mmb + ":onedisc", host, "HELLO").returncode == 0, "put by title")
        got = subprocess.run([tool, "get", mmb + ":1", "HELLO", "-"], capture_output=True)
        check(got.returncode == 0 and got.stdout == b"HELLO FROM THE HOST\r", "get by number")
        data, _, _, entries = read_mmb(mmb)
        check(entries[1] == (b"OneDisc", 0x0F), "entry of disc 1: %r" % (entries[1],))
        check(catalogue_title(data[HEADER + DISC:HEADER + 2 * DISC]) == b"OneDisc",
              "catalogue title of disc 1")
        check(data[16 * 3:HEADER] == before[16 * 3:HEADER] and data[:32] == before[:32],
              "the other entries as they were")
        check(data[HEADER:HEADER + DISC] == before[HEADER:HEADER + DISC] and
              data[HEADER + 2 * DISC:] == before[HEADER + 2 * DISC:], "the other discs as they were")
        check(run("title", mmb + ":3", "ONEDISC").returncode == 0, "title of disc 3")
        for args, reason in [
                (["put", mmb + ":2", host, "HELLO"], "disc 2 is read-only"),
                (["delete", mmb + ":2", "$.!BOOT", "--force"], "disc 2 is read-only"),
                (["cat", mmb + ":0"], "disc 0 of the MMB '%s' is unformatted" % mmb),
                (["cat", mmb + ":12"], "holds discs 0 to 11, and no disc 12"),
                (["cat", mmb + ":NoSuchDisc"], "no formatted disc titled 'NoSuchDisc'"),
                (["cat", mmb + ":onedisc"], "2 discs titled 'onedisc' (1, 3)"),
                (["cat", mmb + ":"], "no disc of the MMB given")]:
            result = run(*args)
            check(result.returncode in (1, 2) and reason in result.stderr,
                  "%s: %s" % (" ".join(args[:2]), result.stderr))
        after, _, _, _ = read_mmb(mmb)
        check(after[HEADER + 2 * DISC:HEADER + 3 * DISC] == before[HEADER + 2 * DISC:HEADER + 3 * DISC],
              "a read-only disc unchanged")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
