# Imported by the OpenCV peer scripts of the shell benchmarks (PYTHONPATH=bench/lib):
# numpy as np and cv2 with one thread, and med(fn, runs), the median time of runs
# calls in seconds. Without OpenCV the script ends here, quietly.
import time

import numpy as np

try:
    import cv2
except ImportError:
    raise SystemExit(0)
cv2.setNumThreads(1)


def med(fn, runs):
    t = []
    for _ in range(runs):
        s = time.perf_counter(); fn(); t.append(time.perf_counter() - s)
    return sorted(t)[len(t) // 2]
