#!/usr/bin/env python3
"""Runs the command blocks of the README as a newcomer pastes them, twice over.

Each block of the README (indented by four spaces, or fenced) is run by bash in a scratch copy
of the repository's folder (scripts/, example/ and build/ holding the programs under test, which
are also on PATH as if installed), on its own, from that folder, with `set -e -o pipefail`:
every command of it must succeed. Blocks run in the order of the README, and then all of them
once more, as a reader pastes them again.

A block that cannot run here is marked by an HTML comment on the line before it (a blank line
between them is allowed), which GitHub does not show:

    <!-- not run: why -->               passed over
    <!-- run in the background -->      started once and left running until the end: a server,
                                        which is taken to be up when its output says "Serving"

Every other block is run; so a new block is either runnable or marked. Whatever the marks, a
`cmake --build` must build in parallel (`--parallel` or `-j`): a build of CMake's default
generator runs one job at a time otherwise.

The blocks name the ports of the README (5050, 5051, 5080). They run in a network namespace of
their own (unshare -rn), so that nothing else on the machine holds those ports; where none can
be made, they run on the machine's own network when the ports are free, and the test is skipped
(status 77) when they are not.

Usage: readme_blocks_test.py README OXBEL OXBEL_CLIENT OXBEL_VOLUME
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PORTS = (5050, 5051, 5080)
MARK = re.compile(r"^<!--\s*(not run|run in the background)\b.*-->\s*$")


def blocks_of(text):
    """The blocks of a markdown text: (line number, mark or None, the block's text)."""
    lines = text.split("\n")
    found = []
    i = 0
    previous = ""  # the last line that is not blank, before the block
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(```+|~~~+)", line)
        if fence:
            end = i + 1
            while end < len(lines) and not lines[end].startswith(fence.group(1)):
                end += 1
            found.append((i + 2, mark_of(previous), "\n".join(lines[i + 1:end])))
            previous = ""
            i = end + 1
            continue
        starts_block = (line.startswith("    ") or line.startswith("\t")) and (
            i == 0 or lines[i - 1].strip() == "")
        if starts_block:
            end = i
            while end < len(lines) and (lines[end].startswith(("    ", "\t"))
                                        or lines[end].strip() == ""):
                end += 1
            body = [l[4:] if l.startswith("    ") else l.lstrip("\t") for l in lines[i:end]]
            while body and body[-1].strip() == "":
                body.pop()
            found.append((i + 1, mark_of(previous), "\n".join(body)))
            previous = ""
            i = end
            continue
        if line.strip() != "":
            previous = line
        i += 1
    return found


def mark_of(line):
    match = MARK.match(line.strip())
    return match.group(1) if match else None


def serial_builds(blocks, scripts):
    """The lines of the README's blocks and of the scripts that build with CMake one job at a
    time."""
    places = [("README line %d" % (number + offset), line) for number, _, body in blocks
              for offset, line in enumerate(body.split("\n"))]
    for name in sorted(os.listdir(scripts)):
        if name.endswith(".sh"):
            with open(os.path.join(scripts, name), encoding="utf-8") as f:
                places += [("scripts/%s line %d" % (name, n + 1), line)
                           for n, line in enumerate(f.read().split("\n"))]
    return ["%s: %s" % (place, line.strip()) for place, line in places
            if "cmake --build" in line and "--parallel" not in line
            and not re.search(r"\s-j(\s|$)", line)]


def listening(port):
    """Whether something listens on the tcp port, from the kernel's socket tables."""
    hex_port = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for row in f.readlines()[1:]:
                    fields = row.split()
                    if fields[1].endswith(hex_port) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def in_own_network():
    """Runs this script again in a network namespace of its own, with loopback up; returns its
    status, or None when no namespace can be made."""
    if os.environ.get("OXBEL_README_NETNS") == "1":
        return None
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return None
    probe = subprocess.run(["unshare", "-rn", "ip", "link", "set", "lo", "up"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    command = "ip link set lo up && exec \"$@\""
    env = dict(os.environ, OXBEL_README_NETNS="1")
    return subprocess.run(["unshare", "-rn", "sh", "-c", command, "sh", sys.executable] +
                          sys.argv, env=env).returncode


def scratch_tree(repository, programs):
    """A folder laid out as the repository is for a newcomer: its scripts and example, and
    build/ holding the programs."""
    root = tempfile.mkdtemp(prefix="oxbel-readme-")
    for folder in ("scripts", "example"):
        shutil.copytree(os.path.join(repository, folder), os.path.join(root, folder),
                        symlinks=True)
    os.mkdir(os.path.join(root, "build"))
    for name, path in programs.items():
        os.symlink(os.path.abspath(path), os.path.join(root, "build", name))
    return root


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__.split("\n\n")[-1] + "\n")
        return 2
    readme = os.path.abspath(sys.argv[1])
    programs = {"oxbel": sys.argv[2], "oxbel-client": sys.argv[3], "oxbel-volume": sys.argv[4]}
    with open(readme, encoding="utf-8") as f:
        blocks = blocks_of(f.read())

    status = in_own_network()
    if status is not None:
        return status

    failures = ["a build without --parallel runs one job at a time: " + place
                for place in serial_builds(blocks, os.path.join(os.path.dirname(readme),
                                                                "scripts"))]
    if os.environ.get("OXBEL_README_NETNS") != "1":
        busy = [str(p) for p in PORTS if listening(p)]
        if busy:
            print("SKIP: no network namespace of its own, and ports %s are in use" %
                  ", ".join(busy))
            for failure in failures:
                print("FAIL: " + failure)
            return 1 if failures else SKIPPED

    root = scratch_tree(os.path.dirname(readme), programs)
    env = dict(os.environ)
    env.pop("OXBEL_DEVICE", None)
    env["PATH"] = os.path.join(root, "build") + os.pathsep + env.get("PATH", "")
    # The example script then serves the programs under test and builds nothing.
    env["OXBEL_EXAMPLE_PROGRAM"] = os.path.join(root, "build", "oxbel")
    servers = []
    try:
        for number, mark, body in blocks:
            if mark != "run in the background":
                continue
            out = open(os.path.join(root, "server-%d.out" % number), "w+")
            process = subprocess.Popen(["bash", "-e", "-c", body], cwd=root, env=env,
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            servers.append((number, process, out))
            deadline = time.time() + 60
            while True:
                out.seek(0)
                shown = out.read()
                if "Serving (press any key" in shown:
                    break
                if process.poll() is not None or time.time() > deadline:
                    print("FAIL: README line %d: the server did not start:\n%s\n%s" %
                          (number, body, shown))
                    return 1
                time.sleep(0.05)
        ran = 0
        for round_ in (1, 2):
            for number, mark, body in blocks:
                if mark is not None:
                    continue
                ran += 1
                try:
                    result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", body],
                                            cwd=root, env=env, stdin=subprocess.DEVNULL,
                                            capture_output=True, text=True, timeout=60)
                except subprocess.TimeoutExpired:
                    failures.append("README line %d (run %d) did not end in 60 s:\n%s" %
                                    (number, round_, body))
                    continue
                if result.returncode != 0:
                    failures.append(
                        "README line %d (run %d) failed with status %d; mark it "
                        "<!-- not run: why --> if it cannot run here:\n%s\n"
                        "--- its output:\n%s%s" %
                        (number, round_, result.returncode, body, result.stdout, result.stderr))
        for failure in failures:
            print("FAIL: " + failure)
        print("%d blocks, %d run twice, %d servers started" %
              (len(blocks), ran // 2, len(servers)))
        return 1 if failures else 0
    finally:
        for _, process, _ in servers:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for _, process, out in servers:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
            out.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
