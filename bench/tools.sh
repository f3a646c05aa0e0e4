#!/usr/bin/env bash
# The example tools against their peers' command lines, as whole processes
# (kivsh start included), on the same inputs and outputs, alternating in the
# same run; prints the medians of ROUNDS rounds (default 5) and the ratio
# ours / peer (below 1 means we are faster; the target is 1.2 at most).
#   JPEG decode and 1/8 thumbnail of 4000x3000 and 1920x1080 files from
#   cjpeg at its defaults: jpeg_decode / jpeg_thumbnail vs djpeg
#   JPEG encode of the same pictures: jpeg_encode vs cjpeg
#   MPEG-1 decode to raw YUV of a VCD program stream (352x240, 20 s) and of
#   a 720x480 elementary stream (10 s) from ffmpeg's encoder at its
#   defaults: mpeg_decode -yuv vs ffmpeg -threads 1 ... -f rawvideo
#   GIF decode of a 3000x2000 picture and of a 320x240 animation:
#   gif_decode vs giftopnm
#   PPM planes of the 4000x3000 picture: ppm_planes (planes, crop, mask,
#   keyed picture) vs ppmtorgb3 and pamcut (planes and crop only)
# Usage: tools.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
rounds=${ROUNDS:-5}
here=$(cd "$(dirname "$0")" && pwd)
ex=$here/../examples
kivsh=$build/bin/kivsh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Inputs as users have them: photographs have texture, so the synthetic
# pattern gets grain; the encoders run at their defaults.
ffmpeg -v error -f lavfi -i testsrc2=size=4000x3000 -vf noise=alls=12:allf=t -frames:v 1 big.ppm
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -vf noise=alls=12:allf=t -frames:v 1 hd.ppm
cjpeg -outfile big.jpg big.ppm
cjpeg -outfile hd.jpg hd.ppm
ffmpeg -v error -f lavfi -i testsrc2=size=352x240:rate=29.97 -f lavfi -i sine=frequency=440 \
    -t 20 -target ntsc-vcd vcd.mpg
ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=25 -t 10 -c:v mpeg1video -b:v 4M sd.m1v
ffmpeg -v error -f lavfi -i testsrc2=size=3000x2000 -frames:v 1 big.gif
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=10 -t 5 anim.gif

now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair NAME OURS-COMMAND -- PEER-COMMAND: both run once to warm the cache,
# then alternately; prints one line.
pair() {
    local name=$1; shift
    local ours=() peer=()
    while [ "$1" != -- ]; do ours+=("$1"); shift; done
    shift
    peer=("$@")
    "${ours[@]}" > /dev/null 2>&1 || { echo "$name: our command failed: ${ours[*]}" >&2; exit 1; }
    "${peer[@]}" > /dev/null 2>&1 || { echo "$name: the peer failed: ${peer[*]}" >&2; exit 1; }
    local a=() b=()
    for _ in $(seq "$rounds"); do
        a+=("$(timed "${ours[@]}")")
        b+=("$(timed "${peer[@]}")")
    done
    local ta tb
    ta=$(printf '%s\n' "${a[@]}" | median)
    tb=$(printf '%s\n' "${b[@]}" | median)
    printf '%-34s ours %7.3f s  peer %7.3f s  ratio %5.2f\n' "$name" "$ta" "$tb" "$(echo "$ta / $tb" | bc -l)"
}

k() { "$kivsh" "$ex/$1.tcl" "${@:2}"; }

for size in big hd; do
    pair "jpeg decode $size" k jpeg_decode $size.jpg o.ppm -- djpeg -dct int -outfile p.ppm $size.jpg
    pair "jpeg 1/8 thumbnail $size" k jpeg_thumbnail $size.jpg o.ppm -- djpeg -scale 1/8 -outfile p.ppm $size.jpg
    pair "jpeg encode $size" k jpeg_encode $size.ppm o.jpg -- cjpeg -outfile p.jpg $size.ppm
done
pair "mpeg decode vcd.mpg to yuv" k mpeg_decode -quiet -yuv o.yuv vcd.mpg -- \
    ffmpeg -v error -y -threads 1 -i vcd.mpg -f rawvideo p.yuv
pair "mpeg decode sd.m1v to yuv" k mpeg_decode -quiet -yuv o.yuv sd.m1v -- \
    ffmpeg -v error -y -threads 1 -i sd.m1v -f rawvideo p.yuv
pair "gif decode 3000x2000" k gif_decode -frame 0 big.gif o.ppm -- sh -c 'giftopnm big.gif > p.ppm'
mkdir -p frames
pair "gif decode animation (50 frames)" k gif_decode -raw anim.gif frames -- \
    sh -c 'giftopnm --image=all anim.gif > p.ppm'
mkdir -p planes
pair "ppm planes 4000x3000" k ppm_planes big.ppm planes -- \
    sh -c 'ppmtorgb3 big.ppm && pamcut -left 1000 -top 750 -width 2000 -height 1500 big.ppm > p.ppm'
