#!/usr/bin/env bash
# Convolution kernels against OpenCV's filter2D (one thread, same 4000 x 3000
# and 1920 x 1080 ("hd_") images and kernels, anchor at the top-left as ours). Runs ours and the peer
# alternately three times and prints the medians and the ratio ours/OpenCV;
# also the fast/plain ratio of our own two paths.
set -eu
build=${1:-build-bench}
ours="$build/bin/bench_kernel"
py=/usr/bin/python3
if [ ! -x "$ours" ]; then echo "kernel: $ours not built (configure with -DKIV_BENCH=ON)"; exit 1; fi
if ! "$py" -c 'import cv2' 2>/dev/null; then echo "kernel: OpenCV for $py missing (apt-get install python3-opencv)"; exit 1; fi
peer() {
    "$py" - <<'PY'
import time, cv2, numpy as np
cv2.setNumThreads(1)
cases = [("sharpen3", np.array([[0,-1,0],[-1,5,-1],[0,-1,0]], np.float32)),
         ("binomial5", np.outer([1,4,6,4,1], [1,4,6,4,1]).astype(np.float32) / 256),
         ("box9", np.ones((9, 9), np.float32) / 81)]
for W, H, prefix in ((4000, 3000, ""), (1920, 1080, "hd_")):
    i = np.arange(W * H, dtype=np.uint64)
    src = (((i * 2654435761) & 0xffffffff) >> 13).astype(np.uint8).reshape(H, W)
    for name, k in cases:
        best = 1e300
        for _ in range(5):
            t = time.perf_counter()
            cv2.filter2D(src, -1, k, anchor=(0, 0))
            best = min(best, time.perf_counter() - t)
        print(prefix + name, "%.3f" % (best * 1e3))
PY
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$ours" > "$tmp/plain"   # the plain reference once (slow)
for round in 1 2 3; do
    "$ours" --fast-only >> "$tmp/ours"
    peer >> "$tmp/peer"
done
for name in sharpen3 binomial5 box9 hd_sharpen3 hd_binomial5 hd_box9; do
    o=$(awk -v n=$name '$1 == n { print $2 }' "$tmp/ours" | sort -g | sed -n 2p)
    p=$(awk -v n=$name '$1 == n { print $2 }' "$tmp/peer" | sort -g | sed -n 2p)
    plain=$(awk -v n=$name '$1 == n { print $3 }' "$tmp/plain")
    awk -v n=$name -v o=$o -v p=$p -v s=$plain 'BEGIN {
        printf "kernel_apply %-12s ours %8.2f ms  opencv filter2D %8.2f ms  ours/opencv %.2f  plain %8.2f ms  fast/plain %.3f\n", n, o, p, o / p, s, o / s }'
done
