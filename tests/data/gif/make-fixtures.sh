#!/bin/sh
# Rebuilds the small GIF fixtures of this folder with netpbm and gifsicle
# (made with netpbm 11.01 and gifsicle 1.93; deterministic inputs).
#   interlaced_sorted_23x17.gif  pamtogif: interlaced, sorted global table, a comment
#   loop_2c00_local_2frames.gif  gifsicle: looping extension with count 11264 (bytes 00 2C),
#                                a comment holding ",", graphic control extensions, a
#                                16x9 frame, then a 250x1 frame at 3,2 with a local table
#   plaintext_ext.gif            the first file with a plain text extension (label 0x01)
#                                put before the image, as an unknown block to pass over
set -eu
exec 2>/dev/null
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ppmpat -gingham2 -randomseed=1 23 17 > "$tmp/a.ppm"
# Frames whose colours together pass 256, so that gifsicle gives the second its own table.
pgmramp -lr 16 9 | pgmtoppm white > "$tmp/g.ppm"
pgmramp -lr 250 1 | pgmtoppm red > "$tmp/b.ppm"
pamtogif -interlace -sort -comment "fixture, sorted" "$tmp/a.ppm" > interlaced_sorted_23x17.gif
pamtogif "$tmp/g.ppm" > "$tmp/a.gif"
pamtogif "$tmp/b.ppm" > "$tmp/b.gif"
gifsicle --loopcount=11264 --comment "frames, 2" --delay 7 --disposal background \
    "$tmp/a.gif" --position 3,2 --transparent 1 "$tmp/b.gif" > loop_2c00_local_2frames.gif
# The plain text extension: introducer, label 1, a 12-byte block, one text sub-block, terminator.
python3 - interlaced_sorted_23x17.gif plaintext_ext.gif <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.index(b'\x2c\x00\x00\x00\x00')
block = b'\x21\x01\x0c' + bytes(12) + b'\x03,;\x2c' + b'\x00'
open(sys.argv[2], 'wb').write(data[:at] + block + data[at:])
PY
