#!/usr/bin/env python3
"""The BBC side on an emulated Model B (tests/bbc/bbc.py), in emulated time, which is the same
from run to run: a 16 KB *LOAD and *SAVE against RS423's byte rate at 19200 baud (1,920 bytes a
second; the target is 90%, 1,728), a *CAT of a drive of 31 files (the target: answered
within 0.5 s of the request's first byte), and OSBGET of a 4 KB file (the target: within 1.5
times the line's time for the bytes of its frames). Prints the figures; the exit status is 1 when a
scenario fails, 77 when the emulator or its ROMs are missing."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LINE_RATE = 19200 / 10
TARGETS = {"load": ("rate", 0.9 * LINE_RATE), "save": ("rate", 0.9 * LINE_RATE),
           "cat": ("answer", 0.5), "bget": ("line", 1.5)}


def main():
    status = 0
    for scenario in ("transfer", "catalogue", "bytes"):
        run = subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "bbc", "bbc.py"),
                              "--scenario", os.path.join(HERE, "bbc", scenario + ".txt")] + sys.argv[1:],
                             stdout=subprocess.PIPE, text=True)
        if run.returncode == 77:
            print(run.stdout.strip())
            return 77
        if run.returncode != 0:
            print(run.stdout)
            status = 1
            continue
        for line in run.stdout.splitlines():
            found = re.match(r"time (\w+) ([\d.]+) s, answered in ([\d.]+) s, (\d+) bytes "
                             r"on the serial port at (\d+) bytes/s, (\d+) status reads", line)
            if not found:
                continue
            name, answer, count, rate = found.group(1), float(found.group(3)), int(found.group(4)), int(found.group(5))
            polls = int(found.group(6))
            kind, target = TARGETS[name]
            if kind == "rate":
                print("%-5s %6d bytes at %5d bytes/s, %5.1f%% of RS423's 1,920 (target %d): %s" % (
                    name, count, rate, 100 * rate / LINE_RATE, target, "met" if rate >= target else "MISSED"))
                # Each turn of the driver's wait loop reads the status once and takes 16 cycles
                # of the 2 MHz 6502: what is left of the time between bytes.
                between = 2e6 / rate
                print("      %5.0f status reads a byte: the ROM waits %.0f of the %.0f cycles between bytes" % (
                    polls / count, min(between, 16 * polls / count), between))
            elif kind == "line":
                # The frames' bytes alone at the line's rate: each of the 4,096 OSBGETs is a
                # request of 4 bytes and a reply of 5. (The port's count also holds the reads
                # by which the driver clears the ACIA before each exchange.)
                line = 4096 * 9 / LINE_RATE
                print("%-5s 4096 calls in %.2f s, %.2f times the line's %.2f s for their frames (target %.1f): %s" % (
                    name, answer, answer / line, line, target, "met" if answer <= target * line else "MISSED"))
            else:
                print("%-5s answered in %.3f s of emulated time, %d bytes (target %.1f s): %s" % (
                    name, answer, count, target, "met" if answer <= target else "MISSED"))
    return status


if __name__ == "__main__":
    sys.exit(main())
