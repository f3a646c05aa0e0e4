#!/bin/sh
# Rebuilds the small GIF fixtures of this folder with netpbm and gifsicle
# (made with netpbm 11.01 and gifsicle 1.93; deterministic inputs).
#   interlaced_sorted_23x17.gif  pamtogif: interlaced, sorted global table, a comment
#   loop_2c00_local_2frames.gif  gifsicle: looping extension with count 11264 (bytes 00 2C),
#                                a comment holding ",", graphic control extensions, a
#                                16x9 frame, then a 250x1 frame at 3,2 with a local table
#   plaintext_ext.gif            the first file with a plain text extension (label 0x01)
#                                put before the image, as an unknown block to pass over
# Animations of three 20x14 frames (ImageMagick 6.9.11, gifsicle 1.93, ffmpeg 5.1):
#   anim_convert.gif             convert -delay 10 -loop 0 ...: each graphic control
#                                extension is followed by the looping extension (first
#                                frame) and then the image; delays 10 25 25, disposal 0 2 3
#   anim_gifsicle.gif            gifsicle: loop and comment before the first control
#                                extension; delays 5 12 30, disposal 0 3 2
#   anim_ffmpeg.gif              ffmpeg's GIF writer: frames cropped to what changed,
#                                transparency
#   anim_ext_after_gce.gif       anim_gifsicle.gif with a comment, an unknown label (0x99)
#                                and a second control extension (delay 77, disposal 1)
#                                put between the second frame's control extension and image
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
# Animations. The frames have more than two colours, so giftopnm writes them as PPM.
ppmpat -madras -randomseed=2 20 14 > "$tmp/f1.ppm"
ppmpat -tartan -randomseed=3 20 14 > "$tmp/f2.ppm"
ppmpat -argyle2 -randomseed=4 20 14 > "$tmp/f3.ppm"
convert -delay 10 -loop 0 "$tmp/f1.ppm" -delay 25 -dispose Background "$tmp/f2.ppm" \
    -dispose Previous "$tmp/f3.ppm" anim_convert.gif
for i in 1 2 3; do pamtogif "$tmp/f$i.ppm" > "$tmp/f$i.gif"; done
gifsicle --loopcount=0 --comment "made by gifsicle" --delay 5 "$tmp/f1.gif" --delay 12 \
    --disposal previous "$tmp/f2.gif" --disposal background --delay 30 "$tmp/f3.gif" \
    > anim_gifsicle.gif
ffmpeg -v error -y -f lavfi -i testsrc=size=20x14:rate=8 -frames:v 3 anim_ffmpeg.gif
python3 - anim_gifsicle.gif anim_ext_after_gce.gif <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
gce = [i for i in range(len(data) - 8) if data[i:i + 3] == b'\x21\xf9\x04' and data[i + 7] == 0]
at = gce[1] + 8
extra = (b'\x21\xfe\x05after\x00' + b'\x21\x99\x02\x00\x2c\x01;\x00' +
         b'\x21\xf9\x04\x04\x4d\x00\x00\x00')
open(sys.argv[2], 'wb').write(data[:at] + extra + data[at:])
PY
