/*
 * imagemap.cpp --
 *
 *	Image-map application on a 4000 x 3000 byte image: the fast apply
 *	against the plain sample-by-sample loop and against the memory-bound
 *	floor of the same job (memcpy of the samples; no outside tool applies a
 *	256-entry map to a raw plane in memory). Also the histogram
 *	equalisation over the same image. Prints the best of 9 alternating runs
 *	and the ratios.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"
#include "kiv/imagemap.h"

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    const int W = 4000, H = 3000;
    ByteImage *src = ByteNew(W, H), *dest = ByteNew(W, H);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; i++)
        src->firstByte[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    ImageMap *map = ImageMapNew();
    ImageMapInitInverse(map);

    double fast = 1e300, plain = 1e300, floor = 1e300, histo = 1e300;
    for (int round = 0; round < 9; round++) {
        fast = std::min(fast, bench::Best(1, [&] { ImageMapApply(map, src, dest); }));
        plain = std::min(plain, bench::Best(1, [&] { KivImageMapApplyScalar(map, src, dest); }));
        floor = std::min(floor, bench::Best(1, [&] {
                             std::memcpy(dest->firstByte, src->firstByte, size_t{W} * H);
                         }));
        histo = std::min(histo, bench::Best(1, [&] { ImageMapInitHistoEqual(src, map); }));
        ImageMapInitInverse(map);
    }
    std::printf("imagemap_apply %dx%d   fast %7.2f ms  plain %7.2f ms  memcpy %7.2f ms  "
                "fast/plain %.2f  fast/memcpy %.2f\n",
                W, H, fast * 1e3, plain * 1e3, floor * 1e3, fast / plain, fast / floor);
    std::printf("imagemap_init_histo_equal %dx%d  %7.2f ms  (%.2f x memcpy)\n", W, H, histo * 1e3,
                histo / floor);
    ImageMapFree(map);
    ByteFree(dest);
    ByteFree(src);
    return 0;
}
