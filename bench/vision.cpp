// Thresholding into a mask and cross-shaped dilation/erosion of that mask on
// a 4096x4096 picture (and, from vision.sh, OpenCV on one thread doing the
// same on byte planes). Prints throughput in megapixels per second.
#include <cstdio>

#include "bench.h"
#include "kiv/kivvision.h"

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    const int n = 4096;
    const double mpix = double(n) * n / 1e6;
    ByteImage *src = ByteNew(n, n);
    for (int i = 0; i < n * n; i++)
        src->firstByte[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
    BitImage *mask = BitNew(n, n), *out = BitNew(n, n);
    const int runs = 11;
    double tThreshold = bench::Median(runs, [&] { BitMakeFromThreshold8(src, mask, 128, 0); });
    double tAdaptive =
        bench::Median(5, [&] { BitAdaptiveThreshold8(src, mask, 64, 64, 100, 128, 0); });
    BitMakeFromThreshold8(src, mask, 128, 0);
    double tDilate = bench::Median(runs, [&] { BitDilate8(mask, out); });
    double tErode = bench::Median(runs, [&] { BitErode8(mask, out); });
    std::printf("bit_make_from_threshold_8_Mpixps %.0f\n", mpix / tThreshold);
    std::printf("bit_adaptive_threshold_8_Mpixps %.0f\n", mpix / tAdaptive);
    std::printf("bit_dilate_8_Mpixps %.0f\n", mpix / tDilate);
    std::printf("bit_erode_8_Mpixps %.0f\n", mpix / tErode);
    BitFree(mask), BitFree(out), ByteFree(src);
    return 0;
}
