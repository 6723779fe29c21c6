#!/usr/bin/env python3
"""ADFS images of the old map, made here by a writer of this file's own (small, medium and
large discs with nested directories), read back by oxbel-volume: the tree that cat lists, each
file that get writes, the folders that export writes, a view, and every change refused with the
image untouched. Damaged images are refused, each with its reason.

    adfs_test.py OXBEL_VOLUME ReadBack|Damaged
"""
import json
import os
import random
import subprocess
import sys
import tempfile

SECTOR = 256
SECTORS = {"S": 640, "M": 1280, "L": 2560}
NAMES = {"S": "small", "M": "medium", "L": "large"}
R, W, L, D, E = 1, 2, 4, 8, 16


def check_byte(sector):
    """The map sector's check byte: bytes 254 to 0 added as the 6502 adds them, with carry."""
    total, carry = 255, 0
    for byte in reversed(sector[:255]):
        carry, total = divmod(total + byte + carry, 256)
    return total


def access_text(access):
    return "".join(letter for bit, letter in ((D, "D"), (L, "L"), (W, "W"), (R, "R"), (E, "E"))
                   if access & bit)


class File:
    def __init__(self, name, data, load=0, exec_=0, access=R | W):
        self.name, self.data, self.load, self.exec, self.access = name, data, load, exec_, access
        self.sector = 0

    def is_dir(self):
        return False


class Dir:
    def __init__(self, name, entries=(), title=None, access=D | R):
        self.name, self.entries, self.access = name, list(entries), access
        self.title = name if title is None else title
        self.load = self.exec = self.sector = 0

    def is_dir(self):
        return True


def walk(directory, path="$"):
    """(path, object) of every entry below directory, each directory before its entries."""
    for entry in sorted(directory.entries, key=lambda e: e.name.lower()):
        yield path + "." + entry.name, entry
        if entry.is_dir():
            yield from walk(entry, path + "." + entry.name)


class Disc:
    """Lays a tree out as ADFS does: the map, the root at sector 2, then each directory's
    entries in name order, the directories of five sectors and the files after them."""

    def __init__(self, fmt, root, boot=0, disc_id=0x1234):
        self.fmt, self.root, self.boot, self.disc_id = fmt, root, boot, disc_id
        self.sectors = SECTORS[fmt]
        self.logical = bytearray(self.sectors * SECTOR)
        root.sector = 2
        self.next = 7
        self.place(root)
        self.write_dir(root, 2)
        self.write_map()

    def place(self, directory):
        for entry in sorted(directory.entries, key=lambda e: e.name.lower()):
            entry.sector = self.next
            self.next += 5 if entry.is_dir() else -(-len(entry.data) // SECTOR)
            if entry.is_dir():
                self.place(entry)
            else:
                at = entry.sector * SECTOR
                self.logical[at:at + len(entry.data)] = entry.data
        assert self.next <= self.sectors, "the tree does not fit"

    def write_dir(self, directory, parent):
        block = bytearray(5 * SECTOR)
        block[0] = block[0x4FA] = 0x07
        block[1:5] = block[0x4FB:0x4FF] = b"Hugo"
        entries = sorted(directory.entries, key=lambda e: e.name.lower())
        assert len(entries) <= 47
        for i, entry in enumerate(entries):
            at = 5 + 26 * i
            name = entry.name.encode().ljust(10, b"\r")
            for j in range(10):
                block[at + j] = name[j] | (0x80 if j < 7 and entry.access >> j & 1 else 0)
            length = 0x500 if entry.is_dir() else len(entry.data)
            block[at + 10:at + 22] = (entry.load.to_bytes(4, "little") +
                                      entry.exec.to_bytes(4, "little") +
                                      length.to_bytes(4, "little"))
            block[at + 22:at + 25] = entry.sector.to_bytes(3, "little")
            block[at + 25] = 0x01
            if entry.is_dir():
                self.write_dir(entry, directory.sector)
        block[0x4CC:0x4D6] = directory.name.encode().ljust(10, b"\r")
        block[0x4D6:0x4D9] = parent.to_bytes(3, "little")
        block[0x4D9:0x4EC] = directory.title.encode().ljust(19, b"\r")
        at = directory.sector * SECTOR
        self.logical[at:at + len(block)] = block

    def write_map(self):
        map0, map1 = bytearray(SECTOR), bytearray(SECTOR)
        free = self.sectors - self.next
        if free:
            map0[0:3] = self.next.to_bytes(3, "little")
            map1[0:3] = free.to_bytes(3, "little")
        map0[0xFC:0xFF] = self.sectors.to_bytes(3, "little")
        map1[0xFB:0xFD] = self.disc_id.to_bytes(2, "little")
        map1[0xFD] = self.boot
        map1[0xFE] = 3 if free else 0
        self.logical[0:SECTOR] = map0
        self.logical[SECTOR:2 * SECTOR] = map1
        self.seal()

    def seal(self):
        for s in (0, 1):
            sector = self.logical[s * SECTOR:(s + 1) * SECTOR]
            self.logical[s * SECTOR + 255] = check_byte(sector)

    def free(self):
        return self.sectors - self.next

    def image(self):
        """The image's bytes: an .adf in logical order; an .adl track by track, side 0 then
        side 1, side 1 holding logical tracks 80 to 159."""
        if self.fmt != "L":
            return bytes(self.logical)
        track = 16 * SECTOR
        out = bytearray()
        for cylinder in range(80):
            for side in (0, 1):
                logical = cylinder + 80 * side
                out += self.logical[logical * track:(logical + 1) * track]
        return bytes(out)


def basic_program():
    """10 PRINT "HELLO" as BASIC stores it."""
    line = b' \xf1 "HELLO"'
    return b"\r\x00\x0a" + bytes([len(line) + 4]) + line + b"\r\xff"


def sample_tree(fmt, rng):
    text = b"First line\rSecond line\r"
    games = Dir("GAMES", [
        File("Elite", rng.randbytes(20000), 0xFFFF1900, 0xFFFF8023, R | W | L),
        Dir("ARCADE", [File("ZAP", b"\x01", 0x3000, 0x3000, R | E)], title="Fast ones"),
    ], title="Games")
    entries = [File("!BOOT", b"*RUN GAMES.ELITE\r", 0, 0, L | R),
               games,
               Dir("DOCS", [File("README", text, 0, 0), File("PROG", basic_program(), 0xFFFF1900,
                                                             0xFFFF8023)]),
               File("EMPTY", b"", 0x1900, 0x1900)]
    if fmt == "M":
        # A directory of all 47 entries, whose list has no end marker of its own.
        entries.append(Dir("FULL", [File("F%02d" % i, bytes([i]) * (i + 1)) for i in range(47)]))
    if fmt == "L":
        # A file across the end of side 0: logical sector 1279 and then 1280, on side 1.
        entries.append(File("BIG", rng.randbytes(400000), 0x8000, 0x8000))
    return Dir("$", entries, title="Sample " + fmt)


def run(program, *args):
    done = subprocess.run([program, *args], capture_output=True, check=False)
    return done.returncode, done.stdout, done.stderr.decode("latin-1")


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append(f"{what}:\n  got      {got!r:.600}\n  expected {expected!r:.600}")

    def true(self, what, condition):
        if not condition:
            self.failures.append(what)


def expected_json(entry, path):
    if not entry.is_dir():
        return {"name": entry.name, "path": path, "access": access_text(entry.access),
                "locked": bool(entry.access & L), "load": entry.load, "exec": entry.exec,
                "length": len(entry.data), "startSector": entry.sector, "sequence": 1}
    return {"name": entry.name, "path": path, "access": access_text(entry.access),
            "startSector": entry.sector, "sequence": 1 if path != "$" else 0,
            "title": entry.title,
            "entries": [expected_json(e, path + "." + e.name)
                        for e in sorted(entry.entries, key=lambda e: e.name.lower())]}


def inf_line(entry):
    return "%s %08X %08X %08X%s\n" % (entry.name, entry.load, entry.exec, len(entry.data),
                                      " Locked" if entry.access & L else "")


def host_tree(top):
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, top)
            if os.path.isdir(path):
                found[relative] = None
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


def read_back(program, scratch, checks):
    rng = random.Random(30)
    for fmt, suffix in (("S", ".adf"), ("M", ".adf"), ("L", ".adl")):
        disc = Disc(fmt, sample_tree(fmt, rng), boot=3)
        image = os.path.join(scratch, "sample" + fmt + suffix)
        with open(image, "wb") as f:
            f.write(disc.image())
        files = [(path, e) for path, e in walk(disc.root) if not e.is_dir()]

        status, out, err = run(program, "cat", image)
        checks.equal(f"{fmt}: cat's status and errors", (status, err), (0, ""))
        lines = out.decode().splitlines()
        used = disc.sectors - disc.free()
        checks.equal(f"{fmt}: cat's head", lines[:3], [
            f"ADFS image '{image}': {NAMES[fmt]} ({fmt}), {disc.sectors} sectors: {used} used, "
            f"{disc.free()} free", f"Title 'Sample {fmt}', boot option 3 (Exec)", "$"])
        listed = []
        for path, entry in walk(disc.root):
            if entry.is_dir():
                listed.append([path, access_text(entry.access), "(directory)",
                               "%06X" % entry.sector, "'%s'" % entry.title])
            else:
                listed.append([path, access_text(entry.access), "%08X" % entry.load,
                               "%08X" % entry.exec, "%08X" % len(entry.data),
                               "%06X" % entry.sector])
        got = [line.split(None, 4 if "(directory)" in line else 5) for line in lines[3:]]
        checks.equal(f"{fmt}: cat's tree", got, listed)

        status, out, _ = run(program, "cat", image, "--json")
        document = json.loads(out) if status == 0 else {}
        checks.equal(f"{fmt}: cat --json's disc",
                     {k: document.get(k) for k in ("format", "sectors", "sectorsFree",
                                                   "discId", "bootOption")},
                     {"format": fmt, "sectors": disc.sectors, "sectorsFree": disc.free(),
                      "discId": "1234", "bootOption": 3})
        checks.equal(f"{fmt}: cat --json's tree", document.get("root"),
                     expected_json(disc.root, "$"))

        for path, entry in files:
            # Any letter case finds a name; with and without "$.".
            asked = path.lower() if entry.name == "README" else path[2:]
            status, out, err = run(program, "get", image, asked, "-")
            checks.equal(f"{fmt}: get {asked}", (status, out, err), (0, entry.data, ""))
        target = os.path.join(scratch, "elite" + fmt)
        status, _, err = run(program, "get", image, "$.GAMES.ELITE", target, "--inf")
        with open(target + ".inf", encoding="latin-1") as f:
            checks.equal(f"{fmt}: get --inf's sidecar", (status, err, f.read()),
                         (0, "", inf_line(dict(files)["$.GAMES.Elite"])))

        folder = os.path.join(scratch, "export" + fmt)
        status, out, err = run(program, "export", image, folder)
        dirs = sum(1 for _, e in walk(disc.root) if e.is_dir()) + 1
        checks.equal(f"{fmt}: export's status and summary", (status, err, out.decode()), (
            0, "", f"Exported {len(files)} files in {dirs} directories of '{image}' to "
                   f"'{folder}'\n"))
        expected = {".opt4": b"3\n"}
        for path, entry in walk(disc.root):
            host = os.path.join(*path.split(".")[1:])
            if entry.is_dir():
                expected[host] = None
            else:
                expected[host] = entry.data
                expected[host + ".inf"] = inf_line(entry).encode()
        checks.equal(f"{fmt}: the exported tree", host_tree(folder), expected)

    # The views read the same files; the rest of the commands change nothing.
    image = os.path.join(scratch, "sampleM.adf")
    checks.equal("type", run(program, "type", image, "$.DOCS.README")[:2],
                 (0, b"First line\nSecond line\n"))
    checks.equal("list", run(program, "list", image, "DOCS.PROG")[:2],
                 (0, b'   10 PRINT "HELLO"\n'))
    with open(image, "rb") as f:
        before = f.read()
    host_file = os.path.join(scratch, "host")
    with open(host_file, "wb") as f:
        f.write(b"x")
    for args in (["put", image, host_file, "$.NEW"], ["delete", image, "$.EMPTY"],
                 ["rename", image, "$.EMPTY", "$.FULL2"], ["access", image, "$.EMPTY", "L"],
                 ["title", image, "NEW"], ["boot", image, "0"], ["compact", image],
                 ["import", folder, image], ["new", os.path.join(scratch, "new.adf")]):
        status, out, err = run(program, *args)
        checks.equal(f"{args[0]} on an ADFS image", (status, out, err.count("\n")), (1, b"", 1))
        checks.true(f"{args[0]}: '{err.strip()}' says why", "never changed" in err)
    checks.equal("the image after the refused changes", open(image, "rb").read(), before)
    checks.true("new made no image", not os.path.exists(os.path.join(scratch, "new.adf")))
    status, _, err = run(program, "unpack", image, "VOL")
    checks.true(f"unpack refused: {err.strip()}", status == 1 and "takes a DFS image" in err)
    for path, reason in (("$.GAMES", "is a directory"), ("$.NONE", "not found"),
                         ("$.EMPTY.X", "not found")):
        status, _, err = run(program, "get", image, path, "-")
        checks.true(f"get {path}: {status}, '{err.strip()}'", status == 1 and reason in err)


def damaged(program, scratch, checks):
    rng = random.Random(31)

    def fresh():
        disc = Disc("M", sample_tree("S", rng))
        dirs = {path: e for path, e in walk(disc.root) if e.is_dir()}
        return disc, dirs

    def entry_of(disc, directory, name):
        """The offset of the named entry in the directory's sectors."""
        entries = sorted(directory.entries, key=lambda e: e.name.lower())
        index = [e.name for e in entries].index(name)
        return directory.sector * SECTOR + 5 + 26 * index

    def bad_check(disc, _):
        disc.logical[0xFF] ^= 0x55

    def bad_size(disc, _):
        disc.logical[0xFC:0xFF] = (999).to_bytes(3, "little")
        disc.seal()

    def no_start_hugo(disc, dirs):
        disc.logical[dirs["$.GAMES"].sector * SECTOR + 1] = ord("h")

    def no_end_hugo(disc, dirs):
        disc.logical[dirs["$.GAMES.ARCADE"].sector * SECTOR + 0x4FB] = 0

    def torn(disc, dirs):
        disc.logical[dirs["$.DOCS"].sector * SECTOR + 0x4FA] = 0x08

    def past_disc(disc, dirs):
        at = entry_of(disc, dirs["$.GAMES"], "Elite")
        disc.logical[at + 22:at + 25] = (1270).to_bytes(3, "little")

    def huge(disc, dirs):
        at = entry_of(disc, dirs["$.GAMES"], "Elite")
        disc.logical[at + 18:at + 22] = (0xFFFFFF00).to_bytes(4, "little")

    def loop(disc, dirs):
        at = entry_of(disc, dirs["$.GAMES"], "ARCADE")
        disc.logical[at + 22:at + 25] = dirs["$.GAMES"].sector.to_bytes(3, "little")

    def shared(disc, dirs):
        at = entry_of(disc, disc.root, "DOCS")
        disc.logical[at + 22:at + 25] = dirs["$.GAMES"].sector.to_bytes(3, "little")

    def no_name(disc, _):
        at = entry_of(disc, disc.root, "EMPTY")
        disc.logical[at:at + 10] = b"\r" * 10

    def bad_free_space(disc, _):
        disc.logical[SECTOR:SECTOR + 3] = (2000).to_bytes(3, "little")
        disc.seal()

    cases = [
        (".adf", bad_check, None, "the check byte of sector 0 of the free space map is "),
        (".adf", bad_size, None, "its free space map gives 999 sectors"),
        (".adf", bad_free_space, None, "free space 1 "),
        (".adf", no_start_hugo, None, "the directory $.GAMES (sector &"),
        (".adf", no_end_hugo, None, "has no \"Hugo\" at its end"),
        (".adf", torn, None, "at its end: writing it was cut short"),
        (".adf", past_disc, None, "$.GAMES.Elite (sector &4F6, 20000 bytes) lies past the end "
                                  "of the disc"),
        (".adf", None, 40, "$.GAMES.Elite (sector &"),
        (".adf", huge, None, "$.GAMES.Elite (sector &1A, 4294967040 bytes) lies past the end "
                             "of the disc"),
        (".adf", loop, None, "a directory inside itself"),
        (".adf", shared, None, "the directory $.GAMES (sector &F) is $.DOCS again"),
        (".adf", no_name, None, "entry 3 of $ has no name"),
        (".adl", None, None, "not the 2560 of a large disc"),
        (".adf", None, 901120, "more than the 327680 of a medium ADFS disc"),
    ]
    for number, (suffix, change, size, reason) in enumerate(cases, 1):
        disc, dirs = fresh()
        if change:
            change(disc, dirs)
        data = disc.image()
        if size is not None:
            data = data[:size * SECTOR] if size < 1000 else data + bytes(size - len(data))
        image = os.path.join(scratch, f"damaged{number}{suffix}")
        with open(image, "wb") as f:
            f.write(data)
        for command in (["cat", image], ["get", image, "$.EMPTY", "-"]):
            status, out, err = run(program, *command)
            what = f"{command[0]} of case {number} ({reason})"
            checks.equal(f"{what}: status, output, lines", (status, out, err.count("\n")),
                         (1, b"", 1))
            checks.true(f"{what}: '{err.strip()}'",
                        err.startswith(f"oxbel-volume: cannot read the ADFS image '{image}': ")
                        and reason in err)


def main():
    program, case = sys.argv[1], sys.argv[2]
    checks = Checks()
    with tempfile.TemporaryDirectory() as scratch:
        {"ReadBack": read_back, "Damaged": damaged}[case](program, scratch, checks)
    for failure in checks.failures:
        print(failure)
    print(f"{case}: {len(checks.failures)} failures")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
