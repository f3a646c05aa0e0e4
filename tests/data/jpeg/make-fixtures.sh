#!/usr/bin/env bash
# Rebuilds the small JPEG fixtures of the tests from a synthetic picture, with
# libjpeg-turbo's cjpeg (baseline, standard or optimised tables), so that a
# clone without the shared corpus still tests against an independent encoder.
# Needs ffmpeg and cjpeg. Run from this folder.
set -eu
ffmpeg -v error -y -f lavfi -i testsrc2=size=45x29:rate=1 -frames:v 1 src.ppm
ffmpeg -v error -y -i src.ppm -pix_fmt gray src.pgm
cjpeg -baseline -quality 75 -sample 2x2 src.ppm > f_420_45x29.jpg
cjpeg -baseline -quality 85 -sample 2x1 -restart 2B src.ppm > f_422_restart_45x29.jpg
cjpeg -baseline -quality 60 -optimize src.pgm > f_gray_opt_45x29.jpg
cjpeg -baseline -quality 90 -sample 1x1 src.ppm > f_444_45x29.jpg
# 4:2:0 in three one-component scans, of a size whose luma block grid (5 x 3)
# is smaller than its MCU grid (6 x 4): each scan codes its component's own grid.
ffmpeg -v error -y -f lavfi -i testsrc2=size=40x24:rate=1 -frames:v 1 small.ppm
printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > scans.txt
cjpeg -baseline -quality 80 -sample 2x2 -scans scans.txt small.ppm > f_420_3scans_40x24.jpg
# Progressive: libjpeg's default progression, and a script of successive
# approximation on every component with restart intervals.
cjpeg -progressive -quality 75 -sample 2x2 src.ppm > f_prog_420_45x29.jpg
printf '0,1,2: 0 0 0 1;\n0: 1 5 0 2;\n1: 1 63 0 1;\n2: 1 63 0 0;\n0: 6 63 0 2;\n0: 1 63 2 1;\n0,1,2: 0 0 1 0;\n1: 1 63 1 0;\n0: 1 63 1 0;\n' > sa.txt
cjpeg -quality 85 -sample 1x1 -restart 3B -scans sa.txt src.ppm > f_prog_444_sa_restart_45x29.jpg
rm -f src.ppm src.pgm small.ppm scans.txt sa.txt
