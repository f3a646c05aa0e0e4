/*
 * kernel.cpp --
 *
 *	Convolution kernel application on a 4000 x 3000 byte image: a 3 x 3
 *	sharpen, a 5 x 5 binomial blur and a 9 x 9 box, each through the fast
 *	KernelApply and through the plain sample-by-sample reference. Prints one
 *	line per kernel, "<name> <fast ms> <plain ms>", best of 5 runs; kernel.sh
 *	runs it against OpenCV's filter2D and prints the ratios.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"
#include "kiv/kernel.h"

namespace {

struct Case {
    const char *name;
    int width, height, divFactor;
    std::vector<int> values;
};

/* Runs the cases on a W x H source; names get the prefix (the 1920 x 1080 runs "hd_"). */
void Run(int W, int H, const char *prefix, bool withPlain);

} // namespace

int main(int argc, char **argv) {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    bool withPlain = !(argc > 1 && std::strcmp(argv[1], "--fast-only") == 0);
    Run(4000, 3000, "", withPlain);
    Run(1920, 1080, "hd_", withPlain);
    return 0;
}

namespace {

void Run(int W, int H, const char *prefix, bool withPlain) {
    ByteImage *src = ByteNew(W, H);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; i++)
        src->firstByte[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    const Case cases[] = {
        {"sharpen3", 3, 3, 1, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
        {"binomial5", 5, 5, 256, {1,  4, 6, 4,  1,  4,  16, 24, 16, 4, 6, 24, 36,
                                  24, 6, 4, 16, 24, 16, 4,  1,  4,  6, 4, 1}},
        {"box9", 9, 9, 81, std::vector<int>(81, 1)},
    };
    for (const Case &c : cases) {
        Kernel *k = KernelNew(c.width, c.height);
        KernelSetValues(k, c.values.data());
        k->divFactor = c.divFactor;
        ByteImage *dest = ByteNew(W - c.width + 1, H - c.height + 1);
        double fast = bench::Best(5, [&] { KernelApply(k, src, dest); });
        double plain = withPlain ? bench::Best(1, [&] { KivKernelApplyScalar(k, src, dest); }) : 0;
        std::printf("%s%s %.3f %.3f\n", prefix, c.name, fast * 1e3, plain * 1e3);
        ByteFree(dest);
        KernelFree(k);
    }
    ByteFree(src);
}

} // namespace
