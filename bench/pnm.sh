#!/usr/bin/env bash
# A 6000x4000 PPM read, split into planes, merged and written, file to file,
# by kivsh (pnm_rw.tcl) and by the peers netpbm pamtopnm (read and rewrite)
# and ImageMagick convert -separate -combine (split and merge), measured as
# whole processes in the same run, alternating, 7 rounds; prints the medians
# and our throughput relative to each peer (above 1 means faster).
# Usage: pnm.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.ppm
{ printf 'P6 6000 4000 255\n'; head -c $((6000 * 4000 * 3)) /dev/urandom; } > "$in"

now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours=() netpbm=() magick=()
for round in 1 2 3 4 5 6 7; do
    ours+=("$(timed "$build/bin/kivsh" "$here/pnm_rw.tcl" "$in" "$work/ours.ppm")")
    if command -v pamtopnm > /dev/null; then
        netpbm+=("$(timed sh -c "pamtopnm < '$in' > '$work/netpbm.ppm'")")
    fi
    if command -v convert > /dev/null; then
        magick+=("$(timed convert "$in" -separate -combine "$work/magick.ppm")")
    fi
done
# Our output must be the input, byte for byte (same header layout here).
cmp -s "$in" "$work/ours.ppm" || { echo "pnm.sh: output differs from input" >&2; exit 1; }

t_ours=$(printf '%s\n' "${ours[@]}" | median)
printf 'kivsh ppm read/split/merge/write 6000x4000: %.3f s (%.0f MB/s)\n' "$t_ours" \
    "$(echo "72 / $t_ours" | bc -l)"
if [ ${#netpbm[@]} -gt 0 ]; then
    t=$(printf '%s\n' "${netpbm[@]}" | median)
    printf 'netpbm pamtopnm: %.3f s\nratio pnm read/write vs pamtopnm: %.2f\n' "$t" "$(echo "$t / $t_ours" | bc -l)"
fi
if [ ${#magick[@]} -gt 0 ]; then
    t=$(printf '%s\n' "${magick[@]}" | median)
    printf 'ImageMagick convert -separate -combine: %.3f s\nratio pnm read/split/merge/write vs ImageMagick: %.2f\n' \
        "$t" "$(echo "$t / $t_ours" | bc -l)"
fi
