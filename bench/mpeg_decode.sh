#!/usr/bin/env bash
# MPEG-1 video decoding: a 720x480 IBBP stream of 300 pictures (made here with
# ffmpeg, vectors kept within 8 bits by a small search range) decoded by a Tcl
# script to planes in memory, against ffmpeg -threads 1 -f null with its
# default and with its integer inverse DCT, measured alternately in the same
# run; medians of RUNS runs (default 5). Usage: mpeg_decode.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
command -v ffmpeg >/dev/null || { echo "ffmpeg not found: skipped"; exit 0; }
work=${TMPDIR:-/tmp}/kiv-bench-mpeg
mkdir -p "$work"
clip=$work/ibbp_720x480_300.m1v
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'testsrc2=size=720x480:rate=30' \
        -frames:v 300 -c:v mpeg1video -b:v 6M -g 15 -bf 2 -me_range 12 -flags +bitexact \
        -f mpeg1video "$clip"
fi
now() { date +%s.%N; }
ours=() ; peer=() ; peerint=()
for i in $(seq "$runs"); do
    # Whole processes on both sides: start-up and package loading included.
    s=$(now); "$build/bin/kivsh" "$here/mpeg_decode.tcl" "$clip" >/dev/null; e=$(now)
    ours+=("$(echo "$e - $s" | bc -l)")
    s=$(now); ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f null - ; e=$(now)
    peer+=("$(echo "$e - $s" | bc -l)")
    s=$(now); ffmpeg -nostdin -loglevel error -threads 1 -idct int -i "$clip" -f null - ; e=$(now)
    peerint+=("$(echo "$e - $s" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}"); mp=$(median "${peer[@]}"); mi=$(median "${peerint[@]}")
echo "ours (kivsh process running the decoder script, 300 pictures 720x480): ${mo}s"
echo "ffmpeg -threads 1: ${mp}s; with -idct int: ${mi}s"
awk -v a="$mo" -v b="$mp" -v c="$mi" 'BEGIN {
    printf "ratio ours / ffmpeg default: %.2f\nratio ours / ffmpeg -idct int: %.2f\n", a / b, a / c }'
"$build/bin/kivsh" "$here/mpeg_decode.tcl" "$clip" profile
