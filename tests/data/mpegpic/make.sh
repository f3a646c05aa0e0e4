#!/bin/sh
# Makes the picture-decoding fixtures with ffmpeg, and their references:
# NAME.yuv is every picture in display order, yuv420p, decoded by ffmpeg
# with the integer inverse DCT. Run from this folder; needs ffmpeg.
set -e
enc() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$1" -frames:v "$2" \
        -c:v mpeg1video $3 -flags +bitexact -fflags +bitexact -f mpeg1video "$4.m1v"
    ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -idct int -i "$4.m1v" \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$4.yuv"
}
# I, P and B pictures with open GOPs, odd size, moving content.
enc 'testsrc2=size=50x34:rate=25' 9 '-g 4 -bf 2 -q:v 3' ibbp_50x34
# Coarse quantiser with motion: skipped macroblocks, f-code above 1.
enc 'testsrc2=size=64x32:rate=25' 6 '-g 6 -bf 1 -q:v 12 -me_range 24' skips_64x32
# Sparse coefficient blocks, intra and residual, for the inverse DCT's
# lines with zero inputs. The reference is the crc32 and size of the
# peer's yuv (the pictures are noise-like and large to keep).
python3 sparse_lines.py sparse_lines.m1v
ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -idct int -i sparse_lines.m1v \
    -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - |
    python3 -c 'import sys, zlib; d = sys.stdin.buffer.read(); print(zlib.crc32(d), len(d))' \
        >sparse_lines.crc
# Vectors beyond +-128 half-samples (f-codes 4 and 5): fast scrolling with
# an unlimited search range. Its reference is the crc32 and size of the
# peer's pictures, as for sparse_lines.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i 'testsrc2=size=176x112:rate=25,scroll=h=0.2:v=0.07' -frames:v 7 -c:v mpeg1video \
    -g 7 -bf 2 -q:v 8 -me_range 1000 -flags +bitexact -fflags +bitexact -f mpeg1video wide_176x112.m1v
ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -idct int -i wide_176x112.m1v \
    -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - |
    python3 -c 'import sys, zlib; d = sys.stdin.buffer.read(); print(zlib.crc32(d), len(d))' \
        >wide_176x112.crc
