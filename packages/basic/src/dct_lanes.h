/*
 * dct_lanes.h --
 *
 *	The lane types and helpers that the transforms of dct.cpp and
 *	dct_islow.cpp are written in: eight 32-bit lanes (one row or column
 *	of a block) with wrapping arithmetic, so that the same template code
 *	serves one value or a vector of them. Always inlined, so no vector
 *	crosses a call boundary.
 */
#ifndef KIV_DCT_LANES_H
#define KIV_DCT_LANES_H

#include <cstdint>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace kiv::lanes {

typedef uint32_t Lanes __attribute__((vector_size(32)));
typedef int32_t SignedLanes __attribute__((vector_size(32)));
/* Half-width lanes for blocks whose coefficients all lie in the top-left 4x4. */
typedef uint32_t Lanes4 __attribute__((vector_size(16)));
typedef int32_t SignedLanes4 __attribute__((vector_size(16)));

/* Arithmetic right shift of a wrapped value. */
inline __attribute__((always_inline)) uint32_t Sra(uint32_t v, int n) {
    return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
}
inline __attribute__((always_inline)) Lanes4 Sra(Lanes4 v, int n) {
    return reinterpret_cast<Lanes4>(reinterpret_cast<SignedLanes4>(v) >> n);
}
inline __attribute__((always_inline)) Lanes Sra(Lanes v, int n) {
    return reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(v) >> n);
}
/* A constant as a wrapping multiplier. */
constexpr uint32_t K(int v) { return static_cast<uint32_t>(v); }

/*
 * Transposes eight lane vectors as an 8x8 matrix (in[i][k] becomes
 * out[k][i]): pairs of 32-bit elements, then of 64-bit pairs, then the
 * 128-bit halves.
 */
inline __attribute__((always_inline)) void Transpose(const Lanes *in, Lanes *out) {
    Lanes t[8], u[8];
    for (int p = 0; p < 8; p += 2) {
        t[p] = __builtin_shufflevector(in[p], in[p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[p + 1] = __builtin_shufflevector(in[p], in[p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int q = 0; q < 8; q += 4) {
        u[q] = __builtin_shufflevector(t[q], t[q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[q + 1] = __builtin_shufflevector(t[q], t[q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[q + 2] = __builtin_shufflevector(t[q + 1], t[q + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[q + 3] = __builtin_shufflevector(t[q + 1], t[q + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; k++) {
        out[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

} // namespace kiv::lanes

#endif /* KIV_DCT_LANES_H */
