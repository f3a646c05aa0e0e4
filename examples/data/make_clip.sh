#!/bin/sh
# Makes the demo clip: 12 pictures of ffmpeg's test pattern, 128x96, IBBP.
set -e
cd "$(dirname "$0")"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'testsrc2=size=128x96:rate=25' \
    -frames:v 12 -c:v mpeg1video -g 6 -bf 2 -q:v 5 -flags +bitexact -fflags +bitexact \
    -f mpeg1video clip_128x96.m1v
