/*
 * motion_test.cpp --
 *
 *	DCT-domain motion compensation: a table of prediction cases, the B
 *	picture rules (skipped macroblocks, intra blocks, missing vectors), the
 *	encoders' block decisions, encoder/decoder agreement, references
 *	reached outside their edges, and fast against scalar kernels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kiv/dct.h"
#include "kiv/motion.h"

namespace {

/* Owners released at scope end. */
struct Byte {
    // Owned by the struct: ByteNew makes it and the destructor frees it. A copy of the struct
    // would free the same image twice, so pass it by reference, as the helpers below do.
    ByteImage *img;
    Byte(int w, int h, int fill = 0) : img(ByteNew(w, h)) { ByteSet(img, fill); }
    ~Byte() { ByteFree(img); }
    // x is the column and y the row. Rows are parentWidth apart, and nothing checks the range, so
    // the caller must keep x and y inside the image.
    unsigned char &at(int x, int y) { return img->firstByte[y * img->parentWidth + x]; }
    // Fills the image with bytes that depend on the seed alone, so a failing case can be repeated.
    // The single run over width * height bytes needs rows without gaps between them.
    void pattern(unsigned seed) {
        std::mt19937 gen(seed);
        for (int i = 0; i < img->width * img->height; i++)
            img->firstByte[i] = gen() & 255;
    }
};
// Owner of a grid of motion vectors. In the luminance tests one entry serves a macroblock of 2x2
// blocks; in the chrominance tests it serves a single block.
struct Vec {
    VectorImage *img;
    Vec(int w, int h) : img(VectorNew(w, h)) {}
    ~Vec() { VectorFree(img); }
    Vector &at(int c, int r = 0) { return img->firstByte[r * img->parentWidth + c]; }
    // down and right are in half samples and are narrowed to int8_t, so they must lie in
    // -128..127. exists takes 0 and 1, and also 2 in the B encoder tests.
    void set(int c, int r, int exists, int down, int right) {
        at(c, r) = {static_cast<int8_t>(exists), static_cast<int8_t>(down),
                    static_cast<int8_t>(right)};
    }
};
// Owner of a grid of coefficient blocks, one ScBlock for each 8x8 block of pixels, addressed by
// column and then row.
struct Sc {
    ScImage *img;
    Sc(int w, int h) : img(ScNew(w, h)) {}
    ~Sc() { ScFree(img); }
    ScBlock &at(int c, int r = 0) { return img->firstByte[r * img->parentWidth + c]; }
};

/* ByteYToScP with the MPEG default matrices. */
int PredictY(Byte &curr, Byte &ref, Vec &v, Byte &scale, Sc &sc) {
    return ByteYToScP(curr.img, ref.img, v.img, scale.img, ScNamedQuantTable("mpeg-intra"),
                      ScNamedQuantTable("mpeg-non-intra"), sc.img);
}

/* The expected prediction sample, written from the interpolation rule. */
int Expected(Byte &ref, int x, int y, int hx, int hy) {
    // Samples are read without clamping. With hx set, column x + 1 must also be inside ref, and
    // with hy set, row y + 1.
    int a = ref.at(x, y);
    // Four samples are summed before one rounded division. Averaging two rounded pairs could give
    // another value: for 0, 1, 0, 0 this yields (1 + 2) >> 2 = 0, while rounding the pairs first
    // yields 1.
    if (hx && hy)
        return (a + ref.at(x + 1, y) + ref.at(x, y + 1) + ref.at(x + 1, y + 1) + 2) >> 2;
    // Halves round up: samples 10 and 11 give (21 + 1) >> 1 = 11.
    if (hx)
        return (a + ref.at(x + 1, y) + 1) >> 1;
    if (hy)
        return (a + ref.at(x, y + 1) + 1) >> 1;
    return a;
}

/*
 * P prediction cases: a vector (in luminance half samples) applied to the
 * block (1, 1) of a luminance or a chrominance plane, with the whole
 * offset and half flags the block must use.
 */
struct PredictionCase {
    const char *name;
    // Selects the plane under test, and with it the chrominance or luminance entry points.
    bool chroma;
    int down, right;
    // The expected split of the vector: dx and dy are whole samples rounded down, hx and hy add
    // half a sample to the right and below.
    int dx, dy, hx, hy;
};

// For luminance the split is v >> 1 and v & 1, so -1 becomes whole -1 plus a half, which is -0.5.
// Chrominance first halves the vector toward zero and then splits it the same way: -5 gives -2,
// hence whole -1 and no half; 6 gives 3, hence whole 1 plus a half.
const PredictionCase predictionCases[] = {
    {"still", false, 0, 0, 0, 0, 0, 0},
    {"half right", false, 0, 3, 1, 0, 1, 0},
    {"half below", false, 5, 0, 0, 2, 0, 1},
    {"half both", false, -1, -1, -1, -1, 1, 1},
    {"whole left", false, 0, -4, -2, 0, 0, 0},
    {"chroma -3 halves toward zero", true, -3, -3, -1, -1, 1, 1},
    {"chroma -5 is -2: whole", true, 0, -5, -1, 0, 0, 0},
    {"chroma 3", true, 3, 0, 0, 0, 0, 1},
    {"chroma 6", true, 6, 6, 1, 1, 1, 1},
};

class PPrediction : public ::testing::TestWithParam<PredictionCase> {};

// Decodes a 3x3 block picture in which just the middle block is predicted, and compares that block
// sample by sample with Expected. The other blocks are intra, so they take nothing from the
// reference.
TEST_P(PPrediction, SkippedBlockIsTheInterpolatedReference) {
    const PredictionCase &p = GetParam();
    Byte prev(48, 48), dest(24, 24, 9);
    prev.pattern(1);
    Sc sc(3, 3);
    Vec v(3, 3);
    // Every entry gets the same vector, so block (1, 1) finds it whether the plane is looked up by
    // macroblock (luminance, entry (0, 0)) or by block (chrominance, entry (1, 1)).
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            v.set(c, r, 1, p.down, p.right);
    // A skipped block carries no residual, so the decoded samples are the bare prediction.
    sc.at(1, 1).skipBlock = 1;
    sc.at(0, 0).intracoded = 1; /* the others decode as intra blocks of dc 0 */
    // Index 4 is block (1, 1) in a grid three blocks wide.
    for (int b = 0; b < 9; b++)
        sc.img->firstByte[b].intracoded = b != 4;
    (p.chroma ? ScPToUV : ScPToY)(sc.img, v.img, prev.img, dest.img);
    // i runs over rows and j over columns; the block starts at pixel (8, 8).
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            ASSERT_EQ(dest.at(8 + j, 8 + i), Expected(prev, 8 + j + p.dx, 8 + i + p.dy, p.hx, p.hy))
                << p.name << " at " << i << "," << j;
    // dest was filled with 9, so a 0 here shows that the intra block was really written.
    EXPECT_EQ(dest.at(0, 0), 0); /* intra, dc 0 */
}

// Runs both parameterised tests of this suite, the one above and the one below, on each row of the
// table. A new row is therefore checked in the decoder and in the encoder.
INSTANTIATE_TEST_SUITE_P(Cases, PPrediction, ::testing::ValuesIn(predictionCases));

/* The encoder forms the same chrominance vectors: an exact prediction leaves every block uncoded.
 */
TEST_P(PPrediction, EncoderAgreesWithDecoder) {
    const PredictionCase &p = GetParam();
    Byte prev(48, 48), curr(24, 24);
    prev.pattern(2);
    // Only block (1, 1) is given its exact prediction. The other blocks stay 0 and their coding is
    // not checked.
    for (int y = 8; y < 16; y++)
        for (int x = 8; x < 16; x++)
            curr.at(x, y) =
                static_cast<unsigned char>(Expected(prev, x + p.dx, y + p.dy, p.hx, p.hy));
    Sc sc(3, 3);
    Vec v(3, 3);
    Byte scale(3, 3, 4);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            v.set(c, r, 1, p.down, p.right);
    // Stale values that the encoder has to overwrite: were they left in place, the checks of
    // intracoded and numOfAC below would fail.
    sc.at(1, 1).numOfAC = 5;
    sc.at(1, 1).intracoded = 1;
    // The luminance and chrominance encoders share one signature, so the case can pick either.
    ASSERT_EQ((p.chroma ? ByteUVToScP : ByteYToScP)(curr.img, prev.img, v.img, scale.img,
                                                    ScNamedQuantTable("mpeg-intra"),
                                                    ScNamedQuantTable("mpeg-non-intra"), sc.img),
              SC_OK);
    EXPECT_EQ(sc.at(1, 1).skipBlock, 1) << p.name;
    EXPECT_EQ(sc.at(1, 1).intracoded, 0);
    EXPECT_EQ(sc.at(1, 1).numOfAC, 0);
}

/* Residuals summing to 127 leave a block uncoded; 128 codes it. */
TEST(Encoding, AbsoluteDifferenceThreshold) {
    // diff is the signed total that the picture differs from its reference; skipBlock is the
    // expected decision. Both signs are listed because the threshold works on absolute
    // differences.
    struct {
        int diff;
        int skipBlock;
    } cases[] = {{127, 1}, {128, 0}, {-127, 1}, {-128, 0}, {0, 1}};
    for (auto &k : cases) {
        Byte prev(8, 8, 128), curr(8, 8, 128);
        // A positive total is spread over two pixels, since 128 + 128 would not fit in a byte. For
        // 128, this pixel becomes 255 (127 more) and pixel (0, 0) becomes 129 (1 more). A negative
        // total fits in one pixel: 128 - 128 = 0.
        curr.at(3, 4) = static_cast<unsigned char>(128 + (k.diff > 0 ? k.diff - 1 : k.diff));
        curr.at(0, 0) = static_cast<unsigned char>(128 + (k.diff > 0 ? 1 : 0));
        Sc sc(1, 1);
        Vec v(1, 1);
        v.set(0, 0, 1, 0, 0);
        Byte scale(1, 1, 1);
        ASSERT_EQ(PredictY(curr, prev, v, scale, sc), SC_OK);
        EXPECT_EQ(sc.at(0).skipBlock, k.skipBlock) << k.diff;
        EXPECT_EQ(sc.at(0).intracoded, 0);
        // A block marked as coded must carry something: at least one AC term or a DC other than 0.
        if (!k.skipBlock) {
            EXPECT_NE(sc.at(0).numOfAC + (sc.at(0).dc != 0), 0);
        }
    }
}

// One vector entry that does not exist covers all four blocks of the macroblock, so each must be
// coded intra. A flat block of 100 has the DCT dc 8 * 100 = 800, which the intra step of 8 brings
// back to 100, with no AC terms.
TEST(Encoding, IntraWhereNoVectorExists) {
    Byte prev(16, 16, 0), curr(16, 16, 100);
    Sc sc(2, 2);
    Vec v(1, 1);
    v.set(0, 0, 0, 0, 0);
    Byte scale(1, 1, 1);
    // A stale flag, which intra coding must clear.
    sc.at(1, 1).skipBlock = 1;
    ASSERT_EQ(PredictY(curr, prev, v, scale, sc), SC_OK);
    for (int b = 0; b < 4; b++) {
        EXPECT_EQ(sc.img->firstByte[b].intracoded, 1);
        EXPECT_EQ(sc.img->firstByte[b].skipBlock, 0);
        EXPECT_EQ(sc.img->firstByte[b].dc, 100);
        EXPECT_EQ(sc.img->firstByte[b].numOfAC, 0);
    }
    // A zero scale would mean dividing by zero, so the encoder refuses it. The marker 3 in dc
    // shows that the refused call left the block as it was.
    scale.at(0, 0) = 0;
    sc.at(0).dc = 3;
    EXPECT_EQ(PredictY(curr, prev, v, scale, sc), SC_ZERO_SCALE);
    EXPECT_EQ(sc.at(0).dc, 3);
}

/* Predicted coding quantises every coefficient, the DC included, toward zero. */
TEST(Encoding, PredictedCoefficientsTruncate) {
    Byte prev(8, 8, 100), curr(8, 8, 110);
    Sc sc(1, 1);
    Vec v(1, 1);
    v.set(0, 0, 1, 0, 0);
    Byte scale(1, 1, 3);
    ASSERT_EQ(PredictY(curr, prev, v, scale, sc), SC_OK);
    /* residual 10 everywhere: DCT dc 80, 8 * 80 / (3 * 16) = 13.3 -> 13 */
    EXPECT_EQ(sc.at(0).dc, 13);
    // A flat residual has energy in the DC alone.
    EXPECT_EQ(sc.at(0).numOfAC, 0);
    EXPECT_EQ(sc.at(0).skipBlock, 0);
}

/* ---- B pictures ------------------------------------------------------------------- */

struct BPicture {
    // 32x32 pixels make 4x4 blocks, or 2x2 macroblocks with one forward and one backward vector
    // each. dest starts at 7, which the tests use to recognise pixels that were never written.
    Byte past{32, 32}, future{32, 32}, dest{32, 32, 7};
    Sc sc{4, 4};
    Vec fwd{2, 2}, bwd{2, 2};
    // Different seeds keep the two references apart, so a prediction taken from the wrong one
    // shows up.
    BPicture() {
        past.pattern(3);
        future.pattern(4);
    }
    /* Marks all four blocks of luminance macroblock (mc, mr). */
    void mark(int mc, int mr, int skipMB, int skipBlock, int intra) {
        // k walks the macroblock's blocks left to right, then down: for macroblock (1, 0), k = 3
        // is block (3, 1).
        for (int k = 0; k < 4; k++) {
            ScBlock &b = sc.at(2 * mc + k % 2, 2 * mr + k / 2);
            b.skipMB = static_cast<uint8_t>(skipMB);
            b.skipBlock = static_cast<uint8_t>(skipBlock);
            b.intracoded = intra;
        }
    }
    /* The expected sample of a block predicted with the given directions. */
    int expect(int x, int y, const Vector *f, const Vector *b) {
        // Splits a luminance vector into whole and half parts. The shift rounds down, so -3 gives
        // whole -2 plus a half, which is -1.5.
        auto one = [&](Byte &ref, const Vector *v) {
            return Expected(ref, x + (v->right >> 1), y + (v->down >> 1), v->right & 1,
                            v->down & 1);
        };
        // Each direction is interpolated and rounded by itself, and the two results are then
        // averaged with halves rounded up. Summing the raw samples of both references first could
        // give other values.
        if (f && b)
            return (one(past, f) + one(future, b) + 1) >> 1;
        // A null pointer means that the direction is not used. At least one must be given, because
        // with two nulls the backward one would be followed.
        return f ? one(past, f) : one(future, b);
    }
};

TEST(BDecoding, SkippedMacroblockTakesThePreviousMacroblockInMacroblockOrder) {
    // Each macroblock gets a distinct set of directions and vectors, so the samples of the skipped
    // one reveal which macroblock it copied its vectors from.
    BPicture p;
    p.fwd.set(0, 0, 1, 2, 2); /* MB (0,0): forward */
    p.bwd.set(0, 0, 0, 0, 0);
    p.fwd.set(1, 0, 0, 0, 0); /* MB (1,0): backward, half-sample */
    p.bwd.set(1, 0, 1, -1, 3);
    p.fwd.set(0, 1, 1, 4, 4); /* MB (0,1): skipped; its own vectors must not be used */
    p.bwd.set(0, 1, 1, 4, 4);
    p.fwd.set(1, 1, 1, -2, -1); /* MB (1,1): both */
    p.bwd.set(1, 1, 1, -3, 0);
    p.mark(0, 0, 0, 1, 0);
    p.mark(1, 0, 0, 1, 0);
    p.mark(0, 1, 1, 0, 0);
    p.mark(1, 1, 0, 1, 0);
    ScBToY(p.sc.img, p.fwd.img, p.bwd.img, p.past.img, p.future.img, p.dest.img);
    /*
     * Bottom blocks of MB (0,1) come after MB (1,1) in block-row order, not in
     * macroblock order. The vectors keep every read inside the pictures, so the
     * expected samples need no clamping.
     */
    for (int y = 16; y < 32; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(p.dest.at(x, y), p.expect(x, y, nullptr, &p.bwd.at(1, 0))) << x << "," << y;
    // The macroblock after the skipped one must use its own two vectors again, not the ones that
    // were reused.
    for (int y = 16; y < 32; y++)
        for (int x = 16; x < 32; x++)
            ASSERT_EQ(p.dest.at(x, y), p.expect(x, y, &p.fwd.at(1, 1), &p.bwd.at(1, 1)));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(p.dest.at(x, y), p.expect(x, y, &p.fwd.at(0, 0), nullptr));
}

TEST(BDecoding, IntraBlocksAreDecodedAndMissingVectorsReported) {
    BPicture p;
    // Clears the forward and the backward vector of each of the four macroblocks.
    for (int m = 0; m < 4; m++)
        p.fwd.at(m % 2, m / 2) = p.bwd.at(m % 2, m / 2) = {0, 0, 0};
    p.mark(0, 0, 0, 0, 1); /* intra, no vectors: decoded alone */
    // Decoding starts from dequantised coefficients, so a dc of 800 alone gives flat pixels of 800
    // / 8 = 100.
    for (int k = 0; k < 4; k++)
        p.sc.at(k % 2, k / 2).dc = 800;
    p.mark(1, 0, 0, 0, 0); /* predicted, no vectors: reported, left alone */
    p.mark(0, 1, 1, 0, 0); /* skipped after the intra macroblock: nothing to reuse */
    p.mark(1, 1, 1, 0, 0);
    // The reports go to stderr, so capturing has to start before the decoder runs.
    testing::internal::CaptureStderr();
    ScBToY(p.sc.img, p.fwd.img, p.bwd.img, p.past.img, p.future.img, p.dest.img);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.dest.at(3, 3), 100);
    // Still the initial 7: neither the predicted macroblock without vectors nor the skipped one at
    // (20, 20) was written.
    EXPECT_EQ(p.dest.at(20, 3), 7);
    EXPECT_EQ(p.dest.at(20, 20), 7);
    // One line for each block of macroblock (1, 0), as row and column, in the order decoded. The
    // skipped macroblocks add no line. The comparison is exact, so a change to the wording or
    // order of the message must be made here too.
    EXPECT_EQ(err, "predicted block(0 2) : both vector does not exists.\n"
                   "predicted block(0 3) : both vector does not exists.\n"
                   "predicted block(1 2) : both vector does not exists.\n"
                   "predicted block(1 3) : both vector does not exists.\n");
}

TEST(BDecoding, FirstSkippedMacroblockIsLeftAlone) {
    // With every macroblock skipped there is never an earlier one whose vectors could be reused,
    // so the whole picture must keep its 7s.
    BPicture p;
    p.mark(0, 0, 1, 0, 0);
    p.mark(1, 0, 1, 0, 0);
    p.mark(0, 1, 1, 0, 0);
    p.mark(1, 1, 1, 0, 0);
    ScBToY(p.sc.img, p.fwd.img, p.bwd.img, p.past.img, p.future.img, p.dest.img);
    for (int i = 0; i < 32 * 32; i++)
        ASSERT_EQ(p.dest.img->firstByte[i], 7);
}

/* The B encoders: both vectors 2 leaves the block, either 1 predicts, neither codes intra. */
TEST(BEncoding, VectorStatesChooseTheCoding) {
    // curr lies exactly halfway between the references: both directions together predict (50 + 150
    // + 1) >> 1 = 100 and leave no residual, so the block is skipped. One direction alone is off
    // by 50 in each sample, 3200 in total, and must be coded.
    Byte past(8, 8, 50), future(8, 8, 150), curr(8, 8, 100);
    Byte scale(1, 1, 1);
    struct {
        int f, b;
        int intracoded, skipBlock;
    } cases[] = {{2, 2, 9, 9}, {1, 1, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (auto &k : cases) {
        Sc sc(1, 1);
        // 9 is a value the encoder does not produce for these flags, so finding it afterwards
        // means the block was not touched, as expected for the pair 2, 2.
        sc.at(0).intracoded = 9;
        sc.at(0).skipBlock = 9;
        Vec f(1, 1), b(1, 1);
        f.set(0, 0, k.f, 0, 0);
        b.set(0, 0, k.b, 0, 0);
        ASSERT_EQ(ByteYToScB(curr.img, past.img, future.img, f.img, b.img, scale.img,
                             ScNamedQuantTable("mpeg-intra"), ScNamedQuantTable("mpeg-non-intra"),
                             sc.img),
                  SC_OK);
        EXPECT_EQ(sc.at(0).intracoded, k.intracoded) << k.f << k.b;
        EXPECT_EQ(sc.at(0).skipBlock, k.skipBlock) << k.f << k.b;
    }
    short residual[64];
    Vector f = {1, 0, 0}, b = {1, 0, 0};
    // The answer is 1 where the residual vanishes, as here, and 0 where the samples differ by 50,
    // as after the forward vector is removed.
    EXPECT_EQ(BBlockifyDiff(residual, curr.img, past.img, future.img, 0, 0, 0, &f, &b), 1);
    EXPECT_EQ(residual[10], 0);
    f.exists = 0;
    EXPECT_EQ(BBlockifyDiff(residual, curr.img, past.img, future.img, 0, 0, 0, &f, &b), 0);
    // Only the backward prediction is left: 100 - 150 = -50.
    EXPECT_EQ(residual[10], -50);
    EXPECT_EQ(BBlockifyDiff(residual, curr.img, past.img, future.img, 1, 0, 0, &f, &b), 1);
}

/*
 * BBlockifyDiff's direction rule: a forward vector that does not exist
 * means the backward prediction alone, whatever the backward vector says;
 * otherwise a missing backward vector means the forward one alone. Neither
 * existing is therefore the backward prediction, not a missing one.
 */
TEST(BEncoding, BlockifyDiffDirectionTable) {
    Byte past(8, 8, 50), future(8, 8, 150), curr(8, 8, 100);
    struct {
        int f, b;
        int residual; /* curr minus the prediction chosen */
    } cases[] = {{1, 1, 0}, {1, 0, 50}, {0, 1, -50}, {0, 0, -50}, {2, 0, 50}, {0, 2, -50}};
    // The pictures are flat, so the residual names the prediction chosen: 100 - 50 = 50 is
    // forward, 100 - 150 = -50 is backward, and 0 is the average. The rows with a 2 show that this
    // function takes any value but 0 as existing.
    for (auto &k : cases) {
        short residual[64];
        Vector f = {static_cast<int8_t>(k.f), 0, 0}, b = {static_cast<int8_t>(k.b), 0, 0};
        BBlockifyDiff(residual, curr.img, past.img, future.img, 0, 0, 0, &f, &b);
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(residual[i], k.residual) << k.f << k.b << " at " << i;
    }
}

/* ---- Bounds ------------------------------------------------------------------------ */

TEST(Bounds, VectorsOutsideTheReferenceReadClampedSamples) {
    Byte prev(16, 16), dest(16, 16);
    prev.pattern(5);
    Sc sc(2, 2);
    Vec v(1, 1);
    // -127 half samples reach 64 rows up, with a half, and 127 reach 63 columns right, with a
    // half. Each sample needed is then beyond the corner, and interpolating equal clamped samples
    // returns the sample itself.
    v.set(0, 0, 1, -127, 127); /* far up and right */
    // Unlike in the B tests above, a skipped macroblock in a P picture still applies the vector
    // stored for it here.
    for (int b = 0; b < 4; b++)
        sc.img->firstByte[b].skipMB = 1;
    ScPToY(sc.img, v.img, prev.img, dest.img);
    /* Every row of the prediction reads the top row's last sample. */
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(dest.at(x, y), prev.at(15, 0));
}

TEST(Bounds, SmallImagesLimitTheWalk) {
    Byte prev(0, 0), dest(12, 20, 3); /* covers 1 x 2 blocks; empty reference predicts 0 */
    Sc sc(4, 4);
    Vec v(1, 1);
    v.set(0, 0, 1, 1, 1);
    for (int b = 0; b < 16; b++)
        sc.img->firstByte[b].skipBlock = 1;
    ScPToY(sc.img, v.img, prev.img, dest.img);
    // Last pixel of the two covered blocks. The next two checks look just right of and just below
    // them, where dest must keep its 3.
    EXPECT_EQ(dest.at(7, 15), 0);
    EXPECT_EQ(dest.at(8, 0), 3);
    EXPECT_EQ(dest.at(0, 16), 3);
    // The encoder has the same limit: 12x20 pixels hold 1 x 2 whole blocks, so the grid's other
    // blocks are not visited.
    Byte curr(12, 20, 40), scale(1, 1, 2);
    ASSERT_EQ(PredictY(curr, dest, v, scale, sc), SC_OK);
    EXPECT_EQ(sc.at(1, 0).skipBlock, 1); /* not covered by curr: untouched */
}

/* ---- Fast against scalar ------------------------------------------------------------ */

TEST(Kernels, FastPredictionEqualsScalar) {
    std::mt19937 gen(9);
    // The sizes set how much clamping is needed. In 9x9 a block at (0, 0) with both half flags
    // just fits; in 8x8 any half flag already reaches past an edge; 1x30 is narrower than a block.
    for (auto [w, h] : {std::pair{40, 24}, {9, 9}, {8, 8}, {1, 30}}) {
        Byte ref(w, h);
        ref.pattern(w * h);
        // Positions run from blocks wholly outside on the left or top, through those that straddle
        // an edge, to starts beyond the right or bottom.
        std::uniform_int_distribution<int> px(-12, w + 4), py(-12, h + 4), half(0, 1);
        for (int n = 0; n < 5000; n++) {
            int x = px(gen), y = py(gen), hx = half(gen), hy = half(gen);
            unsigned char a[64], b[64];
            kiv::PredictScalar(ref.img, x, y, hx, hy, a);
            kiv::PredictFast(ref.img, x, y, hx, hy, b);
            ASSERT_EQ(0, std::memcmp(a, b, 64)) << w << "x" << h << " at " << x << "," << y;
        }
    }
    // The range goes past 16 bits, so a kernel that narrows the residual must saturate. Wrapping
    // would turn a large positive value into a negative one and the pixel from 255 into 0.
    std::uniform_int_distribution<int> res(-40000, 40000);
    for (int n = 0; n < 5000; n++) {
        int32_t residual[64];
        unsigned char pred[64], a[8 * 12], b[8 * 12];
        for (int i = 0; i < 64; i++)
            residual[i] = res(gen), pred[i] = gen() & 255;
        kiv::AddResidualScalar(residual, pred, a, 12);
        kiv::AddResidualFast(residual, pred, b, 12);
        // Rows are 12 bytes apart but only 8 are written. The 4 between were never set, so they
        // are left out of the comparison.
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(0, std::memcmp(a + 12 * i, b + 12 * i, 8));
    }
}

/* Random coded pictures reconstruct identically through both paths. */
TEST(Kernels, ReconstructionIsTheSameOnBothPaths) {
    std::mt19937 gen(21);
    // 6 x 4 blocks match the 48x32 pictures and 3 x 2 macroblock vectors.
    const int bw = 6, bh = 4;
    Byte past(48, 32), future(48, 32);
    past.pattern(6);
    future.pattern(7);
    Sc sc(bw, bh);
    Vec f(3, 2), b(3, 2);
    // Vectors reach up to 20 pixels, so many predictions cross the edges of these small pictures.
    std::uniform_int_distribution<int> comp(-40, 40), flag(0, 5), coef(-300, 300);
    for (int m = 0; m < 6; m++) {
        // The compiler may make the draws within one call in any order, so the pictures can differ
        // between builds. Both paths still decode the same picture.
        f.set(m % 3, m / 3, flag(gen) > 1, comp(gen), comp(gen));
        b.set(m % 3, m / 3, flag(gen) > 1, comp(gen), comp(gen));
    }
    for (int i = 0; i < bw * bh; i++) {
        ScBlock &k = sc.img->firstByte[i];
        // The three flags are drawn separately, so a block may have several of them set at once.
        k.intracoded = flag(gen) == 0;
        k.skipMB = flag(gen) == 1;
        k.skipBlock = flag(gen) == 2;
        k.dc = static_cast<int16_t>(coef(gen));
        k.numOfAC = static_cast<int8_t>(flag(gen));
        int index = 0;
        for (int e = 0; e < k.numOfAC; e++) {
            // Steps of 1 to 6 keep the list strictly increasing, and five terms end at 30 at most,
            // well within the valid positions.
            index += 1 + flag(gen);
            k.index[e] = static_cast<uint8_t>(index);
            k.value[e] = static_cast<int16_t>(coef(gen));
        }
    }
    // The choice of path is global state shared with the other tests, so it is saved here and put
    // back at the end.
    bool was = kiv::ScalarForced();
    for (int op = 0; op < 4; op++) {
        // Both outputs start at 1, so blocks the decoder leaves alone compare equal. The elements
        // are built in place, so no Byte is copied and each image is freed once.
        Byte outs[2] = {Byte(48, 32, 1), Byte(48, 32, 1)};
        for (int path = 0; path < 2; path++) {
            // Path 0 forces the scalar kernels, path 1 allows the fast ones.
            kiv::SetScalarForced(path == 0);
            testing::internal::CaptureStderr();
            switch (op) {
            case 0: ScPToY(sc.img, f.img, past.img, outs[path].img); break;
            case 1: ScPToUV(sc.img, f.img, past.img, outs[path].img); break;
            case 2: ScBToY(sc.img, f.img, b.img, past.img, future.img, outs[path].img); break;
            case 3: ScBToUV(sc.img, f.img, b.img, past.img, future.img, outs[path].img); break;
            }
            // Random vectors are often missing, and the resulting reports are discarded to keep
            // them out of the test output.
            testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(0, std::memcmp(outs[0].img->firstByte, outs[1].img->firstByte, 48 * 32)) << op;
    }
    kiv::SetScalarForced(was);
}

TEST(BlockHelpers, AveragesAndDifferences) {
    unsigned char a[16 * 8], b[16 * 8], c[16 * 8], d[16 * 8], out[8 * 8];
    short residual[64];
    for (int i = 0; i < 128; i++)
        a[i] = 10, b[i] = 11, c[i] = 12, d[i] = 200;
    // Even samples get -300 and odd ones 300, enough to push any prediction past 0 or 255. The
    // sums must therefore saturate: with 200 they are -100 and 500, stored as 0 and 255.
    for (int i = 0; i < 64; i++)
        residual[i] = static_cast<short>(i % 2 ? 300 : -300);
    BlockCopyToYuv2(a, b, out, 16, 8);
    // (10 + 11 + 1) >> 1 = 11. Index 9 is the second pixel of the second row, so the separate
    // source and destination strides are exercised too.
    EXPECT_EQ(out[9], 11);
    BlockCopyToYuv4(a, b, c, d, out, 16, 8);
    EXPECT_EQ(out[9], 58); /* (10 + 11 + 12 + 200 + 2) >> 2 */
    BlockDiffToYuv1(residual, d, out, 16, 8);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    BlockDiffToYuv2(residual, a, b, out, 16, 8);
    EXPECT_EQ(out[2], 0);
    BlockDiffToYuv4(residual, a, b, c, d, out, 16, 8);
    EXPECT_EQ(out[3], 255);
    BlockMakeItBlack(out, 8);
    EXPECT_TRUE(std::all_of(out, out + 64, [](unsigned char v) { return v == 0; }));
}

} // namespace

namespace {

/*
 * Blocks of random bytes (any count, unordered or out-of-range indexes, any
 * flags) and random vectors through every block operation: the sanitiser
 * and the bounds rules must keep every access inside the images (the
 * sanitizer build checks this) and leave every list count in 0..63.
 */
TEST(Robustness, GarbageBlocksAndVectorsStayInBounds) {
    std::mt19937 gen(99);
    // An odd number of blocks each way leaves the macroblocks at the right and bottom edges only
    // partly inside: 5 x 3 blocks need 3 x 2 vectors.
    const int bw = 5, bh = 3;
    for (int round = 0; round < 50; round++) {
        Sc a(bw, bh), b(bw, bh), d(bw, bh);
        unsigned char *raw = reinterpret_cast<unsigned char *>(a.img->firstByte);
        for (size_t i = 0; i < bw * bh * sizeof(ScBlock); i++)
            raw[i] = gen() & 255;
        raw = reinterpret_cast<unsigned char *>(b.img->firstByte);
        for (size_t i = 0; i < bw * bh * sizeof(ScBlock); i++)
            raw[i] = gen() & 255;
        Vec f(3, 2), k(3, 2);
        for (int i = 0; i < 6; i++) {
            // exists takes 0, 1 and 2, while the components take any int8_t value.
            f.img->firstByte[i] = {static_cast<int8_t>(gen() % 3), static_cast<int8_t>(gen()),
                                   static_cast<int8_t>(gen())};
            k.img->firstByte[i] = {static_cast<int8_t>(gen() % 3), static_cast<int8_t>(gen()),
                                   static_cast<int8_t>(gen())};
        }
        // future is deliberately unlike past: 33x17 is no multiple of the block size, so the two
        // references run out at different places. Scales are 1 to 31, since 0 would be refused.
        Byte past(40, 24), future(33, 17), out(40, 24), scale(3, 2, 1 + gen() % 31);
        past.pattern(round);
        future.pattern(round + 1);
        const int *intra = ScNamedQuantTable("jpeg-y"), *nonIntra = ScNamedQuantTable("jpeg-uv");
        ScAdd(a.img, b.img, d.img);
        // Source and destination are the same image here, so the operation must work in place.
        ScMultiply(d.img, 3.7, d.img);
        ScCopy(a.img, d.img);
        ScCopyDcAc(b.img, d.img);
        ASSERT_EQ(ScNonIDequantize(a.img, scale.img, intra, nonIntra, b.img), SC_OK);
        ASSERT_EQ(ScQuantize(d.img, scale.img, intra, d.img), SC_OK);
        testing::internal::CaptureStderr();
        ScIToByte(a.img, out.img);
        ScPToY(a.img, f.img, past.img, out.img);
        ScPToUV(b.img, f.img, future.img, out.img);
        ScBToY(a.img, f.img, k.img, past.img, future.img, out.img);
        ScBToUV(b.img, f.img, k.img, future.img, past.img, out.img);
        testing::internal::GetCapturedStderr();
        for (int i = 0; i < bw * bh; i++) {
            // The counts in a began as random bytes, anything from -128 to 127. Being in range now
            // means that they were corrected in place.
            ASSERT_GE(a.img->firstByte[i].numOfAC, 0);
            ASSERT_LE(a.img->firstByte[i].numOfAC, 63);
        }
        ASSERT_EQ(ByteYToScP(out.img, past.img, f.img, scale.img, intra, nonIntra, d.img), SC_OK);
        ASSERT_EQ(ByteUVToScB(out.img, past.img, future.img, f.img, k.img, scale.img, intra,
                              nonIntra, d.img),
                  SC_OK);
    }
}

} // namespace

namespace {

/* The one-pass sanitise-and-transform equals the sanitiser followed by the transform. */
TEST(Kernels, SanitizeInverseEqualsTheTwoSteps) {
    std::mt19937 gen(33);
    std::uniform_int_distribution<int> byte(0, 255), count(-70, 70), coef(-40000, 40000);
    for (int n = 0; n < 20000; n++) {
        ScBlock a{};
        // Draws beyond 16 bits wrap in the cast, 40000 becoming -25536, so the whole int16_t range
        // is covered.
        a.dc = static_cast<int16_t>(coef(gen));
        // A third of the blocks have no AC terms; the rest have counts from -70 to 70, past both
        // ends of the valid 0..63.
        a.numOfAC = static_cast<int8_t>(n % 3 == 0 ? 0 : count(gen));
        int index = 0;
        for (int e = 0; e < 63; e++) {
            /* Mostly increasing lists, sometimes a repeat, a drop or a value past 63. */
            int step = byte(gen) % 40 == 0 ? -byte(gen) % 8 : 1 + byte(gen) % 3;
            // The usual cap of 70 lets a long list run past the last valid position, 63, and then
            // repeat there.
            index = std::clamp(index + step, 0, byte(gen) % 50 == 0 ? 255 : 70);
            a.index[e] = static_cast<uint8_t>(index);
            // Odd rounds use the full range and even rounds values up to 400, so both saturated
            // and ordinary results occur.
            a.value[e] = static_cast<int16_t>(coef(gen) / (n % 2 ? 1 : 100));
        }
        // The copies must be taken before the first call, because sanitising changes the block in
        // place.
        ScBlock b = a, c = a;
        int32_t expect[64], got[64];
        ScBlockSanitize(&a);
        kiv::ScBlockInverse(&a, expect);
        kiv::ScBlockSanitizeInverse(&b, got);
        // The whole block is compared, so list entries beyond the count must agree as well.
        ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << n;
        ASSERT_EQ(0, std::memcmp(expect, got, sizeof got)) << n;
        /* All the way to pixels: added to a prediction and saturated (large list values drive
         * the results far past both ends of 0..255). */
        unsigned char pred[64], want[8 * 11], have[8 * 11];
        for (auto &p : pred)
            p = static_cast<unsigned char>(byte(gen));
        kiv::AddResidualScalar(expect, pred, want, 11);
        kiv::ScBlockSanitizeInverseAdd(&c, pred, have, 11);
        ASSERT_EQ(0, std::memcmp(&a, &c, sizeof a)) << n;
        for (int r = 0; r < 8; r++)
            ASSERT_EQ(0, std::memcmp(want + 11 * r, have + 11 * r, 8)) << n << " row " << r;
    }
}

/* The exported averaging helpers: the fast kernels against the scalar ones on random blocks. */
TEST(Kernels, AveragingHelpersAreTheSameOnBothPaths) {
    std::mt19937 gen(5);
    bool was = kiv::ScalarForced();
    for (int n = 0; n < 2000; n++) {
        unsigned char src[4][8 * 24], out[2][2][8 * 16];
        for (auto &plane : src)
            for (auto &v : plane)
                v = static_cast<unsigned char>(gen());
        for (int path = 0; path < 2; path++) {
            kiv::SetScalarForced(path == 0);
            // All 16 bytes of each output row are compared although the blocks are 8 wide. The
            // common fill makes the unused halves equal unless one path writes there and the other
            // does not.
            std::memset(out[path], 7, sizeof out[path]);
            BlockCopyToYuv2(src[0], src[1], out[path][0], 24, 16);
            BlockCopyToYuv4(src[0], src[1], src[2], src[3], out[path][1], 24, 16);
        }
        ASSERT_EQ(0, std::memcmp(out[0], out[1], sizeof out[0])) << n;
    }
    kiv::SetScalarForced(was);
}

} // namespace
