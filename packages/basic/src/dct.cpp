/*
 * dct.cpp --
 *
 *	The forward DCT, the integer inverse DCT (general and DC-only), and the
 *	conversions between ByteImages and ScImages.
 *
 *	Both transforms are written once, as butterflies over a "lane" type:
 *	uint32_t for the scalar reference (one line at a time) and a vector of
 *	eight uint32_t for the fast version (eight lines at a time, the block
 *	transposed between the passes). Unsigned arithmetic wraps, and right
 *	shifts go through a signed reinterpretation, so both versions compute
 *	the same two's complement result for any input.
 */
#include "kiv/dct.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dct_internal.h"
#include "dct_lanes.h"
#include "sc_arith.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace kiv;

/* The lane helpers are always inlined, so no vector ever crosses a call boundary. */
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace kiv::lanes;

/* Sixteen lanes: a line of each of two blocks (the AVX-512 forward transform). */
typedef uint32_t Lanes16 __attribute__((vector_size(64)));
typedef int32_t SignedLanes16 __attribute__((vector_size(64)));
typedef short Row16x2 __attribute__((vector_size(32)));
using kiv::lanes::Sra;
inline __attribute__((always_inline)) Lanes16 Sra(Lanes16 v, int n) {
    return reinterpret_cast<Lanes16>(reinterpret_cast<SignedLanes16>(v) >> n);
}

/* The value kept when a result is stored as a 16-bit intermediate. */
inline uint32_t Trunc16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }
inline Lanes Trunc16(Lanes v) { return Sra(v << 16, 16); }
inline __attribute__((always_inline)) Lanes16 Trunc16(Lanes16 v) { return Sra(v << 16, 16); }
/* Trunc16, or the value as it is where the caller's range keeps it within 16 bits. */
template <bool Truncate, class V> inline __attribute__((always_inline)) V Keep16(V v) {
    if constexpr (Truncate)
        return Trunc16(v);
    else
        return v;
}

/*
 * One forward line: x[0..7] in, X[0..7] out (each result rounded and
 * shifted by 17 bits, then kept as a 16-bit value). The constants are
 * cos(pi/4), cos(pi/8), sin(pi/8) in 16-bit fixed point and cos(pi/16),
 * sin(pi/16), cos(3pi/16), sin(3pi/16) in 14-bit fixed point.
 */
template <class V, bool Truncate = true>
inline __attribute__((always_inline)) void ForwardLine(const V *x, V *X) {
    V s07 = x[0] + x[7], d07 = x[0] - x[7];
    V s16 = x[1] + x[6], d16 = x[1] - x[6];
    V s25 = x[2] + x[5], d25 = x[2] - x[5];
    V s34 = x[3] + x[4], d34 = x[3] - x[4];
    const uint32_t half = K(1) << 16;
    X[0] = Keep16<Truncate>(Sra((s07 + s34 + s16 + s25) * K(46341) + half, 17));
    X[4] = Keep16<Truncate>(Sra((s07 + s34 - s16 - s25) * K(46341) + half, 17));
    V e = s07 - s34, f = s16 - s25;
    X[2] = Keep16<Truncate>(Sra(e * K(60547) + f * K(25080) + half, 17));
    X[6] = Keep16<Truncate>(Sra(e * K(25080) - f * K(60547) + half, 17));
    V t = d07 * K(4);
    V u = Sra((d16 + d25) * K(46341) + K(8192), 14);
    V h = Sra((d16 - d25) * K(46341) + K(8192), 14);
    V v = d34 * K(4);
    X[1] = Keep16<Truncate>(Sra((t + u) * K(16069) + (v + h) * K(3196) + half, 17));
    X[7] = Keep16<Truncate>(Sra((t + u) * K(3196) - (v + h) * K(16069) + half, 17));
    X[5] = Keep16<Truncate>(Sra((v - h) * K(13623) + (t - u) * K(9102) + half, 17));
    X[3] = Keep16<Truncate>(Sra((t - u) * K(13623) - (v - h) * K(9102) + half, 17));
}

/* All ones where v is 0, else 0: a per-line condition usable as a bit mask. */
inline uint32_t ZeroMask(uint32_t v) { return v == 0 ? ~K(0) : K(0); }
inline Lanes4 ZeroMask(Lanes4 v) { return reinterpret_cast<Lanes4>(v == 0); }
inline Lanes ZeroMask(Lanes v) { return reinterpret_cast<Lanes>(v == 0); }

/*
 * The end of an inverse line, given the products of the factorisation
 * (even e0..e3, odd o0..o3 as the full butterfly forms them, modulo 2^32):
 * the units of the sparse patterns added back, then the output butterfly.
 */
template <class V>
inline __attribute__((always_inline)) void InverseFinish(const V *d, V e0, V e1, V e2, V e3, V o0,
                                                         V o1, V o2, V o3, V *y) {
    e2 += d[6] & ZeroMask(d[2]);
    V a10 = e0 + e3, a13 = e0 - e3, a11 = e1 + e2, a12 = e1 - e2;

    /* Units of the sparse patterns (z7 .. z1: masks of d7 .. d1 being 0). A
     * correction of a term only matters where its input is nonzero. */
    V z7 = ZeroMask(d[7]), z5 = ZeroMask(d[5]), z3 = ZeroMask(d[3]), z1m = ZeroMask(d[1]);
    o0 += (d[1] & (z7 & z5 & ~z3)) + (d[7] & (z1m & (z5 ^ z3)));
    o1 -= z7 & ((d[1] & (z5 | z3)) + (d[3] & (z5 | z1m)) + (d[5] & (z3 | z1m)));
    V z71 = z7 & z1m;
    o2 -= (d[3] & (z5 & (z7 | z1m))) + ((d[3] + d[3]) & (z71 & ~z5)) + (d[5] & z71);
    o3 -= (d[5] & (z7 & z3)) + (d[1] & (z3 & (z7 ^ z5)));

    y[0] = a10 + o3, y[7] = a10 - o3;
    y[1] = a11 + o2, y[6] = a11 - o2;
    y[2] = a12 + o1, y[5] = a12 - o1;
    y[3] = a13 + o0, y[4] = a13 - o0;
}

/*
 * One inverse line before descaling: the Loeffler-Ligtenberg-Moschytz
 * factorisation with 13-bit constants. y[n] carries 2^13 times the line
 * result (times the pass scale of the input).
 *
 * Sparse lines. A line whose inputs are partly zero does not use every
 * product of the factorisation: with d2 = 0 the d6 term of the even part is
 * the single constant -10703 (-sqrt(2) cos(pi/8), rounded once), not the
 * sum -10704 of the two rounded constants; likewise an odd part with one or
 * two of d1, d3, d5, d7 nonzero multiplies them by the rounded combined
 * constants of the terms that remain. The result differs from the full
 * butterfly by one unit (two for one term) in a few of the 16 zero patterns
 * of d1, d3, d5, d7; those units are added back (InverseFinish), each selected by
 * the zero mask of its pattern, so that every line, and every lane of a
 * vector, takes the same branch-free path. The exact case table is in
 * doc/basic.md and in the transform test's model.
 */
template <class V> inline __attribute__((always_inline)) void InverseLine(const V *d, V *y) {
    V z1 = (d[2] + d[6]) * K(4433);
    V e2 = z1 - d[6] * K(15137);
    V e3 = z1 + d[2] * K(6270);
    V e0 = (d[0] + d[4]) << 13;
    V e1 = (d[0] - d[4]) << 13;

    V o0 = d[7], o1 = d[5], o2 = d[3], o3 = d[1];
    V w1 = o0 + o3, w2 = o1 + o2, w3 = o0 + o2, w4 = o1 + o3;
    V w5 = (w3 + w4) * K(9633);
    o0 = o0 * K(2446);
    o1 = o1 * K(16819);
    o2 = o2 * K(25172);
    o3 = o3 * K(12299);
    w1 = w1 * K(-7373);
    w2 = w2 * K(-20995);
    w3 = w3 * K(-16069) + w5;
    w4 = w4 * K(-3196) + w5;
    o0 += w1 + w3;
    o1 += w2 + w4;
    o2 += w2 + w3;
    o3 += w1 + w4;
    InverseFinish(d, e0, e1, e2, e3, o0, o1, o2, o3, y);
}

/* Rows keep two extra bits for the column pass; columns give samples. */
constexpr int kRowShift = 11;
constexpr int kColumnShift = 18;

typedef short Row16 __attribute__((vector_size(16)));

/* The eight rows of a block of 16-bit values, widened to 32-bit lanes. */
inline __attribute__((always_inline)) void LoadRows(const short *src, Lanes *rows) {
    for (int i = 0; i < 8; i++) {
        Row16 r;
        std::memcpy(&r, src + 8 * i, sizeof r);
        rows[i] = reinterpret_cast<Lanes>(__builtin_convertvector(r, SignedLanes));
    }
}

/* Column k of a block as lanes (lane i = row i). */
inline __attribute__((always_inline)) void LoadColumns(const short *src, Lanes *columns) {
    Lanes rows[8];
    LoadRows(src, rows);
    Transpose(rows, columns);
}

} // namespace

/* ---- Scalar references -------------------------------------------------------- */

void kiv::ForwardDctScalar(short *block) {
    short temp[64];
    uint32_t x[8], X[8];
    /* Rows in, columns out; then the temporary's rows in, the block's columns out. */
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 8; k++)
            x[k] = static_cast<uint32_t>(block[i * 8 + k]);
        ForwardLine(x, X);
        for (int k = 0; k < 8; k++)
            temp[k * 8 + i] = static_cast<short>(X[k]);
    }
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 8; k++)
            x[k] = static_cast<uint32_t>(temp[i * 8 + k]);
        ForwardLine(x, X);
        for (int k = 0; k < 8; k++)
            block[k * 8 + i] = static_cast<short>(X[k]);
    }
}

void kiv::InverseDctScalar(const short *in, int32_t *out) {
    int32_t rows[64];
    uint32_t d[8], y[8];
    for (int i = 0; i < 8; i++) {
        const short *row = in + i * 8;
        bool acZero = true;
        for (int k = 1; k < 8; k++)
            acZero = acZero && row[k] == 0;
        if (acZero) {
            /* An all-zero AC row is d0 in every position, with the pass's two bits. */
            for (int k = 0; k < 8; k++)
                rows[i * 8 + k] = static_cast<int32_t>(Sra(K(row[0]) << 2, 0));
            continue;
        }
        for (int k = 0; k < 8; k++)
            d[k] = static_cast<uint32_t>(row[k]);
        InverseLine(d, y);
        for (int k = 0; k < 8; k++)
            rows[i * 8 + k] =
                static_cast<int32_t>(Sra(y[k] + (K(1) << (kRowShift - 1)), kRowShift));
    }
    for (int j = 0; j < 8; j++) {
        for (int k = 0; k < 8; k++)
            d[k] = static_cast<uint32_t>(rows[k * 8 + j]);
        InverseLine(d, y);
        for (int k = 0; k < 8; k++)
            out[k * 8 + j] =
                static_cast<int32_t>(Sra(y[k] + (K(1) << (kColumnShift - 1)), kColumnShift));
    }
}

/* ---- Fast versions: eight lines per vector operation ------------------------------ */

namespace {
inline __attribute__((always_inline)) void ForwardDctBody(short *block) {
    Lanes x[8], X[8], t[8];
    LoadColumns(block, x);
    ForwardLine(x, X); /* X[k] = row k of the temporary */
    Transpose(X, t);
    ForwardLine(t, X); /* X[k] = row k of the result */
    for (int k = 0; k < 8; k++) {
        Row16 r = __builtin_convertvector(reinterpret_cast<SignedLanes>(X[k]), Row16);
        std::memcpy(block + 8 * k, &r, sizeof r);
    }
}

/*
 * The forward transform of 8-bit samples, read straight from a picture:
 * eight 8-byte rows at `stride`, widened as they are loaded.
 *
 * Range. For samples 0..255 no intermediate leaves 16 bits: a first-pass
 * output is at most (8 * 255) * 46341 / 2^17 < 722 in magnitude (the DC;
 * every other output's weights sum to less), and the second pass of such
 * values stays below 2^12 (the largest, the DC of an all-255 block, is 2040).
 * So ForwardLine's Trunc16 never changes a value here and is left out, and
 * the result equals ForwardDctScalar's.
 */
inline __attribute__((always_inline)) void LoadPixelColumns(const unsigned char *pixels, int stride,
                                                            Lanes *columns) {
    typedef uint8_t Row8 __attribute__((vector_size(8)));
    Lanes rows[8];
    for (int i = 0; i < 8; i++) {
        Row8 r;
        std::memcpy(&r, pixels + static_cast<ptrdiff_t>(i) * stride, sizeof r);
        /* Widened in two steps, each of which compiles to one instruction. */
        Row16 wide = __builtin_convertvector(r, Row16);
        rows[i] = reinterpret_cast<Lanes>(__builtin_convertvector(wide, SignedLanes));
    }
    Transpose(rows, columns);
}
inline __attribute__((always_inline)) void ForwardPixelsBody(const unsigned char *pixels,
                                                             int stride, short *coef) {
    Lanes x[8], X[8], t[8];
    LoadPixelColumns(pixels, stride, x);
    ForwardLine<Lanes, false>(x, X);
    Transpose(X, t);
    ForwardLine<Lanes, false>(t, X);
    for (int k = 0; k < 8; k++) {
        Row16 r = __builtin_convertvector(reinterpret_cast<SignedLanes>(X[k]), Row16);
        std::memcpy(coef + 8 * k, &r, sizeof r);
    }
}

/*
 * Two neighbouring blocks at once in sixteen 32-bit lanes: lanes 0..7 carry
 * a line of the left block, lanes 8..15 the same line of the right one.
 * The arithmetic is ForwardLine's, lane for lane; only the transposes and
 * the loads differ (each 256-bit half is transposed on its own).
 */

/* Transposes each 256-bit half of eight vectors as an 8x8 matrix, as Transpose does. */
inline __attribute__((always_inline)) void TransposeHalves(const Lanes16 *in, Lanes16 *out) {
    Lanes16 t[8], u[8];
    for (int p = 0; p < 8; p += 2) {
        t[p] = __builtin_shufflevector(in[p], in[p + 1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25,
                                       12, 28, 13, 29);
        t[p + 1] = __builtin_shufflevector(in[p], in[p + 1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11,
                                           27, 14, 30, 15, 31);
    }
    for (int q = 0; q < 8; q += 4) {
        u[q] = __builtin_shufflevector(t[q], t[q + 2], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12,
                                       13, 28, 29);
        u[q + 1] = __builtin_shufflevector(t[q], t[q + 2], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26,
                                           27, 14, 15, 30, 31);
        u[q + 2] = __builtin_shufflevector(t[q + 1], t[q + 3], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24,
                                           25, 12, 13, 28, 29);
        u[q + 3] = __builtin_shufflevector(t[q + 1], t[q + 3], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11,
                                           26, 27, 14, 15, 30, 31);
    }
    for (int k = 0; k < 4; k++) {
        out[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11,
                                         24, 25, 26, 27);
        out[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14,
                                             15, 28, 29, 30, 31);
    }
}

/* Blocks at pixels and pixels + 8 to coef[0..63] and coef[64..127] (see ForwardPixelsBody). */
#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __attribute__((always_inline)) void
ForwardPixelPairBody(const unsigned char *pixels, int stride, short *coef) {
    Lanes16 rows[8], x[8], X[8], t[8];
    for (int i = 0; i < 8; i++) {
        __m128i r = _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(pixels + static_cast<ptrdiff_t>(i) * stride));
        rows[i] = reinterpret_cast<Lanes16>(_mm512_maskz_cvtepu8_epi32(0xFFFF, r));
    }
    TransposeHalves(rows, x);
    ForwardLine<Lanes16, false>(x, X);
    TransposeHalves(X, t);
    ForwardLine<Lanes16, false>(t, X);
    for (int k = 0; k < 8; k++) {
        Row16x2 r = __builtin_convertvector(reinterpret_cast<SignedLanes16>(X[k]), Row16x2);
        std::memcpy(coef + 8 * k, &r, 16);
        std::memcpy(coef + 64 + 8 * k, reinterpret_cast<const char *>(&r) + 16, 16);
    }
}
#endif
#if defined(__x86_64__)
/*
 * Neighbouring blocks at once in 16-bit lanes: each 128-bit lane of a
 * vector carries a line of one block (four blocks in 512 bits, two in
 * 256), and the products are formed
 * by multiply-add of word pairs into 32-bit lanes (vpmaddwd), rounded and
 * shifted there as ForwardLine does, and packed back to words.
 *
 * Exactness. Each product of ForwardLine is formed exactly: the constants
 * that do not fit a word are split, c * a as a * c1 + a * c2 with
 * c1 + c2 = c (46341 = 23170 + 23171), or as (a << 16) + a * (c - 65536)
 * (60547 - 65536 = -4989), the shifted term being the word pair (0, a) read
 * as a 32-bit value. The sums are the 32-bit sums of ForwardLine, so only
 * the word-sized values must stay in range, and for 8-bit samples they do
 * (see ForwardPixelsBody: first-pass outputs below 722, so in the second
 * pass sums of two inputs stay below 1444 and of eight below 5776,
 * 4 * d07 below 5776, u and h below 8160 and t + u, v + h below 13936, all
 * far from 2^15), and packing with saturation keeps every value as it is.
 */
/*
 * clang refuses vectors of these widths passed between the word helpers
 * below, which carry no target of their own (gcc flattens them into the
 * function of each instruction set first): clang builds (the fuzzers')
 * take the 32-bit lanes instead, with the same results.
 */
#if !defined(__clang__)
/*
 * The word operations for four blocks per 512-bit vector (AVX-512 BW) and
 * for two per 256-bit vector (AVX2), with the loads of sample rows and the
 * stores of coefficient rows. Not forced inline: the transforms below are
 * flattened into the function of each instruction set.
 */
#define KIV_AVX512_WORDS __attribute__((target("avx512f,avx512bw")))
struct Words512 {
    typedef __m512i V;
    typedef int32_t D __attribute__((vector_size(64)));
    typedef int64_t Q __attribute__((vector_size(64)));
    static constexpr int kBlocks = 4;
    KIV_AVX512_WORDS static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    KIV_AVX512_WORDS static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    KIV_AVX512_WORDS static V Times4(V a) { return _mm512_slli_epi16(a, 2); }
    KIV_AVX512_WORDS static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    KIV_AVX512_WORDS static V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    KIV_AVX512_WORDS static V Set32(int v) { return _mm512_set1_epi32(v); }
    KIV_AVX512_WORDS static V Zero() { return _mm512_setzero_si512(); }
    KIV_AVX512_WORDS static V Madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    KIV_AVX512_WORDS static V Pack(V a, V b) { return _mm512_packs_epi32(a, b); }
    KIV_AVX512_WORDS static V UnpackLow16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    KIV_AVX512_WORDS static V UnpackHigh16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    /* The 32- and 64-bit interleaves within 128-bit lanes (punpck[lh]dq, punpck[lh]qdq). */
    KIV_AVX512_WORDS static V UnpackLow32(V a, V b) {
        return reinterpret_cast<V>(
            __builtin_shufflevector(reinterpret_cast<D>(a), reinterpret_cast<D>(b), 0, 16, 1, 17, 4,
                                    20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29));
    }
    KIV_AVX512_WORDS static V UnpackHigh32(V a, V b) {
        return reinterpret_cast<V>(
            __builtin_shufflevector(reinterpret_cast<D>(a), reinterpret_cast<D>(b), 2, 18, 3, 19, 6,
                                    22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31));
    }
    KIV_AVX512_WORDS static V UnpackLow64(V a, V b) {
        return reinterpret_cast<V>(__builtin_shufflevector(
            reinterpret_cast<Q>(a), reinterpret_cast<Q>(b), 0, 8, 2, 10, 4, 12, 6, 14));
    }
    KIV_AVX512_WORDS static V UnpackHigh64(V a, V b) {
        return reinterpret_cast<V>(__builtin_shufflevector(
            reinterpret_cast<Q>(a), reinterpret_cast<Q>(b), 1, 9, 3, 11, 5, 13, 7, 15));
    }
    KIV_AVX512_WORDS static V Shift(V v, int n) {
        return reinterpret_cast<V>(reinterpret_cast<D>(v) >> n);
    }
    /* Row i of the four blocks, block j in lane j. */
    KIV_AVX512_WORDS static V LoadRow(const unsigned char *row) {
        return _mm512_maskz_cvtepu8_epi16(
            ~__mmask32{0}, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row)));
    }
    /* Four 128-bit units chosen from a and b (vshufi64x2): units i, j of a, then k, l of b. */
    template <int I, int J, int K, int L> KIV_AVX512_WORDS static V Units(V a, V b) {
        return reinterpret_cast<V>(__builtin_shufflevector(
            reinterpret_cast<Q>(a), reinterpret_cast<Q>(b), 2 * I, 2 * I + 1, 2 * J, 2 * J + 1,
            8 + 2 * K, 9 + 2 * K, 8 + 2 * L, 9 + 2 * L));
    }
    /* X[k] holds row k of the four blocks: regrouped as four rows of one block per vector. */
    KIV_AVX512_WORDS static void StoreRows(const V *X, short *coef) {
        for (int half = 0; half < 2; half++) {
            const V *r = X + 4 * half;
            V p0 = Units<0, 1, 0, 1>(r[0], r[1]), p1 = Units<2, 3, 2, 3>(r[0], r[1]);
            V p2 = Units<0, 1, 0, 1>(r[2], r[3]), p3 = Units<2, 3, 2, 3>(r[2], r[3]);
            _mm512_storeu_si512(coef + 32 * half, Units<0, 2, 0, 2>(p0, p2));
            _mm512_storeu_si512(coef + 64 + 32 * half, Units<1, 3, 1, 3>(p0, p2));
            _mm512_storeu_si512(coef + 128 + 32 * half, Units<0, 2, 0, 2>(p1, p3));
            _mm512_storeu_si512(coef + 192 + 32 * half, Units<1, 3, 1, 3>(p1, p3));
        }
    }
};
#undef KIV_AVX512_WORDS

#define KIV_AVX2_WORDS __attribute__((target("avx2")))
struct Words256 {
    typedef __m256i V;
    typedef int32_t D __attribute__((vector_size(32)));
    typedef int64_t Q __attribute__((vector_size(32)));
    static constexpr int kBlocks = 2;
    KIV_AVX2_WORDS static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    KIV_AVX2_WORDS static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    KIV_AVX2_WORDS static V Times4(V a) { return _mm256_slli_epi16(a, 2); }
    KIV_AVX2_WORDS static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    KIV_AVX2_WORDS static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    KIV_AVX2_WORDS static V Set32(int v) { return _mm256_set1_epi32(v); }
    KIV_AVX2_WORDS static V Zero() { return _mm256_setzero_si256(); }
    KIV_AVX2_WORDS static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    KIV_AVX2_WORDS static V Pack(V a, V b) { return _mm256_packs_epi32(a, b); }
    KIV_AVX2_WORDS static V UnpackLow16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    KIV_AVX2_WORDS static V UnpackHigh16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    KIV_AVX2_WORDS static V UnpackLow32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    KIV_AVX2_WORDS static V UnpackHigh32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    KIV_AVX2_WORDS static V UnpackLow64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    KIV_AVX2_WORDS static V UnpackHigh64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    KIV_AVX2_WORDS static V Shift(V v, int n) {
        return reinterpret_cast<V>(reinterpret_cast<D>(v) >> n);
    }
    /* Row i of the two blocks, block j in lane j. */
    KIV_AVX2_WORDS static V LoadRow(const unsigned char *row) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
    }
    /* X[k] holds row k of the two blocks: rows k and k + 1 of each block per vector. */
    KIV_AVX2_WORDS static void StoreRows(const V *X, short *coef) {
        for (int k = 0; k < 8; k += 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(coef + 8 * k),
                                _mm256_permute2x128_si256(X[k], X[k + 1], 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(coef + 64 + 8 * k),
                                _mm256_permute2x128_si256(X[k], X[k + 1], 0x31));
        }
    }
};
#undef KIV_AVX2_WORDS

/* 32-bit results of the low and high four words of each 128-bit lane. */
template <class W> struct WordPairs { typename W::V low, high; };

/* Word pairs (a_i, b_i) of each 128-bit lane multiplied by (c0, c1) and summed. */
template <class W> inline WordPairs<W> MulPairs(typename W::V a, typename W::V b, int c0, int c1) {
    typename W::V c = W::Set32(
        static_cast<int>((static_cast<uint32_t>(c1) << 16) | (static_cast<uint32_t>(c0) & 0xFFFF)));
    return {W::Madd(W::UnpackLow16(a, b), c), W::Madd(W::UnpackHigh16(a, b), c)};
}
/* a << 16 as 32-bit values, in the order of MulPairs' results. */
template <class W> inline WordPairs<W> Shifted16(typename W::V a) {
    return {W::UnpackLow16(W::Zero(), a), W::UnpackHigh16(W::Zero(), a)};
}
/* (v + 2^(n - 1)) >> n of each 32-bit result, packed back to words. */
template <class W> inline typename W::V RoundPack(WordPairs<W> v, int n) {
    typename W::V half = W::Set32(1 << (n - 1));
    return W::Pack(W::Shift(W::Add32(v.low, half), n), W::Shift(W::Add32(v.high, half), n));
}
template <class W> inline WordPairs<W> Add(WordPairs<W> a, WordPairs<W> b) {
    return {W::Add32(a.low, b.low), W::Add32(a.high, b.high)};
}
template <class W> inline WordPairs<W> Sub(WordPairs<W> a, WordPairs<W> b) {
    return {W::Sub32(a.low, b.low), W::Sub32(a.high, b.high)};
}

/* ForwardLine in words, without Trunc16 (the range above keeps every value). */
template <class W> inline void ForwardLineWords(const typename W::V *x, typename W::V *X) {
    typedef typename W::V V;
    V s07 = W::Add16(x[0], x[7]), d07 = W::Sub16(x[0], x[7]);
    V s16 = W::Add16(x[1], x[6]), d16 = W::Sub16(x[1], x[6]);
    V s25 = W::Add16(x[2], x[5]), d25 = W::Sub16(x[2], x[5]);
    V s34 = W::Add16(x[3], x[4]), d34 = W::Sub16(x[3], x[4]);
    V a = W::Add16(s07, s34), b = W::Add16(s16, s25);
    V sum = W::Add16(a, b), difference = W::Sub16(a, b);
    X[0] = RoundPack<W>(MulPairs<W>(sum, sum, 23170, 23171), 17);
    X[4] = RoundPack<W>(MulPairs<W>(difference, difference, 23170, 23171), 17);
    V e = W::Sub16(s07, s34), f = W::Sub16(s16, s25);
    X[2] = RoundPack<W>(Add<W>(MulPairs<W>(e, f, 60547 - 65536, 25080), Shifted16<W>(e)), 17);
    X[6] = RoundPack<W>(Sub<W>(MulPairs<W>(e, f, 25080, 65536 - 60547), Shifted16<W>(f)), 17);
    V t = W::Times4(d07), v = W::Times4(d34);
    V dSum = W::Add16(d16, d25), dDifference = W::Sub16(d16, d25);
    V u = RoundPack<W>(MulPairs<W>(dSum, dSum, 23170, 23171), 14);
    V h = RoundPack<W>(MulPairs<W>(dDifference, dDifference, 23170, 23171), 14);
    V tu = W::Add16(t, u), vh = W::Add16(v, h);
    V tuMinus = W::Sub16(t, u), vhMinus = W::Sub16(v, h);
    X[1] = RoundPack<W>(MulPairs<W>(tu, vh, 16069, 3196), 17);
    X[7] = RoundPack<W>(MulPairs<W>(tu, vh, 3196, -16069), 17);
    X[5] = RoundPack<W>(MulPairs<W>(vhMinus, tuMinus, 13623, 9102), 17);
    X[3] = RoundPack<W>(MulPairs<W>(tuMinus, vhMinus, 13623, -9102), 17);
}

/* Transposes the 8x8 words of each 128-bit lane of eight vectors. */
template <class W> inline void TransposeWords(const typename W::V *r, typename W::V *x) {
    typename W::V t[8], u[8];
    for (int p = 0; p < 4; p++) {
        t[2 * p] = W::UnpackLow16(r[2 * p], r[2 * p + 1]);
        t[2 * p + 1] = W::UnpackHigh16(r[2 * p], r[2 * p + 1]);
    }
    for (int q = 0; q < 8; q += 4) {
        u[q] = W::UnpackLow32(t[q], t[q + 2]);
        u[q + 1] = W::UnpackHigh32(t[q], t[q + 2]);
        u[q + 2] = W::UnpackLow32(t[q + 1], t[q + 3]);
        u[q + 3] = W::UnpackHigh32(t[q + 1], t[q + 3]);
    }
    for (int k = 0; k < 4; k++) {
        x[2 * k] = W::UnpackLow64(u[k], u[k + 4]);
        x[2 * k + 1] = W::UnpackHigh64(u[k], u[k + 4]);
    }
}

/* W::kBlocks blocks at pixels + 8 * j to coef + 64 * j (see ForwardPixelsBody). */
template <class W>
inline void ForwardPixelWordsBody(const unsigned char *pixels, int stride, short *coef) {
    typename W::V rows[8], x[8], X[8], t[8];
    for (int i = 0; i < 8; i++)
        rows[i] = W::LoadRow(pixels + static_cast<ptrdiff_t>(i) * stride);
    TransposeWords<W>(rows, x);
    ForwardLineWords<W>(x, X);
    TransposeWords<W>(X, t);
    ForwardLineWords<W>(t, X);
    W::StoreRows(X, coef);
}
#endif /* !__clang__ */
#endif

namespace {

/* True when every lane of every vector is 0. */
inline __attribute__((always_inline)) bool AllZero(const Lanes *v, int count) {
    Lanes acc = v[0];
    for (int i = 1; i < count; i++)
        acc |= v[i];
    uint64_t w[4];
    std::memcpy(w, &acc, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}

/*
 * One pass of the inverse over eight lines at once. With High false the
 * inputs 4..7 are known to be 0: the same butterfly with those terms
 * folded away by the compiler, so the result is identical.
 */
template <bool High>
inline __attribute__((always_inline)) void InversePass(const Lanes *d, Lanes *y) {
    if constexpr (High) {
        InverseLine(d, y);
    } else {
        Lanes low[8] = {d[0], d[1], d[2], d[3], Lanes{}, Lanes{}, Lanes{}, Lanes{}};
        InverseLine(low, y);
    }
}

template <bool RowHigh, bool ColumnHigh, class Sink>
inline __attribute__((always_inline)) void InverseBlock(const Lanes *columns, Sink out) {
    Lanes y[8], rows[8];
    InversePass<RowHigh>(columns, y); /* y[n] lane i: row i, output n */
    for (int n = 0; n < 8; n++)
        y[n] = Sra(y[n] + (K(1) << (kRowShift - 1)), kRowShift);
    Transpose(y, rows); /* rows[i] lane j: row i, column j */
    InversePass<ColumnHigh>(rows, y);
    for (int n = 0; n < 8; n++)
        out(n, Sra(y[n] + (K(1) << (kColumnShift - 1)), kColumnShift));
}

} // namespace

/*
 * Coded blocks are mostly sparse, with their coefficients in the low
 * frequencies. A block with only a DC term gives one value (the full
 * transform's, computed directly); when coefficient columns 4..7 are all 0
 * the row pass skips those terms, and when rows 4..7 are all 0 so do the
 * inputs 4..7 of the column pass (an all-zero row transforms to zeros).
 */
namespace {

/*
 * A block whose coefficients all lie in the top-left 4x4: rows 4..7 are 0
 * and stay 0 through the row pass, so the row pass runs on four rows of
 * four inputs (half-width lanes) and the column pass on inputs 0..3.
 */
template <class Sink>
inline __attribute__((always_inline)) void InverseLowBlock(const Lanes *rows, Sink out) {
    Lanes4 r[4], c[4], t[4];
    for (int i = 0; i < 4; i++)
        r[i] = __builtin_shufflevector(rows[i], rows[i], 0, 1, 2, 3);
    t[0] = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    t[1] = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    t[2] = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    t[3] = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    c[0] = __builtin_shufflevector(t[0], t[2], 0, 1, 4, 5); /* column k, lane i = row i */
    c[1] = __builtin_shufflevector(t[0], t[2], 2, 3, 6, 7);
    c[2] = __builtin_shufflevector(t[1], t[3], 0, 1, 4, 5);
    c[3] = __builtin_shufflevector(t[1], t[3], 2, 3, 6, 7);
    Lanes4 d[8] = {c[0], c[1], c[2], c[3], Lanes4{}, Lanes4{}, Lanes4{}, Lanes4{}}, y[8];
    InverseLine(d, y); /* y[n] lane i: row i (0..3), output n */
    for (int n = 0; n < 8; n++)
        y[n] = Sra(y[n] + (K(1) << (kRowShift - 1)), kRowShift);
    /* Row i of the row pass, lanes = columns 0..7: two 4x4 transposes side by side. */
    Lanes4 a[4], b[4];
    for (int half = 0; half < 2; half++) {
        const Lanes4 *src = y + 4 * half;
        Lanes4 *dst = half ? b : a;
        t[0] = __builtin_shufflevector(src[0], src[1], 0, 4, 1, 5);
        t[1] = __builtin_shufflevector(src[0], src[1], 2, 6, 3, 7);
        t[2] = __builtin_shufflevector(src[2], src[3], 0, 4, 1, 5);
        t[3] = __builtin_shufflevector(src[2], src[3], 2, 6, 3, 7);
        dst[0] = __builtin_shufflevector(t[0], t[2], 0, 1, 4, 5);
        dst[1] = __builtin_shufflevector(t[0], t[2], 2, 3, 6, 7);
        dst[2] = __builtin_shufflevector(t[1], t[3], 0, 1, 4, 5);
        dst[3] = __builtin_shufflevector(t[1], t[3], 2, 3, 6, 7);
    }
    Lanes w[8] = {};
    for (int i = 0; i < 4; i++)
        w[i] = __builtin_shufflevector(a[i], b[i], 0, 1, 2, 3, 4, 5, 6, 7);
    Lanes z[8];
    InversePass<false>(w, z);
    for (int n = 0; n < 8; n++)
        out(n, Sra(z[n] + (K(1) << (kColumnShift - 1)), kColumnShift));
}

} // namespace

/*
 * Coded blocks are mostly sparse, with their coefficients in the low
 * frequencies. A block with only a DC term gives one value (the full
 * transform's, computed directly); a block within the top-left 4x4 takes
 * the half-width path; otherwise, when coefficient columns 4..7 are all 0
 * the row pass skips those terms, and when rows 4..7 are all 0 so do the
 * inputs 4..7 of the column pass (an all-zero row transforms to zeros).
 */
#if defined(__x86_64__) && !defined(__clang__)
/*
 * The general block in 16-bit lanes (AVX2). Each product of a line's
 * factorisation (e0..e3, o0..o3) is a fixed linear form in the inputs, so it
 * is two 16-bit products per instruction (vpmaddwd) on the inputs taken in
 * pairs: (0, 4), (2, 6), (1, 3), (5, 7), one pair per 32-bit lane, a line per
 * lane. The forms' constants are those of the full butterfly multiplied out,
 * all within 16 bits, and neither product pair can overflow, so the sums
 * equal the butterfly's modulo 2^32; InverseFinish then adds the sparse
 * units as the 32-bit path does. The row pass always fits (its inputs are
 * the 16-bit coefficients). The column pass takes 16-bit inputs only when
 * every row result fits in 16 bits; otherwise InverseMaddBlock answers
 * false before writing anything and the caller runs the 32-bit column pass.
 */
#define KIV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

KIV_AVX2_INLINE __m256i MaddPair(__m256i pairs, int low, int high) {
    return _mm256_madd_epi16(
        pairs, _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(high) << 16) |
                                                  (static_cast<uint32_t>(low) & 0xFFFF))));
}

KIV_AVX2_INLINE Lanes AsLanes(__m256i v) { return reinterpret_cast<Lanes>(v); }

/* The low and the high 16-bit value of each pair, sign-extended. */
KIV_AVX2_INLINE Lanes LowOfPairs(__m256i v) {
    return AsLanes(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16));
}
KIV_AVX2_INLINE Lanes HighOfPairs(__m256i v) { return AsLanes(_mm256_srai_epi32(v, 16)); }

/* One pass over eight lines given as input pairs (lane i: line i's pair); y as InverseLine's. */
KIV_AVX2_INLINE void InverseLinePairs(__m256i p04, __m256i p26, __m256i p13, __m256i p57,
                                      Lanes *y) {
    Lanes e0 = AsLanes(MaddPair(p04, 8192, 8192)), e1 = AsLanes(MaddPair(p04, 8192, -8192));
    Lanes e2 = AsLanes(MaddPair(p26, 4433, -10704)), e3 = AsLanes(MaddPair(p26, 10703, 4433));
    Lanes o0 = AsLanes(_mm256_add_epi32(MaddPair(p13, 2260, -6436), MaddPair(p57, 9633, -11363)));
    Lanes o1 = AsLanes(_mm256_add_epi32(MaddPair(p13, 6437, -11362), MaddPair(p57, 2261, 9633)));
    Lanes o2 = AsLanes(_mm256_add_epi32(MaddPair(p13, 9633, -2259), MaddPair(p57, -11362, -6436)));
    Lanes o3 = AsLanes(_mm256_add_epi32(MaddPair(p13, 11363, 9633), MaddPair(p57, 6437, 2260)));
    Lanes d[8];
    d[0] = d[4] = Lanes{}; /* not read by InverseFinish */
    d[1] = LowOfPairs(p13), d[3] = HighOfPairs(p13);
    d[2] = LowOfPairs(p26), d[6] = HighOfPairs(p26);
    d[5] = LowOfPairs(p57), d[7] = HighOfPairs(p57);
    InverseFinish(d, e0, e1, e2, e3, o0, o1, o2, o3, y);
}

/* Rows a and b of a block, each reordered 0, 4, 2, 6, 1, 3, 5, 7: its pairs as 32-bit elements. */
KIV_AVX2_INLINE __m256i RowPairs(const short *in, int a, int b) {
    const __m256i pairOrder =
        _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 8, 9, 4, 5, 12,
                         13, 2, 3, 6, 7, 10, 11, 14, 15);
    __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * b)), 1);
    return _mm256_shuffle_epi8(v, pairOrder);
}

/* Not always_inline: it is inlined by the flattened entries that carry its target. */
template <class Sink>
__attribute__((target("avx2"))) inline bool InverseMaddBlock(const short *in, Sink out) {
    /* Lanes hold rows 0, 4, 2, 6, 1, 3, 5, 7: after the 4x4 transposes of each
     * half, and again after the row pass, the column pass's pairs lie side by side. */
    __m256i a0 = RowPairs(in, 0, 1), a1 = RowPairs(in, 4, 3);
    __m256i a2 = RowPairs(in, 2, 5), a3 = RowPairs(in, 6, 7);
    __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpackhi_epi32(a0, a1);
    __m256i t2 = _mm256_unpacklo_epi32(a2, a3), t3 = _mm256_unpackhi_epi32(a2, a3);
    Lanes y[8];
    InverseLinePairs(_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                     _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3), y);
    /* y[n], lane m: row m's result n (rows in the order above). */
    const __m256i rowHalf = _mm256_set1_epi32(1 << (kRowShift - 1));
    const __m256i bias = _mm256_set1_epi32(0x8000);
    __m256i r[8], spread = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int n = 0; n < 8; n++) {
        r[n] = _mm256_srai_epi32(_mm256_add_epi32(reinterpret_cast<__m256i>(y[n]), rowHalf),
                                 kRowShift);
        spread = _mm256_or_si256(spread, _mm256_add_epi32(r[n], bias));
    }
    if (!_mm256_testz_si256(spread, _mm256_set1_epi32(static_cast<int>(0xFFFF0000u))))
        return false;
    /* Packed pairs of results: halves of rows 0, 4, 2, 6 and rows 1, 3, 5, 7. */
    __m256i w0 = _mm256_packs_epi32(r[0], r[1]), w2 = _mm256_packs_epi32(r[2], r[3]);
    __m256i w4 = _mm256_packs_epi32(r[4], r[5]), w6 = _mm256_packs_epi32(r[6], r[7]);
    __m256 x = _mm256_castsi256_ps(_mm256_permute2x128_si256(w0, w4, 0x20));
    __m256 z = _mm256_castsi256_ps(_mm256_permute2x128_si256(w2, w6, 0x20));
    __m256 xh = _mm256_castsi256_ps(_mm256_permute2x128_si256(w0, w4, 0x31));
    __m256 zh = _mm256_castsi256_ps(_mm256_permute2x128_si256(w2, w6, 0x31));
    InverseLinePairs(_mm256_castps_si256(_mm256_shuffle_ps(x, z, 0x88)),
                     _mm256_castps_si256(_mm256_shuffle_ps(x, z, 0xDD)),
                     _mm256_castps_si256(_mm256_shuffle_ps(xh, zh, 0x88)),
                     _mm256_castps_si256(_mm256_shuffle_ps(xh, zh, 0xDD)), y);
#pragma GCC unroll 8
    for (int n = 0; n < 8; n++)
        out(n, Sra(y[n] + (K(1) << (kColumnShift - 1)), kColumnShift));
    return true;
}
#endif

/* The transform of a block classified as InverseDctBody says (rows: its rows widened). */
template <class Sink>
inline __attribute__((always_inline)) void InverseDctClassified(const short *in, const Lanes *rows,
                                                                bool acZero, bool rowHigh,
                                                                bool columnHigh, Sink out) {
    if (acZero) {
        uint32_t v = Sra((K(in[0]) << 15) + (K(1) << (kColumnShift - 1)), kColumnShift);
        Lanes row = Lanes{} + v;
        for (int n = 0; n < 8; n++)
            out(n, row);
        return;
    }
    if (!rowHigh && !columnHigh) {
        InverseLowBlock(rows, out);
        return;
    }
    Lanes columns[8];
    Transpose(rows, columns);
    if (rowHigh && columnHigh)
        InverseBlock<true, true>(columns, out);
    else if (rowHigh)
        InverseBlock<true, false>(columns, out);
    else
        InverseBlock<false, true>(columns, out);
}

template <class Sink>
inline __attribute__((always_inline)) void InverseDctBody(const short *in, Sink out) {
    Lanes rows[8];
    LoadRows(in, rows);
    Lanes lowerRows = rows[4] | rows[5] | rows[6] | rows[7];
    Lanes upperRows = rows[0] | rows[1] | rows[2] | rows[3];
    Lanes everyRow = upperRows | lowerRows;
    Lanes rightColumns = __builtin_shufflevector(everyRow, Lanes{}, 4, 5, 6, 7, 8, 9, 10, 11);
    Lanes ac = (rows[1] | rows[2] | rows[3] | lowerRows);
    ac |= __builtin_shufflevector(rows[0], Lanes{}, 8, 1, 2, 3, 4, 5, 6, 7);
    InverseDctClassified(in, rows, AllZero(&ac, 1), !AllZero(&rightColumns, 1),
                         !AllZero(&lowerRows, 1), out);
}

#if defined(__x86_64__) && !defined(__clang__)
/*
 * InverseDctBody with the classification on the 16-bit rows and the
 * general block in 16-bit lanes where its row results allow.
 */
template <class Sink>
__attribute__((target("avx2"))) inline void InverseDctWordsBody(const short *in, Sink out) {
    __m128i r[8];
    for (int i = 0; i < 8; i++)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * i));
    __m128i lowerRows = _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7]));
    __m128i ac = _mm_or_si128(_mm_or_si128(r[1], r[2]), _mm_or_si128(r[3], lowerRows));
    ac = _mm_or_si128(ac, _mm_blend_epi16(r[0], _mm_setzero_si128(), 1));
    __m128i everyRow = _mm_or_si128(ac, r[0]);
    bool acZero = _mm_testz_si128(ac, ac);
    bool rowHigh = !_mm_testz_si128(everyRow, _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1));
    bool columnHigh = !_mm_testz_si128(lowerRows, lowerRows);
    if (!acZero && rowHigh && columnHigh && InverseMaddBlock(in, out))
        return;
    Lanes rows[8];
    for (int i = 0; i < 8; i++) {
        __m256i wide = _mm256_cvtepi16_epi32(r[i]);
        std::memcpy(&rows[i], &wide, sizeof wide);
    }
    InverseDctClassified(in, rows, acZero, rowHigh, columnHigh, out);
}
#else
/* clang refuses the vectors passed between the target-specific helpers above
 * and the generic ones: its builds (the fuzzers') take the 32-bit lanes, with
 * the same results. */
template <class Sink>
inline __attribute__((always_inline)) void InverseDctWordsBody(const short *in, Sink out) {
    InverseDctBody(in, out);
}
#endif

/*
 * Blocks of a DC term and one AC term, the most common coded blocks after
 * DC-only ones. A line is linear in its inputs for a fixed pattern of zero
 * inputs, and inputs 0 and 4 enter every line with the same constants
 * whatever the pattern, so:
 *   - a line whose only other nonzero input is k gives d0 8192 + dk S[k][n],
 *     with S[k] the line's result for input k alone at 1;
 *   - the AC term at (u, v): with u = 0 row 0 holds both terms and every
 *     column has input 0 only; otherwise row 0 is 4 dc (an AC-zero row) and
 *     column j has inputs 0 and u only, or input 0 alone where row u's
 *     result is 0, when the S[u] term is 0 as well.
 * All of it modulo 2^32 before the shifts, as the passes compute it.
 */
struct SingleInputs {
    uint32_t s[8][8];
};
SingleInputs MakeSingleInputs() {
    SingleInputs t{};
    for (int k = 0; k < 8; k++) {
        uint32_t d[8] = {}, y[8];
        d[k] = 1;
        InverseLine(d, y);
        for (int n = 0; n < 8; n++)
            t.s[k][n] = y[n];
    }
    return t;
}
const SingleInputs singleInputs = MakeSingleInputs();

/* dc and the AC value at natural position `position` (1..63). */
template <class Sink>
inline __attribute__((always_inline)) void InverseTwoTermBody(int dc, int position, int value,
                                                              Sink out) {
    int u = position >> 3, v = position & 7;
    Lanes sv;
    std::memcpy(&sv, singleInputs.s[v], sizeof sv);
    const uint32_t half = K(1) << (kRowShift - 1), colHalf = K(1) << (kColumnShift - 1);
    if (u == 0) {
        Lanes r = Sra(sv * K(value) + ((K(dc) << 13) + half), kRowShift);
        Lanes o = Sra((r << 13) + colHalf, kColumnShift);
        for (int n = 0; n < 8; n++)
            out(n, o);
        return;
    }
    uint32_t r0 = (Sra((K(dc) << 13) + half, kRowShift) << 13) + colHalf;
    Lanes ru = Sra(sv * K(value) + half, kRowShift);
    for (int n = 0; n < 8; n++)
        out(n, Sra(ru * singleInputs.s[u][n] + r0, kColumnShift));
}

/*
 * Sparse blocks, up to eight AC terms, whose rows are each linear in their
 * terms: inputs 0, 2 and 4 enter a line with the same constants whatever
 * the pattern (input 2's are those of the full butterfly, and it only
 * changes input 6's), so a row holding any of those and at most one of
 * 1, 3, 5, 7 and 6 (6 only without 2) gives the sum of each term times
 * its input's S (dc is row 0's input 0). The rows come straight from the
 * list without a scatter; the column pass is the common one. Answers
 * false, having done nothing, for a list this does not cover (a row with
 * two such terms, or a list the sanitiser would cut).
 */
template <class Sink>
inline __attribute__((always_inline)) bool
InverseRowSparseBody(int dc, const uint8_t *index, const int16_t *value, int count, Sink out) {
    Lanes acc[8] = {};
    acc[0] = Lanes{} + (K(dc) << 13);
    uint8_t columns[8] = {1}; /* the inputs each row holds (dc: row 0's input 0) */
    unsigned rowsUsed = 1;
    for (int i = 0, last = 0; i < count; i++) {
        int z = index[i];
        if (z > 63 || z <= last)
            return false;
        last = z;
        int p = theZigZag[z], u = p >> 3, v = p & 7;
        /* Inputs 0, 2 and 4 enter with fixed constants; 1, 3, 5, 7 and 6 (whose
         * constant depends on input 2) one per row, 6 only without 2. */
        unsigned bit = 1u << v, row = columns[u] | bit;
        if (__builtin_popcount(row & 0xEA) > 1 || (row & 0x44) == 0x44)
            return false;
        columns[u] = static_cast<uint8_t>(row);
        rowsUsed |= 1u << u;
        Lanes sv;
        std::memcpy(&sv, singleInputs.s[v], sizeof sv);
        acc[u] += sv * K(value[i]);
    }
    for (int u = 0; u < 8; u++)
        acc[u] = Sra(acc[u] + (K(1) << (kRowShift - 1)), kRowShift);
    Lanes y[8];
    if (rowsUsed & 0xF0)
        InversePass<true>(acc, y);
    else
        InversePass<false>(acc, y);
    for (int n = 0; n < 8; n++)
        out(n, Sra(y[n] + (K(1) << (kColumnShift - 1)), kColumnShift));
    return true;
}

/*
 * Where the rows of results go. StoreRows: 32-bit values, 8 per row. The
 * Add sinks add the row to 8 prediction samples (rows predStride bytes
 * apart) and store it saturated to 0..255 (an exact clamp of the 32-bit
 * sum, then packs that cannot saturate any more), one per instruction set.
 * The prediction may be dest itself: each row is read before it is
 * written.
 */
struct StoreRows {
    int32_t *out;
    __attribute__((always_inline)) void operator()(int n, const Lanes &v) const {
        std::memcpy(out + 8 * n, &v, sizeof v);
    }
};

#if defined(__x86_64__)
/*
 * The AVX2 sink stores rows in pairs: an even row is kept until the odd
 * one comes (the bodies give rows 0..7 in order, each call's row number a
 * constant once unrolled). The pair is narrowed to 16 bits with signed
 * saturation before the prediction is added with saturation: a residual
 * beyond 16 bits saturates to 0 or 255 either way, so the samples are
 * those of the exact 32-bit clamp.
 */
struct AddRowsAvx2 {
    const unsigned char *pred;
    int predStride; /* bytes from one prediction row to the next */
    unsigned char *dest;
    int stride;
    mutable Lanes even{};
    __attribute__((target("avx2"))) void operator()(int n, const Lanes &v) const {
        if ((n & 1) == 0) {
            even = v;
            return;
        }
        __m256i a, b;
        std::memcpy(&a, &even, sizeof a);
        std::memcpy(&b, &v, sizeof b);
        /* packs interleaves the halves: 64-bit pieces 0, 2, 1, 3 give row n - 1, then row n. */
        __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        const unsigned char *p = pred + static_cast<ptrdiff_t>(predStride) * (n - 1);
        __m128i rows =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + predStride)));
        __m256i sum = _mm256_adds_epi16(words, _mm256_cvtepu8_epi16(rows));
        __m256i bytes = _mm256_packus_epi16(sum, sum);
        unsigned char *d = dest + static_cast<ptrdiff_t>(stride) * (n - 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + stride),
                         _mm256_extracti128_si256(bytes, 1));
    }
};
struct AddRowsSse41 {
    const unsigned char *pred;
    int predStride;
    unsigned char *dest;
    int stride;
    __attribute__((target("sse4.1"))) void operator()(int n, const Lanes &v) const {
        __m128i halves[2];
        std::memcpy(halves, &v, sizeof halves);
        __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pred + predStride * n));
        __m128i lo = _mm_add_epi32(halves[0], _mm_cvtepu8_epi32(p));
        __m128i hi = _mm_add_epi32(halves[1], _mm_cvtepu8_epi32(_mm_srli_si128(p, 4)));
        const __m128i top = _mm_set1_epi32(255);
        /* Limited to 255 here; the unsigned pack then takes negatives to 0. */
        __m128i words = _mm_packus_epi32(_mm_min_epi32(lo, top), _mm_min_epi32(hi, top));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + static_cast<ptrdiff_t>(n) * stride),
                         _mm_packus_epi16(words, words));
    }
};
#endif

/*
 * The fast bodies compiled for each instruction set, chosen once when the
 * library loads. Plain target attributes and a pointer are used rather than
 * compiler-made clones: clone resolvers run during relocation, before the
 * sanitizer runtimes are ready, and crash instrumented builds.
 */
#if defined(__x86_64__)
__attribute__((target("avx2"))) void ForwardDctAvx2(short *b) { ForwardDctBody(b); }
__attribute__((target("sse4.1"))) void ForwardDctSse41(short *b) { ForwardDctBody(b); }
__attribute__((target("avx2"), flatten)) void InverseDctAvx2(const short *in, int32_t *out) {
    InverseDctWordsBody(in, StoreRows{out});
}
__attribute__((target("sse4.1"))) void InverseDctSse41(const short *in, int32_t *out) {
    InverseDctBody(in, StoreRows{out});
}
/* Flattened: the sinks carry their instruction set and are inlined into these alone. */
__attribute__((target("avx2"), flatten)) void InverseAddAvx2(const short *in,
                                                             const unsigned char *pred,
                                                             int predStride, unsigned char *dest,
                                                             int stride) {
    InverseDctWordsBody(in, AddRowsAvx2{pred, predStride, dest, stride});
}
/* The same with AVX-512's 32 registers and three-input logic for the 256-bit lanes. */
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), flatten)) void
InverseDctAvx512(const short *in, int32_t *out) {
    InverseDctWordsBody(in, StoreRows{out});
}
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), flatten)) void
InverseAddAvx512(const short *in, const unsigned char *pred, int predStride, unsigned char *dest,
                 int stride) {
    InverseDctWordsBody(in, AddRowsAvx2{pred, predStride, dest, stride});
}
__attribute__((target("sse4.1"), flatten)) void InverseAddSse41(const short *in,
                                                                const unsigned char *pred,
                                                                int predStride, unsigned char *dest,
                                                                int stride) {
    InverseDctBody(in, AddRowsSse41{pred, predStride, dest, stride});
}
__attribute__((target("avx2"), flatten)) void TwoTermAddAvx2(int dc, int position, int value,
                                                             const unsigned char *pred,
                                                             int predStride, unsigned char *dest,
                                                             int stride) {
    InverseTwoTermBody(dc, position, value, AddRowsAvx2{pred, predStride, dest, stride});
}
__attribute__((target("sse4.1"), flatten)) void TwoTermAddSse41(int dc, int position, int value,
                                                                const unsigned char *pred,
                                                                int predStride, unsigned char *dest,
                                                                int stride) {
    InverseTwoTermBody(dc, position, value, AddRowsSse41{pred, predStride, dest, stride});
}
__attribute__((target("avx2"), flatten)) bool
RowSparseAddAvx2(int dc, const uint8_t *index, const int16_t *value, int count,
                 const unsigned char *pred, int predStride, unsigned char *dest, int stride) {
    return InverseRowSparseBody(dc, index, value, count,
                                AddRowsAvx2{pred, predStride, dest, stride});
}
/* The same with AVX-512VL: the rows' sums stay in the 32 registers (about 40 % less time). */
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"), flatten)) bool
RowSparseAddAvx512(int dc, const uint8_t *index, const int16_t *value, int count,
                   const unsigned char *pred, int predStride, unsigned char *dest, int stride) {
    return InverseRowSparseBody(dc, index, value, count,
                                AddRowsAvx2{pred, predStride, dest, stride});
}
__attribute__((target("sse4.1"), flatten)) bool
RowSparseAddSse41(int dc, const uint8_t *index, const int16_t *value, int count,
                  const unsigned char *pred, int predStride, unsigned char *dest, int stride) {
    return InverseRowSparseBody(dc, index, value, count,
                                AddRowsSse41{pred, predStride, dest, stride});
}
/* A DC-only block: one value added to every sample of the prediction. */
__attribute__((target("avx2"), flatten)) void AddConstantAvx2(int value, const unsigned char *pred,
                                                              int predStride, unsigned char *dest,
                                                              int stride) {
    AddRowsAvx2 sink{pred, predStride, dest, stride};
    for (int n = 0; n < 8; n++)
        sink(n, Lanes{} + static_cast<uint32_t>(value));
}
__attribute__((target("sse4.1"), flatten)) void AddConstantSse41(int value,
                                                                 const unsigned char *pred,
                                                                 int predStride,
                                                                 unsigned char *dest, int stride) {
    AddRowsSse41 sink{pred, predStride, dest, stride};
    for (int n = 0; n < 8; n++)
        sink(n, Lanes{} + static_cast<uint32_t>(value));
}
/* Horizontally neighbouring blocks of samples: four, then two, at a time in 512-bit vectors. */
__attribute__((target("avx512f,avx512bw,avx512vl"), flatten)) void
ForwardPixelsAvx512(const unsigned char *pixels, int stride, int count, short *coef) {
    int j = 0;
#if !defined(__clang__)
    for (; j + 4 <= count; j += 4)
        ForwardPixelWordsBody<Words512>(pixels + 8 * j, stride, coef + 64 * j);
#endif
    for (; j + 2 <= count; j += 2)
        ForwardPixelPairBody(pixels + 8 * j, stride, coef + 64 * j);
    for (; j < count; j++)
        ForwardPixelsBody(pixels + 8 * j, stride, coef + 64 * j);
}
/* Two at a time in 16-bit lanes of 256-bit vectors. */
__attribute__((target("avx2"), flatten)) void
ForwardPixelsAvx2(const unsigned char *pixels, int stride, int count, short *coef) {
    int j = 0;
#if !defined(__clang__)
    for (; j + 2 <= count; j += 2)
        ForwardPixelWordsBody<Words256>(pixels + 8 * j, stride, coef + 64 * j);
#endif
    for (; j < count; j++)
        ForwardPixelsBody(pixels + 8 * j, stride, coef + 64 * j);
}
__attribute__((target("sse4.1"))) void ForwardPixelsSse41(const unsigned char *pixels, int stride,
                                                          int count, short *coef) {
    for (int j = 0; j < count; j++)
        ForwardPixelsBody(pixels + 8 * j, stride, coef + 64 * j);
}
#endif
void ForwardPixelsBaseline(const unsigned char *pixels, int stride, int count, short *coef) {
    for (int j = 0; j < count; j++)
        ForwardPixelsBody(pixels + 8 * j, stride, coef + 64 * j);
}
void ForwardDctBaseline(short *b) { ForwardDctBody(b); }
void InverseDctBaseline(const short *in, int32_t *out) { InverseDctBody(in, StoreRows{out}); }
void AddConstantBaseline(int value, const unsigned char *pred, int predStride, unsigned char *dest,
                         int stride) {
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            dest[static_cast<ptrdiff_t>(i) * stride + j] =
                KivSaturate(pred[i * predStride + j] + value);
}
void TwoTermAddBaseline(int dc, int position, int value, const unsigned char *pred, int predStride,
                        unsigned char *dest, int stride) {
    int32_t out[64];
    InverseTwoTermBody(dc, position, value, StoreRows{out});
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            dest[static_cast<ptrdiff_t>(i) * stride + j] =
                KivSaturate(pred[i * predStride + j] + out[i * 8 + j]);
}
bool RowSparseAddBaseline(int dc, const uint8_t *index, const int16_t *value, int count,
                          const unsigned char *pred, int predStride, unsigned char *dest,
                          int stride) {
    int32_t out[64];
    if (!InverseRowSparseBody(dc, index, value, count, StoreRows{out}))
        return false;
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            dest[static_cast<ptrdiff_t>(i) * stride + j] =
                KivSaturate(pred[i * predStride + j] + out[i * 8 + j]);
    return true;
}
void InverseAddBaseline(const short *in, const unsigned char *pred, int predStride,
                        unsigned char *dest, int stride) {
    int32_t out[64];
    InverseDctBody(in, StoreRows{out});
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            dest[static_cast<ptrdiff_t>(i) * stride + j] =
                KivSaturate(pred[i * predStride + j] + out[i * 8 + j]);
}

struct FastDct {
    void (*forward)(short *);
    /* Neighbouring blocks of 8-bit samples (kiv::ForwardDctPixels). */
    void (*forwardPixels)(const unsigned char *, int, int, short *);
    void (*inverse)(const short *, int32_t *);
    /* The inverse added to a prediction (rows predStride apart) and saturated into dest. */
    void (*inverseAdd)(const short *, const unsigned char *, int, unsigned char *, int);
    /* A value added to a prediction and saturated into dest. */
    void (*addConstant)(int, const unsigned char *, int, unsigned char *, int);
    /* A block of dc and one AC value (natural position) added to a prediction. */
    void (*twoTermAdd)(int, int, int, const unsigned char *, int, unsigned char *, int);
    /* dc and an AC list (zig-zag positions, values, count) whose rows hold one term off
     * column 0 each, added to a prediction; false, with nothing written, for other lists. */
    bool (*rowSparseAdd)(int, const uint8_t *, const int16_t *, int, const unsigned char *, int,
                         unsigned char *, int);
};

FastDct PickFastDct() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Avx2))
        return {ForwardDctAvx2,
                SimdAllows(Simd::Avx512) ? ForwardPixelsAvx512 : ForwardPixelsAvx2,
                SimdAllows(Simd::Avx512) ? InverseDctAvx512 : InverseDctAvx2,
                SimdAllows(Simd::Avx512) ? InverseAddAvx512 : InverseAddAvx2,
                AddConstantAvx2,
                TwoTermAddAvx2,
                SimdAllows(Simd::Avx512) ? RowSparseAddAvx512 : RowSparseAddAvx2};
    if (SimdAllows(Simd::Sse41))
        return {ForwardDctSse41,  ForwardPixelsSse41, InverseDctSse41,  InverseAddSse41,
                AddConstantSse41, TwoTermAddSse41,    RowSparseAddSse41};
#endif
    return {ForwardDctBaseline,  ForwardPixelsBaseline, InverseDctBaseline,  InverseAddBaseline,
            AddConstantBaseline, TwoTermAddBaseline,    RowSparseAddBaseline};
}
const FastDct fastDct = PickFastDct();
} // namespace

void kiv::ForwardDctFast(short *block) { fastDct.forward(block); }
void kiv::InverseDctFast(const short *in, int32_t *out) { fastDct.inverse(in, out); }

void kiv::ForwardDctPixelsScalar(const unsigned char *pixels, int stride, int count, short *coef) {
    for (int j = 0; j < count; j++) {
        short *block = coef + 64 * j;
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 8; k++)
                block[i * 8 + k] = pixels[static_cast<ptrdiff_t>(i) * stride + 8 * j + k];
        ForwardDctScalar(block);
    }
}
void kiv::ForwardDctPixelsFast(const unsigned char *pixels, int stride, int count, short *coef) {
    fastDct.forwardPixels(pixels, stride, count, coef);
}

/* ---- Dispatch ------------------------------------------------------------------------ */

namespace {
bool ReadScalarSwitch() { return SimdLevel() == Simd::Scalar; }
} // namespace

bool kiv::internal::scalarForced = ReadScalarSwitch();
using kiv::internal::scalarForced;

namespace {

inline void ForwardDct(short *block) {
    if (scalarForced)
        ForwardDctScalar(block);
    else
        ForwardDctFast(block);
}
inline void InverseDct(const short *in, int32_t *out) {
    if (scalarForced)
        InverseDctScalar(in, out);
    else
        fastDct.inverse(in, out); /* directly: not through the exported entry */
}

/* Stores 64 values saturated to 0..255 at dest, rows `stride` bytes apart. */
inline void StoreSaturated(const int32_t *v, unsigned char *dest, int stride) {
    if (scalarForced) {
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                dest[static_cast<ptrdiff_t>(i) * stride + j] = KivSaturate(v[i * 8 + j]);
        return;
    }
    /* The same saturation as a clamp the compiler vectorises. */
    for (int i = 0; i < 8; i++, dest += stride)
        for (int j = 0; j < 8; j++)
            dest[j] = static_cast<unsigned char>(std::clamp<int32_t>(v[i * 8 + j], 0, 255));
}
} // namespace

void kiv::ForwardDctPixels(const unsigned char *pixels, int stride, int count, short *coef) {
    if (scalarForced)
        ForwardDctPixelsScalar(pixels, stride, count, coef);
    else
        fastDct.forwardPixels(pixels, stride, count, coef);
}

bool kiv::ScalarForced() { return scalarForced; }
void kiv::SetScalarForced(bool scalar) { scalarForced = scalar; }

/* ---- Exported transforms ----------------------------------------------------------------- */

void DCTBlock(short *block) { ForwardDct(block); }

void j_rev_dct(short *block) {
    int32_t out[64];
    InverseDct(block, out);
    for (int i = 0; i < 64; i++)
        block[i] = Clamp16(out[i]);
}

void j_rev_dct_sparse(short *block, int full) {
    if (full) {
        j_rev_dct(block);
        return;
    }
    short v = static_cast<short>(RoundDiv8(block[0]));
    for (int i = 0; i < 64; i++)
        block[i] = v;
}

void DctToByte(short *block, unsigned char *dest, int stride) {
    int32_t out[64];
    InverseDct(block, out);
    StoreSaturated(out, dest, stride);
}

void DctToByteSparse(short *block, unsigned char *dest, int stride) {
    unsigned char v = KivSaturate(RoundDiv8(block[0]));
    for (int i = 0; i < 8; i++)
        std::memset(dest + static_cast<ptrdiff_t>(i) * stride, v, 8);
}

/* ---- ScBlock helpers ------------------------------------------------------------------------ */

namespace {
/*
 * Zeroes 64 coefficients with plain vector stores (a memset of this size
 * becomes a string instruction whose start-up costs more than the stores).
 */
inline void ClearCoefficients(short *coef) {
#if defined(__SSE2__)
    __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) {
        /* Opaque to the compiler, which would otherwise make the loop a memset again. */
        __asm__("" : "+x"(zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(coef + k), zero);
    }
#else
    std::memset(coef, 0, 64 * sizeof(short));
#endif
}
} // namespace

bool kiv::ScBlockCoefficients(const ScBlock *b, short *coef) {
    ClearCoefficients(coef);
    coef[0] = b->dc;
    for (int i = 0; i < b->numOfAC; i++)
        coef[theZigZag[b->index[i]]] = b->value[i];
    return b->numOfAC == 0 && b->dc != 0;
}

void kiv::ScBlockInverse(const ScBlock *b, int32_t *out) {
    short coef[64];
    if (ScBlockCoefficients(b, coef)) {
        int v = RoundDiv8(b->dc);
        for (int i = 0; i < 64; i++)
            out[i] = v;
        return;
    }
    InverseDct(coef, out);
}

namespace {
/*
 * Sanitises a block in place (ScBlockSanitize's rule: the list ends at its
 * count, 0..63, or at the first index outside 1..63 or not above the one
 * before it; dc limited to [-2048, 2047]) while scattering it into coef.
 * Answers true for a block that takes the DC-only inverse.
 */
inline bool ScatterSanitized(ScBlock *b, short *coef) {
    ClearCoefficients(coef);
    int n = std::clamp<int>(b->numOfAC, 0, 63);
    int i = 0;
    for (int last = 0; i < n; i++) {
        int z = b->index[i];
        if (z > 63 || z <= last)
            break;
        last = z;
        coef[theZigZag[z]] = b->value[i];
    }
    b->numOfAC = static_cast<int8_t>(i);
    b->dc = static_cast<int16_t>(std::clamp<int>(b->dc, -2048, 2047));
    coef[0] = b->dc;
    return i == 0 && b->dc != 0;
}
} // namespace

void kiv::ScBlockSanitizeInverse(ScBlock *b, int32_t *out) { internal::SanitizeInverse(b, out); }
void kiv::ScBlockSanitizeInverseAdd(ScBlock *b, const unsigned char *pred, unsigned char *dest,
                                    int stride) {
    internal::SanitizeInverseAdd(b, pred, 8, dest, stride);
}

void kiv::internal::SanitizeInverse(ScBlock *b, int32_t *out) {
    short coef[64] __attribute__((aligned(16)));
    if (ScatterSanitized(b, coef)) {
        int v = RoundDiv8(b->dc);
        for (int k = 0; k < 64; k++)
            out[k] = v;
        return;
    }
    InverseDct(coef, out);
}

void kiv::internal::SanitizeInverseAdd(ScBlock *b, const unsigned char *pred, int predStride,
                                       unsigned char *dest, int stride) {
    if (scalarForced) {
        int32_t residual[64];
        SanitizeInverse(b, residual);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                dest[static_cast<ptrdiff_t>(i) * stride + j] =
                    KivSaturate(pred[i * predStride + j] + residual[i * 8 + j]);
        return;
    }
    if (b->numOfAC == 1 && b->index[0] >= 1 && b->index[0] <= 63) {
        /* Already sanitised but for dc: no scatter, the two terms' transform directly. */
        b->dc = static_cast<int16_t>(std::clamp<int>(b->dc, -2048, 2047));
        fastDct.twoTermAdd(b->dc, theZigZag[b->index[0]], b->value[0], pred, predStride, dest,
                           stride);
        return;
    }
    /* Lists of two terms only: for longer ones the per-term work of the row-sparse form
     * costs about what it saves, and a list it does not cover is scanned twice. */
    if (b->numOfAC == 2) {
        int dc = std::clamp<int>(b->dc, -2048, 2047);
        if (fastDct.rowSparseAdd(dc, b->index, b->value, b->numOfAC, pred, predStride, dest,
                                 stride)) {
            b->dc = static_cast<int16_t>(dc);
            return;
        }
    }
    short coef[64] __attribute__((aligned(16)));
    if (ScatterSanitized(b, coef)) {
        /* DC only: one value added to every sample. */
        fastDct.addConstant(RoundDiv8(b->dc), pred, predStride, dest, stride);
        return;
    }
    fastDct.inverseAdd(coef, pred, predStride, dest, stride);
}

/* ---- Conversions --------------------------------------------------------------------------- */

namespace {
/* dc and the zig-zag list of non-zero AC coefficients; the flags are not touched. */
void StoreCoefficients(const short *coef, ScBlock *b) {
    b->dc = coef[0];
    /* Branch-free: every term is written at the next free slot, which moves
     * on only for a non-zero term (unquantised coefficients make the zero
     * test unpredictable). Slots past numOfAC hold no meaning. */
    int n = 0;
    for (int z = 1; z < 64; z++) {
        short v = coef[theZigZag[z]];
        b->index[n] = static_cast<uint8_t>(z);
        b->value[n] = v;
        n += (v != 0);
    }
    b->numOfAC = static_cast<int8_t>(n);
}

#if defined(__x86_64__)
/* The natural position of each zig-zag position as words, and the bytes 0..63. */
struct ZigZagWords {
    alignas(64) uint16_t natural[64];
    alignas(64) uint8_t position[64];
};
const ZigZagWords zigZagWords = [] {
    ZigZagWords t{};
    for (int z = 0; z < 64; z++) {
        t.natural[z] = static_cast<uint16_t>(theZigZag[z]);
        t.position[z] = static_cast<uint8_t>(z);
    }
    return t;
}();

/*
 * StoreCoefficients with AVX-512: the block permuted into zig-zag order,
 * its non-zero AC terms and their positions compressed into the lists
 * (VBMI2). Every byte StoreCoefficients writes is written alike: the list,
 * and where it is shorter than 63 and position 63 is zero, the slot after
 * it, which the loop leaves holding position 63 and the value 0.
 */
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"))) void
StoreCoefficientsAvx512(const short *coef, ScBlock *b) {
    b->dc = coef[0];
    __m512i low = _mm512_loadu_si512(coef), high = _mm512_loadu_si512(coef + 32);
    __m512i first = _mm512_permutex2var_epi16(low, _mm512_load_si512(zigZagWords.natural), high);
    __m512i second =
        _mm512_permutex2var_epi16(low, _mm512_load_si512(zigZagWords.natural + 32), high);
    __mmask32 m0 = _mm512_test_epi16_mask(first, first) & ~__mmask32{1};
    __mmask32 m1 = _mm512_test_epi16_mask(second, second);
    int n0 = __builtin_popcount(m0), n1 = __builtin_popcount(m1), n = n0 + n1;
    _mm512_mask_storeu_epi16(b->value, static_cast<__mmask32>((uint64_t{1} << n0) - 1),
                             _mm512_maskz_compress_epi16(m0, first));
    _mm512_mask_storeu_epi16(b->value + n0, static_cast<__mmask32>((uint64_t{1} << n1) - 1),
                             _mm512_maskz_compress_epi16(m1, second));
    uint64_t mask = m0 | static_cast<uint64_t>(m1) << 32;
    _mm512_mask_storeu_epi8(
        b->index, (uint64_t{1} << n) - 1,
        _mm512_maskz_compress_epi8(mask, _mm512_load_si512(zigZagWords.position)));
    if (n < 63 && !(mask >> 63)) {
        b->index[n] = 63;
        b->value[n] = 0;
    }
    b->numOfAC = static_cast<int8_t>(n);
}
#endif

using StoreCoefficientsFn = void (*)(const short *, ScBlock *);
StoreCoefficientsFn PickStoreCoefficients() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Avx512) && __builtin_cpu_supports("avx512vbmi2"))
        return StoreCoefficientsAvx512;
#endif
    return StoreCoefficients;
}
const StoreCoefficientsFn storeCoefficientsFast = PickStoreCoefficients();
} // namespace

void ByteToSc(ByteImage *byteImage, ScImage *scImage) {
    int w, h;
    CoveredBlocks(scImage, byteImage, w, h);
    /* A run of neighbouring blocks is transformed at once, then stored block by block. */
    constexpr int kRun = 16;
    alignas(64) short coef[64 * kRun];
    StoreCoefficientsFn store = scalarForced ? StoreCoefficients : storeCoefficientsFast;
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c += kRun) {
            int count = std::min(kRun, w - c);
            ForwardDctPixels(PixelAt(byteImage, 8 * c, 8 * r), byteImage->parentWidth, count, coef);
            for (int j = 0; j < count; j++)
                store(coef + 64 * j, BlockAt(scImage, c + j, r));
        }
    }
}

int ByteToScI(ByteImage *byteImage, ByteImage *qScale, const int *table, ScImage *scImage) {
    /* Refuse a zero scale before anything is transformed; quantise only what was converted. */
    int w, h;
    CoveredBlocks(scImage, byteImage, w, h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const unsigned char *s = ScScaleAt(qScale, scImage->width, c, r);
            if (s && *s == 0)
                return SC_ZERO_SCALE;
        }
    ByteToSc(byteImage, scImage);
    return ScQuantizeArea(scImage, qScale, table, scImage, w, h);
}

void ScIToByte(ScImage *scImage, ByteImage *byteImage) {
    int w, h;
    CoveredBlocks(scImage, byteImage, w, h);
    int32_t out[64];
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            ScBlock *b = BlockAt(scImage, c, r);
            unsigned char *dest = PixelAt(byteImage, 8 * c, 8 * r);
            if (b->numOfAC == 0 && b->dc != 0 && b->dc >= -2048 && b->dc <= 2047) {
                /* Most blocks of coded pictures: one value, no transform. */
                short dc[1] = {b->dc};
                DctToByteSparse(dc, dest, byteImage->parentWidth);
                continue;
            }
            if (scalarForced) {
                ScBlockSanitizeInverse(b, out);
                StoreSaturated(out, dest, byteImage->parentWidth);
            } else {
                /* The same saturated samples through the fused transform: a prediction of
                 * zeros (one row read again and again) added to the residual. */
                static const unsigned char zeros[8] = {};
                internal::SanitizeInverseAdd(b, zeros, 0, dest, byteImage->parentWidth);
            }
        }
    }
}
