#!/bin/sh
# Makes example/demo.ssd, the disc image of the README's examples, with the project's own volume
# tool: a BASIC program $.MENU, the text $.README (example/notes.txt) and S.BACK, a MODE 2
# screen of colour bars behind a header of its own palette (16 RGB triples), loaded at &2FD0
# so that the screen ends at &8000.
# Usage: scripts/make-example-disc.sh [OXBEL_VOLUME_PROGRAM] (build/oxbel-volume by default)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/oxbel-volume}
image=$root/example/demo.ssd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/menu.bas" <<'LISTING'
10 REM The menu of Oxbel's example disc
20 MODE 7
30 PRINT "Oxbel example disc"
40 PRINT "*TYPE README shows its notes"
50 PRINT "S.BACK is a MODE 2 screen"
60 END
LISTING

# MODE 2: two pixels a byte (bits 7, 5, 3, 1 the left one's colour, 6, 4, 2, 0 the right
# one's), 80 bytes across, laid out in character cells of eight rows; 16 bars of 5 bytes.
python3 - "$work/back" <<'SCREEN'
import sys
# Colours 0 to 7 as the BBC shows them, 8 to 15 the same at half strength.
palette = bytes(v * (255 if i < 8 else 128) for i in range(16)
                for v in (i & 1, i >> 1 & 1, i >> 2 & 1))
def pair(colour):
    bits = 0
    for n in range(4):
        bit = (colour >> (3 - n)) & 1
        bits |= bit << (7 - 2 * n) | bit << (6 - 2 * n)
    return bits
screen = bytes(pair((offset % 640) // 8 // 5) for offset in range(20480))
open(sys.argv[1], "wb").write(palette + screen)
SCREEN

rm -f "$image"
"$tool" new "$image" --tracks 40
"$tool" title "$image" DEMO
"$tool" put --basic "$work/menu.bas" "$image" MENU
"$tool" put "$image" "$root/example/notes.txt" '$.README'
"$tool" put "$image" "$work/back" S.BACK --load 2FD0 --exec 2FD0
"$tool" cat "$image"
