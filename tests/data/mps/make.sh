#!/bin/sh
# Rebuilds the small MPEG-1 system stream fixtures of this folder with ffmpeg,
# and their listings and elementary streams with the corpus's independent
# listing tool (tools/mpsinfo.py) and ffmpeg's stream copy.
#   pkt512_64x48.mpg   64x48 IPP video + MP2 mono, 512-byte packets, 0.3 s
#   audio_only.mpg     MP2 stereo alone (no video stream in the system header)
set -eu
cd "$(dirname "$0")"
corpus=${KIV_CORPUS:-../../../../shared/corpus}
ff="ffmpeg -nostdin -hide_banner -loglevel error -y"
$ff -f lavfi -i 'testsrc2=size=64x48:rate=25' -f lavfi -i 'sine=frequency=300:sample_rate=32000' \
    -t 0.3 -c:v mpeg1video -g 6 -bf 0 -q:v 8 -c:a mp2 -b:a 64k -ac 1 -packetsize 512 \
    -flags +bitexact -fflags +bitexact -f mpeg pkt512_64x48.mpg
$ff -f lavfi -i 'sine=frequency=500:sample_rate=44100' -t 0.2 -c:a mp2 -b:a 96k -ac 2 \
    -flags +bitexact -fflags +bitexact -f mpeg audio_only.mpg
for f in pkt512_64x48 audio_only; do
    python3 "$corpus/tools/mpsinfo.py" $f.mpg > $f.packets.tsv
    $ff -i $f.mpg -map 0:a -c copy -f mp2 $f.audio.mp2
done
$ff -i pkt512_64x48.mpg -map 0:v -c copy -f mpeg1video pkt512_64x48.video.m1v
