#!/bin/sh
# Rebuilds the small PNM fixtures of this folder with netpbm. Every command
# is deterministic (fixed random seeds), so a rerun gives the same bytes with
# the same netpbm version (made with netpbm 11.01).
#   sample.ppm          96x64 plaid, the picture the demo works on
#   gingham_23x17.ppm   odd-sized colour picture
#   ramp_37x11.pgm      left-to-right ramp
#   ellipse_50x30.pgm   elliptical ramp with maxval 100
#   ellipse_45x13.pbm   elliptical ramp thresholded (odd width, 3 padding bits)
#   gray_29x9.pbm       alternating pixels (odd width)
#   blocks_16x6.pbm     byte-aligned width
set -eu
cd "$(dirname "$0")"
ppmpat -madras -randomseed=3 96 64 > sample.ppm
ppmpat -gingham2 -randomseed=1 23 17 > gingham_23x17.ppm
pgmramp -lr 37 11 > ramp_37x11.pgm
pgmramp -ellipse 50 30 | pamdepth 100 > ellipse_50x30.pgm
pgmramp -ellipse 45 13 | pgmtopbm -threshold -value 0.5 > ellipse_45x13.pbm
pbmmake -gray 29 9 > gray_29x9.pbm
pgmramp -diagonal 16 6 | pgmtopbm -threshold -value 0.4 > blocks_16x6.pbm
