#!/usr/bin/env bash
# MPEG-1 video encoding: 120 pictures of 1280x720 (GOP 12, two B pictures,
# quantiser 4) by the encoder tool against ffmpeg -threads 1 -c:v mpeg1video
# -qscale:v 4 -g 12 -bf 2, whole processes measured alternately in the same
# run, medians of RUNS runs (default 5) of the CPU time (user + system) of each
# process, which a busy machine disturbs less than the wall clock. Two sources made by ffmpeg: its
# moving test picture as it is, and the same with temporal noise of a camera
# sensor (every block then carries a residual). Prints time, bytes and PSNR
# (all planes, against the source) of both encoders and the ratios.
# (-threads 1 is given for the input and for the encoder: as an input option
# alone it leaves the encoder its slice threads.)
# Usage: mpeg_encode.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
command -v ffmpeg >/dev/null || { echo "ffmpeg not found: skipped"; exit 0; }
work=${TMPDIR:-/tmp}/kiv-bench-mpeg-encode
mkdir -p "$work"
# cpu COMMAND...: runs it and prints its user + system seconds.
cpu() {
    /usr/bin/time -f '%U %S' -o "$work/time" "$@"
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
psnr() {
    ffmpeg -nostdin -loglevel error -y -threads 1 -i "$1" -fps_mode passthrough -f rawvideo \
        -pix_fmt yuv420p "$work/decoded.yuv"
    ffmpeg -nostdin -v info -s 1280x720 -f rawvideo -pix_fmt yuv420p -i "$work/decoded.yuv" \
        -s 1280x720 -f rawvideo -pix_fmt yuv420p -i "$2" -lavfi psnr -f null - 2>&1 |
        sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
for source in clean noisy; do
    src=$work/$source.yuv
    if [ ! -s "$src" ]; then
        graph='testsrc2=size=1280x720:rate=25'
        [ "$source" = noisy ] && graph="$graph,noise=alls=4:allf=t"
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "$graph" -frames:v 120 -pix_fmt yuv420p \
            -f rawvideo "$src"
    fi
    ours=() ; peer=()
    for i in $(seq "$runs"); do
        ours+=("$(cpu "$build/bin/kivsh" "$here/../examples/mpeg_encode.tcl" -quiet \
            -size 1280x720 -gop 12 -bframes 2 -q 4 "$src" "$work/ours.m1v")")
        peer+=("$(cpu ffmpeg -nostdin -loglevel error -y -threads 1 -s 1280x720 -pix_fmt yuv420p \
            -f rawvideo -i "$src" -threads 1 -c:v mpeg1video -qscale:v 4 -g 12 -bf 2 -f mpeg1video \
            "$work/peer.m1v")")
    done
    mo=$(median "${ours[@]}"); mp=$(median "${peer[@]}")
    bo=$(stat -c %s "$work/ours.m1v"); bp=$(stat -c %s "$work/peer.m1v")
    po=$(psnr "$work/ours.m1v" "$src"); pp=$(psnr "$work/peer.m1v" "$src")
    echo "$source source, 120 pictures 1280x720, GOP 12, 2 B, q4:"
    echo "  ours:   ${mo}s CPU  $bo bytes  PSNR $po dB"
    echo "  ffmpeg: ${mp}s CPU  $bp bytes  PSNR $pp dB"
    awk -v a="$mo" -v b="$mp" -v c="$bo" -v d="$bp" 'BEGIN {
        printf "  ratio ours / ffmpeg: time %.2f, bytes %.3f\n", a / b, c / d }'
done
