#!/usr/bin/env bash
# MPEG audio decoding: 300 s of 44.1 kHz stereo (a tone mix with noise, made
# here with ffmpeg) encoded by twolame at 192 kbit/s (Layer II) and by lame
# at 128 kbit/s (Layer III), decoded to 16-bit PCM by a Tcl script, against
# mpg123 -e s16 (its default SIMD synthesis and --cpu generic) and ffmpeg
# -threads 1 -f s16le, alternately in the same run; medians of RUNS runs
# (default 5). Usage: mpa_decode.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
for t in ffmpeg mpg123 twolame lame; do
    command -v $t >/dev/null || { echo "$t not found: skipped"; exit 0; }
done
work=${TMPDIR:-/tmp}/kiv-bench-mpa
mkdir -p "$work"
wav=$work/source_300s.wav
if [ ! -s "$wav" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i \
        "aevalsrc=0.3*sin(440*2*PI*t)+0.2*sin(2000*2*PI*t+3*sin(t))+0.05*(random(0)-0.5)|0.25*sin(660*2*PI*t)+0.2*sin(3000*2*PI*t+2*sin(0.7*t))+0.04*(random(1)-0.5):s=44100:d=300" \
        -c:a pcm_s16le "$wav"
fi
[ -s "$work/l2_192.mp2" ] || twolame --quiet -b 192 "$wav" "$work/l2_192.mp2"
[ -s "$work/l3_128.mp3" ] || lame --quiet -b 128 "$wav" "$work/l3_128.mp3"
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for f in l2_192.mp2 l3_128.mp3; do
    clip=$work/$f
    ours=() ; m=() ; mg=() ; ff=()
    for i in $(seq "$runs"); do
        # Whole processes on every side: start-up and package loading included.
        s=$(now); "$build/bin/kivsh" "$here/mpa_decode.tcl" "$clip" >/dev/null; e=$(now)
        ours+=("$(echo "$e - $s" | bc -l)")
        s=$(now); mpg123 -q --no-gapless -e s16 -O /dev/null "$clip"; e=$(now)
        m+=("$(echo "$e - $s" | bc -l)")
        s=$(now); mpg123 -q --no-gapless --cpu generic -e s16 -O /dev/null "$clip"; e=$(now)
        mg+=("$(echo "$e - $s" | bc -l)")
        s=$(now); ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f s16le -y /dev/null; e=$(now)
        ff+=("$(echo "$e - $s" | bc -l)")
    done
    mo=$(median "${ours[@]}"); mm=$(median "${m[@]}"); mgm=$(median "${mg[@]}"); mf=$(median "${ff[@]}")
    echo "$f: ours ${mo}s; mpg123 ${mm}s; mpg123 --cpu generic ${mgm}s; ffmpeg -threads 1 ${mf}s"
    awk -v a="$mo" -v b="$mm" -v c="$mgm" -v d="$mf" 'BEGIN {
        printf "  ratio ours / mpg123: %.2f; / mpg123 generic: %.2f; / ffmpeg: %.2f\n", a / b, a / c, a / d }'
done
