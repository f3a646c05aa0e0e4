#!/usr/bin/env bash
# Thresholding and cross-shaped dilation against OpenCV (one thread, byte
# planes) measured in the same run. Usage: vision.sh BUILD_DIR
set -eu
build=$1
ours=$("$build/bin/bench_vision")
echo "$ours"
peer=$(PYTHONPATH="$(dirname "$0")/lib" /usr/bin/python3 - <<'PY' 2>/dev/null || true
from opencv_peer import np, cv2, med
n = 4096
i = np.arange(n * n, dtype=np.uint32)
a = (((i * 7) ^ (i >> 9)) % 256).astype(np.uint8).reshape(n, n)
runs = 11
mp = n * n / 1e6
_, m = cv2.threshold(a, 127, 1, cv2.THRESH_BINARY)
k = cv2.getStructuringElement(cv2.MORPH_CROSS, (3, 3))
print("opencv_threshold_Mpixps %.0f" % (mp / med(lambda: cv2.threshold(a, 127, 1, cv2.THRESH_BINARY), runs)))
print("opencv_dilate_Mpixps %.0f" % (mp / med(lambda: cv2.dilate(m, k), runs)))
print("opencv_erode_Mpixps %.0f" % (mp / med(lambda: cv2.erode(m, k), runs)))
PY
)
[ -n "$peer" ] && echo "$peer"
. "$(dirname "$0")/lib/ratio.sh"
echo "ratio bit_make_from_threshold_8 / opencv threshold: $(ratio bit_make_from_threshold_8_Mpixps opencv_threshold_Mpixps)"
echo "ratio bit_dilate_8 / opencv dilate: $(ratio bit_dilate_8_Mpixps opencv_dilate_Mpixps)"
echo "ratio bit_erode_8 / opencv erode: $(ratio bit_erode_8_Mpixps opencv_erode_Mpixps)"
