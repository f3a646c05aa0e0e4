/*
 * dct_islow_test.cpp --
 *
 *	The JPEG library's order of the inverse DCT on 16-bit coefficients:
 *	the fast version (16-bit lanes where the values between the passes
 *	fit, 32-bit lanes otherwise) against the scalar reference, on random
 *	blocks of every density and range, on blocks whose column pass lands
 *	exactly on and just beyond the 16-bit bounds, and on extreme values.
 *	The test runs again at every instruction-set level (KIV_SIMD).
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kiv/dct.h"

namespace {

/*
 * The column pass of the reference, written out plainly in 64 bits: the
 * eight outputs of one column (descaled by 11 bits), the values the fast
 * version must hold in 16 bits.
 */
void ColumnPass(const int16_t *coef, int column, int64_t *out) {
    int64_t d[8];
    for (int k = 0; k < 8; k++)
        d[k] = coef[8 * k + column];
    int64_t z1 = (d[2] + d[6]) * 4433;
    int64_t tmp2 = z1 - d[6] * 15137, tmp3 = z1 + d[2] * 6270;
    int64_t tmp0 = (d[0] + d[4]) * 8192, tmp1 = (d[0] - d[4]) * 8192;
    int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    int64_t t0 = d[7], t1 = d[5], t2 = d[3], t3 = d[1];
    int64_t a = t0 + t3, b = t1 + t2, c = t0 + t2, e = t1 + t3, z5 = (c + e) * 9633;
    t0 *= 2446;
    t1 *= 16819;
    t2 *= 25172;
    t3 *= 12299;
    a *= -7373;
    b *= -20995;
    c = c * -16069 + z5;
    e = e * -3196 + z5;
    t0 += a + c;
    t1 += b + e;
    t2 += b + c;
    t3 += a + e;
    const int64_t sums[8] = {tmp10 + t3, tmp11 + t2, tmp12 + t1, tmp13 + t0,
                             tmp13 - t0, tmp12 - t1, tmp11 - t2, tmp10 - t3};
    for (int k = 0; k < 8; k++)
        out[k] = (sums[k] + 1024) >> 11;
}

/* The extreme values of the column pass over the block. */
void WorkspaceRange(const int16_t *coef, int64_t &low, int64_t &high) {
    low = high = 0;
    for (int column = 0; column < 8; column++) {
        int64_t out[8];
        ColumnPass(coef, column, out);
        for (int64_t v : out) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
}

/* Both versions on one block, with a destination stride wider than the block. */
void ExpectSame(const int16_t *coef, const char *what, int trial) {
    constexpr int stride = 19;
    std::vector<unsigned char> a(8 * stride, 0xA5), b(8 * stride, 0xA5);
    kiv::IslowToByteScalar16(coef, a.data(), stride);
    kiv::IslowToByteFast16(coef, b.data(), stride);
    ASSERT_EQ(a, b) << what << " " << trial;
    /* The 16-bit entry is the 32-bit reference on the widened block. */
    int32_t wide[64];
    for (int k = 0; k < 64; k++)
        wide[k] = coef[k];
    std::vector<unsigned char> c(8 * stride, 0xA5);
    kiv::IslowToByteScalar(wide, c.data(), stride);
    ASSERT_EQ(a, c) << what << " " << trial;
}

TEST(DctIslow16, FastEqualsTheReferenceOnRandomBlocks) {
    std::mt19937 random(20270101);
    /* Ranges: small terms, JPEG-like (q95 photographs), wide, and the whole 16-bit range. */
    const int ranges[] = {16, 300, 2048, 8192, 65536};
    for (int trial = 0; trial < 40000; trial++) {
        int range = ranges[trial % 5];
        int16_t coef[64] = {};
        /* Densities from the DC alone to every term; every fourth block anywhere, the others
         * only in rows 0..3, only in columns 0..3, or only in the top-left 4 x 4 (the shapes
         * the fast version transforms with fewer terms). */
        int terms = static_cast<int>(random() % 65), shape = (trial / 5) % 4;
        for (int t = 0; t < terms; t++) {
            int row = static_cast<int>(random() % 8), column = static_cast<int>(random() % 8);
            if (shape & 1)
                row &= 3;
            if (shape & 2)
                column &= 3;
            coef[8 * row + column] =
                static_cast<int16_t>(static_cast<int>(random() % range) - range / 2);
        }
        if (trial % 3 == 0)
            coef[0] = static_cast<int16_t>(random() % 2049); /* a DC with its level shift */
        ExpectSame(coef, "random", trial);
    }
}

TEST(DctIslow16, FastEqualsTheReferenceAtTheSixteenBitBounds) {
    /* Column 0 holds a DC and one more term of column 0; the column pass's extreme lands on
     * and around 32767 and -32768. Every block is checked, and the cases exactly at and
     * one beyond each bound must all have been met. */
    bool atHigh = false, pastHigh = false, atLow = false, pastLow = false;
    int trial = 0;
    for (int sign : {1, -1})
        for (int other = 1; other < 8; other++)
            for (int dc = 8150; dc <= 8192; dc++)
                for (int term = -60; term <= 60; term++) {
                    int16_t coef[64] = {};
                    coef[0] = static_cast<int16_t>(sign * dc);
                    coef[8 * other] = static_cast<int16_t>(term);
                    /* Spread over the columns too, so that the row pass sees them. */
                    coef[1 + other % 7] = static_cast<int16_t>(term * 3);
                    int64_t low, high;
                    WorkspaceRange(coef, low, high);
                    atHigh |= high == 32767;
                    pastHigh |= high == 32768;
                    atLow |= low == -32768;
                    pastLow |= low == -32769;
                    if (high >= 32760 || low <= -32760)
                        ExpectSame(coef, "bound", trial);
                    trial++;
                }
    EXPECT_TRUE(atHigh && pastHigh && atLow && pastLow);
}

TEST(DctIslow16, FastEqualsTheReferenceOnExtremeValues) {
    const int16_t extremes[] = {32767, -32768, 0, 2047 + 1024, 1024, -1, 1};
    int trial = 0;
    for (int16_t dc : extremes)
        for (int16_t ac : extremes)
            for (int pattern = 0; pattern < 6; pattern++) {
                int16_t coef[64] = {};
                coef[0] = dc;
                for (int k = 1; k < 64; k++) {
                    int row = k / 8, column = k % 8;
                    bool on = pattern == 0   ? true
                              : pattern == 1 ? row == 0
                              : pattern == 2 ? column == 0
                              : pattern == 3 ? (row + column) % 2 == 1
                              : pattern == 4 ? k == 63
                                             : row < 4 && column < 4;
                    if (on)
                        coef[k] = static_cast<int16_t>(pattern == 3 && row % 2 ? -ac : ac);
                }
                ExpectSame(coef, "extreme", trial++);
            }
}

} // namespace
