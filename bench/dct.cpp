// Transforms and motion compensation, fast against scalar, on the blocks of
// a real decoded picture (the corpus's I frame, re-coded intra at scale 6
// and dequantised, so the blocks have a codec's sparsity). Prints blocks
// per second of the inverse and forward DCT, pixels per second of
// sc_i_to_byte, sc_p_to_y and sc_b_to_y, and the fast/scalar ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "kiv/dct.h"
#include "kiv/motion.h"

namespace {

const int W = 176, H = 120;

// The Y plane of a decoded frame of the corpus, or a synthetic texture when absent.
std::vector<unsigned char> LoadPicture(const char *name, unsigned seed) {
    std::vector<unsigned char> y(W * H);
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    std::string dir =
        std::getenv("KIV_CORPUS") ? std::getenv("KIV_CORPUS") : here + "/../../shared/corpus";
    std::ifstream f(dir + "/mpv/" + name, std::ios::binary);
    if (f.read(reinterpret_cast<char *>(y.data()), y.size()))
        return y;
    std::fprintf(stderr, "corpus picture %s not found; using a synthetic one\n", name);
    std::mt19937 gen(seed);
    for (int i = 0; i < W * H; i++)
        y[i] = static_cast<unsigned char>((i % W) + (i / W) * 2 + (gen() & 15));
    return y;
}

ByteImage *Image(const std::vector<unsigned char> &pixels) {
    ByteImage *img = ByteNew(W, H);
    std::copy(pixels.begin(), pixels.end(), img->firstByte);
    return img;
}

// Median times of a and b measured alternately (after one warm-up each), so
// that frequency changes and other load hit both alike.
template <class A, class B> std::pair<double, double> Alternate(int runs, A a, B b) {
    a(), b();
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; i++) {
        ta.push_back(bench::Median(1, a));
        tb.push_back(bench::Median(1, b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[runs / 2], tb[runs / 2]};
}

void Report(const char *what, double unitsPerRun, double tScalar, double tFast, const char *unit) {
    std::printf("%-22s scalar %10.0f %s/s  fast %10.0f %s/s  ratio fast/scalar %.2f\n", what,
                unitsPerRun / tScalar, unit, unitsPerRun / tFast, unit, tScalar / tFast);
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    const int runs = 15, reps = 200;
    ByteImage *picture = Image(LoadPicture("a_ipp_176x120_q6.f000.yuv", 1));
    ByteImage *next = Image(LoadPicture("a_ipp_176x120_q6.f004.yuv", 2));
    const int bw = W / 8, bh = H / 8, nblocks = bw * bh;
    ScImage *sc = ScNew(bw, bh);
    ByteImage *scale = ByteNew(bw / 2, bh / 2 + 1);
    ByteSet(scale, 6);
    ByteToScI(picture, scale, ScNamedQuantTable("mpeg-intra"), sc);
    ScDequantize(sc, scale, ScNamedQuantTable("mpeg-intra"), sc);

    // Coefficients of every block, and of the blocks with AC terms (the ones
    // sc_i_to_byte sends through the general inverse).
    std::vector<short> coef(64 * nblocks), acCoef;
    int dcOnly = 0;
    for (int i = 0; i < nblocks; i++) {
        dcOnly += kiv::ScBlockCoefficients(&sc->firstByte[i], &coef[64 * i]);
        if (sc->firstByte[i].numOfAC > 0)
            acCoef.insert(acCoef.end(), &coef[64 * i], &coef[64 * i + 64]);
    }
    std::vector<int32_t> out(64 * nblocks);
    auto idct = [&](const std::vector<short> &blocks, void (*fn)(const short *, int32_t *)) {
        return [&blocks, &out, fn] {
            size_t n = blocks.size() / 64;
            for (int r = 0; r < reps; r++)
                for (size_t i = 0; i < n; i++)
                    fn(&blocks[64 * i], &out[64 * i]);
        };
    };
    std::printf("picture %dx%d: %d blocks, %d DC-only\n", W, H, nblocks, dcOnly);
    auto [aS, aF] =
        Alternate(runs, idct(coef, kiv::InverseDctScalar), idct(coef, kiv::InverseDctFast));
    Report("inverse DCT", double(reps) * nblocks, aS, aF, "blocks");
    auto [cS, cF] =
        Alternate(runs, idct(acCoef, kiv::InverseDctScalar), idct(acCoef, kiv::InverseDctFast));
    Report("inverse DCT, AC blocks", double(reps) * (acCoef.size() / 64), cS, cF, "blocks");

    std::vector<short> samples(64 * nblocks), work(64 * nblocks);
    for (int i = 0; i < nblocks; i++)
        for (int k = 0; k < 64; k++)
            samples[64 * i + k] =
                picture->firstByte[(8 * (i / bw) + k / 8) * W + 8 * (i % bw) + k % 8];
    auto fdct = [&](void (*fn)(short *)) {
        return [&, fn] {
            for (int r = 0; r < reps; r++) {
                work = samples;
                for (int i = 0; i < nblocks; i++)
                    fn(&work[64 * i]);
            }
        };
    };
    auto [fS, fF] = Alternate(runs, fdct(kiv::ForwardDctScalar), fdct(kiv::ForwardDctFast));
    Report("forward DCT", double(reps) * nblocks, fS, fF, "blocks");

    // Whole-plane operations through the scalar switch.
    ByteImage *dest = ByteNew(W, H);
    auto plane = [&](auto op) {
        auto on = [op](bool scalar) {
            return [op, scalar] {
                kiv::SetScalarForced(scalar);
                for (int r = 0; r < reps; r++)
                    op();
            };
        };
        auto t = Alternate(runs, on(true), on(false));
        kiv::SetScalarForced(false);
        return t;
    };
    double pixels = double(reps) * W * H;
    auto [iS, iF] = plane([&] { ScIToByte(sc, dest); });
    Report("sc_i_to_byte", pixels, iS, iF, "pixels");

    // A P plane: the next frame coded against the first with small vectors.
    VectorImage *fwd = VectorNew(bw / 2, bh / 2 + 1), *bwd = VectorNew(bw / 2, bh / 2 + 1);
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> comp(-9, 9);
    for (int i = 0; i < fwd->width * fwd->height; i++) {
        fwd->firstByte[i] = {1, static_cast<int8_t>(comp(gen)), static_cast<int8_t>(comp(gen))};
        bwd->firstByte[i] = {1, static_cast<int8_t>(comp(gen)), static_cast<int8_t>(comp(gen))};
    }
    const int *intra = ScNamedQuantTable("mpeg-intra"),
              *nonIntra = ScNamedQuantTable("mpeg-non-intra");
    ScImage *psc = ScNew(bw, bh);
    ByteYToScP(next, picture, fwd, scale, intra, nonIntra, psc);
    ScNonIDequantize(psc, scale, intra, nonIntra, psc);
    auto [pS, pF] = plane([&] { ScPToY(psc, fwd, picture, dest); });
    Report("sc_p_to_y", pixels, pS, pF, "pixels");

    ScImage *bsc = ScNew(bw, bh);
    ByteYToScB(next, picture, next, fwd, bwd, scale, intra, nonIntra, bsc);
    ScNonIDequantize(bsc, scale, intra, nonIntra, bsc);
    auto [bS, bF] = plane([&] { ScBToY(bsc, fwd, bwd, picture, next, dest); });
    Report("sc_b_to_y", pixels, bS, bF, "pixels");

    ScFree(sc), ScFree(psc), ScFree(bsc);
    VectorFree(fwd), VectorFree(bwd);
    ByteFree(picture), ByteFree(next), ByteFree(dest), ByteFree(scale);
    return 0;
}
