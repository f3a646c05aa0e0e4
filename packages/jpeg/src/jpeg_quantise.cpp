/*
 * jpeg_quantise.cpp --
 *
 *	The quantisation of a block of forward-DCT coefficients for the
 *	encoder from pixels: for every AC position its quantised magnitude,
 *	size category and additional bits, ready for the Huffman coder, and the
 *	set of positions that code a term.
 *
 *	The magnitude is m = min(floor((|c| + half) / q), 1023). The fast
 *	versions form the quotient in single precision as
 *	trunc((n + 0.5) * fl(1 / q)): the exact value (n + 0.5) / q lies at
 *	least 0.5 / q from every integer, and the two roundings move it by at
 *	most (n + 0.5) / q * 2^-23, which is smaller for every n < 2^22; so the
 *	truncation is the exact quotient. n stays below 2^15 here.
 *
 *	The size category is the bit length of m, read from the exponent of m
 *	as a float; the additional bits are m for a positive coefficient and
 *	the ones' complement of m in `size` bits for a negative one.
 */
#include <cstring>

#include "jpeg_quantise_avx2.h"
#include "jpeg_quantise_avx512.h"
#include "kiv/cpu.h"
#include "kiv/jpeg.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace kiv;

#if defined(__x86_64__)
const kiv::internal::ZigZagIndex kiv::internal::zigZagIndex = [] {
    ZigZagIndex index{};
    for (int k = 0; k < 64; k++)
        index.z[k] = static_cast<uint16_t>(theZigZag[k]);
    return index;
}();
#endif

uint64_t kiv::JpegQuantiseScalar(const int16_t *coef, const int16_t *q, const int16_t *half,
                                 const float *, uint32_t *terms) {
    uint64_t present = 0;
    terms[0] = 0;
    for (int k = 1; k < 64; k++) {
        int c = coef[k];
        uint32_t n = static_cast<uint32_t>((c < 0 ? -c : c) + half[k]);
        uint32_t m = n / static_cast<uint32_t>(q[k]);
        if (m > 1023)
            m = 1023;
        uint32_t size = m ? 32 - __builtin_clz(m) : 0;
        uint32_t extra = c < 0 ? ~m & ((1u << size) - 1) : m;
        terms[k] = size << 16 | extra;
        present |= static_cast<uint64_t>(m != 0) << k;
    }
    return present;
}

uint64_t kiv::JpegQuantiseZigZagScalar(const int16_t *coef, const int16_t *q, const int16_t *half,
                                       const float *reciprocal, uint32_t *terms) {
    int16_t zigZag[64];
    for (int z = 0; z < 64; z++)
        zigZag[z] = coef[theZigZag[z]];
    return JpegQuantiseScalar(zigZag, q, half, reciprocal, terms);
}

uint64_t kiv::JpegQuantiseZigZagMaskScalar(const int16_t *coef, const int16_t *q,
                                           const int16_t *half, const float *reciprocal,
                                           uint32_t *terms) {
    uint64_t natural = JpegQuantiseScalar(coef, q, half, reciprocal, terms);
    uint64_t present = 0;
    for (int z = 1; z < 64; z++)
        present |= ((natural >> theZigZag[z]) & 1) << z;
    return present;
}

namespace {

typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef float F32x8 __attribute__((vector_size(32)));
typedef int16_t I16x8 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));

/* Eight positions at once; answers their lanes' m != 0 as all-ones lanes. */
inline __attribute__((always_inline)) I32x8
QuantiseEight(const int16_t *coef, const int16_t *half, const float *reciprocal, uint32_t *terms) {
    I16x8 c16, h16;
    memcpy(&c16, coef, sizeof c16);
    memcpy(&h16, half, sizeof h16);
    I32x8 c = __builtin_convertvector(c16, I32x8);
    I32x8 sign = c >> 31;
    I32x8 n = ((c ^ sign) - sign) + __builtin_convertvector(h16, I32x8);
    F32x8 r;
    memcpy(&r, reciprocal, sizeof r);
    F32x8 nf = __builtin_convertvector(n, F32x8) + 0.5f;
    I32x8 m = __builtin_convertvector(nf * r, I32x8);
    m = m > 1023 ? I32x8{} + 1023 : m;
    /* Bit length: the float exponent of m minus 126, and 0 for m = 0. */
    I32x8 e = (reinterpret_cast<I32x8>(__builtin_convertvector(m, F32x8)) >> 23) - 126;
    I32x8 size = e & ~(e >> 31);
    I32x8 ones = m | (m >> 1);
    ones |= ones >> 2;
    ones |= ones >> 4;
    ones |= ones >> 8;
    I32x8 packed = (size << 16) | (m ^ (ones & sign));
    memcpy(terms, &packed, sizeof packed);
    return m != 0;
}

#if defined(__x86_64__)
/*
 * QuantiseEight for its stored terms alone: no vector crosses the call, so
 * the AVX2 caller below may inline it (clang refuses a 256-bit vector
 * return between functions built for different instruction sets).
 */
inline __attribute__((always_inline)) void QuantiseEightTerms(const int16_t *coef,
                                                              const int16_t *half,
                                                              const float *reciprocal,
                                                              uint32_t *terms) {
    (void)QuantiseEight(coef, half, reciprocal, terms);
}

/*
 * The set of terms first, in 16-bit lanes (n >= q), then the quotients of
 * the rows of eight that hold any term; the other rows' entries are 0.
 */
__attribute__((target("avx2"))) uint64_t QuantiseAvx2(const int16_t *coef, const int16_t *q,
                                                      const int16_t *half, const float *reciprocal,
                                                      uint32_t *terms) {
    uint64_t present = 0;
    for (int h = 0; h < 2; h++) {
        __m256i cmp[2];
        for (int j = 0; j < 2; j++) {
            int at = 32 * h + 16 * j;
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coef + at));
            __m256i n =
                _mm256_add_epi16(_mm256_abs_epi16(c),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i *>(half + at)));
            /* n >= q as unsigned words: n reaches 32768 + 16383 for the extreme coefficients. */
            __m256i qv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + at));
            cmp[j] = _mm256_cmpeq_epi16(_mm256_max_epu16(n, qv), n);
        }
        /* Packing interleaves the 128-bit halves; the permute puts the 32 flags in order. */
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(cmp[0], cmp[1]), 0xD8);
        present |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(packed)))
                   << (32 * h);
    }
    present &= ~uint64_t{1};
    for (int g = 0; g < 8; g++) {
        if ((present >> (8 * g)) & 0xFF)
            QuantiseEightTerms(coef + 8 * g, half + 8 * g, reciprocal + 8 * g, terms + 8 * g);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(terms + 8 * g), _mm256_setzero_si256());
    }
    terms[0] = 0;
    return present;
}
#endif

/* Plain x86-64 (two halves of four lanes) and other machines. */
uint64_t QuantiseBaseline(const int16_t *coef, const int16_t *, const int16_t *half,
                          const float *reciprocal, uint32_t *terms) {
    uint64_t present = 0;
    for (int g = 0; g < 8; g++) {
        I32x8 nonzero =
            QuantiseEight(coef + 8 * g, half + 8 * g, reciprocal + 8 * g, terms + 8 * g);
#if defined(__x86_64__)
        F32x4 low = __builtin_shufflevector(reinterpret_cast<F32x8>(nonzero),
                                            reinterpret_cast<F32x8>(nonzero), 0, 1, 2, 3);
        F32x4 high = __builtin_shufflevector(reinterpret_cast<F32x8>(nonzero),
                                             reinterpret_cast<F32x8>(nonzero), 4, 5, 6, 7);
        uint64_t bits = static_cast<uint64_t>(_mm_movemask_ps(reinterpret_cast<__m128>(low)) |
                                              _mm_movemask_ps(reinterpret_cast<__m128>(high)) << 4);
#else
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++)
            bits |= static_cast<uint64_t>(nonzero[i] & 1) << i;
#endif
        present |= bits << (8 * g);
    }
    terms[0] = 0;
    return present & ~uint64_t{1};
}

/* The natural-order coefficients of a block rearranged into zig-zag order. */
inline __attribute__((always_inline)) void ToZigZag(const int16_t *coef, int16_t *zigZag) {
    for (int z = 0; z < 64; z++)
        zigZag[z] = coef[theZigZag[z]];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t QuantiseZigZagAvx2(const int16_t *coef, const int16_t *q,
                                                            const int16_t *half,
                                                            const float *reciprocal,
                                                            uint32_t *terms) {
    alignas(32) int16_t zigZag[64];
    ToZigZag(coef, zigZag);
    return QuantiseAvx2(zigZag, q, half, reciprocal, terms);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) uint64_t
QuantiseZigZagAvx512(const int16_t *coef, const int16_t *q, const int16_t *half,
                     const float *reciprocal, uint32_t *terms) {
    return internal::QuantiseZigZagAvx512Body(coef, q, half, reciprocal, terms);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t QuantiseZigZagMaskAvx2(const int16_t *coef,
                                                                const int16_t *q,
                                                                const int16_t *half,
                                                                const float *reciprocal,
                                                                uint32_t *terms) {
    return internal::QuantiseZigZagMaskAvx2Body(coef, q, half, reciprocal, terms);
}
#endif

uint64_t QuantiseZigZagBaseline(const int16_t *coef, const int16_t *q, const int16_t *half,
                                const float *reciprocal, uint32_t *terms) {
    alignas(32) int16_t zigZag[64];
    ToZigZag(coef, zigZag);
    return QuantiseBaseline(zigZag, q, half, reciprocal, terms);
}

JpegQuantiseFn PickQuantiseZigZag() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx512))
        return QuantiseZigZagAvx512;
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return QuantiseZigZagAvx2;
#endif
    return QuantiseZigZagBaseline;
}

JpegQuantiseFn PickQuantise() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return QuantiseAvx2;
#endif
    return QuantiseBaseline;
}

JpegQuantiseFn PickQuantiseZigZagMask() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return QuantiseZigZagMaskAvx2;
#endif
    return kiv::JpegQuantiseZigZagMaskScalar;
}

} // namespace

const JpegQuantiseFn kiv::JpegQuantiseFast = PickQuantise();
const JpegQuantiseFn kiv::JpegQuantiseBaseline = QuantiseBaseline;
const JpegQuantiseFn kiv::JpegQuantiseZigZagFast = PickQuantiseZigZag();
const JpegQuantiseFn kiv::JpegQuantiseZigZagBaseline = QuantiseZigZagBaseline;
const JpegQuantiseFn kiv::JpegQuantiseZigZagMaskFast = PickQuantiseZigZagMask();
