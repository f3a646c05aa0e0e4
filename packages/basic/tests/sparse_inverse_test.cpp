/*
 * sparse_inverse_test.cpp --
 *
 *	The sanitise-transform-add entry takes short cuts for sparse blocks
 *	(dc with one AC term; lists whose rows are each linear in their
 *	terms). Each must give the pixels of the scalar reference transform
 *	on the scattered block, for any positions and values, including lists
 *	the short cuts refuse and hand on to the general path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "kiv/dct.h"
#include "kiv/motion.h"

namespace {

/* The scalar reference: sanitise, scatter, transform, add. */
void Reference(ScBlock b, const unsigned char *pred, unsigned char *dest, int stride) {
    ScBlockSanitize(&b);
    short coef[64] = {};
    coef[0] = b.dc;
    for (int i = 0; i < b.numOfAC; i++)
        coef[theZigZag[b.index[i]]] = b.value[i];
    int32_t residual[64];
    kiv::InverseDctScalar(coef, residual);
    kiv::AddResidualScalar(residual, pred, dest, stride);
}

TEST(SparseInverse, ShortCutsEqualTheScalarTransform) {
    std::mt19937 gen(2027);
    std::uniform_int_distribution<int> byte(0, 255), count(1, 9), pos(1, 63), row(0, 7);
    /* Small values as streams have them, full coefficient range, and past it (dc is limited). */
    std::uniform_int_distribution<int> small(-60, 60), coef(-2048, 2047), wide(-32768, 32767);
    for (int n = 0; n < 60000; n++) {
        ScBlock b{};
        int kind = n % 3;
        auto value = [&] { return kind == 0 ? small(gen) : kind == 1 ? coef(gen) : wide(gen); };
        b.dc = static_cast<int16_t>(n % 5 == 0 ? 0 : value());
        int m = count(gen);
        /* Distinct sorted positions; every other block keeps its rows to the short cut's
         * rule where it can (columns 0, 2, 4 free, one of 1, 3, 5, 7, 6 per row, 6 not
         * with 2), the rest mix rows it takes and rows it refuses. */
        int positions[63], k = 0;
        bool rule = n % 2 == 0;
        unsigned columns[8] = {};
        for (int tries = 0; k < m && tries < 200; tries++) {
            int z = pos(gen);
            int p = theZigZag[z], u = p >> 3;
            if (std::find(positions, positions + k, z) != positions + k)
                continue;
            unsigned row = columns[u] | 1u << (p & 7);
            if (rule && (__builtin_popcount(row & 0xEA) > 1 || (row & 0x44) == 0x44))
                continue;
            columns[u] = row;
            positions[k++] = z;
        }
        std::sort(positions, positions + k);
        b.numOfAC = static_cast<int8_t>(k);
        for (int i = 0; i < k; i++) {
            b.index[i] = static_cast<uint8_t>(positions[i]);
            b.value[i] = static_cast<int16_t>(value());
        }
        if (n % 50 == 7 && k > 1) /* a list the sanitiser cuts */
            b.index[k - 1] = static_cast<uint8_t>(n % 100 == 7 ? 64 : b.index[0]);
        unsigned char pred[64], want[8 * 9], have[8 * 9];
        for (auto &p : pred)
            p = static_cast<unsigned char>(byte(gen));
        Reference(b, pred, want, 9);
        ScBlock c = b, s = b;
        ScBlockSanitize(&s);
        kiv::ScBlockSanitizeInverseAdd(&c, pred, have, 9);
        ASSERT_EQ(0, std::memcmp(&s, &c, sizeof s)) << n;
        for (int r = 0; r < 8; r++)
            ASSERT_EQ(0, std::memcmp(want + 9 * r, have + 9 * r, 8)) << n << " row " << r;
    }
}

} // namespace
