#!/bin/sh
# Rebuilds the small Layer III fixtures (l3_*.mp3) with lame 3.100 and
# ffmpeg's libshine encoder: CBR and VBR, every mode lame writes, the
# reservoir off, short blocks from transients, 32/44.1/48 kHz. The tests
# decode them against mpg123 and ffmpeg's float decoders at test time, so
# only the inputs are kept.
#   l3_cbr128_joint_44k.mp3     CBR 128, joint stereo (MS), Info tag
#   l3_vbr_v2_stereo_48k.mp3    VBR -V2, joint stereo, 48 kHz
#   l3_stereo_32k_96_nores.mp3  plain stereo, reservoir off, 32 kHz
#   l3_dual_44k_160.mp3         dual channel
#   l3_mono_44k_64_crc.mp3      single channel, CRC
#   l3_forced_ms_48k_192.mp3    forced middle/side
#   l3_transients_44k_128.mp3   clicks: short and mixed-in start/stop blocks
#   l3_shine_44k_128.mp3        ffmpeg's libshine encoder (no Info tag)
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff="ffmpeg -v error -y -flags +bitexact -fflags +bitexact"
tone="0.3*sin(440*2*PI*t)+0.2*sin(5000*2*PI*t*t)+0.05*(random(0)-0.5)"
tone2="0.25*sin(660*2*PI*t)+0.2*sin(3000*2*PI*t*t)+0.04*(random(1)-0.5)"
click="if(lt(mod(t\,0.12)\,0.004)\,0.8*(random(2)-0.5)\,0.02*sin(300*2*PI*t))"
src() { # rate channels expr out
    $ff -f lavfi -i "aevalsrc=$3:s=$1:d=0.5" -ac "$2" -c:a pcm_s16le "$4"
}
src 44100 2 "$tone|$tone2" "$tmp/s44.wav"
src 48000 2 "$tone|$tone2" "$tmp/s48.wav"
src 32000 2 "$tone|$tone2" "$tmp/s32.wav"
src 44100 1 "$tone" "$tmp/m44.wav"
src 44100 2 "$click|$click" "$tmp/c44.wav"
lame --quiet -b 128 -m j "$tmp/s44.wav" l3_cbr128_joint_44k.mp3
lame --quiet -V 2 -m j "$tmp/s48.wav" l3_vbr_v2_stereo_48k.mp3
lame --quiet -b 96 -m s --nores -t "$tmp/s32.wav" l3_stereo_32k_96_nores.mp3
lame --quiet -b 160 -m d -t "$tmp/s44.wav" l3_dual_44k_160.mp3
lame --quiet -b 64 -m m -p -t "$tmp/m44.wav" l3_mono_44k_64_crc.mp3
lame --quiet -b 192 -m f -t "$tmp/s48.wav" l3_forced_ms_48k_192.mp3
lame --quiet -b 128 -m j -t "$tmp/c44.wav" l3_transients_44k_128.mp3
$ff -i "$tmp/s44.wav" -c:a libshine -b:a 128k -f mp3 l3_shine_44k_128.mp3
