#!/usr/bin/env bash
# Installs the peer tools the benchmarks compare against, when missing
# (Debian packages; needs root). Benchmarks whose peer is absent say so and go on.
set -u
need=()
for pkg in ffmpeg libjpeg-turbo-progs python3-opencv python3-numpy sox netpbm imagemagick; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing peers (${need[*]}); install them to compare against them" >&2
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq "${need[@]}" >/dev/null || echo "bench: could not install ${need[*]}" >&2
exit 0
