#!/bin/sh
# Makes the small AVI fixtures of the AVI tests with ffmpeg (run from this folder):
# raw BGR24 with 16-bit mono PCM, and Motion JPEG (4:2:0) with 8-bit stereo PCM.
set -e
common="-nostdin -v error -y -f lavfi -i testsrc2=size=32x24:rate=5 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.6 -flags +bitexact -fflags +bitexact"
ffmpeg $common -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1 -shortest raw_s16.avi
ffmpeg $common -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -c:a pcm_u8 -ac 2 -shortest mjpeg_u8.avi
# Reference decodes: packed RGB frames and the PCM bytes.
for f in raw_s16 mjpeg_u8; do
    ffmpeg -nostdin -v error -y -i $f.avi -map 0:v -f rawvideo -pix_fmt rgb24 $f.rgb
done
ffmpeg -nostdin -v error -y -i raw_s16.avi -map 0:a -f s16le raw_s16.pcm
ffmpeg -nostdin -v error -y -i mjpeg_u8.avi -map 0:a -f u8 mjpeg_u8.pcm
