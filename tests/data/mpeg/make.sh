#!/bin/sh
# Rebuilds the small MPEG-1 video fixtures of the header tests with ffmpeg,
# and beside each one NAME.probe.txt: what ffprobe reports about it (the
# picture size and rate, then one line per picture in coded order: its type).
# Run from this folder: sh make.sh
set -e
FF="ffmpeg -v error -y -flags +bitexact -fflags +bitexact -threads 1"

# IBBP with closed GOPs, 64x48, 25 fps, constant-quality, 9 pictures.
$FF -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 9 -c:v mpeg1video -g 4 -bf 2 \
    -flags +cgop -sc_threshold 1000000000 -qscale:v 5 ibbp_64x48.m1v
# Loaded intra and non-intra matrices, 48x40 (not a multiple of 16 high), 29.97 fps, 4:3.
$FF -f lavfi -i testsrc2=size=48x40:rate=30000/1001 -frames:v 5 -c:v mpeg1video -g 5 -bf 1 \
    -aspect 4:3 -qscale:v 4 \
    -intra_matrix 8,10,12,14,16,18,20,22,10,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36 \
    -inter_matrix 17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30,24,25,26,27,28,29,30,31 \
    qmatrix_48x40.m1v

for f in ibbp_64x48 qmatrix_48x40; do
    {
        ffprobe -v error -select_streams v -show_entries stream=width,height,r_frame_rate \
            -of default=nw=1 $f.m1v
        ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of default=nw=1 $f.m1v |
            awk -F= '/^pict_type=/{t=$2} /^coded_picture_number=/{print $2, t}' | sort -n |
            awk '{print "picture=" $2}'
    } > $f.probe.txt
done
