// Byte image geometry benchmark on a 1920x1080 picture: bilinear scaling to
// 1280x720 and to 2560x1440, a 2x2 shrink, and an affine warp (a rotation by
// 30 degrees about the centre), ours against OpenCV with one thread
// (cv2.resize INTER_LINEAR, cv2.resize INTER_AREA for the 2x2 shrink,
// cv2.warpAffine INTER_LINEAR with a transparent border), measured in the
// same run in alternating rounds. The arithmetic differs in detail (OpenCV
// samples pixel centres and interpolates with 5- or 11-bit weights), the
// work per output pixel is the same. Prints the best times in milliseconds
// and the ratios (ours / theirs: below 1 is faster).
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench.h"
#include "kiv/bytegeom.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 9, kRounds = 3;

const char *kPeerScript = R"PY(
w, h = 1920, 1080
src = np.random.default_rng(1).integers(0, 256, (h, w), dtype=np.uint8)
small = np.empty((720, 1280), np.uint8); big = np.empty((1440, 2560), np.uint8)
half = np.empty((h // 2, w // 2), np.uint8); warped = np.zeros((h, w), np.uint8)
a = math.radians(30); c, s = math.cos(a), math.sin(a)
M = np.array([[c, -s, w / 2 - c * w / 2 + s * h / 2], [s, c, h / 2 - s * w / 2 - c * h / 2]])
print("scale_down", best(lambda: cv2.resize(src, (1280, 720), dst=small, interpolation=cv2.INTER_LINEAR)))
print("scale_up", best(lambda: cv2.resize(src, (2560, 1440), dst=big, interpolation=cv2.INTER_LINEAR)))
print("shrink_2x2", best(lambda: cv2.resize(src, (w // 2, h // 2), dst=half, interpolation=cv2.INTER_AREA)))
print("affine", best(lambda: cv2.warpAffine(src, M, (w, h), dst=warped, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_TRANSPARENT)))
)PY";

// One round of the peer: its best time per operation, or an empty map without OpenCV.
bench::Times PeerRound() {
    return bench::OpenCvTimes(kPeerScript, "/tmp/kiv_bench_bytegeom.py", kRuns);
}

struct Images {
    ByteImage *src, *small, *big, *half, *warped;
    Images() {
        src = ByteNew(kWidth, kHeight);
        small = ByteNew(1280, 720);
        big = ByteNew(2560, 1440);
        half = ByteNew(kWidth / 2, kHeight / 2);
        warped = ByteNew(kWidth, kHeight);
        std::mt19937 rng(1);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; i++)
            src->firstByte[i] = rng();
    }
    ~Images() {
        for (ByteImage *p : {src, small, big, half, warped})
            ByteFree(p);
    }
};

// Our best time per operation in milliseconds.
std::map<std::string, double> OursRound(Images &im) {
    std::map<std::string, double> t;
    auto ms = [](double s) { return s * 1e3; };
    double a = 30 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double w = kWidth, h = kHeight;
    t["scale_down"] =
        ms(bench::Best(kRuns, [&] { ByteScaleBilinear(im.src, im.small, 1280, 720); }));
    t["scale_up"] = ms(bench::Best(kRuns, [&] { ByteScaleBilinear(im.src, im.big, 2560, 1440); }));
    t["shrink_2x2"] = ms(bench::Best(kRuns, [&] {
        int64_t rw, rh;
        ByteShrink2x2(im.src, im.half, &rw, &rh);
    }));
    t["affine"] = ms(bench::Best(kRuns, [&] {
        ByteAffine(im.src, im.warped, c, -s, w / 2 - c * w / 2 + s * h / 2, s, c,
                   h / 2 - s * w / 2 - c * h / 2);
    }));
    return t;
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    Images images;
    std::map<std::string, double> ours, peer;
    for (int round = 0; round < kRounds; round++) {
        bench::KeepBest(ours, OursRound(images));
        bench::KeepBest(peer, PeerRound());
    }
    printf("byte geometry, %dx%d source, best of %d runs x %d rounds (ms)\n", kWidth, kHeight,
           kRuns, kRounds);
    for (auto &[op, ms] : ours) {
        printf("%-11s ours %7.2f", op.c_str(), ms);
        if (peer.count(op))
            printf("  opencv %7.2f  ratio ours/opencv %.2f\n", peer[op], ms / peer[op]);
        else
            printf("  opencv n/a\n");
    }
    return 0;
}
