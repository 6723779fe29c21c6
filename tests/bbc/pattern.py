#!/usr/bin/env python3
"""Writes the 16 KB test pattern of the BBC scenarios to standard output: byte i is
(i * 13 + i * i // 509) mod 256. With --checksum, prints the XOR of its 32-bit little-endian words
as BASIC's PRINT ~ shows it."""
import sys

data = bytes((i * 13 + (i * i) // 509) % 256 for i in range(16384))
if "--checksum" in sys.argv:
    s = 0
    for i in range(0, len(data), 4):
        s ^= int.from_bytes(data[i:i + 4], "little")
    print("%X" % s)
else:
    sys.stdout.buffer.write(data)
