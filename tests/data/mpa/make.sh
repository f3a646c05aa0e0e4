#!/bin/sh
# Rebuilds the small MPEG audio fixtures of this folder with ffmpeg (its mp2
# encoder, and lame through libmp3lame). They cover what the shared corpus
# does not: the half sampling rates (ID bit 0) of Layers II and III.
# Made with ffmpeg 5.1 (-bitexact, so a rerun repeats its bytes).
#   lsf_l2_mono_22k_32.mp2     Layer II, 22.05 kHz mono, 32 kbit/s
#   lsf_l2_stereo_24k_64.mp2   Layer II, 24 kHz stereo, 64 kbit/s
#   lsf_l3_mono_16k_24.mp3     Layer III, 16 kHz mono, 24 kbit/s (no Info tag)
set -eu
cd "$(dirname "$0")"
ff="ffmpeg -v error -y -flags +bitexact -fflags +bitexact"
$ff -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.3" -ac 1 \
    -c:a mp2 -b:a 32k -f mp2 lsf_l2_mono_22k_32.mp2
$ff -f lavfi -i "sine=frequency=660:sample_rate=24000:duration=0.3" -ac 2 \
    -c:a mp2 -b:a 64k -f mp2 lsf_l2_stereo_24k_64.mp2
$ff -f lavfi -i "sine=frequency=330:sample_rate=16000:duration=0.3" -ac 1 \
    -c:a libmp3lame -b:a 24k -write_xing 0 -id3v2_version 0 -f mp3 lsf_l3_mono_16k_24.mp3
