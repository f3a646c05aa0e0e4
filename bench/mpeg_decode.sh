#!/usr/bin/env bash
# MPEG-1 video decoding against ffmpeg -threads 1, with its default inverse
# DCT and with -idct int (the transform ours matches bit for bit), measured
# alternately in the same run; medians of RUNS runs (default 3).
#
# Input as users have it: one minute (1800 pictures) of 720x480 at 6 Mb/s,
# IBBP with GOP 15, from ffmpeg's encoder with its default motion search (no
# range set), on a noisy moving source, so f_codes above 3 and vectors
# beyond +-128 half-samples occur. Two measurements:
#   - whole processes writing every picture as raw YUV 4:2:0 (ffmpeg: -f
#     rawvideo), start-up and package loading included; the output is
#     /dev/null (OUT overrides) so that the disk's speed does not decide;
#   - the steady state: our decode to planes in memory timed inside the
#     process, against ffmpeg's whole process decoding to -f null.
# Usage: mpeg_decode.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-3}
command -v ffmpeg >/dev/null || { echo "ffmpeg not found: skipped"; exit 0; }
work=${TMPDIR:-/tmp}/kiv-bench-mpeg
mkdir -p "$work"
clip=$work/noisy_720x480_1800.m1v
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i 'testsrc2=size=720x480:rate=30,noise=alls=20:allf=t' -frames:v 1800 \
        -c:v mpeg1video -b:v 6M -g 15 -bf 2 -flags +bitexact -fflags +bitexact \
        -f mpeg1video "$clip"
fi
out=${OUT:-/dev/null}
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
yo=(); yp=(); yi=(); mo=(); mp=(); mi=()
for i in $(seq "$runs"); do
    s=$(now); "$build/bin/kivsh" "$here/mpeg_decode.tcl" "$clip" yuv "$out" >/dev/null
    yo+=("$(since "$s")")
    s=$(now); ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip" -f rawvideo "$out"
    yp+=("$(since "$s")")
    s=$(now); ffmpeg -nostdin -loglevel error -y -threads 1 -idct int -i "$clip" -f rawvideo "$out"
    yi+=("$(since "$s")")
    mo+=("$("$build/bin/kivsh" "$here/mpeg_decode.tcl" "$clip" | awk '{print $2}')")
    s=$(now); ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f null -
    mp+=("$(since "$s")")
    s=$(now); ffmpeg -nostdin -loglevel error -threads 1 -idct int -i "$clip" -f null -
    mi+=("$(since "$s")")
done
[ "$out" = /dev/null ] || rm -f "$out"
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
report() { # title ours peer peerint
    awk -v t="$1" -v a="$2" -v b="$3" -v c="$4" 'BEGIN {
        printf "%s: ours %.3fs, ffmpeg %.3fs, ffmpeg -idct int %.3fs\n", t, a, b, c
        printf "  ratio ours / ffmpeg default: %.2f\n  ratio ours / ffmpeg -idct int: %.2f\n", a / b, a / c }'
}
report "1800 pictures 720x480 written as YUV, whole processes" \
    "$(median "${yo[@]}")" "$(median "${yp[@]}")" "$(median "${yi[@]}")"
report "1800 pictures 720x480 in steady state (ours to memory, ffmpeg -f null)" \
    "$(median "${mo[@]}")" "$(median "${mp[@]}")" "$(median "${mi[@]}")"
"$build/bin/kivsh" "$here/mpeg_decode.tcl" "$clip" profile
