/*
 * inverse_words_test.cpp --
 *
 *	The general inverse transform (coefficients in both halves of the
 *	block) runs in 16-bit lanes where the row results fit in 16 bits, and
 *	in 32-bit lanes otherwise. Both entries that take it, the plain
 *	transform and the transform added to a prediction, must equal the
 *	scalar reference for every zero pattern of the odd inputs and of
 *	inputs 2 and 6, in the rows and (through all-zero rows) in the
 *	columns, for extreme values, and on both sides of the 16-bit limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kiv/dct.h"
#include "kiv/motion.h"

namespace {

/* Compares both fast entries on one coefficient block with the scalar transform. */
void ExpectFastEqualsScalar(const short *coef, const char *what, int n) {
    int32_t want[64], got[64];
    kiv::InverseDctScalar(coef, want);
    kiv::InverseDctFast(coef, got);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof got)) << what << " block " << n;

    ScBlock b{};
    b.dc = coef[0];
    for (int z = 1; z < 64; z++)
        if (coef[theZigZag[z]] != 0) {
            b.index[b.numOfAC] = static_cast<uint8_t>(z);
            b.value[b.numOfAC++] = coef[theZigZag[z]];
        }
    /* The entry sanitises the list first (values limited as the decoder's are). */
    ScBlock s = b;
    ScBlockSanitize(&s);
    short limited[64] = {};
    limited[0] = s.dc;
    for (int i = 0; i < s.numOfAC; i++)
        limited[theZigZag[s.index[i]]] = s.value[i];
    kiv::InverseDctScalar(limited, want);
    unsigned char pred[64], pixels[64], added[64];
    for (int i = 0; i < 64; i++)
        pred[i] = static_cast<unsigned char>((i * 37 + n) & 255);
    kiv::AddResidualScalar(want, pred, pixels, 8);
    kiv::ScBlockSanitizeInverseAdd(&b, pred, added, 8);
    ASSERT_EQ(0, std::memcmp(pixels, added, sizeof added)) << what << " added, block " << n;
}

/* Inputs 1, 3, 5, 7, 2, 6 by bit of a pattern; 0 and 4 are always present. */
constexpr int kPatternInputs[6] = {1, 3, 5, 7, 2, 6};

/*
 * Each row takes its own pattern of zero inputs (rows differ, so the lanes
 * of one vector differ), and the column pattern chooses which rows are
 * zero throughout, making those inputs of every column 0.
 */
TEST(InverseWords, EveryZeroPatternOfRowsAndColumns) {
    std::mt19937 gen(5150);
    std::uniform_int_distribution<int> small(-60, 60), coef(-2048, 2047), wide(-32768, 32767);
    const short extremes[] = {-32768, 32767, -32767, 1, -1, 2047, -2048};
    std::uniform_int_distribution<int> pickExtreme(0, 6);
    int n = 0;
    for (int kind = 0; kind < 4; kind++) {
        auto value = [&]() -> short {
            int v = kind == 0   ? small(gen)
                    : kind == 1 ? coef(gen)
                    : kind == 2 ? wide(gen)
                                : extremes[pickExtreme(gen)];
            return static_cast<short>(v == 0 ? 1 : v);
        };
        for (int rowPattern = 0; rowPattern < 64; rowPattern++) {
            for (int columnPattern = 0; columnPattern < 64; columnPattern++, n++) {
                short b[64] = {};
                for (int r = 0; r < 8; r++) {
                    bool rowPresent = r == 0 || r == 4;
                    for (int k = 0; k < 6; k++)
                        rowPresent =
                            rowPresent || (r == kPatternInputs[k] && (columnPattern >> k & 1));
                    if (!rowPresent)
                        continue;
                    int pattern = (rowPattern + 7 * r) & 63;
                    b[8 * r] = value();
                    b[8 * r + 4] = value();
                    for (int k = 0; k < 6; k++)
                        if (pattern >> k & 1)
                            b[8 * r + kPatternInputs[k]] = value();
                }
                ExpectFastEqualsScalar(b, "pattern", n);
            }
        }
    }
}

/*
 * A row of d0 and d2 alone gives the results (8192 d0 +- 10703 d2 + 1024) >> 11
 * and (8192 d0 +- 4433 d2 + 1024) >> 11, so its largest result can be set
 * exactly: blocks whose largest (or smallest) row result lies on either side
 * of the 16-bit range, the rest of the block small and in both halves.
 */
TEST(InverseWords, RowResultsAtTheSixteenBitLimit) {
    const int targets[] = {32766, 32767, 32768, 32769, -32767, -32768, -32769, -32770};
    int n = 0;
    for (int target : targets) {
        int found = 0;
        for (int d2 = -60; d2 <= 60; d2++) {
            for (int d0 = -8192; d0 <= 8191; d0++) {
                int64_t top = 8192LL * d0 + 10703LL * (d2 < 0 ? -d2 : d2);
                int64_t bottom = 8192LL * d0 - 10703LL * (d2 < 0 ? -d2 : d2);
                int64_t edge = target > 0 ? top : bottom;
                if ((edge + 1024) >> 11 != target)
                    continue;
                for (int row = 0; row < 8; row += 3) {
                    short b[64] = {};
                    b[8 * row] = static_cast<short>(d0);
                    b[8 * row + 2] = static_cast<short>(d2);
                    b[8 * 5 + 6] = 3; /* rows 4..7 and columns 4..7 in use */
                    b[8 * 1 + 3] = -2;
                    ExpectFastEqualsScalar(b, "limit", n++);
                }
                found++;
            }
        }
        EXPECT_GT(found, 0) << "no block reaches " << target;
    }
}

} // namespace
