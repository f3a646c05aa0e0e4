#!/bin/sh
# Rebuilds the small Layer I/II fixtures (l12_*.mp2) with twolame and
# ffmpeg's mp2 encoder: every allocation table (A-D), every mode, joint
# stereo, CRC frames, 32, 44.1 and 48 kHz. The signal is a tone mix with
# noise, so that most subbands carry codes. Made with twolame 0.4 and
# ffmpeg 5.1 (-bitexact); the tests decode them against mpg123 and ffmpeg's
# float decoders at test time, so only the inputs are kept.
#   l12_a_stereo_44k_128.mp2    table A, stereo
#   l12_b_joint_44k_192_crc.mp2 table B, joint stereo, CRC
#   l12_b_mono_44k_96.mp2       table B, single channel
#   l12_c_joint_48k_64.mp2      table C, joint stereo
#   l12_c_mono_44k_32.mp2       table C, single channel
#   l12_d_stereo_32k_96_crc.mp2 table D, stereo, CRC
#   l12_d_dual_32k_64.mp2       table D, dual channel
#   l12_ff_stereo_48k_384.mp2   table A at 48 kHz, ffmpeg's encoder
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff="ffmpeg -v error -y -flags +bitexact -fflags +bitexact"
src() { # rate channels out
    if [ "$2" = 1 ]; then
        expr="0.3*sin(440*2*PI*t)+0.2*sin(5000*2*PI*t*t)+0.05*(random(0)-0.5)"
    else
        expr="0.3*sin(440*2*PI*t)+0.2*sin(5000*2*PI*t*t)+0.05*(random(0)-0.5)|0.25*sin(660*2*PI*t)+0.2*sin(3000*2*PI*t*t)+0.04*(random(1)-0.5)"
    fi
    $ff -f lavfi -i "aevalsrc=$expr:s=$1:d=0.4" -c:a pcm_s16le "$3"
}
src 44100 2 "$tmp/s44.wav"
src 44100 1 "$tmp/m44.wav"
src 48000 2 "$tmp/s48.wav"
src 32000 2 "$tmp/s32.wav"
twolame --quiet -b 128 -m s "$tmp/s44.wav" l12_a_stereo_44k_128.mp2
twolame --quiet -b 192 -m j -p "$tmp/s44.wav" l12_b_joint_44k_192_crc.mp2
twolame --quiet -b 96 -m m "$tmp/m44.wav" l12_b_mono_44k_96.mp2
twolame --quiet -b 64 -m j "$tmp/s48.wav" l12_c_joint_48k_64.mp2
twolame --quiet -b 32 -m m "$tmp/m44.wav" l12_c_mono_44k_32.mp2
twolame --quiet -b 96 -m s -p "$tmp/s32.wav" l12_d_stereo_32k_96_crc.mp2
twolame --quiet -b 64 -m d -d "$tmp/s32.wav" l12_d_dual_32k_64.mp2
$ff -i "$tmp/s48.wav" -c:a mp2 -b:a 384k -f mp2 l12_ff_stereo_48k_384.mp2
