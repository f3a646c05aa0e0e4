#!/bin/sh
# Writes OUT: a 720x480 MPEG-1 stream as a user gets it from ffmpeg at
# 6 Mb/s with its default motion search (no range set), IBBP with GOP 15,
# from a fast panning test picture with temporal noise. The noise makes
# the search pick far vectors, so f_codes of 4 and more and vectors beyond
# +-128 half-samples appear within the first 45 pictures.
#   noisy_720x480.sh OUT [PICTURES]    (default 300 pictures; needs ffmpeg)
set -e
out=$1
frames=${2:-300}
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i 'testsrc2=size=720x480:rate=30,scroll=h=0.05:v=0.012,noise=alls=16:allf=t' \
    -frames:v "$frames" -c:v mpeg1video -b:v 6M -g 15 -bf 2 -flags +bitexact -fflags +bitexact \
    -f mpeg1video "$out"
