/*
 * jpeg_quantise_avx512.h --
 *
 *	The AVX-512 quantiser into zig-zag order (see JpegQuantiseZigZagFast),
 *	as an inline body: jpeg_quantise.cpp makes the exported kernel of it,
 *	and the encoder's coding loop compiled for AVX-512 inlines it, so that
 *	no call between the transform and the Huffman coder spills the coder's
 *	registers. Only for x86-64 callers built for AVX-512 F, BW and VL.
 */
#ifndef KIV_JPEG_QUANTISE_AVX512_H
#define KIV_JPEG_QUANTISE_AVX512_H

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace kiv::internal {

/* The 16-bit source index of each zig-zag position, for vpermt2w. */
struct ZigZagIndex {
    alignas(64) uint16_t z[64];
};
/* Defined in jpeg_quantise.cpp. */
__attribute__((visibility("hidden"))) extern const ZigZagIndex zigZagIndex;

/*
 * The block permuted into zig-zag order in registers (two two-source word
 * permutes), the set of terms from unsigned 16-bit compares (n >= q, where
 * n = |c| + half is at most 32768 + 16383), then the quotients and terms of
 * sixteen positions per step in 32-bit lanes, as QuantiseEight forms them.
 */
typedef int32_t I32x16 __attribute__((vector_size(64)));
typedef float F32x16 __attribute__((vector_size(64)));
typedef int16_t I16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

/* Permute false: coef is in zig-zag order already (a block scattered from its list). */
template <bool Permute = true>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __attribute__((always_inline)) uint64_t
QuantiseZigZagAvx512Body(const int16_t *coef, const int16_t *q, const int16_t *half,
                         const float *reciprocal, uint32_t *terms) {
    __m512i low = _mm512_loadu_si512(coef), high = _mm512_loadu_si512(coef + 32);
    alignas(64) int16_t zigZag[64];
    alignas(64) uint16_t numerator[64];
    uint64_t present = 0;
    for (int j = 0; j < 2; j++) {
        __m512i c =
            Permute
                ? _mm512_permutex2var_epi16(low, _mm512_load_si512(zigZagIndex.z + 32 * j), high)
            : j ? high
                : low;
        __m512i n = _mm512_add_epi16(_mm512_abs_epi16(c), _mm512_loadu_si512(half + 32 * j));
        present |= static_cast<uint64_t>(_mm512_cmpge_epu16_mask(n, _mm512_loadu_si512(q + 32 * j)))
                   << (32 * j);
        _mm512_store_si512(zigZag + 32 * j, c);
        _mm512_store_si512(numerator + 32 * j, n);
    }
    present &= ~uint64_t{1};
    /* Groups of sixteen positions without a term hold 0 terms: stored without the division. */
    for (int at = 0; at < 64; at += 16) {
        if (!((present >> at) & 0xFFFF)) {
            _mm512_storeu_si512(terms + at, _mm512_setzero_si512());
            continue;
        }
        I16x16 c16;
        U16x16 n16;
        F32x16 r;
        memcpy(&c16, zigZag + at, sizeof c16);
        memcpy(&n16, numerator + at, sizeof n16);
        memcpy(&r, reciprocal + at, sizeof r);
        F32x16 nf = __builtin_convertvector(__builtin_convertvector(n16, I32x16), F32x16) + 0.5f;
        I32x16 m = __builtin_convertvector(nf * r, I32x16);
        m = m > 1023 ? I32x16{} + 1023 : m;
        /* Bit length: the float exponent of m minus 126, and 0 for m = 0. */
        I32x16 e = (reinterpret_cast<I32x16>(__builtin_convertvector(m, F32x16)) >> 23) - 126;
        I32x16 size = e & ~(e >> 31);
        I32x16 ones = ((I32x16{} + 1) << size) - 1;
        I32x16 sign = __builtin_convertvector(c16, I32x16) >> 31;
        I32x16 packed = (size << 16) | (m ^ (ones & sign));
        memcpy(terms + at, &packed, sizeof packed);
    }
    terms[0] = 0;
    return present & ~uint64_t{1};
}

} // namespace kiv::internal

#endif
#endif /* KIV_JPEG_QUANTISE_AVX512_H */
