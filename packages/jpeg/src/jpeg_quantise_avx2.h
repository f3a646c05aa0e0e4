/*
 * jpeg_quantise_avx2.h --
 *
 *	The AVX2 quantiser of the encoder from pixels (see
 *	JpegQuantiseZigZagMaskFast), as an inline body: jpeg_quantise.cpp
 *	makes the exported kernel of it, and the encoder's coding loop compiled
 *	for AVX2 inlines it, so that no call between the transform and the
 *	Huffman coder spills the coder's registers. Only for x86-64 callers
 *	built for AVX2.
 *
 *	AVX2 has no word permute across a register, so the 64 terms are not
 *	moved into zig-zag order: they are quantised and stored in natural
 *	order, and only the 64 flags of the terms that survive are permuted,
 *	as bytes (vpshufb within 128-bit lanes, from the two flag vectors and
 *	their lane-swapped copies), into the zig-zag bit mask the coder walks.
 *	The coder reads term JpegZigZag()[z] for zig-zag position z.
 */
#ifndef KIV_JPEG_QUANTISE_AVX2_H
#define KIV_JPEG_QUANTISE_AVX2_H

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace kiv::internal {

/* The natural index of each zig-zag position, by diagonals (even ones run up, odd ones down). */
struct NaturalOfZigZag {
    uint8_t n[64];
};
constexpr NaturalOfZigZag MakeNaturalOfZigZag() {
    NaturalOfZigZag t{};
    int z = 0;
    for (int d = 0; d < 15; d++) {
        int low = d < 8 ? 0 : d - 7, high = d < 8 ? d : 7;
        for (int i = 0; i <= high - low; i++) {
            int r = d % 2 ? low + i : high - i;
            t.n[z++] = static_cast<uint8_t>(8 * r + d - r);
        }
    }
    return t;
}
inline constexpr NaturalOfZigZag naturalOfZigZag = MakeNaturalOfZigZag();

/*
 * The flags as bytes: F0 = packs(rows 0-1, rows 2-3) holds rows 0 and 2 in
 * its low lane and rows 1 and 3 in its high lane (row r at byte
 * 16 * (r & 1) + 8 * ((r >> 1) & 1)), F1 the same for rows 4..7. Output
 * register o holds zig-zag positions 32 * o .. 32 * o + 31 as bytes; it is
 * the OR of vpshufb of four sources (F0, F0 lane-swapped, F1, F1
 * lane-swapped), each control taking a byte from its source or 0 (0x80).
 */
struct ZigZagFlagShuffles {
    alignas(32) uint8_t control[2][4][32];
};
constexpr ZigZagFlagShuffles MakeZigZagFlagShuffles() {
    ZigZagFlagShuffles t{};
    for (int o = 0; o < 2; o++)
        for (int b = 0; b < 32; b++) {
            int n = naturalOfZigZag.n[32 * o + b], r = n >> 3, col = n & 7;
            int source = 2 * (r >> 2) + ((r & 1) != (b >> 4));
            for (int s = 0; s < 4; s++)
                t.control[o][s][b] =
                    static_cast<uint8_t>(s == source ? 8 * ((r >> 1) & 1) + col : 0x80);
        }
    return t;
}
inline constexpr ZigZagFlagShuffles zigZagFlagShuffles = MakeZigZagFlagShuffles();

/*
 * coef, q, half and reciprocal in natural order; terms[k] in natural
 * order as JpegQuantiseScalar forms them, with bit z of the answer for the
 * term at natural position naturalOfZigZag.n[z]. The set of terms from
 * unsigned 16-bit compares (n >= q, where n = |c| + half is at most
 * 32768 + 16383), then the quotients and terms of the rows of eight that
 * hold any term, from the same numerators, in single precision as
 * QuantiseEight forms them. StoreZeros false leaves the entries of the
 * other rows (and terms[0]) as they were: the coder reads only the terms
 * the mask names. QIsThreshold: q holds q - half, which |c| reaches exactly
 * where |c| + half reaches q (one add fewer per 16 positions).
 */
template <bool StoreZeros = true, bool QIsThreshold = false>
__attribute__((target("avx2"))) inline __attribute__((always_inline)) uint64_t
QuantiseZigZagMaskAvx2Body(const int16_t *coef, const int16_t *q, const int16_t *half,
                           const float *reciprocal, uint32_t *terms) {
    __m256i flags[4];
    for (int j = 0; j < 4; j++) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coef + 16 * j));
        __m256i n = _mm256_abs_epi16(c);
        if constexpr (!QIsThreshold)
            n = _mm256_add_epi16(
                n, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(half + 16 * j)));
        __m256i qv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 16 * j));
        flags[j] = _mm256_cmpeq_epi16(_mm256_max_epu16(n, qv), n);
    }
    __m256i f0 = _mm256_packs_epi16(flags[0], flags[1]);
    __m256i f1 = _mm256_packs_epi16(flags[2], flags[3]);
    /* The rows holding a term: one 64-bit unit of f0 or f1 each (row 0 without the DC). */
    __m256i dcFlag = _mm256_setr_epi64x(0xFF, 0, 0, 0);
    __m256i zero = _mm256_setzero_si256();
    uint32_t rows =
        ~static_cast<uint32_t>(
            _mm256_movemask_pd(_mm256_castsi256_pd(
                _mm256_cmpeq_epi64(_mm256_andnot_si256(dcFlag, f0), zero))) |
            _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(f1, zero))) << 4) &
        0xFF;
    __m256i sources[4] = {f0, _mm256_permute2x128_si256(f0, f0, 0x01), f1,
                          _mm256_permute2x128_si256(f1, f1, 0x01)};
    uint64_t present = 0;
    for (int o = 0; o < 2; o++) {
        __m256i z = _mm256_setzero_si256();
        for (int s = 0; s < 4; s++)
            z = _mm256_or_si256(
                z, _mm256_shuffle_epi8(sources[s],
                                       _mm256_load_si256(reinterpret_cast<const __m256i *>(
                                           zigZagFlagShuffles.control[o][s]))));
        present |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(z)))
                   << (32 * o);
    }
    if constexpr (StoreZeros)
        for (int r = 0; r < 8; r++)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(terms + 8 * r), zero);
    /* Unit u of f0, f1 is row 4 * (u >> 2) + (u & 1) * 2 + ((u >> 1) & 1). */
    while (rows) {
        int u = __builtin_ctz(rows);
        rows &= rows - 1;
        int r = (u & 4) | (u & 1) << 1 | (u >> 1 & 1);
        __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * r));
        __m128i n16 = _mm_add_epi16(_mm_abs_epi16(c16),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(half + 8 * r)));
        __m256 nf = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(n16)),
                                  _mm256_set1_ps(0.5f));
        __m256i m = _mm256_cvttps_epi32(_mm256_mul_ps(nf, _mm256_loadu_ps(reciprocal + 8 * r)));
        m = _mm256_min_epi32(m, _mm256_set1_epi32(1023));
        /* Bit length: the float exponent of m minus 126, and 0 for m = 0. */
        __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(m)), 23),
                                     _mm256_set1_epi32(126));
        __m256i size = _mm256_max_epi32(e, zero);
        __m256i ones = _mm256_sub_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(1), size),
                                        _mm256_set1_epi32(1));
        __m256i sign = _mm256_cvtepi16_epi32(_mm_srai_epi16(c16, 15));
        __m256i packed = _mm256_or_si256(_mm256_slli_epi32(size, 16),
                                         _mm256_xor_si256(m, _mm256_and_si256(ones, sign)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(terms + 8 * r), packed);
    }
    if constexpr (StoreZeros)
        terms[0] = 0;
    return present & ~uint64_t{1};
}

} // namespace kiv::internal

#endif
#endif /* KIV_JPEG_QUANTISE_AVX2_H */
