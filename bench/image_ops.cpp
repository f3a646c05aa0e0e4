// byte_add and byte_copy on 4096x4096 planes against memcpy (and, from
// image_ops.sh, OpenCV on one thread). Prints throughput in MB/s of output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench.h"
#include "kiv/image.h"

// Times each operation over the same byte planes and turns its median time into a rate by dividing
// the plane size by it. Results land in shared destinations and are overwritten by the next
// operation, since only the times matter.
int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    const int n = 4096;
    // Millions of bytes, not MiB: 4096 * 4096 / 1e6 is about 16.78, so a median of 0.002 s prints
    // as 8389.
    const double mb = double(n) * n / 1e6;
    ByteImage *a = ByteNew(n, n), *b = ByteNew(n, n), *d = ByteNew(n, n);
    for (int i = 0; i < n * n; i++) {
        // The cast keeps the low 8 bits, so i = 37 gives 259 and stores 3.
        a->firstByte[i] = static_cast<unsigned char>(i * 7);
        b->firstByte[i] = static_cast<unsigned char>(i * 13);
    }
    ByteImage *ca = ByteClip(a, 1, 1, n - 2, n - 2), *cd = ByteClip(d, 1, 1, n - 2, n - 2);
    // The vector zero-fills dst, so its pages are already touched before memcpy is timed.
    std::vector<unsigned char> src(a->firstByte, a->firstByte + size_t(n) * n), dst(size_t(n) * n);
    const int runs = 21;
    double tMemcpy = bench::Median(runs, [&] { std::memcpy(dst.data(), src.data(), dst.size()); });
    double tCopy = bench::Median(runs, [&] { ByteCopy(a, d); });
    double tCopyClip = bench::Median(runs, [&] { ByteCopy(ca, cd); });
    double tAdd = bench::Median(runs, [&] { ByteAdd(a, b, d); });
    double tAddClip = bench::Median(runs, [&] { ByteAdd(ca, b, cd); });
    double tMul = bench::Median(runs, [&] { ByteMultiply(a, 1.5, d); });
    std::printf("memcpy_MBps %.0f\n", mb / tMemcpy);
    std::printf("byte_copy_MBps %.0f\n", mb / tCopy);
    std::printf("byte_copy_clip_MBps %.0f\n", mb / tCopyClip);
    std::printf("byte_add_MBps %.0f\n", mb / tAdd);
    std::printf("byte_add_clip_MBps %.0f\n", mb / tAddClip);
    std::printf("byte_multiply_MBps %.0f\n", mb / tMul);
    ByteFree(ca), ByteFree(cd), ByteFree(a), ByteFree(b), ByteFree(d);
    return 0;
}
