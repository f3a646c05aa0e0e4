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
rm -f src.ppm src.pgm
