/*
 * ycc_test.cpp --
 *
 *	The fast row kernels of the JPEG library's upsampling and YCbCr to RGB
 *	conversion against the scalar reference (KIV_SCALAR's path): random
 *	planes of many widths (every tail length of the vector loops), both
 *	modes and every factor, clipped destinations, and the rule that nothing
 *	past the destination's width is written; then YCbCr to RGB against the
 *	defining formula on every Y, Cb, Cr corner and random triples.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kiv/dct.h"
#include "kiv/ycc.h"

namespace {

// Owns one image for a scope: the constructor allocates it and the destructor frees it, so a Plane
// is used in place and not copied. Both tests build their inputs and outputs from it and reach the
// pixels through firstByte and parentWidth.
struct Plane {
    ByteImage *image;
    explicit Plane(int w, int h) : image(ByteNew(w, h)) {}
    ~Plane() { ByteFree(image); }
    // Walks row by row with the parentWidth stride and stops at width, so the vector holds just
    // the image's own samples and two results can be compared with ==.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                out.push_back(image->firstByte[y * image->parentWidth + x]);
        return out;
    }
    // With extremes set, one random bit picks 0 or 255, which drives sums and clamps to their
    // ends; otherwise the low byte of the generator is used.
    void fill(std::mt19937 &rng, bool extremes) {
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++)
                image->firstByte[y * image->parentWidth + x] =
                    static_cast<uint8_t>(extremes ? (rng() & 1) * 255 : rng() & 255);
    }
};

} // namespace

TEST(Ycc, FastKernelsEqualTheReference) {
    // The constant seed makes a failing width and factor pair reproducible.
    std::mt19937 rng(4242);
    // Pairs are horizontal, then vertical. {1, 1} and {4, 1} replicate samples even when smooth is
    // set, and so do widths 1 and 2 with a horizontal factor of 2.
    const int factors[][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {4, 1}};
    for (int width : {1, 2, 3, 5, 15, 16, 17, 31, 33, 47, 64, 100}) {
        for (const auto &f : factors)
            for (bool smooth : {true, false})
                for (bool extremes : {false, true}) {
                    // With a vertical factor of 2 this gives 10 output rows; rows 0 and 9 take the
                    // edge row as their own neighbour.
                    int height = 5;
                    Plane src(width, height);
                    src.fill(rng, extremes);
                    /* The full output and one clipped a few samples short (limits mid-vector). */
                    for (int cut : {0, 3}) {
                        // The cut can end the vector loop early: width 33 doubled is 66, cut to
                        // 63, so one step writes 32 samples and the second, needing 64, is left to
                        // the scalar tail. The max keeps width 1 from going negative.
                        int outW = std::max(1, width * f[0] - cut), outH = height * f[1];
                        std::vector<uint8_t> got[2];
                        for (int scalar = 0; scalar < 2; scalar++) {
                            // The row kernels are picked again on every row, so the switch takes
                            // effect at once. Pass 0 uses the fast set, which is the scalar one
                            // where AVX2 is not available.
                            kiv::SetScalarForced(scalar == 1);
                            // Seven extra columns of a known value stand to the right of the
                            // clipped destination to catch stray writes.
                            Plane parent(outW + 7, outH);
                            for (int y = 0; y < outH; y++)
                                for (int x = 0; x < outW + 7; x++)
                                    parent.image->firstByte[y * parent.image->parentWidth + x] = 0xA5;
                            ByteImage *dest = ByteClip(parent.image, 0, 0, outW, outH);
                            ASSERT_TRUE(
                                kiv::YccUpsample(src.image, width, height, f[0], f[1], smooth, dest));
                            // The clip is released before its parent, which goes at the end of
                            // this pass.
                            ByteFree(dest);
                            got[scalar] = parent.bytes();
                            for (int y = 0; y < outH; y++)
                                for (int x = outW; x < outW + 7; x++)
                                    ASSERT_EQ(parent.image->firstByte[y * parent.image->parentWidth + x],
                                              0xA5)
                                        << "written past the destination";
                        }
                        ASSERT_EQ(got[0], got[1]) << "width " << width << " factors " << f[0]
                                                  << "x" << f[1] << " smooth " << smooth;
                    }
                }
        Plane y(width, 3), cb(width, 3), cr(width, 3);
        y.fill(rng, false);
        // Odd widths use only 0 and 255 for Cb, giving blue offsets of -227 and 225 that push many
        // sums into the clamp.
        cb.fill(rng, width % 2);
        cr.fill(rng, false);
        std::vector<uint8_t> got[2][3];
        for (int scalar = 0; scalar < 2; scalar++) {
            kiv::SetScalarForced(scalar == 1);
            Plane r(width, 3), g(width, 3), b(width, 3);
            kiv::YccToRgb(y.image, cb.image, cr.image, r.image, g.image, b.image);
            got[scalar][0] = r.bytes();
            got[scalar][1] = g.bytes();
            got[scalar][2] = b.bytes();
        }
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(got[0][c], got[1][c]) << "width " << width << " channel " << c;
    }
    // The setting outlives this test, so it is reset for whatever runs next.
    kiv::SetScalarForced(false);
}

TEST(Ycc, ConversionFollowsTheFixedPointFormula) {
    /* R = Y + round(1.40200 (Cr-128)), B = Y + round(1.77200 (Cb-128)),
     * G = Y + floor((-0.34414 (Cb-128) - 0.71414 (Cr-128)) 2^16 + 2^15) / 2^16), clamped. */
    std::vector<int> values;
    for (int v = 0; v < 256; v += 17)
        values.push_back(v);
    values.push_back(255);
    // The list has 17 entries, so each plane is a single row of 4913 samples: 614 vector steps of
    // eight and one scalar sample.
    int n = static_cast<int>(values.size());
    for (int scalar = 0; scalar < 2; scalar++) {
        kiv::SetScalarForced(scalar == 1);
        Plane y(n * n * n, 1), cb(n * n * n, 1), cr(n * n * n, 1), r(n * n * n, 1),
            g(n * n * n, 1), b(n * n * n, 1);
        int i = 0;
        for (int a : values)
            for (int u : values)
                for (int v : values) {
                    y.image->firstByte[i] = static_cast<uint8_t>(a);
                    cb.image->firstByte[i] = static_cast<uint8_t>(u);
                    cr.image->firstByte[i] = static_cast<uint8_t>(v);
                    i++;
                }
        kiv::YccToRgb(y.image, cb.image, cr.image, r.image, g.image, b.image);
        // The checking loops must nest in the same order as the filling loops, since i alone ties
        // a sample to its triple.
        i = 0;
        for (int a : values)
            for (int u : values)
                for (int v : values) {
                    // Both green products are summed before the one shift, because shifting them
                    // separately could round differently. For Y, Cb and Cr all 0, x and z are -128
                    // and the result is (0, 135, 0), with red and blue clamped from -179 and -227.
                    int x = u - 128, z = v - 128;
                    int wantR = std::clamp(a + ((91881 * z + 32768) >> 16), 0, 255);
                    int wantG = std::clamp(a + ((-22554 * x - 46802 * z + 32768) >> 16), 0, 255);
                    int wantB = std::clamp(a + ((116130 * x + 32768) >> 16), 0, 255);
                    ASSERT_EQ(r.image->firstByte[i], wantR);
                    ASSERT_EQ(g.image->firstByte[i], wantG);
                    ASSERT_EQ(b.image->firstByte[i], wantB);
                    i++;
                }
    }
    kiv::SetScalarForced(false);
}
