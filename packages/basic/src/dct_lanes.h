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

} // namespace kiv::lanes

#endif /* KIV_DCT_LANES_H */
