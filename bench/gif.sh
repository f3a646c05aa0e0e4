#!/usr/bin/env bash
# The LZW image data of a 3000x2000 GIF: decoded by kivsh (gif_lzw.tcl) and
# by netpbm giftopnm, and decoded plus encoded again by kivsh and by
# giftopnm | pamtogif, measured as whole processes in the same run,
# alternating, 5 rounds; prints the medians and our speed relative to each
# peer (above 1 means faster). Our re-encoding must decode (giftopnm) to the
# same picture. Then a 2000x2000 256-colour picture (ffmpeg's palette and
# dithering of a test pattern with noise, as a photograph converted to GIF
# is) to RGB as whole processes: kivsh gif_rgb.tcl writing PPM, giflib's
# gif2rgb writing RGB, netpbm's giftopnm writing PPM; 11 rounds, the same
# pixels checked. Usage: gif.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.gif
ffmpeg -v error -f lavfi -i testsrc2=size=3000x2000 -frames:v 1 "$in"

now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dec=() peerdec=() enc=() peerenc=()
for round in 1 2 3 4 5; do
    dec+=("$(timed "$build/bin/kivsh" "$here/gif_lzw.tcl" decode "$in")")
    peerdec+=("$(timed sh -c "giftopnm '$in' > '$work/peer.ppm'")")
    enc+=("$(timed "$build/bin/kivsh" "$here/gif_lzw.tcl" encode "$in" "$work/ours.gif")")
    peerenc+=("$(timed sh -c "giftopnm '$in' | pamtogif > '$work/peer.gif'")")
done
giftopnm "$work/ours.gif" | cmp -s - "$work/peer.ppm" ||
    { echo "gif.sh: our encoding decodes to another picture" >&2; exit 1; }

m() { printf '%s\n' "$@" | median; }
t_dec=$(m "${dec[@]}") t_pdec=$(m "${peerdec[@]}") t_enc=$(m "${enc[@]}") t_penc=$(m "${peerenc[@]}")
printf 'kivsh gif decode 3000x2000: %.3f s; giftopnm: %.3f s; ratio: %.2f\n' \
    "$t_dec" "$t_pdec" "$(echo "$t_pdec / $t_dec" | bc -l)"
printf 'kivsh gif decode+encode: %.3f s; giftopnm | pamtogif: %.3f s; ratio: %.2f\n' \
    "$t_enc" "$t_penc" "$(echo "$t_penc / $t_enc" | bc -l)"

# The whole path of a picture: read, decode, map the colours, write.
rgbin=$work/rgb.gif
ffmpeg -v error -f lavfi -i "testsrc2=size=2000x2000:rate=1:duration=1,noise=alls=12:allf=u,split[a][b];[a]palettegen[p];[b][p]paletteuse" \
    -frames:v 1 "$rgbin"
ours=() g2r=() g2p=()
for round in 1 2 3 4 5 6 7 8 9 10 11; do
    ours+=("$(timed "$build/bin/kivsh" "$here/gif_rgb.tcl" "$rgbin" "$work/ours.ppm")")
    g2r+=("$(timed gif2rgb -1 -o "$work/peer.rgb" "$rgbin")")
    g2p+=("$(timed sh -c "giftopnm '$rgbin' > '$work/peer2.ppm'")")
done
tail -c 12000000 "$work/ours.ppm" | cmp -s - "$work/peer.rgb" ||
    { echo "gif.sh: our RGB differs from gif2rgb's" >&2; exit 1; }
t_ours=$(m "${ours[@]}") t_g2r=$(m "${g2r[@]}") t_g2p=$(m "${g2p[@]}")
printf 'kivsh gif to ppm 2000x2000: %.3f s; gif2rgb: %.3f s (ratio %.2f); giftopnm: %.3f s (ratio %.2f)\n' \
    "$t_ours" "$t_g2r" "$(echo "$t_g2r / $t_ours" | bc -l)" "$t_g2p" "$(echo "$t_g2p / $t_ours" | bc -l)"
