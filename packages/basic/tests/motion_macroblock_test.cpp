/*
 * motion_macroblock_test.cpp --
 *
 *	The reconstruction of P and B planes a macroblock at a time (the fast
 *	path) against the block-by-block reference (KIV_SCALAR): random
 *	pictures, block lists and vectors, with macroblocks cut by the plane's
 *	edge, vectors reaching past the references, mixed skip flags and a
 *	destination that is one of the references. Both the samples written
 *	and the block records (sanitised in place) must be identical; likewise
 *	the intra planes, whose fast path adds the fused transform to zeros.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "kiv/dct.h"
#include "kiv/motion.h"

namespace {

struct Picture {
    ByteImage *img;
    Picture(int w, int h) : img(ByteNew(w, h)) {}
    ~Picture() { ByteFree(img); }
    void fill(std::mt19937 &gen) {
        for (int i = 0; i < img->parentWidth * img->height; i++)
            img->firstByte[i] = static_cast<unsigned char>(gen());
    }
    std::vector<unsigned char> samples() const {
        return std::vector<unsigned char>(img->firstByte,
                                          img->firstByte + img->parentWidth * img->height);
    }
};

struct Case {
    const char *name;
    int blocksWide, blocksHigh; /* the ScImage, in blocks */
    int width, height;          /* the destination (the references are 16 samples larger) */
    int vectorRange;            /* components in -range..range half samples */
    bool blockFlags;            /* flags drawn per block rather than per macroblock */
    bool destIsPast;            /* the destination is the past reference itself */
};

const Case cases[] = {
    {"whole macroblocks, small vectors", 8, 6, 64, 48, 12, false, false},
    {"edge cuts macroblocks", 9, 7, 72, 56, 12, false, false},
    {"destination covers fewer blocks", 10, 8, 56, 40, 12, false, false},
    {"vectors past the references", 8, 6, 64, 48, 90, false, false},
    {"mixed flags in a macroblock", 9, 6, 72, 48, 20, true, false},
    {"destination is a reference", 8, 6, 64, 48, 12, false, true},
};

/* A random block: flags from `kind`, a dc and a list, sometimes out of order or too long. */
void RandomBlock(std::mt19937 &gen, ScBlock &b, int kind) {
    std::uniform_int_distribution<int> coef(-400, 400), small(0, 9);
    b = ScBlock{};
    b.intracoded = kind == 1;
    b.skipMB = kind == 2;
    b.skipBlock = kind == 3;
    b.dc = static_cast<int16_t>(kind == 2 || kind == 3 ? 0 : coef(gen));
    int n = small(gen) < 2 ? 0 : small(gen) + small(gen) * (small(gen) > 7 ? 4 : 0);
    n = n > 63 ? 63 : n;
    if (kind == 2 || kind == 3)
        n = small(gen) == 0 ? 2 : 0; /* mostly as the parsers leave uncoded blocks */
    int index = 0;
    for (int e = 0; e < n; e++) {
        index += 1 + (small(gen) > 6 ? small(gen) : 0);
        if (small(gen) == 0 && small(gen) == 0)
            index -= 3; /* an unordered list: the sanitiser cuts it */
        b.index[e] = static_cast<uint8_t>(index < 0 ? 0 : index > 70 ? 70 : index);
        b.value[e] = static_cast<int16_t>(coef(gen));
    }
    b.numOfAC = static_cast<int8_t>(n);
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Macroblocks : public ::testing::TestWithParam<Case> {};

TEST_P(Macroblocks, ReconstructionEqualsTheBlockReference) {
    const Case &k = GetParam();
    std::mt19937 gen(1234);
    std::uniform_int_distribution<int> kindOf(0, 9), component(-k.vectorRange, k.vectorRange);
    bool was = kiv::ScalarForced();
    for (int round = 0; round < 40; round++) {
        for (int op = 0; op < 4; op++) {
            bool chroma = op & 1, bidirectional = op & 2;
            int span = chroma ? 1 : 2;
            ScImage *sc = ScNew(k.blocksWide, k.blocksHigh);
            int mbw = (k.blocksWide + span - 1) / span, mbh = (k.blocksHigh + span - 1) / span;
            VectorImage *fwd = VectorNew(mbw, mbh), *bwd = VectorNew(mbw, mbh);
            for (int mr = 0; mr < mbh; mr++) {
                for (int mc = 0; mc < mbw; mc++) {
                    /* Kinds: 0 coded, 1 intra, 2 skipped macroblock, 3 uncoded block. */
                    int draw = kindOf(gen);
                    int kind = draw < 5 ? 0 : draw < 6 ? 1 : draw < 8 ? 2 : 3;
                    for (int r = mr * span; r < (mr + 1) * span && r < k.blocksHigh; r++)
                        for (int c = mc * span; c < (mc + 1) * span && c < k.blocksWide; c++) {
                            int blockKind = kind;
                            if (k.blockFlags) {
                                draw = kindOf(gen);
                                blockKind = draw < 5 ? 0 : draw < 6 ? 1 : draw < 8 ? 2 : 3;
                            }
                            RandomBlock(gen, sc->firstByte[r * sc->parentWidth + c], blockKind);
                        }
                    int presence = kindOf(gen);
                    fwd->firstByte[mr * fwd->parentWidth + mc] = {
                        static_cast<int8_t>(presence != 0 && presence != 1),
                        static_cast<int16_t>(component(gen)), static_cast<int16_t>(component(gen))};
                    bwd->firstByte[mr * bwd->parentWidth + mc] = {
                        static_cast<int8_t>(presence < 2 || presence > 6),
                        static_cast<int16_t>(component(gen)), static_cast<int16_t>(component(gen))};
                }
            }
            std::vector<ScBlock> blocks(sc->firstByte,
                                        sc->firstByte + sc->parentWidth * sc->height);
            std::vector<unsigned char> out[2];
            std::vector<ScBlock> after[2];
            for (int path = 0; path < 2; path++) {
                std::mt19937 pictures(round * 4 + op);
                Picture past(k.width + 16, k.height + 16), future(k.width + 16, k.height + 16);
                Picture own(k.width, k.height);
                past.fill(pictures);
                future.fill(pictures);
                own.fill(pictures);
                ByteImage *dest = k.destIsPast ? past.img : own.img;
                std::memcpy(sc->firstByte, blocks.data(), blocks.size() * sizeof(ScBlock));
                kiv::SetScalarForced(path == 0);
                testing::internal::CaptureStderr();
                if (bidirectional)
                    (chroma ? ScBToUV : ScBToY)(sc, fwd, bwd, past.img, future.img, dest);
                else
                    (chroma ? ScPToUV : ScPToY)(sc, fwd, past.img, dest);
                testing::internal::GetCapturedStderr();
                out[path] = k.destIsPast ? past.samples() : own.samples();
                after[path].assign(sc->firstByte, sc->firstByte + sc->parentWidth * sc->height);
            }
            kiv::SetScalarForced(was);
            ASSERT_EQ(out[0], out[1]) << k.name << " round " << round << " op " << op;
            ASSERT_EQ(
                0, std::memcmp(after[0].data(), after[1].data(), after[0].size() * sizeof(ScBlock)))
                << k.name << " round " << round << " op " << op;
            VectorFree(fwd);
            VectorFree(bwd);
            ScFree(sc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Macroblocks, ::testing::ValuesIn(cases));

} // namespace

namespace {

/* Intra planes: the fused transform of the fast path against the reference's two steps. */
TEST(IntraPlanes, FusedTransformEqualsTheReference) {
    std::mt19937 gen(77);
    std::uniform_int_distribution<int> kindOf(0, 9);
    bool was = kiv::ScalarForced();
    for (int round = 0; round < 30; round++) {
        ScImage *sc = ScNew(9, 5);
        for (int i = 0; i < sc->parentWidth * sc->height; i++) {
            RandomBlock(gen, sc->firstByte[i], 1);
            if (kindOf(gen) == 0) /* dc beyond the coefficient range */
                sc->firstByte[i].dc = static_cast<int16_t>(gen());
        }
        std::vector<ScBlock> blocks(sc->firstByte, sc->firstByte + sc->parentWidth * sc->height);
        std::vector<unsigned char> out[2];
        std::vector<ScBlock> after[2];
        for (int path = 0; path < 2; path++) {
            std::memcpy(sc->firstByte, blocks.data(), blocks.size() * sizeof(ScBlock));
            Picture dest(64, 40);
            std::memset(dest.img->firstByte, 7, 64 * 40);
            kiv::SetScalarForced(path == 0);
            ScIToByte(sc, dest.img);
            out[path] = dest.samples();
            after[path].assign(sc->firstByte, sc->firstByte + sc->parentWidth * sc->height);
        }
        kiv::SetScalarForced(was);
        ASSERT_EQ(out[0], out[1]) << round;
        ASSERT_EQ(0,
                  std::memcmp(after[0].data(), after[1].data(), after[0].size() * sizeof(ScBlock)))
            << round;
        ScFree(sc);
    }
}

} // namespace
