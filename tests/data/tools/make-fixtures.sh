#!/bin/sh
# Rebuilds the small fixtures of the command-line tool tests with ffmpeg and
# sox (made with ffmpeg 5.1 and sox 14.4; -bitexact so reruns repeat):
#   ps_64x48.mpg       MPEG-1 system stream (-f mpeg): video and MP2 audio
#   vcd_64x48.mpg      the same pictures as a VCD stream (-f vcd)
#   ps_64x48.m1v       the video of ps_64x48.mpg, extracted (-c copy)
#   mpeg2_64x48.vob    MPEG-2 video and MP2 audio in a VOB program stream
#   mpeg2_64x48.m2v    an MPEG-2 video elementary stream
#   anim_48x32.gif     four-frame animation with transparency (ffmpeg)
#   tone_ulaw.wav      0.1 s of a tone as mu-law, tone_alaw.wav as A-law,
#   tone_u8.wav        as 8-bit PCM (sox)
set -eu
cd "$(dirname "$0")"
ff="ffmpeg -v error -y -flags +bitexact -fflags +bitexact"
src="-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100"
$ff $src -t 0.4 -c:v mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 64k -f mpeg ps_64x48.mpg
$ff $src -t 0.4 -c:v mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 64k -f vcd vcd_64x48.mpg
$ff -i ps_64x48.mpg -c copy -f mpeg1video ps_64x48.m1v
$ff -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 0.2 -c:v mpeg2video -c:a mp2 -f vob mpeg2_64x48.vob
$ff -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v mpeg2video -f mpeg2video mpeg2_64x48.m2v
$ff -f lavfi -i testsrc2=size=48x32:rate=4 -t 1 anim_48x32.gif
for e in u-law:ulaw a-law:alaw unsigned-integer:u8; do
    sox -R -D -n -r 8000 -c 1 -e ${e%%:*} -b 8 tone_${e##*:}.wav synth 0.1 sine 500
done
