// Colour-space conversion benchmark: RGB <-> YCbCr planes at 4:4:4 and 4:2:0
// on a 1920x1080 picture, ours (fast path and scalar reference) against
// OpenCV's cv2.cvtColor with one thread (RGB2YCrCb / YCrCb2RGB for 4:4:4,
// RGB2YUV_I420 / YUV2RGB_I420 for 4:2:0), measured in the same run in
// alternating rounds. OpenCV works on interleaved RGB and answers a packed
// or I420 frame; the work per pixel is the same matrix. Prints the best
// times in milliseconds and the ratios (ours / theirs: below 1 is faster).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "bench.h"
#include "kiv/color.h"

namespace {

using kiv::color::Path;
using kiv::color::Subsampling;

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 15, kRounds = 3;

const char *kPeerScript = R"PY(
w, h = 1920, 1080
rng = np.random.default_rng(1)
rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
ycc = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb)
i420 = cv2.cvtColor(rgb, cv2.COLOR_RGB2YUV_I420)
out1 = np.empty_like(ycc); out2 = np.empty_like(i420); out3 = np.empty_like(rgb)
print("forward444", best(lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb, dst=out1)))
print("inverse444", best(lambda: cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB, dst=out3)))
print("forward420", best(lambda: cv2.cvtColor(rgb, cv2.COLOR_RGB2YUV_I420, dst=out2)))
print("inverse420", best(lambda: cv2.cvtColor(i420, cv2.COLOR_YUV2RGB_I420, dst=out3)))
)PY";

// One round of the peer: its best time per operation, or an empty map without OpenCV.
bench::Times PeerRound() {
    return bench::OpenCvTimes(kPeerScript, "/tmp/kiv_bench_color.py", kRuns);
}

struct Picture {
    ByteImage *r, *g, *b, *y, *u, *v, *u2, *v2;
    Picture() {
        r = ByteNew(kWidth, kHeight), g = ByteNew(kWidth, kHeight), b = ByteNew(kWidth, kHeight);
        y = ByteNew(kWidth, kHeight), u = ByteNew(kWidth, kHeight), v = ByteNew(kWidth, kHeight);
        u2 = ByteNew(kWidth / 2, kHeight / 2), v2 = ByteNew(kWidth / 2, kHeight / 2);
        std::mt19937 rng(1);
        for (ByteImage *p : {r, g, b})
            for (size_t i = 0; i < size_t(kWidth) * kHeight; i++)
                p->firstByte[i] = rng();
    }
    ~Picture() {
        for (ByteImage *p : {r, g, b, y, u, v, u2, v2})
            ByteFree(p);
    }
};

// Our best time per operation (milliseconds) on one path.
std::map<std::string, double> OursRound(Picture &p, Path path) {
    std::map<std::string, double> t;
    auto ms = [](double s) { return s * 1e3; };
    t["forward444"] = ms(bench::Best(kRuns, [&] {
        kiv::color::RgbToYuv(Subsampling::S444, p.r, p.g, p.b, p.y, p.u, p.v, path);
    }));
    t["inverse444"] = ms(bench::Best(kRuns, [&] {
        kiv::color::YuvToRgb(Subsampling::S444, p.y, p.u, p.v, p.r, p.g, p.b, path);
    }));
    t["forward420"] = ms(bench::Best(kRuns, [&] {
        kiv::color::RgbToYuv(Subsampling::S420, p.r, p.g, p.b, p.y, p.u2, p.v2, path);
    }));
    t["inverse420"] = ms(bench::Best(kRuns, [&] {
        kiv::color::YuvToRgb(Subsampling::S420, p.y, p.u2, p.v2, p.r, p.g, p.b, path);
    }));
    return t;
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    Picture picture;
    std::map<std::string, double> fast, scalar, peer;
    for (int round = 0; round < kRounds; round++) {
        bench::KeepBest(fast, OursRound(picture, Path::Fast));
        bench::KeepBest(peer, PeerRound());
        bench::KeepBest(scalar, OursRound(picture, Path::Scalar));
    }
    printf("colour conversion, %dx%d, best of %d runs x %d rounds (ms)\n", kWidth, kHeight, kRuns,
           kRounds);
    for (auto &[op, ms] : fast) {
        printf("%-11s ours %7.2f  scalar %7.2f", op.c_str(), ms, scalar[op]);
        if (peer.count(op))
            printf("  opencv %7.2f  ratio ours/opencv %.2f", peer[op], ms / peer[op]);
        else
            printf("  opencv n/a");
        printf("  ratio ours/scalar %.2f\n", ms / scalar[op]);
    }
    return 0;
}
