/*
 * dct_test.cpp --
 *
 *	The 8x8 transforms: IEEE 1180 accuracy of the inverse DCT, the inverse
 *	against a case-table model of its sparse lines, the forward DCT against
 *	a double-precision DCT, fast against scalar on random and structured
 *	blocks, the DC-only inverse, and the Byte/Sc conversions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/dct.h"

namespace {

const double kPi = 3.14159265358979323846;

/* Orthonormal 1-D DCT-II basis: c(u) cos((2x + 1) u pi / 16). */
double Basis(int u, int x) {
    double cu = u == 0 ? std::sqrt(0.125) : 0.5;
    return cu * std::cos((2 * x + 1) * u * kPi / 16.0);
}

/* The basis c[u][x] and its transpose t[x][u]. */
struct BasisTable {
    double c[8][8], t[8][8];
    BasisTable() {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++)
                c[u][x] = t[x][u] = Basis(u, x);
    }
};
const BasisTable basis;

/* out = m in m^T in double precision, as two separable passes. */
void Separable(const double (&m)[8][8], const double *in, double *out) {
    double t[64];
    for (int i = 0; i < 8; i++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                s += m[i][y] * in[y * 8 + x];
            t[i * 8 + x] = s;
        }
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) {
            double s = 0;
            for (int x = 0; x < 8; x++)
                s += t[i * 8 + x] * m[j][x];
            out[i * 8 + j] = s;
        }
}

/* The 2-D DCT and its inverse from the definitions: out = C in C^T and in = C^T out C. */
void ForwardDouble(const double *in, double *out) { Separable(basis.c, in, out); }
void InverseDouble(const double *in, double *out) { Separable(basis.t, in, out); }

/* The random generator of the IEEE 1180 procedure: a value in [-low, high]. */
struct Ieee1180Random {
    uint64_t state = 1;
    int operator()(int low, int high) {
        state = state * 1103515245 + 12345;
        uint64_t i = state & 0x7ffffffe;
        double x = static_cast<double>(i) / (static_cast<double>(0x7fffffff) + 1.0);
        x *= (low + high + 1);
        return static_cast<int>(x) - low;
    }
};

struct Ieee1180Figures {
    int peak = 0;
    double worstPixelMse = 0, overallMse = 0, worstPixelMean = 0, overallMean = 0;
};

/*
 * One run: 10,000 blocks of random values in [-low, high] (times sign),
 * their double DCT rounded and limited to [-2048, 2047], then both inverses
 * limited to [-256, 255] and compared.
 */
Ieee1180Figures RunIeee1180(int low, int high, int sign, void (*idct)(const short *, int32_t *)) {
    const int blocks = 10000;
    Ieee1180Random rnd;
    double err[64] = {}, sq[64] = {};
    Ieee1180Figures f;
    for (int n = 0; n < blocks; n++) {
        double pixels[64], coefD[64], ref[64];
        for (int i = 0; i < 64; i++)
            pixels[i] = sign * rnd(low, high);
        ForwardDouble(pixels, coefD);
        short coef[64];
        for (int i = 0; i < 64; i++)
            coef[i] = static_cast<short>(std::clamp(std::lround(coefD[i]), -2048L, 2047L));
        double coefR[64];
        for (int i = 0; i < 64; i++)
            coefR[i] = coef[i];
        InverseDouble(coefR, ref);
        int32_t out[64];
        idct(coef, out);
        for (int i = 0; i < 64; i++) {
            long r = std::clamp(std::lround(ref[i]), -256L, 255L);
            long t = std::clamp<long>(out[i], -256, 255);
            long e = t - r;
            f.peak = std::max<int>(f.peak, static_cast<int>(std::labs(e)));
            err[i] += e;
            sq[i] += static_cast<double>(e * e);
        }
    }
    double totalErr = 0, totalSq = 0;
    for (int i = 0; i < 64; i++) {
        f.worstPixelMse = std::max(f.worstPixelMse, sq[i] / blocks);
        f.worstPixelMean = std::max(f.worstPixelMean, std::fabs(err[i]) / blocks);
        totalErr += err[i];
        totalSq += sq[i];
    }
    f.overallMse = totalSq / (64.0 * blocks);
    f.overallMean = std::fabs(totalErr) / (64.0 * blocks);
    return f;
}

struct Ieee1180Case {
    int low, high, sign;
};

class Ieee1180 : public ::testing::TestWithParam<Ieee1180Case> {};

/* The fast inverse is compared with the scalar one block by block elsewhere; here the scalar. */
TEST_P(Ieee1180, MeetsTheAccuracyBounds) {
    Ieee1180Case p = GetParam();
    {
        Ieee1180Figures f = RunIeee1180(p.low, p.high, p.sign, kiv::InverseDctScalar);
        std::printf("range -%d..%d sign %+d: peak %d, worst pixel mse %.4f, overall mse %.4f, "
                    "worst pixel mean %.4f, overall mean %.5f\n",
                    p.low, p.high, p.sign, f.peak, f.worstPixelMse, f.overallMse, f.worstPixelMean,
                    f.overallMean);
        EXPECT_LE(f.peak, 1);
        EXPECT_LE(f.worstPixelMse, 0.06);
        EXPECT_LE(f.overallMse, 0.02);
        EXPECT_LE(f.worstPixelMean, 0.015);
        EXPECT_LE(f.overallMean, 0.0015);
    }
}

INSTANTIATE_TEST_SUITE_P(SixRuns, Ieee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1}, Ieee1180Case{256, 255, -1},
                                           Ieee1180Case{5, 5, 1}, Ieee1180Case{5, 5, -1},
                                           Ieee1180Case{300, 300, 1}, Ieee1180Case{300, 300, -1}));

TEST(InverseDct, ZeroInGivesZeroOut) {
    short zero[64] = {};
    int32_t out[64];
    kiv::InverseDctScalar(zero, out);
    for (int v : out)
        EXPECT_EQ(v, 0);
}

/*
 * Random blocks of several shapes: full 16-bit, coefficient range, sparse,
 * DC only, zero-AC rows, and the low-frequency shapes the fast inverse
 * treats specially.
 */
void FillRandom(std::mt19937 &gen, int shape, short *b) {
    std::uniform_int_distribution<int> full(-32768, 32767), coef(-2048, 2047), small(-40, 40);
    std::uniform_int_distribution<int> pick(0, 63), row(0, 7);
    std::memset(b, 0, 64 * sizeof(short));
    switch (shape) {
    case 0:
        for (int i = 0; i < 64; i++)
            b[i] = static_cast<short>(full(gen));
        break;
    case 1:
        for (int i = 0; i < 64; i++)
            b[i] = static_cast<short>(coef(gen));
        break;
    case 2: /* a few coefficients, most rows all zero */
        for (int k = 0; k < 4; k++)
            b[pick(gen)] = static_cast<short>(small(gen));
        break;
    case 3: /* DC only */ b[0] = static_cast<short>(coef(gen)); break;
    case 4: /* rows with only a DC term, others full */
        for (int i = 0; i < 8; i++) {
            bool dcOnly = row(gen) < 4;
            for (int k = 0; k < 8; k++)
                b[i * 8 + k] = (dcOnly && k > 0) ? 0 : static_cast<short>(coef(gen));
        }
        break;
    case 8: /* every coefficient present with odds 1/4: mixed zero patterns in rows and columns */
        for (int i = 0; i < 64; i++)
            if (row(gen) < 2)
                b[i] = static_cast<short>(coef(gen));
        break;
    case 5: /* low frequencies only: top-left 4x4 */
    case 6: /* left four columns */
    case 7: /* top four rows */
        for (int i = 0; i < 64; i++) {
            bool lowColumn = i % 8 < 4, lowRow = i / 8 < 4;
            bool keep = shape == 5 ? lowColumn && lowRow : shape == 6 ? lowColumn : lowRow;
            if (keep)
                b[i] = static_cast<short>(coef(gen));
        }
        break;
    }
}

/*
 * A plain model of the inverse, written as matrices rather than butterflies:
 * each line's odd outputs o0..o3 (those added to and subtracted from the
 * even sums for y3/y4, y2/y5, y1/y6, y0/y7) are the odd inputs d7, d5, d3,
 * d1 times a 4x4 matrix chosen by which of them are nonzero; the even part
 * is e2 = 4433 d2 + c6 d6 and e3 = 10703 d2 + 4433 d6, with c6 = -10703
 * where d2 is 0 and -10704 otherwise. Pattern 0 (and every pattern of three
 * or four inputs, and d7 alone) is the full butterfly's matrix; the other
 * rows of the table are the sparse lines' combined constants. With
 * `sparse` false every line uses the full matrices (the textbook
 * transform). Rows with seven zero AC inputs give d0 << 2; rows descale by
 * 11 bits, columns by 18.
 */
const int kOddMatrix[16][4][4] = {
    /* index: 8 (d7 != 0) + 4 (d5 != 0) + 2 (d3 != 0) + (d1 != 0); rows o0..o3, columns d7, d5, d3,
       d1 */
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6436},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11363, 6437},
     {-6436, -11362, -2260, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2261},
     {9633, 2261, -11363, 6436},
     {-6436, -11362, -2260, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2260, -11362, 6437},
     {-6436, -11363, -2259, 9633},
     {2260, 6436, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2260, -11362, 6436},
     {-6436, -11362, -2259, 9633},
     {2260, 6436, 9633, 11362}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2260, -11363, 6437},
     {-6436, -11363, -2261, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11362}},
    {{-11362, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2260, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11362, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
    {{-11363, 9633, -6436, 2260},
     {9633, 2261, -11362, 6437},
     {-6436, -11362, -2259, 9633},
     {2260, 6437, 9633, 11363}},
};

void ModelLine(const int64_t *d, int64_t *y, bool sparse) {
    int pattern = 8 * (d[7] != 0) + 4 * (d[5] != 0) + 2 * (d[3] != 0) + (d[1] != 0);
    const int(*m)[4] = kOddMatrix[sparse ? pattern : 0];
    int64_t o[4];
    for (int r = 0; r < 4; r++)
        o[r] = m[r][0] * d[7] + m[r][1] * d[5] + m[r][2] * d[3] + m[r][3] * d[1];
    int64_t c6 = sparse && d[2] == 0 ? -10703 : -10704;
    int64_t e2 = 4433 * d[2] + c6 * d[6], e3 = 10703 * d[2] + 4433 * d[6];
    int64_t e0 = (d[0] + d[4]) * 8192, e1 = (d[0] - d[4]) * 8192;
    y[0] = e0 + e3 + o[3], y[7] = e0 + e3 - o[3];
    y[1] = e1 + e2 + o[2], y[6] = e1 + e2 - o[2];
    y[2] = e1 - e2 + o[1], y[5] = e1 - e2 - o[1];
    y[3] = e0 - e3 + o[0], y[4] = e0 - e3 - o[0];
}

void ModelInverse(const short *in, int32_t *out, bool sparse) {
    int64_t rows[64], d[8], y[8];
    for (int i = 0; i < 8; i++) {
        bool acZero = true;
        for (int k = 0; k < 8; k++)
            d[k] = in[i * 8 + k], acZero = acZero && (k == 0 || d[k] == 0);
        ModelLine(d, y, sparse);
        for (int k = 0; k < 8; k++)
            rows[i * 8 + k] = acZero ? d[0] * 4 : (y[k] + 1024) >> 11;
    }
    for (int j = 0; j < 8; j++) {
        for (int k = 0; k < 8; k++)
            d[k] = rows[k * 8 + j];
        ModelLine(d, y, sparse);
        for (int k = 0; k < 8; k++)
            out[k * 8 + j] = static_cast<int32_t>((y[k] + (1 << 17)) >> 18);
    }
}

/* The transform equals the model on blocks of the coefficient range, sparse ones above all. */
TEST(InverseDct, EqualsTheCaseTableModel) {
    std::mt19937 gen(11172);
    std::uniform_int_distribution<int> coef(-2048, 2047), pick(0, 63), count(1, 10);
    for (int shape = 1; shape < 10; shape++) {
        for (int n = 0; n < 20000; n++) {
            short b[64];
            if (shape == 9) { /* up to ten coefficients anywhere, full range */
                std::memset(b, 0, sizeof b);
                for (int k = count(gen); k > 0; k--)
                    b[pick(gen)] = static_cast<short>(coef(gen));
            } else {
                FillRandom(gen, shape, b);
            }
            int32_t want[64], got[64];
            ModelInverse(b, want, true);
            kiv::InverseDctScalar(b, got);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof got)) << "shape " << shape << " block " << n;
        }
    }
}

TEST(InverseDct, FastEqualsScalar) {
    std::mt19937 gen(1180);
    for (int shape = 0; shape < 9; shape++) {
        for (int n = 0; n < 20000; n++) {
            short b[64];
            FillRandom(gen, shape, b);
            int32_t s[64], f[64];
            kiv::InverseDctScalar(b, s);
            kiv::InverseDctFast(b, f);
            ASSERT_EQ(0, std::memcmp(s, f, sizeof s)) << "shape " << shape << " block " << n;
        }
    }
}

TEST(ForwardDct, FastEqualsScalar) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> sample(0, 255), residual(-255, 255), full(-32768, 32767);
    for (int shape = 0; shape < 3; shape++) {
        for (int n = 0; n < 20000; n++) {
            short a[64], b[64];
            for (int i = 0; i < 64; i++)
                a[i] = static_cast<short>(shape == 0   ? sample(gen)
                                          : shape == 1 ? residual(gen)
                                                       : full(gen));
            std::memcpy(b, a, sizeof a);
            kiv::ForwardDctScalar(a);
            kiv::ForwardDctFast(b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "shape " << shape << " block " << n;
        }
    }
}

/*
 * The transform of rows of blocks straight from 8-bit samples (two blocks
 * per step where the processor allows) against the scalar reference, on
 * random samples, the extremes (all 0, all 255, checkerboards of 0 and 255,
 * stripes) and runs of every length 1..9 so that both the paired and the
 * single-block steps are covered, at odd strides and offsets.
 */
TEST(ForwardDct, PixelRowsEqualScalar) {
    std::mt19937 gen(13);
    std::uniform_int_distribution<int> sample(0, 255), pick(0, 7);
    const int stride = 8 * 9 + 5;
    std::vector<unsigned char> picture(stride * 8 + 8);
    for (int n = 0; n < 6000; n++) {
        int pattern = n < 64 ? n % 8 : 7; /* the fixed patterns first, then random samples */
        for (size_t i = 0; i < picture.size(); i++) {
            int x = static_cast<int>(i % stride), y = static_cast<int>(i / stride);
            int v = 0;
            switch (pattern) {
            case 0: v = 0; break;
            case 1: v = 255; break;
            case 2: v = (x + y) % 2 ? 255 : 0; break;
            case 3: v = (x / 8 + y / 8 + x + y) % 2 ? 0 : 255; break;
            case 4: v = x % 2 ? 255 : 0; break;
            case 5: v = y % 2 ? 255 : 0; break;
            case 6: v = pick(gen) ? 255 : 0; break;
            default: v = sample(gen); break;
            }
            picture[i] = static_cast<unsigned char>(v);
        }
        int count = 1 + n % 9, offset = n % 3;
        if (8 * count + offset > stride)
            offset = 0;
        std::vector<short> expect(64 * count), got(64 * count, -1), plain(64 * count, -1);
        kiv::ForwardDctPixelsScalar(picture.data() + offset, stride, count, expect.data());
        kiv::ForwardDctPixelsFast(picture.data() + offset, stride, count, got.data());
        kiv::ForwardDctPixels(picture.data() + offset, stride, count, plain.data());
        ASSERT_EQ(expect, got) << "pattern " << pattern << " run " << n;
        ASSERT_EQ(expect, plain) << "pattern " << pattern << " run " << n;
        /* The reference is DCTBlock's result on each block. */
        for (int j = 0; j < count; j++) {
            short b[64];
            for (int i = 0; i < 64; i++)
                b[i] = picture[offset + (i / 8) * stride + 8 * j + i % 8];
            kiv::ForwardDctScalar(b);
            ASSERT_EQ(0, std::memcmp(b, expect.data() + 64 * j, sizeof b)) << "block " << j;
        }
    }
}

/*
 * The fixed-point forward DCT against the double DCT. Samples and
 * residuals stay within 2 of the exact coefficient: each pass rounds once
 * at 17 bits and the odd part once more at 14 bits before it, and the
 * 16-bit intermediate never overflows for inputs of this range.
 */
TEST(ForwardDct, WithinTwoOfTheExactTransform) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> sample(0, 255), residual(-255, 255);
    int worst = 0;
    for (int n = 0; n < 20000; n++) {
        short b[64];
        double in[64], exact[64];
        for (int i = 0; i < 64; i++) {
            b[i] = static_cast<short>(n % 2 ? sample(gen) : residual(gen));
            in[i] = b[i];
        }
        ForwardDouble(in, exact);
        DCTBlock(b);
        for (int i = 0; i < 64; i++)
            worst =
                std::max(worst, static_cast<int>(std::lround(std::fabs(b[i] - exact[i]) + 0.49)));
    }
    std::printf("forward DCT: largest difference from the double DCT %d\n", worst);
    EXPECT_LE(worst, 2);
}

TEST(ForwardDct, ConstantBlockIsDcOnly) {
    short b[64];
    for (short &v : b)
        v = 100;
    DCTBlock(b);
    EXPECT_EQ(b[0], 800);
    for (int i = 1; i < 64; i++)
        EXPECT_EQ(b[i], 0) << i;
}

TEST(InverseDct, DcOnlyRoundsHalvesAwayFromZero) {
    struct {
        short dc;
        short value;
        unsigned char pixel;
    } cases[] = {{800, 100, 100}, {804, 101, 101}, {803, 100, 100},  {-20, -3, 0},
                 {-19, -2, 0},    {-12, -2, 0},    {2100, 263, 255}, {4, 1, 1}};
    for (auto &c : cases) {
        short b[64] = {c.dc};
        j_rev_dct_sparse(b, 0);
        for (short v : b)
            EXPECT_EQ(v, c.value) << c.dc;
        short p[64] = {c.dc};
        unsigned char out[8 * 10];
        std::memset(out, 7, sizeof out);
        DctToByteSparse(p, out, 10);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 10; j++)
                EXPECT_EQ(out[i * 10 + j], j < 8 ? c.pixel : 7) << c.dc;
    }
}

TEST(InverseDct, InPlaceLimitsToSixteenBits) {
    short b[64];
    for (short &v : b)
        v = 0;
    b[0] = 32767;
    b[1] = 32767;
    b[8] = 32767;
    j_rev_dct(b); /* any value, but defined and within 16 bits */
    short c[64] = {0, 8};
    j_rev_dct_sparse(c, 1);
    int32_t ref[64];
    short d[64] = {0, 8};
    kiv::InverseDctScalar(d, ref);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(c[i], ref[i]);
}

/* ---- Conversions ---------------------------------------------------------------- */

struct Planes {
    ByteImage *byte;
    ScImage *sc;
    Planes(int bw, int bh) : byte(ByteNew(8 * bw, 8 * bh)), sc(ScNew(bw, bh)) {}
    ~Planes() {
        ByteFree(byte);
        ScFree(sc);
    }
    ScBlock &block(int c, int r) { return sc->firstByte[r * sc->parentWidth + c]; }
    unsigned char &pixel(int x, int y) { return byte->firstByte[y * byte->parentWidth + x]; }
};

TEST(Conversions, ConstantBlockRoundTrips) {
    Planes p(1, 1);
    ByteSet(p.byte, 100);
    ByteToSc(p.byte, p.sc);
    EXPECT_EQ(p.block(0, 0).dc, 800);
    EXPECT_EQ(p.block(0, 0).numOfAC, 0);
    ByteSet(p.byte, 0);
    ScIToByte(p.sc, p.byte);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(p.pixel(x, y), 100);
}

TEST(Conversions, DcOnlyAndEmptyBlocks) {
    struct {
        short dc;
        unsigned char pixel;
    } cases[] = {{-20, 0}, {2100, 255}, {0, 0}, {12, 2}, {-4, 0}, {1000, 125}};
    for (auto &c : cases) {
        Planes p(1, 1);
        ScBlock &b = p.block(0, 0);
        b.dc = c.dc;
        b.numOfAC = 0;
        ByteSet(p.byte, 77);
        ScIToByte(p.sc, p.byte);
        EXPECT_EQ(p.pixel(3, 5), c.pixel) << c.dc;
    }
}

TEST(Conversions, BadListsAreSanitised) {
    Planes p(1, 1);
    ScBlock &b = p.block(0, 0);
    b.dc = 800;
    b.numOfAC = 70; /* becomes 63 ... */
    for (int i = 0; i < 63; i++)
        b.index[i] = static_cast<uint8_t>(i + 1), b.value[i] = 0;
    b.index[2] = 64; /* ... and the list ends here */
    b.value[0] = 16;
    ScIToByte(p.sc, p.byte);
    EXPECT_EQ(b.numOfAC, 2);
    /* Same picture as the two-entry block. */
    Planes q(1, 1);
    ScBlock &c = q.block(0, 0);
    c.dc = 800;
    c.numOfAC = 1;
    c.index[0] = 1;
    c.value[0] = 16;
    ScIToByte(q.sc, q.byte);
    EXPECT_EQ(0, std::memcmp(p.byte->firstByte, q.byte->firstByte, 64));

    b.numOfAC = -3;
    ScIToByte(p.sc, p.byte);
    EXPECT_EQ(b.numOfAC, 0);
    b.numOfAC = 3;
    b.index[0] = 5, b.index[1] = 5, b.index[2] = 9; /* not increasing: cut after one */
    ScBlockSanitize(&b);
    EXPECT_EQ(b.numOfAC, 1);
    b.dc = 30000;
    ScBlockSanitize(&b);
    EXPECT_EQ(b.dc, 2047);
}

/* Random pictures survive ByteToSc and ScIToByte within one level. */
TEST(Conversions, RandomPicturesRoundTripWithinOne) {
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> sample(0, 255);
    Planes p(4, 3);
    std::vector<unsigned char> orig(32 * 24);
    for (int i = 0; i < 32 * 24; i++)
        orig[i] = p.byte->firstByte[i] = static_cast<unsigned char>(sample(gen));
    ByteToSc(p.byte, p.sc);
    ScIToByte(p.sc, p.byte);
    int worst = 0;
    for (int i = 0; i < 32 * 24; i++)
        worst = std::max(worst, std::abs(orig[i] - p.byte->firstByte[i]));
    EXPECT_LE(worst, 1);
}

/* A ByteImage smaller than the ScImage is converted only where it covers whole blocks. */
TEST(Conversions, SmallByteImageLimitsTheWalk) {
    ScImage *sc = ScNew(4, 4);
    ByteImage *img = ByteNew(20, 9); /* covers 2 x 1 blocks */
    ByteSet(img, 100);
    ByteToSc(img, sc);
    EXPECT_EQ(sc->firstByte[0].dc, 800);
    EXPECT_EQ(sc->firstByte[1].dc, 800);
    EXPECT_EQ(sc->firstByte[2].dc, 0);
    EXPECT_EQ(sc->firstByte[4].dc, 0);
    for (int i = 0; i < 16; i++)
        sc->firstByte[i].dc = 1000;
    ScIToByte(sc, img);
    EXPECT_EQ(img->firstByte[0], 125);
    EXPECT_EQ(img->firstByte[16], 100); /* third block column not covered */
    EXPECT_EQ(img->firstByte[8 * 20], 100);
    ByteFree(img);
    ScFree(sc);
}

TEST(Conversions, QuantisedConversion) {
    Planes p(2, 2);
    ByteSet(p.byte, 100);
    ByteImage *scale = ByteNew(1, 1);
    ByteSet(scale, 1);
    EXPECT_EQ(ByteToScI(p.byte, scale, ScNamedQuantTable("mpeg-intra"), p.sc), SC_OK);
    EXPECT_EQ(p.block(1, 1).dc, 100);
    ByteSet(scale, 0);
    p.block(1, 1).dc = 5;
    EXPECT_EQ(ByteToScI(p.byte, scale, ScNamedQuantTable("mpeg-intra"), p.sc), SC_ZERO_SCALE);
    EXPECT_EQ(p.block(1, 1).dc, 5);
    ByteFree(scale);
}

/*
 * ByteToSc on both paths writes the same bytes into blocks that held
 * other data before (the fast path compresses the lists; the slots past a
 * list must be left or written exactly as the scalar loop does): random,
 * flat, checkerboard and striped pictures, 19 x 3 blocks (runs of the
 * transform of every length up to 16 and a remainder).
 */
TEST(Conversions, ByteToScPathsWriteTheSameBlocks) {
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> sample(0, 255), byte(0, 255);
    const int bw = 19, bh = 3;
    for (int picture = 0; picture < 6; picture++) {
        Planes p(bw, bh), q(bw, bh);
        for (int y = 0; y < 8 * bh; y++)
            for (int x = 0; x < 8 * bw; x++) {
                int v = picture == 0   ? sample(gen)
                        : picture == 1 ? 0
                        : picture == 2 ? 255
                        : picture == 3 ? ((x + y) % 2 ? 255 : 0)
                        : picture == 4 ? (x % 2 ? 255 : 0)
                                       : (x / 8 + y) % 3 * 100;
                p.pixel(x, y) = static_cast<unsigned char>(v);
            }
        for (int i = 0; i < bw * bh; i++) {
            unsigned char *a = reinterpret_cast<unsigned char *>(&p.sc->firstByte[i]);
            unsigned char *b = reinterpret_cast<unsigned char *>(&q.sc->firstByte[i]);
            for (size_t k = 0; k < sizeof(ScBlock); k++)
                a[k] = b[k] = static_cast<unsigned char>(byte(gen));
        }
        bool was = kiv::ScalarForced();
        kiv::SetScalarForced(true);
        ByteToSc(p.byte, p.sc);
        kiv::SetScalarForced(false);
        ByteToSc(p.byte, q.sc);
        kiv::SetScalarForced(was);
        for (int i = 0; i < bw * bh; i++)
            ASSERT_EQ(0, std::memcmp(&p.sc->firstByte[i], &q.sc->firstByte[i], sizeof(ScBlock)))
                << "picture " << picture << " block " << i;
    }
}

/* The dispatched conversions give the same pictures on both paths. */
TEST(Conversions, ScalarSwitchGivesTheSamePictures) {
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> sample(0, 255);
    Planes p(6, 4), q(6, 4);
    for (int i = 0; i < 48 * 32; i++)
        p.byte->firstByte[i] = static_cast<unsigned char>(sample(gen));
    bool was = kiv::ScalarForced();
    kiv::SetScalarForced(true);
    ByteToSc(p.byte, p.sc);
    ScIToByte(p.sc, q.byte);
    kiv::SetScalarForced(false);
    ByteToSc(p.byte, q.sc);
    ScIToByte(q.sc, p.byte);
    kiv::SetScalarForced(was);
    EXPECT_EQ(0, std::memcmp(p.sc->firstByte, q.sc->firstByte, 24 * sizeof(ScBlock)));
    EXPECT_EQ(0, std::memcmp(p.byte->firstByte, q.byte->firstByte, 48 * 32));
}

} // namespace

/* ---- Against an independent decoder on real files ----------------------------------- */

namespace {

std::string CorpusDir() {
    if (const char *e = std::getenv("KIV_CORPUS"))
        return e;
    return "../shared/corpus";
}

/* A binary PGM: width, height and samples; empty when unreadable. */
bool ReadPgm(const std::string &path, int &w, int &h, std::vector<unsigned char> &pixels) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval;
    if (!(f >> magic >> w >> h >> maxval) || magic != "P5" || maxval != 255)
        return false;
    f.get();
    pixels.resize(static_cast<size_t>(w) * h);
    return static_cast<bool>(f.read(reinterpret_cast<char *>(pixels.data()), pixels.size()));
}

/*
 * Grey JPEG files: the quantised coefficients read by libjpeg, dequantised
 * and level-shifted (+128 is +1024 on the DC), against libjpeg's own
 * integer inverse DCT (djpeg -dct int). libjpeg uses the same factorisation,
 * constants and pass precision but runs columns first. So our inverse of
 * the transposed block, transposed back, must equal libjpeg's pixels
 * exactly; sc_i_to_byte itself (rows first) may differ by one level in a
 * few percent of the samples.
 */
TEST(Peer, GreyJpegPixelsMatchLibjpeg) {
    std::string dir = CorpusDir() + "/jpeg/";
    int files = 0;
    for (const char *name : {"a_gray_q75_96x64", "a_gray_q90_37x21"}) {
        std::ifstream coef(dir + name + ".coef.txt");
        int w, h;
        std::vector<unsigned char> want;
        if (!coef || !ReadPgm(dir + name + ".int.pgm", w, h, want))
            continue;
        files++;
        int qt[64] = {};
        std::vector<std::pair<std::pair<int, int>, std::vector<int>>> blocks;
        std::string line;
        int bw = 0, bh = 0;
        while (std::getline(coef, line)) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "qt") {
                int id;
                in >> id;
                if (id == 0)
                    for (int &q : qt)
                        in >> q;
            } else if (kind == "b") {
                int comp, bx, by;
                in >> comp >> bx >> by;
                std::vector<int> c(64);
                for (int &v : c)
                    in >> v;
                if (comp != 0)
                    continue;
                bw = std::max(bw, bx + 1), bh = std::max(bh, by + 1);
                blocks.push_back({{bx, by}, c});
            }
        }
        ScImage *sc = ScNew(bw, bh);
        ByteImage *out = ByteNew(8 * bw, 8 * bh);
        for (auto &[pos, c] : blocks) {
            ScBlock &b = sc->firstByte[pos.second * bw + pos.first];
            b.dc = static_cast<int16_t>(c[0] * qt[0] + 1024);
            b.numOfAC = 0;
            for (int z = 1; z < 64; z++) {
                int v = c[theZigZag[z]] * qt[theZigZag[z]];
                if (v == 0)
                    continue;
                b.index[b.numOfAC] = static_cast<uint8_t>(z);
                b.value[b.numOfAC++] = static_cast<int16_t>(v);
            }
        }
        /* Columns first: transpose in, inverse, transpose out. The model
         * without the sparse-line constants is libjpeg's transform exactly;
         * ours (which has them) stays within one level of it. */
        int exactMisses = 0, oursWorst = 0;
        for (auto &[pos, c] : blocks) {
            short t[64];
            int32_t r[64], ours[64];
            for (int i = 0; i < 64; i++)
                t[(i % 8) * 8 + i / 8] = static_cast<short>(c[i] * qt[i] + (i == 0 ? 1024 : 0));
            ModelInverse(t, r, false);
            kiv::InverseDctScalar(t, ours);
            for (int i = 0; i < 64; i++) {
                int x = 8 * pos.first + i % 8, y = 8 * pos.second + i / 8;
                if (x >= w || y >= h)
                    continue;
                int k = (i % 8) * 8 + i / 8;
                exactMisses += KivSaturate(r[k]) != want[y * w + x];
                oursWorst = std::max(oursWorst, std::abs(KivSaturate(ours[k]) - want[y * w + x]));
            }
        }
        EXPECT_EQ(exactMisses, 0) << name;
        EXPECT_LE(oursWorst, 1) << name;
        ScIToByte(sc, out);
        int worst = 0, differing = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int d = std::abs(out->firstByte[y * out->parentWidth + x] - want[y * w + x]);
                worst = std::max(worst, d);
                differing += d != 0;
            }
        std::printf("%s: %d of %d samples differ from libjpeg, by at most %d\n", name, differing,
                    w * h, worst);
        EXPECT_LE(worst, 1) << name;
        EXPECT_LT(differing * 100, 5 * w * h) << name; /* under 5% */
        ScFree(sc);
        ByteFree(out);
    }
    if (files == 0)
        GTEST_SKIP() << "corpus not found at " << dir;
}

} // namespace
