#!/usr/bin/env bash
# byte_add / byte_copy throughput against OpenCV (one thread) and memcpy,
# measured in the same run. Usage: image_ops.sh BUILD_DIR
set -eu
build=$1
ours=$("$build/bin/bench_image_ops")
echo "$ours"
peer=$(PYTHONPATH="$(dirname "$0")/lib" /usr/bin/python3 - <<'PY' 2>/dev/null || true
from opencv_peer import np, cv2, med
n = 4096
a = (np.arange(n * n, dtype=np.uint32) * 7 % 256).astype(np.uint8).reshape(n, n)
b = (np.arange(n * n, dtype=np.uint32) * 13 % 256).astype(np.uint8).reshape(n, n)
d = np.empty_like(a)
runs = 21
mb = n * n / 1e6
print("opencv_add_MBps %.0f" % (mb / med(lambda: cv2.add(a, b, dst=d), runs)))
print("opencv_copy_MBps %.0f" % (mb / med(lambda: a.copyTo(d) if hasattr(a, 'copyTo') else np.copyto(d, a), runs)))
PY
)
[ -n "$peer" ] && echo "$peer"
. "$(dirname "$0")/lib/ratio.sh"
echo "ratio byte_copy / memcpy: $(ratio byte_copy_MBps memcpy_MBps)"
echo "ratio byte_add / memcpy: $(ratio byte_add_MBps memcpy_MBps)"
echo "ratio byte_add / opencv add: $(ratio byte_add_MBps opencv_add_MBps)"
echo "ratio byte_copy / opencv copy: $(ratio byte_copy_MBps opencv_copy_MBps)"
