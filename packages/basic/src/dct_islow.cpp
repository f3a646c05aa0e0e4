/*
 * dct_islow.cpp --
 *
 *	The second inverse DCT: the accurate integer transform in the pass
 *	order and rounding of the common JPEG library (columns first with 13-bit
 *	constants and two extra bits of precision, then rows), so that pictures
 *	decoded here equal that library's sample for sample. Coefficients are
 *	taken as ScBlocks hold them for JPEG: `dc` carries the level shift of
 *	1024 (8 x 128), which the transform turns into the +128 of the samples.
 *
 *	As the transforms of dct.cpp, it is written once over a lane type:
 *	int32_t for the scalar reference (one line at a time) and a vector of
 *	eight for the fast version (eight lines at once), compiled for AVX2 and
 *	SSE4.1 and chosen when the library loads; KIV_SCALAR forces the
 *	reference. Both give the same result for every input (32-bit wrapping
 *	arithmetic, saturation to 0..255 at the end).
 *
 *	For 16-bit coefficients there is a third form, with AVX2: 16-bit
 *	multiplies on pairs of inputs, for blocks whose values between the
 *	passes fit 16 bits (see Islow16Avx2); other blocks take the 32-bit lanes.
 */
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "commands.h"
#include "dct_lanes.h"
#include "kiv/cmd.h"
#include "kiv/dct.h"
#include "sc_arith.h"

using namespace kiv;

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace kiv::lanes;
/* The same lanes read from memory of any alignment. */
typedef uint32_t LanesUnaligned __attribute__((vector_size(32), aligned(4)));

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

/*
 * One line of the transform: inputs d[0..7] (stride 1 in the lane type),
 * outputs y[0..7] descaled by `shift` bits with rounding.
 */
template <class V, bool LowHalf = false>
inline __attribute__((always_inline)) void IslowLine(const V *d, V *y, int shift) {
    /* With LowHalf, inputs 4..7 are known to be 0 and their terms fall away (exactly). */
    const V d4 = LowHalf ? V{} : d[4], d5 = LowHalf ? V{} : d[5], d6 = LowHalf ? V{} : d[6],
            d7 = LowHalf ? V{} : d[7];
    /* Even part. */
    V z2 = d[2], z3 = d6;
    V z1 = (z2 + z3) * K(4433);
    V tmp2 = z1 - z3 * K(15137);
    V tmp3 = z1 + z2 * K(6270);
    z2 = d[0];
    z3 = d4;
    V tmp0 = (z2 + z3) << kConstBits;
    V tmp1 = (z2 - z3) << kConstBits;
    V tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    V tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    /* Odd part. */
    tmp0 = d7;
    tmp1 = d5;
    tmp2 = d[3];
    tmp3 = d[1];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    V z4 = tmp1 + tmp3;
    V z5 = (z3 + z4) * K(9633);
    tmp0 = tmp0 * K(2446);
    tmp1 = tmp1 * K(16819);
    tmp2 = tmp2 * K(25172);
    tmp3 = tmp3 * K(12299);
    z1 = z1 * K(-7373);
    z2 = z2 * K(-20995);
    z3 = z3 * K(-16069) + z5;
    z4 = z4 * K(-3196) + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    const uint32_t round = K(1) << (shift - 1);
    y[0] = Sra(tmp10 + tmp3 + round, shift);
    y[7] = Sra(tmp10 - tmp3 + round, shift);
    y[1] = Sra(tmp11 + tmp2 + round, shift);
    y[6] = Sra(tmp11 - tmp2 + round, shift);
    y[2] = Sra(tmp12 + tmp1 + round, shift);
    y[5] = Sra(tmp12 - tmp1 + round, shift);
    y[3] = Sra(tmp13 + tmp0 + round, shift);
    y[4] = Sra(tmp13 - tmp0 + round, shift);
}

inline unsigned char Saturate(uint32_t v) {
    return static_cast<unsigned char>(std::clamp<int32_t>(static_cast<int32_t>(v), 0, 255));
}

/* Columns, then rows; the samples are stored at dest. */
void IslowScalar(const int32_t *coef, unsigned char *dest, int stride) {
    uint32_t work[64];
    for (int col = 0; col < 8; col++) {
        uint32_t in[8], out[8];
        for (int k = 0; k < 8; k++)
            in[k] = static_cast<uint32_t>(coef[8 * k + col]);
        IslowLine(in, out, kConstBits - kPass1Bits);
        for (int k = 0; k < 8; k++)
            work[8 * k + col] = out[k];
    }
    for (int row = 0; row < 8; row++) {
        uint32_t out[8];
        IslowLine(work + 8 * row, out, kConstBits + kPass1Bits + 3);
        for (int k = 0; k < 8; k++)
            dest[static_cast<ptrdiff_t>(row) * stride + k] = Saturate(out[k]);
    }
}

typedef uint8_t Bytes8 __attribute__((vector_size(8)));

/*
 * Eight columns at once (lane j of vector k is row k of column j), a
 * transpose, eight rows at once, a transpose back: samples[j] is row j.
 */
template <bool LowRows, bool LowColumns>
inline __attribute__((always_inline)) void IslowPasses(const Lanes *rows, Lanes *samples) {
    Lanes work[8], columns[8], out[8];
    IslowLine<Lanes, LowRows>(rows, work, kConstBits - kPass1Bits);
    Transpose(work, columns);
    IslowLine<Lanes, LowColumns>(columns, out, kConstBits + kPass1Bits + 3);
    Transpose(out, samples);
}

/*
 * Most blocks have their terms in the top-left 4x4: when rows 4..7 are 0
 * the column pass drops their terms, and when columns 4..7 are 0 (so the
 * column pass gave 0 there) the row pass drops theirs.
 */
inline __attribute__((always_inline)) void IslowCore(const int32_t *coef, Lanes *samples) {
    Lanes rows[8];
    for (int k = 0; k < 8; k++)
        rows[k] = reinterpret_cast<const LanesUnaligned *>(coef)[k];
    Lanes lowerRows = rows[4] | rows[5] | rows[6] | rows[7];
    Lanes any = rows[0] | rows[1] | rows[2] | rows[3] | lowerRows;
    bool rowsHigh = false, columnsHigh = false;
    for (int j = 0; j < 8; j++) {
        rowsHigh |= lowerRows[j] != 0;
        columnsHigh |= j >= 4 && any[j] != 0;
    }
    if (!rowsHigh && !columnsHigh)
        IslowPasses<true, true>(rows, samples);
    else if (!rowsHigh)
        IslowPasses<true, false>(rows, samples);
    else if (!columnsHigh)
        IslowPasses<false, true>(rows, samples);
    else
        IslowPasses<false, false>(rows, samples);
}

/* Each row saturated to eight bytes. */
inline __attribute__((always_inline)) void StoreRows(const Lanes *samples, unsigned char *dest,
                                                     int stride) {
    const SignedLanes zero = {}, top = zero + 255;
    for (int j = 0; j < 8; j++) {
        SignedLanes v = reinterpret_cast<SignedLanes>(samples[j]);
        v = v < zero ? zero : v;
        v = v > top ? top : v;
        Bytes8 b = __builtin_convertvector(v, Bytes8);
        std::memcpy(dest + static_cast<ptrdiff_t>(j) * stride, &b, sizeof b);
    }
}

#if defined(__x86_64__)
/* The same store with saturating packs (to 16 then 8 bits, which is the clamp). */
__attribute__((target("avx2"), always_inline)) inline void
StoreRowsAvx2(const Lanes *samples, unsigned char *dest, int stride) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int j = 0; j < 8; j += 4) {
        __m256i a = _mm256_packs_epi32(reinterpret_cast<__m256i>(samples[j]),
                                       reinterpret_cast<__m256i>(samples[j + 1]));
        __m256i b = _mm256_packs_epi32(reinterpret_cast<__m256i>(samples[j + 2]),
                                       reinterpret_cast<__m256i>(samples[j + 3]));
        __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        unsigned char *d = dest + static_cast<ptrdiff_t>(j) * stride;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), low);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + stride), _mm_unpackhi_epi64(low, low));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 2 * stride), high);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 3 * stride),
                         _mm_unpackhi_epi64(high, high));
    }
}

__attribute__((target("avx2"))) void IslowAvx2(const int32_t *c, unsigned char *d, int s) {
    Lanes samples[8];
    IslowCore(c, samples);
    StoreRowsAvx2(samples, d, s);
}
__attribute__((target("sse4.1"))) void IslowSse41(const int32_t *c, unsigned char *d, int s) {
    Lanes samples[8];
    IslowCore(c, samples);
    StoreRows(samples, d, s);
}

/*
 * The same transform on 16-bit coefficients with 16-bit multiplies
 * (vpmaddwd: two products summed in 32 bits per lane), for blocks whose
 * intermediate values fit 16 bits.
 *
 * Each 1-D output of the transform is a fixed linear combination of the
 * eight inputs: expanding the shared products (z1 .. z5 and the even
 * part's (d2 + d6) * 4433) gives one constant per input and output, which
 * the madds apply to pairs of inputs. For inputs within 16 bits every
 * partial sum of the reference stays below 2^31 in magnitude (the largest,
 * a column output before descaling, is at most 32768 x 61212 + 2^17), so
 * the reference never wraps there and both forms give the same integers.
 * What the 32-bit reference keeps and 16 bits may not hold is the
 * workspace between the passes: the column outputs, descaled by 11 bits,
 * reach about 30 x the largest coefficient. They are tested exactly after
 * the first pass, and a block with any of them outside -32768..32767 is
 * transformed again in 32-bit lanes (corrupt or synthetic data only:
 * coefficients of 8-bit samples stay far below). The row outputs are
 * formed in 32 bits and saturated like the reference's.
 */
__attribute__((target("avx2"), always_inline)) inline __m256i Pair(int even, int odd) {
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(odd) << 16) | static_cast<uint16_t>(even)));
}

/*
 * One 1-D pass over eight lines at once. p04 holds inputs (0, 4) of each
 * line as the two halves of its 32-bit lane, p15, p26 and p37 the other
 * pairs; y[k] receives output k of each line, descaled by Shift bits with
 * rounding.
 */
template <int Shift>
__attribute__((target("avx2"), always_inline)) inline void
IslowPass16(__m256i p04, __m256i p15, __m256i p26, __m256i p37, __m256i *y) {
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    /* Even part: tmp10, tmp13 = (d0 + d4) << 13 +- (d2 x 10703 + d6 x 4433), and tmp11,
     * tmp12 = (d0 - d4) << 13 +- (d2 x 4433 - d6 x 10704); the rounding goes in here. */
    __m256i e0 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair(8192, 8192)), round);
    __m256i e1 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair(8192, -8192)), round);
    __m256i e3 = _mm256_madd_epi16(p26, Pair(10703, 4433));
    __m256i e2 = _mm256_madd_epi16(p26, Pair(4433, -10704));
    __m256i tmp10 = _mm256_add_epi32(e0, e3), tmp13 = _mm256_sub_epi32(e0, e3);
    __m256i tmp11 = _mm256_add_epi32(e1, e2), tmp12 = _mm256_sub_epi32(e1, e2);
    /* Odd part: tmp0 .. tmp3 of the reference, each as d1, d5, d3, d7 times its constants. */
    __m256i o0 = _mm256_add_epi32(_mm256_madd_epi16(p15, Pair(2260, 9633)),
                                  _mm256_madd_epi16(p37, Pair(-6436, -11363)));
    __m256i o1 = _mm256_add_epi32(_mm256_madd_epi16(p15, Pair(6437, 2261)),
                                  _mm256_madd_epi16(p37, Pair(-11362, 9633)));
    __m256i o2 = _mm256_add_epi32(_mm256_madd_epi16(p15, Pair(9633, -11362)),
                                  _mm256_madd_epi16(p37, Pair(-2259, -6436)));
    __m256i o3 = _mm256_add_epi32(_mm256_madd_epi16(p15, Pair(11363, 6437)),
                                  _mm256_madd_epi16(p37, Pair(9633, 2260)));
    y[0] = _mm256_srai_epi32(_mm256_add_epi32(tmp10, o3), Shift);
    y[7] = _mm256_srai_epi32(_mm256_sub_epi32(tmp10, o3), Shift);
    y[1] = _mm256_srai_epi32(_mm256_add_epi32(tmp11, o2), Shift);
    y[6] = _mm256_srai_epi32(_mm256_sub_epi32(tmp11, o2), Shift);
    y[2] = _mm256_srai_epi32(_mm256_add_epi32(tmp12, o1), Shift);
    y[5] = _mm256_srai_epi32(_mm256_sub_epi32(tmp12, o1), Shift);
    y[3] = _mm256_srai_epi32(_mm256_add_epi32(tmp13, o0), Shift);
    y[4] = _mm256_srai_epi32(_mm256_sub_epi32(tmp13, o0), Shift);
}

/*
 * The 16-bit transform of one block into dest. Answers false, storing
 * nothing, when the workspace does not fit 16 bits.
 */
__attribute__((target("avx2"))) bool Islow16Avx2(const int16_t *coef, unsigned char *dest,
                                                 int stride) {
    /* Rows r0 .. r7, two per load. After the qword shuffle a vector holds the left halves
     * of its two rows in the low 128 bits and the right halves in the high ones, so that
     * interleaving the words of rows 0 and 4 gives the pairs (r0[j], r4[j]) in 32-bit lane j. */
    const __m256i *in = reinterpret_cast<const __m256i *>(coef);
    __m256i r01 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in), 0xD8);
    __m256i r23 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 1), 0xD8);
    __m256i r45 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 2), 0xD8);
    __m256i r67 = _mm256_permute4x64_epi64(_mm256_loadu_si256(in + 3), 0xD8);
    __m256i w[8];
    IslowPass16<kConstBits - kPass1Bits>(
        _mm256_unpacklo_epi16(r01, r45), _mm256_unpackhi_epi16(r01, r45),
        _mm256_unpacklo_epi16(r23, r67), _mm256_unpackhi_epi16(r23, r67), w);
    /* w[k] is row k of the workspace (lane j: column j). Every value must fit 16 bits:
     * v + 32768 within 0..65535. */
    const __m256i bias = _mm256_set1_epi32(32768);
    __m256i outside = _mm256_add_epi32(w[0], bias);
    for (int k = 1; k < 8; k++)
        outside = _mm256_or_si256(outside, _mm256_add_epi32(w[k], bias));
    if (!_mm256_testz_si256(outside, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u))))
        return false;
    /* Packed to words and transposed into the same arrangement, with the workspace's
     * columns as the rows: lane n of the pairs is row n, pairing columns (0, 4) etc. */
    __m256i q01 = _mm256_packs_epi32(w[0], w[1]), q23 = _mm256_packs_epi32(w[2], w[3]);
    __m256i q45 = _mm256_packs_epi32(w[4], w[5]), q67 = _mm256_packs_epi32(w[6], w[7]);
    __m256i u = _mm256_unpacklo_epi16(q01, q23), v = _mm256_unpackhi_epi16(q01, q23);
    __m256i low03 = _mm256_unpacklo_epi16(u, v), high03 = _mm256_unpackhi_epi16(u, v);
    u = _mm256_unpacklo_epi16(q45, q67);
    v = _mm256_unpackhi_epi16(q45, q67);
    __m256i low47 = _mm256_unpacklo_epi16(u, v), high47 = _mm256_unpackhi_epi16(u, v);
    /* low03: columns 0, 1 of rows 0..3 | columns 4, 5 of rows 0..3; high03 the same for
     * columns 2, 3 | 6, 7; low47 and high47 for rows 4..7. */
    __m256i c01 = _mm256_permute2x128_si256(low03, low47, 0x20);
    __m256i c45 = _mm256_permute2x128_si256(low03, low47, 0x31);
    __m256i c23 = _mm256_permute2x128_si256(high03, high47, 0x20);
    __m256i c67 = _mm256_permute2x128_si256(high03, high47, 0x31);
    __m256i z[8];
    IslowPass16<kConstBits + kPass1Bits + 3>(
        _mm256_unpacklo_epi16(c01, c45), _mm256_unpackhi_epi16(c01, c45),
        _mm256_unpacklo_epi16(c23, c67), _mm256_unpackhi_epi16(c23, c67), z);
    /* z[k] is column k of the samples (lane n: row n). Saturating packs clamp to 0..255
     * and give columns 0..3 (and 4..7) of rows 0..3 | rows 4..7 as 4 x 4 byte blocks,
     * column-major; a byte shuffle makes them row-major and dword interleaving joins the
     * halves of each row. */
    __m256i left =
        _mm256_packus_epi16(_mm256_packs_epi32(z[0], z[1]), _mm256_packs_epi32(z[2], z[3]));
    __m256i right =
        _mm256_packus_epi16(_mm256_packs_epi32(z[4], z[5]), _mm256_packs_epi32(z[6], z[7]));
    const __m256i transpose4 =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                         13, 2, 6, 10, 14, 3, 7, 11, 15);
    left = _mm256_shuffle_epi8(left, transpose4);
    right = _mm256_shuffle_epi8(right, transpose4);
    __m256i rows0145 = _mm256_unpacklo_epi32(left, right);
    __m256i rows2367 = _mm256_unpackhi_epi32(left, right);
    __m128i a = _mm256_castsi256_si128(rows0145), b = _mm256_extracti128_si256(rows0145, 1);
    __m128i c = _mm256_castsi256_si128(rows2367), d = _mm256_extracti128_si256(rows2367, 1);
    const ptrdiff_t s = stride;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest), a);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + s), _mm_unpackhi_epi64(a, a));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 2 * s), c);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 3 * s), _mm_unpackhi_epi64(c, c));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 4 * s), b);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 5 * s), _mm_unpackhi_epi64(b, b));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 6 * s), d);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + 7 * s), _mm_unpackhi_epi64(d, d));
    return true;
}

/* The 16-bit transform, or the 32-bit one when the workspace would not fit. */
__attribute__((target("avx2"))) void Islow16OrWideAvx2(const int16_t *coef, unsigned char *dest,
                                                       int stride) {
    if (Islow16Avx2(coef, dest, stride))
        return;
    alignas(32) int32_t wide[64];
    for (int k = 0; k < 64; k++)
        wide[k] = coef[k];
    IslowAvx2(wide, dest, stride);
}
#endif
void IslowBaseline(const int32_t *c, unsigned char *d, int s) {
    Lanes samples[8];
    IslowCore(c, samples);
    StoreRows(samples, d, s);
}

using IslowFn = void (*)(const int32_t *, unsigned char *, int);
IslowFn PickIslow() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Avx2))
        return IslowAvx2;
    if (SimdAllows(Simd::Sse41))
        return IslowSse41;
#endif
    return IslowBaseline;
}
const IslowFn fastIslow = PickIslow();

/* Below AVX2 the 16-bit coefficients are widened for the 32-bit versions. */
void IslowWidened(const int16_t *coef, unsigned char *dest, int stride) {
    alignas(32) int32_t wide[64];
    for (int k = 0; k < 64; k++)
        wide[k] = coef[k];
    fastIslow(wide, dest, stride);
}

using Islow16Fn = void (*)(const int16_t *, unsigned char *, int);
Islow16Fn PickIslow16() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Avx2))
        return Islow16OrWideAvx2;
#endif
    return IslowWidened;
}
const Islow16Fn fastIslow16 = PickIslow16();

} // namespace

void kiv::IslowToByteScalar16(const int16_t *coef, unsigned char *dest, int stride) {
    int32_t wide[64];
    for (int k = 0; k < 64; k++)
        wide[k] = coef[k];
    IslowScalar(wide, dest, stride);
}
void kiv::IslowToByteFast16(const int16_t *coef, unsigned char *dest, int stride) {
    fastIslow16(coef, dest, stride);
}

void kiv::IslowToByteScalar(const int32_t *coef, unsigned char *dest, int stride) {
    IslowScalar(coef, dest, stride);
}
void kiv::IslowToByteFast(const int32_t *coef, unsigned char *dest, int stride) {
    fastIslow(coef, dest, stride);
}

void kiv::ScIToByteIslow(ScImage *scImage, ByteImage *byteImage) {
    int w, h;
    CoveredBlocks(scImage, byteImage, w, h);
    const bool scalar = ScalarForced();
    const int stride = byteImage->parentWidth;
    alignas(32) int16_t coef[64];
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const ScBlock *b = BlockAt(scImage, c, r);
            unsigned char *dest = PixelAt(byteImage, 8 * c, 8 * r);
            /* The list is read as sanitised (at most 63 entries, cut at the first index out of
             * order or past 63); the block itself is not changed, and its dc is not limited:
             * the level shift keeps a coded DC above the range a motion residual has. */
            int count = std::clamp<int>(b->numOfAC, 0, 63), n = 0, previous = 0;
            while (n < count && b->index[n] > previous && b->index[n] <= 63)
                previous = b->index[n++];
            if (n == 0) {
                /* Both passes keep a lone DC exact: (dc + 4) >> 3 in every sample. */
                unsigned char v = Saturate(Sra(K(b->dc) + 4, 3));
                for (int i = 0; i < 8; i++)
                    std::memset(dest + static_cast<ptrdiff_t>(i) * stride, v, 8);
                continue;
            }
            /* Zeroed a vector at a time (a string store is slow for 128 bytes). */
            for (int k = 0; k < 4; k++)
                reinterpret_cast<Lanes *>(coef)[k] = Lanes{};
            /* The DC keeps its level shift of 1024: the passes turn it into exactly +128. */
            coef[0] = b->dc;
            for (int i = 0; i < n; i++)
                coef[theZigZag[b->index[i]]] = b->value[i];
            if (scalar)
                IslowToByteScalar16(coef, dest, stride);
            else
                fastIslow16(coef, dest, stride);
        }
}

/* sc_i_to_byte_islow scImage byteImage: the pixels of an intra ScImage in the JPEG library's
 * accurate integer order. */
int ScIToByteIslowCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *sc;
    ByteImage *img;
    if (!c.usage("scImage byteImage", Colon::Spaced) ||
        !c.handle(sc, "%s : no such sc image %s\n") ||
        !c.handle(img, "%s : no such byte image %s\n"))
        return TCL_ERROR;
    ScIToByteIslow(sc, img);
    return TCL_OK;
}

static const KivCmdEntry islowRows[] = {
    {"sc_i_to_byte_islow", ScIToByteIslowCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivDctIslowCommands, islowRows)
