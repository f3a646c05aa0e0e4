/*
 * motion.cpp --
 *
 *	DCT-domain motion compensation: prediction blocks with half-sample
 *	interpolation, reconstruction of P and B planes, and encoding of
 *	planes against their prediction (intra, predicted or left uncoded).
 */
#include "kiv/motion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dct_internal.h"
#include "kiv/dct.h"
#include "sc_arith.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using namespace kiv;

/* ---- Kernels ---------------------------------------------------------------------- */

/*
 * The averaging and add-and-saturate kernels, each a plain scalar loop and,
 * on x86-64, an SSE2 version with the identical result: (a + b + 1) >> 1 is
 * the unsigned byte average instruction; the 4-point average is summed in
 * 16-bit lanes; the residual is narrowed with signed saturation (values
 * beyond 16 bits saturate to 0 or 255 either way) before the saturating
 * add and the unsigned pack. The versions are chosen once at load;
 * KIV_SCALAR (ScalarForced) selects the scalar ones at each call.
 */
namespace {

void Average2Scalar(const unsigned char *a, const unsigned char *b, unsigned char *dest,
                    int srcStride, int destStride) {
    for (int i = 0; i < 8; i++, a += srcStride, b += srcStride, dest += destStride)
        for (int j = 0; j < 8; j++)
            dest[j] = static_cast<unsigned char>((a[j] + b[j] + 1) >> 1);
}

void Average4Scalar(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                    const unsigned char *d, unsigned char *dest, int srcStride, int destStride) {
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++)
            dest[j] = static_cast<unsigned char>((a[j] + b[j] + c[j] + d[j] + 2) >> 2);
        a += srcStride, b += srcStride, c += srcStride, d += srcStride, dest += destStride;
    }
}

/* The prediction at half samples both ways from one source: the 4-point average of p, p + 1,
 * the same one row down. */
void InterpolateBothScalar(const unsigned char *p, int srcStride, unsigned char *dest,
                           int destStride) {
    Average4Scalar(p, p + 1, p + srcStride, p + srcStride + 1, dest, srcStride, destStride);
}

/* The prediction at a half sample down: the 2-point average of p and the same one row down. */
void InterpolateDownScalar(const unsigned char *p, int srcStride, unsigned char *dest,
                           int destStride) {
    Average2Scalar(p, p + srcStride, dest, srcStride, destStride);
}

/* out = (out + other + 1) >> 1 over 64 bytes. */
void AverageInPlaceScalar(unsigned char *out, const unsigned char *other) {
    for (int i = 0; i < 64; i++)
        out[i] = static_cast<unsigned char>((out[i] + other[i] + 1) >> 1);
}

void AddResidualLoop(const int32_t *residual, const unsigned char *pred, unsigned char *dest,
                     int destStride) {
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            dest[static_cast<ptrdiff_t>(i) * destStride + j] =
                KivSaturate(pred[i * 8 + j] + residual[i * 8 + j]);
}

#if defined(__x86_64__)
/* Rows i and i + 1 of an 8-wide block in one register. */
__attribute__((target("sse2"))) inline __m128i LoadTwoRows(const unsigned char *p, int stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + stride)));
}
__attribute__((target("sse2"))) inline void StoreTwoRows(__m128i v, unsigned char *p, int stride) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm_unpackhi_epi64(v, v));
}

__attribute__((target("sse2"))) void Average2Sse2(const unsigned char *a, const unsigned char *b,
                                                  unsigned char *dest, int srcStride,
                                                  int destStride) {
    for (int i = 0; i < 8; i += 2) {
        StoreTwoRows(_mm_avg_epu8(LoadTwoRows(a, srcStride), LoadTwoRows(b, srcStride)), dest,
                     destStride);
        a += 2 * srcStride, b += 2 * srcStride, dest += 2 * destStride;
    }
}

/*
 * The 4-point average from byte averages: with t1 = avg(a, b), t2 = avg(c,
 * d), avg(t1, t2) rounds up once too often exactly when a + b or c + d is
 * odd and t1 + t2 is odd, so that bit is taken off.
 */
__attribute__((target("sse2"))) void Average4Sse2(const unsigned char *a, const unsigned char *b,
                                                  const unsigned char *c, const unsigned char *d,
                                                  unsigned char *dest, int srcStride,
                                                  int destStride) {
    const __m128i one = _mm_set1_epi8(1);
    for (int i = 0; i < 8; i += 2) {
        __m128i va = LoadTwoRows(a, srcStride), vb = LoadTwoRows(b, srcStride);
        __m128i vc = LoadTwoRows(c, srcStride), vd = LoadTwoRows(d, srcStride);
        __m128i t1 = _mm_avg_epu8(va, vb), t2 = _mm_avg_epu8(vc, vd);
        __m128i odd = _mm_or_si128(_mm_xor_si128(va, vb), _mm_xor_si128(vc, vd));
        __m128i fix = _mm_and_si128(_mm_and_si128(odd, _mm_xor_si128(t1, t2)), one);
        StoreTwoRows(_mm_sub_epi8(_mm_avg_epu8(t1, t2), fix), dest, destStride);
        a += 2 * srcStride, b += 2 * srcStride, c += 2 * srcStride, d += 2 * srcStride;
        dest += 2 * destStride;
    }
}

/*
 * The same two from one source, each source row loaded once: row i of the
 * lower pair is row i + 1 of the upper one.
 */
__attribute__((target("sse2"))) void InterpolateBothSse2(const unsigned char *p, int srcStride,
                                                         unsigned char *dest, int destStride) {
    const __m128i one = _mm_set1_epi8(1);
    auto load = [](const unsigned char *q) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q));
    };
    __m128i x = load(p), y = load(p + 1);
    __m128i t = _mm_avg_epu8(x, y), odd = _mm_xor_si128(x, y);
    for (int i = 0; i < 8; i++) {
        p += srcStride;
        x = load(p), y = load(p + 1);
        __m128i tn = _mm_avg_epu8(x, y), oddn = _mm_xor_si128(x, y);
        __m128i fix =
            _mm_and_si128(_mm_and_si128(_mm_or_si128(odd, oddn), _mm_xor_si128(t, tn)), one);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + static_cast<ptrdiff_t>(i) * destStride),
                         _mm_sub_epi8(_mm_avg_epu8(t, tn), fix));
        t = tn, odd = oddn;
    }
}

__attribute__((target("sse2"))) void InterpolateDownSse2(const unsigned char *p, int srcStride,
                                                         unsigned char *dest, int destStride) {
    __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    for (int i = 0; i < 8; i++) {
        p += srcStride;
        __m128i next = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + static_cast<ptrdiff_t>(i) * destStride),
                         _mm_avg_epu8(row, next));
        row = next;
    }
}

__attribute__((target("sse2"))) void AverageInPlaceSse2(unsigned char *out,
                                                        const unsigned char *other) {
    for (int i = 0; i < 64; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(other + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_avg_epu8(x, y));
    }
}

__attribute__((target("sse2"))) void AddResidualSse2(const int32_t *residual,
                                                     const unsigned char *pred, unsigned char *dest,
                                                     int destStride) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; i += 2, residual += 16, pred += 16, dest += 2 * destStride) {
        auto load = [&](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(residual + k));
        };
        __m128i r0 = _mm_packs_epi32(load(0), load(4));
        __m128i r1 = _mm_packs_epi32(load(8), load(12));
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pred));
        __m128i v0 = _mm_adds_epi16(r0, _mm_unpacklo_epi8(p, zero));
        __m128i v1 = _mm_adds_epi16(r1, _mm_unpackhi_epi8(p, zero));
        StoreTwoRows(_mm_packus_epi16(v0, v1), dest, destStride);
    }
}
#endif

struct MotionKernels {
    void (*average2)(const unsigned char *, const unsigned char *, unsigned char *, int, int);
    void (*average4)(const unsigned char *, const unsigned char *, const unsigned char *,
                     const unsigned char *, unsigned char *, int, int);
    void (*averageInPlace)(unsigned char *, const unsigned char *);
    void (*addResidual)(const int32_t *, const unsigned char *, unsigned char *, int);
    void (*interpolateBoth)(const unsigned char *, int, unsigned char *, int);
    void (*interpolateDown)(const unsigned char *, int, unsigned char *, int);
};

const MotionKernels scalarKernels = {Average2Scalar,  Average4Scalar,        AverageInPlaceScalar,
                                     AddResidualLoop, InterpolateBothScalar, InterpolateDownScalar};

MotionKernels PickKernels() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Sse2))
        return {Average2Sse2,    Average4Sse2,        AverageInPlaceSse2,
                AddResidualSse2, InterpolateBothSse2, InterpolateDownSse2};
#endif
    return scalarKernels;
}
const MotionKernels fastKernels = PickKernels();

inline const MotionKernels &Kernels() {
    return internal::ScalarPathsForced() ? scalarKernels : fastKernels;
}

/*
 * Kernels over whole macroblocks for the reconstruction's fast path: the
 * prediction of 16x16 samples at whole or half positions, and a block of
 * 8 or 16 samples per row averaged into another (both rows strided). Each
 * result equals the 8x8 kernels' on the four quarters.
 */
void AverageRowsScalar(unsigned char *out, int outStride, const unsigned char *other,
                       int otherStride, int size) {
    for (int i = 0; i < size; i++, out += outStride, other += otherStride)
        for (int j = 0; j < size; j++)
            out[j] = static_cast<unsigned char>((out[j] + other[j] + 1) >> 1);
}

#if defined(__x86_64__)
__attribute__((target("sse2"))) inline __m128i Load16(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
__attribute__((target("sse2"))) inline void Store16(unsigned char *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

/* The 16x16 prediction from p (rows srcStride apart) with half-sample flags hx, hy. */
__attribute__((target("sse2"))) void Predict16Sse2(const unsigned char *p, int srcStride, int hx,
                                                   int hy, unsigned char *dest, int destStride) {
    if (hx && hy) {
        /* The 4-point average from byte averages, as InterpolateBothSse2. */
        const __m128i one = _mm_set1_epi8(1);
        __m128i x = Load16(p), y = Load16(p + 1);
        __m128i t = _mm_avg_epu8(x, y), odd = _mm_xor_si128(x, y);
        for (int i = 0; i < 16; i++, dest += destStride) {
            p += srcStride;
            x = Load16(p), y = Load16(p + 1);
            __m128i tn = _mm_avg_epu8(x, y), oddn = _mm_xor_si128(x, y);
            __m128i fix =
                _mm_and_si128(_mm_and_si128(_mm_or_si128(odd, oddn), _mm_xor_si128(t, tn)), one);
            Store16(dest, _mm_sub_epi8(_mm_avg_epu8(t, tn), fix));
            t = tn, odd = oddn;
        }
    } else if (hx) {
        for (int i = 0; i < 16; i++, p += srcStride, dest += destStride)
            Store16(dest, _mm_avg_epu8(Load16(p), Load16(p + 1)));
    } else if (hy) {
        __m128i row = Load16(p);
        for (int i = 0; i < 16; i++, dest += destStride) {
            p += srcStride;
            __m128i next = Load16(p);
            Store16(dest, _mm_avg_epu8(row, next));
            row = next;
        }
    } else {
        for (int i = 0; i < 16; i++, p += srcStride, dest += destStride)
            Store16(dest, Load16(p));
    }
}

__attribute__((target("sse2"))) void AverageRowsSse2(unsigned char *out, int outStride,
                                                     const unsigned char *other, int otherStride,
                                                     int size) {
    if (size == 16) {
        for (int i = 0; i < 16; i++, out += outStride, other += otherStride)
            Store16(out, _mm_avg_epu8(Load16(out), Load16(other)));
        return;
    }
    for (int i = 0; i < size; i++, out += outStride, other += otherStride) {
        __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(out));
        __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(other));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_avg_epu8(a, b));
    }
}
#endif

struct WideKernels {
    /* NULL: the 16x16 prediction is made as four 8x8 ones. */
    void (*predict16)(const unsigned char *, int, int, int, unsigned char *, int);
    void (*averageRows)(unsigned char *, int, const unsigned char *, int, int);
};

WideKernels PickWideKernels() {
#if defined(__x86_64__)
    if (SimdAllows(Simd::Sse2))
        return {Predict16Sse2, AverageRowsSse2};
#endif
    return {nullptr, AverageRowsScalar};
}
const WideKernels wideKernels = PickWideKernels();

} // namespace

/* ---- Block helpers ----------------------------------------------------------- */

void BlockCopyToYuv2(const unsigned char *a, const unsigned char *b, unsigned char *dest,
                     int srcStride, int destStride) {
    Kernels().average2(a, b, dest, srcStride, destStride);
}

void BlockCopyToYuv4(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                     const unsigned char *d, unsigned char *dest, int srcStride, int destStride) {
    Kernels().average4(a, b, c, d, dest, srcStride, destStride);
}

namespace {
inline unsigned char Clip255(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }
} // namespace

// The residual is packed 8 values to a row while pred follows srcStride, so the two pointers
// advance differently. The sum can leave the byte range, hence the clamp: 200 + 90 is stored as
// 255.
void BlockDiffToYuv1(const short *residual, const unsigned char *pred, unsigned char *dest,
                     int srcStride, int destStride) {
    for (int i = 0; i < 8; i++, residual += 8, pred += srcStride, dest += destStride)
        for (int j = 0; j < 8; j++)
            dest[j] = Clip255(residual[j] + pred[j]);
}

// The average is rounded before the residual is added, and only the final sum is clamped. With a =
// 10, b = 11 and residual -20 the prediction is 11, the sum -9 and the stored sample 0.
void BlockDiffToYuv2(const short *residual, const unsigned char *a, const unsigned char *b,
                     unsigned char *dest, int srcStride, int destStride) {
    for (int i = 0; i < 8; i++, residual += 8, a += srcStride, b += srcStride, dest += destStride)
        for (int j = 0; j < 8; j++)
            dest[j] = Clip255(residual[j] + ((a[j] + b[j] + 1) >> 1));
}

// Same order as the two-source form: rounded mean first, then residual, then clamp. Folding the
// residual into the sum before the shift would scale it by a quarter.
void BlockDiffToYuv4(const short *residual, const unsigned char *a, const unsigned char *b,
                     const unsigned char *c, const unsigned char *d, unsigned char *dest,
                     int srcStride, int destStride) {
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++)
            dest[j] = Clip255(residual[j] + ((a[j] + b[j] + c[j] + d[j] + 2) >> 2));
        residual += 8, a += srcStride, b += srcStride, c += srcStride, d += srcStride;
        dest += destStride;
    }
}

void BlockMakeItBlack(unsigned char *dest, int stride) {
    for (int i = 0; i < 8; i++)
        std::memset(dest + static_cast<ptrdiff_t>(i) * stride, 0, 8);
}

/* ---- Prediction -------------------------------------------------------------------- */

namespace {
// Coordinates outside the image take the nearest edge sample, so vectors may point past the
// border. The image must be at least 1 x 1, because std::clamp needs an upper bound that is not
// below the lower one.
inline unsigned char ClampedSample(const ByteImage *ref, int x, int y) {
    return *PixelAt(ref, std::clamp(x, 0, ref->width - 1), std::clamp(y, 0, ref->height - 1));
}
} // namespace

void kiv::PredictScalar(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out) {
    // An empty reference has no edge sample to repeat, and the clamp bounds would be 0 and -1, so
    // the prediction becomes all zeros instead.
    if (ref->width <= 0 || ref->height <= 0) {
        std::memset(out, 0, 64);
        return;
    }
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++) {
            // All four neighbours are fetched whatever hx and hy say; clamping keeps the unused
            // ones inside the image, and the flags then choose which of them enter the average.
            int a = ClampedSample(ref, x + j, y + i);
            int right = ClampedSample(ref, x + j + 1, y + i);
            int below = ClampedSample(ref, x + j, y + i + 1);
            int belowRight = ClampedSample(ref, x + j + 1, y + i + 1);
            int v;
            if (hx && hy)
                v = (a + right + below + belowRight + 2) >> 2;
            else if (hx)
                v = (a + right + 1) >> 1;
            else if (hy)
                v = (a + below + 1) >> 1;
            else
                v = a;
            out[i * 8 + j] = static_cast<unsigned char>(v);
        }
    }
}

namespace {
/* The fast prediction (PredictFast), bound directly by the loops of this file. */
void PredictInside(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out) {
    /* Long arithmetic: positions come from script vectors and image sizes. */
    bool inside = x >= 0 && y >= 0 && static_cast<long long>(x) + 8 + (hx != 0) <= ref->width &&
                  static_cast<long long>(y) + 8 + (hy != 0) <= ref->height;
    if (!inside) {
        PredictScalar(ref, x, y, hx, hy, out);
        return;
    }
    const unsigned char *p = PixelAt(ref, x, y);
    int stride = ref->parentWidth;
    if (hx && hy)
        fastKernels.interpolateBoth(p, stride, out, 8);
    else if (hx)
        fastKernels.average2(p, p + 1, out, stride, 8);
    else if (hy)
        fastKernels.interpolateDown(p, stride, out, 8);
    else
        for (int i = 0; i < 8; i++)
            std::memcpy(out + i * 8, p + static_cast<ptrdiff_t>(i) * stride, 8);
}
} // namespace

void kiv::PredictFast(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out) {
    PredictInside(ref, x, y, hx, hy, out);
}

void kiv::AddResidualScalar(const int32_t *residual, const unsigned char *pred, unsigned char *dest,
                            int destStride) {
    AddResidualLoop(residual, pred, dest, destStride);
}

void kiv::AddResidualFast(const int32_t *residual, const unsigned char *pred, unsigned char *dest,
                          int destStride) {
    fastKernels.addResidual(residual, pred, dest, destStride);
}

namespace {

inline void Predict(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out) {
    if (internal::ScalarPathsForced())
        PredictScalar(ref, x, y, hx, hy, out);
    else
        PredictInside(ref, x, y, hx, hy, out);
}

/* A vector component as used by a plane: divided by 2^shift toward zero (without a division). */
inline int Component(int m, int shift) {
    int roundUp = (m < 0) ? (1 << shift) - 1 : 0;
    return (m + roundUp) >> shift;
}

/* The prediction of block (c, r) from ref with one vector (shift 1 for chrominance). */
inline void PredictBlock(const ByteImage *ref, const Vector &v, int c, int r, int shift,
                         unsigned char *out) {
    // Division, unlike a shift, truncates toward zero: a component of -5 at shift 1 becomes -2,
    // not -3. Replacing it with >> would move negative chrominance vectors by half a sample.
    int right = Component(v.right, shift), down = Component(v.down, shift);
    // Components count half samples. The shift floors and the low bit gives the fraction, which
    // together also work for negatives: -3 splits into -2 whole samples plus one half, that is
    // -1.5.
    Predict(ref, 8 * c + (right >> 1), 8 * r + (down >> 1), right & 1, down & 1, out);
}

/* The bidirectional prediction: one direction, or the rounded-up average of both. */
void PredictBidir(const ByteImage *past, const ByteImage *future, const Vector *fwd,
                  const Vector *bwd, int c, int r, int shift, unsigned char *out) {
    if (fwd && bwd) {
        unsigned char back[64];
        PredictBlock(past, *fwd, c, r, shift, out);
        PredictBlock(future, *bwd, c, r, shift, back);
        Kernels().averageInPlace(out, back);
    } else if (fwd) {
        PredictBlock(past, *fwd, c, r, shift, out);
    } else {
        PredictBlock(future, *bwd, c, r, shift, out);
    }
}

// Null tells the caller that the vector image does not reach this position. Only the upper bounds
// are tested, so c and r must not be negative.
inline const Vector *VectorAt(const VectorImage *v, int c, int r) {
    if (c >= v->width || r >= v->height)
        return nullptr;
    return v->firstByte + static_cast<ptrdiff_t>(r) * v->parentWidth + c;
}

// All 64 samples are written without clipping, so block (c, r) must lie wholly inside dest. The
// decoders take their block ranges from CoveredBlocks for this reason.
inline void WritePrediction(const unsigned char *pred, ByteImage *dest, int c, int r) {
    unsigned char *out = PixelAt(dest, 8 * c, 8 * r);
    for (int i = 0; i < 8; i++)
        std::memcpy(out + static_cast<ptrdiff_t>(i) * dest->parentWidth, pred + i * 8, 8);
}

/*
 * Writes block (c, r): the intra decode alone (pred NULL) or prediction
 * plus residual. The block is sanitised in the same pass that reads it.
 */
void WriteDecoded(ScBlock *b, const unsigned char *pred, ByteImage *dest, int c, int r) {
    static const unsigned char noPrediction[64] = {};
    internal::SanitizeInverseAdd(b, pred ? pred : noPrediction, 8, PixelAt(dest, 8 * c, 8 * r),
                                 dest->parentWidth);
}

/*
 * The sanitiser for a block whose coefficients are not used (a predicted
 * block): the parsers write such blocks with an empty list and a sound dc,
 * on which the sanitiser changes nothing, so it runs only for others.
 */
inline void SanitizeUnused(ScBlock *b) {
    if (b->numOfAC != 0 || b->dc < KIV_CROP_MIN || b->dc > KIV_CROP_MAX)
        ScBlockSanitize(b);
}

/* ---- Decoding ------------------------------------------------------------------------ */

/* P reconstruction; a chrominance block has its own vector, halved. */
void DecodeP(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest, bool chroma) {
    int w, h;
    CoveredBlocks(sc, dest, w, h);
    int shift = chroma ? 1 : 0;
    unsigned char pred[64];
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            const Vector *vec = chroma ? VectorAt(v, c, r) : VectorAt(v, c / 2, r / 2);
            if (!vec)
                continue;
            ScBlock *b = BlockAt(sc, c, r);
            if (b->skipMB == 1 || b->skipBlock == 1) {
                SanitizeUnused(b);
                PredictBlock(prev, *vec, c, r, shift, pred);
                WritePrediction(pred, dest, c, r);
            } else if (b->intracoded == 1) {
                WriteDecoded(b, nullptr, dest, c, r);
            } else {
                PredictBlock(prev, *vec, c, r, shift, pred);
                WriteDecoded(b, pred, dest, c, r);
            }
        }
    }
}

/* The directions of a B macroblock: the vectors in use, NULL for an unused direction. */
struct Directions {
    // The vectors are held by value, and each is meaningful only when its flag is set. DecodeB
    // passes their addresses to PredictBidir, or null when the flag is clear.
    Vector fwd, bwd;
    bool hasFwd = false, hasBwd = false;
};

/*
 * B reconstruction in macroblock order, so that a skipped macroblock takes
 * the directions and vectors of the previous macroblock that was not
 * skipped. A luminance macroblock is 2x2 blocks, a chrominance one 1 block.
 * Skipped macroblocks before any coded one are left as they are.
 */
void DecodeB(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past, ByteImage *future,
             ByteImage *dest, bool chroma) {
    int w, h;
    CoveredBlocks(sc, dest, w, h);
    int span = chroma ? 1 : 2, shift = chroma ? 1 : 0;
    int mbw = (w + span - 1) / span, mbh = (h + span - 1) / span;
    Directions last;
    bool haveLast = false;
    unsigned char pred[64];
    for (int mr = 0; mr < mbh; mr++) {
        for (int mc = 0; mc < mbw; mc++) {
            const Vector *fv = VectorAt(fwd, mc, mr), *bv = VectorAt(bwd, mc, mr);
            if (!fv || !bv)
                continue;
            Directions here;
            here.fwd = *fv, here.bwd = *bv;
            here.hasFwd = fv->exists != 0, here.hasBwd = bv->exists != 0;
            bool coded = false;
            for (int k = 0; k < span * span; k++) {
                int c = mc * span + k % span, r = mr * span + k / span;
                if (c >= w || r >= h)
                    continue;
                ScBlock *b = BlockAt(sc, c, r);
                if (b->skipMB == 1) {
                    SanitizeUnused(b);
                    if (!haveLast || (!last.hasFwd && !last.hasBwd))
                        continue;
                    PredictBidir(past, future, last.hasFwd ? &last.fwd : nullptr,
                                 last.hasBwd ? &last.bwd : nullptr, c, r, shift, pred);
                    WritePrediction(pred, dest, c, r);
                    continue;
                }
                coded = true;
                if (b->intracoded == 1) {
                    WriteDecoded(b, nullptr, dest, c, r);
                    continue;
                }
                if (!here.hasFwd && !here.hasBwd) {
                    SanitizeUnused(b);
                    std::fprintf(stderr, "predicted block(%d %d) : both vector does not exists.\n",
                                 r, c);
                    continue;
                }
                PredictBidir(past, future, here.hasFwd ? &here.fwd : nullptr,
                             here.hasBwd ? &here.bwd : nullptr, c, r, shift, pred);
                if (b->skipBlock == 1) {
                    SanitizeUnused(b);
                    WritePrediction(pred, dest, c, r);
                } else {
                    WriteDecoded(b, pred, dest, c, r);
                }
            }
            if (coded)
                last = here, haveLast = true;
        }
    }
}

/* ---- Decoding by macroblocks ----------------------------------------------------------- */

/*
 * The fast reconstruction (not under KIV_SCALAR) works a macroblock at a
 * time: the prediction of all its blocks is formed once, straight into
 * the destination (16x16 luminance, 8x8 chrominance), and the residual of
 * each coded block is then added to it in place. Every sample comes out
 * as in the block-by-block reference above, which remains the path for
 * what this one does not cover: macroblocks cut by the covered area,
 * blocks of one macroblock with differing skip flags, predicted blocks
 * without a vector, and a destination that shares memory with a
 * reference (the prediction would then read samples already written).
 */

/* The bytes an image's samples span, [first, end); empty for an empty image. */
inline void SampleSpan(const ByteImage *img, uintptr_t &first, uintptr_t &end) {
    first = end = reinterpret_cast<uintptr_t>(img->firstByte);
    if (img->width > 0 && img->height > 0)
        end += static_cast<uintptr_t>(img->height - 1) * static_cast<uintptr_t>(img->parentWidth) +
               static_cast<uintptr_t>(img->width);
}

/* True when dest's samples and ref's lie apart and ref has samples to predict from. */
inline bool ApartFrom(const ByteImage *dest, const ByteImage *ref) {
    if (ref->width <= 0 || ref->height <= 0 || ref->parentWidth < ref->width)
        return false;
    uintptr_t a0, a1, b0, b1;
    SampleSpan(dest, a0, a1);
    SampleSpan(ref, b0, b1);
    return a1 <= b0 || b1 <= a0;
}

/*
 * The prediction of a size x size area (8 or 16) at (x, y) of ref with
 * half-sample flags, written to out (rows outStride apart). Areas reaching
 * past the reference's edges are made 8x8 at a time by the block
 * prediction, which clamps.
 */
void PredictArea(const ByteImage *ref, int x, int y, int hx, int hy, int size, unsigned char *out,
                 int outStride) {
    bool inside = x >= 0 && y >= 0 && static_cast<long long>(x) + size + (hx != 0) <= ref->width &&
                  static_cast<long long>(y) + size + (hy != 0) <= ref->height;
    const unsigned char *p = inside ? PixelAt(ref, x, y) : nullptr;
    int stride = ref->parentWidth;
    if (inside && size == 16 && wideKernels.predict16) {
        wideKernels.predict16(p, stride, hx, hy, out, outStride);
        return;
    }
    if (inside && size == 8) {
        if (hx && hy)
            fastKernels.interpolateBoth(p, stride, out, outStride);
        else if (hx)
            fastKernels.average2(p, p + 1, out, stride, outStride);
        else if (hy)
            fastKernels.interpolateDown(p, stride, out, outStride);
        else
            for (int i = 0; i < 8; i++)
                std::memcpy(out + static_cast<ptrdiff_t>(i) * outStride,
                            p + static_cast<ptrdiff_t>(i) * stride, 8);
        return;
    }
    for (int by = 0; by < size; by += 8)
        for (int bx = 0; bx < size; bx += 8) {
            unsigned char block[64];
            PredictInside(ref, x + bx, y + by, hx, hy, block);
            for (int i = 0; i < 8; i++)
                std::memcpy(out + static_cast<ptrdiff_t>(by + i) * outStride + bx, block + 8 * i,
                            8);
        }
}

/* The prediction of the macroblock whose top-left block is (c, r), with one vector. */
inline void PredictMacroblock(const ByteImage *ref, const Vector &v, int c, int r, int shift,
                              int size, unsigned char *out, int outStride) {
    int right = Component(v.right, shift), down = Component(v.down, shift);
    PredictArea(ref, 8 * c + (right >> 1), 8 * r + (down >> 1), right & 1, down & 1, size, out,
                outStride);
}

/* The bidirectional prediction of a macroblock into out: one direction, or both averaged. */
void PredictMacroblockBidir(const ByteImage *past, const ByteImage *future, const Vector *fwd,
                            const Vector *bwd, int c, int r, int shift, int size,
                            unsigned char *out, int outStride) {
    if (fwd && bwd) {
        unsigned char back[256];
        PredictMacroblock(past, *fwd, c, r, shift, size, out, outStride);
        PredictMacroblock(future, *bwd, c, r, shift, size, back, size);
        wideKernels.averageRows(out, outStride, back, size, size);
    } else if (fwd) {
        PredictMacroblock(past, *fwd, c, r, shift, size, out, outStride);
    } else {
        PredictMacroblock(future, *bwd, c, r, shift, size, out, outStride);
    }
}

/* The residual of a coded block added to the prediction already in dest. */
inline void AddInPlace(ScBlock *b, ByteImage *dest, int c, int r) {
    unsigned char *out = PixelAt(dest, 8 * c, 8 * r);
    internal::SanitizeInverseAdd(b, out, dest->parentWidth, out, dest->parentWidth);
}

/* The blocks of macroblock (mc, mr), span x span of them; false if the covered area cuts it. */
inline bool MacroblockBlocks(ScImage *sc, int w, int h, int mc, int mr, int span,
                             ScBlock *(&blocks)[4]) {
    int c0 = mc * span, r0 = mr * span;
    if (c0 + span > w || r0 + span > h)
        return false;
    for (int k = 0; k < span * span; k++)
        blocks[k] = BlockAt(sc, c0 + k % span, r0 + k / span);
    return true;
}

/* One P block of the reference path (DecodeP's body). */
void DecodePBlock(ScImage *sc, const Vector &vec, ByteImage *prev, ByteImage *dest, int c, int r,
                  int shift) {
    unsigned char pred[64];
    ScBlock *b = BlockAt(sc, c, r);
    if (b->skipMB == 1 || b->skipBlock == 1) {
        SanitizeUnused(b);
        PredictBlock(prev, vec, c, r, shift, pred);
        WritePrediction(pred, dest, c, r);
    } else if (b->intracoded == 1) {
        WriteDecoded(b, nullptr, dest, c, r);
    } else {
        PredictBlock(prev, vec, c, r, shift, pred);
        WriteDecoded(b, pred, dest, c, r);
    }
}

template <bool chroma>
void DecodePByMacroblocks(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest) {
    int w, h;
    CoveredBlocks(sc, dest, w, h);
    constexpr int span = chroma ? 1 : 2, shift = chroma ? 1 : 0, size = 8 * span;
    int mbw = (w + span - 1) / span, mbh = (h + span - 1) / span;
    int stride = dest->parentWidth;
    for (int mr = 0; mr < mbh; mr++) {
        for (int mc = 0; mc < mbw; mc++) {
            const Vector *vec = VectorAt(v, mc, mr);
            if (!vec)
                continue;
            ScBlock *blocks[4];
            int c0 = mc * span, r0 = mr * span;
            if (!MacroblockBlocks(sc, w, h, mc, mr, span, blocks)) {
                for (int r = r0; r < std::min(h, r0 + span); r++)
                    for (int c = c0; c < std::min(w, c0 + span); c++)
                        DecodePBlock(sc, *vec, prev, dest, c, r, shift);
                continue;
            }
            bool predicted = false;
            for (int k = 0; k < span * span; k++)
                predicted |= blocks[k]->skipMB == 1 || blocks[k]->skipBlock == 1 ||
                             blocks[k]->intracoded != 1;
            if (predicted)
                PredictMacroblock(prev, *vec, c0, r0, shift, size, PixelAt(dest, 8 * c0, 8 * r0),
                                  stride);
            for (int k = 0; k < span * span; k++) {
                ScBlock *b = blocks[k];
                int c = c0 + k % span, r = r0 + k / span;
                if (b->skipMB == 1 || b->skipBlock == 1)
                    SanitizeUnused(b);
                else if (b->intracoded == 1)
                    WriteDecoded(b, nullptr, dest, c, r);
                else
                    AddInPlace(b, dest, c, r);
            }
        }
    }
}

/*
 * One B block of the reference path (DecodeB's body); answers whether the
 * block counts as coded (not a skipped macroblock's).
 */
bool DecodeBBlock(ScImage *sc, const Directions &here, const Directions &last, bool haveLast,
                  ByteImage *past, ByteImage *future, ByteImage *dest, int c, int r, int shift) {
    unsigned char pred[64];
    ScBlock *b = BlockAt(sc, c, r);
    if (b->skipMB == 1) {
        SanitizeUnused(b);
        if (!haveLast || (!last.hasFwd && !last.hasBwd))
            return false;
        PredictBidir(past, future, last.hasFwd ? &last.fwd : nullptr,
                     last.hasBwd ? &last.bwd : nullptr, c, r, shift, pred);
        WritePrediction(pred, dest, c, r);
        return false;
    }
    if (b->intracoded == 1) {
        WriteDecoded(b, nullptr, dest, c, r);
        return true;
    }
    if (!here.hasFwd && !here.hasBwd) {
        SanitizeUnused(b);
        std::fprintf(stderr, "predicted block(%d %d) : both vector does not exists.\n", r, c);
        return true;
    }
    PredictBidir(past, future, here.hasFwd ? &here.fwd : nullptr, here.hasBwd ? &here.bwd : nullptr,
                 c, r, shift, pred);
    if (b->skipBlock == 1) {
        SanitizeUnused(b);
        WritePrediction(pred, dest, c, r);
    } else {
        WriteDecoded(b, pred, dest, c, r);
    }
    return true;
}

template <bool chroma>
void DecodeBByMacroblocks(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past,
                          ByteImage *future, ByteImage *dest) {
    int w, h;
    CoveredBlocks(sc, dest, w, h);
    constexpr int span = chroma ? 1 : 2, shift = chroma ? 1 : 0, size = 8 * span;
    int mbw = (w + span - 1) / span, mbh = (h + span - 1) / span;
    int stride = dest->parentWidth;
    Directions last;
    bool haveLast = false;
    for (int mr = 0; mr < mbh; mr++) {
        for (int mc = 0; mc < mbw; mc++) {
            const Vector *fv = VectorAt(fwd, mc, mr), *bv = VectorAt(bwd, mc, mr);
            if (!fv || !bv)
                continue;
            Directions here;
            here.fwd = *fv, here.bwd = *bv;
            here.hasFwd = fv->exists != 0, here.hasBwd = bv->exists != 0;
            int c0 = mc * span, r0 = mr * span;
            ScBlock *blocks[4];
            bool whole = MacroblockBlocks(sc, w, h, mc, mr, span, blocks);
            int skipped = 0, predicted = 0;
            for (int k = 0; whole && k < span * span; k++) {
                skipped += blocks[k]->skipMB == 1;
                predicted += blocks[k]->skipMB != 1 && blocks[k]->intracoded != 1;
            }
            bool uniform = whole && (skipped == 0 || skipped == span * span) &&
                           (predicted == 0 || here.hasFwd || here.hasBwd);
            if (!uniform) {
                bool coded = false;
                for (int r = r0; r < std::min(h, r0 + span); r++)
                    for (int c = c0; c < std::min(w, c0 + span); c++)
                        coded |=
                            DecodeBBlock(sc, here, last, haveLast, past, future, dest, c, r, shift);
                if (coded)
                    last = here, haveLast = true;
                continue;
            }
            unsigned char *out = PixelAt(dest, 8 * c0, 8 * r0);
            if (skipped) {
                /* Skipped: the previous coded macroblock's prediction, or left as it is. */
                for (int k = 0; k < span * span; k++)
                    SanitizeUnused(blocks[k]);
                if (haveLast && (last.hasFwd || last.hasBwd))
                    PredictMacroblockBidir(past, future, last.hasFwd ? &last.fwd : nullptr,
                                           last.hasBwd ? &last.bwd : nullptr, c0, r0, shift, size,
                                           out, stride);
                continue;
            }
            if (predicted)
                PredictMacroblockBidir(past, future, here.hasFwd ? &here.fwd : nullptr,
                                       here.hasBwd ? &here.bwd : nullptr, c0, r0, shift, size, out,
                                       stride);
            for (int k = 0; k < span * span; k++) {
                ScBlock *b = blocks[k];
                int c = c0 + k % span, r = r0 + k / span;
                if (b->intracoded == 1)
                    WriteDecoded(b, nullptr, dest, c, r);
                else if (b->skipBlock == 1)
                    SanitizeUnused(b);
                else
                    AddInPlace(b, dest, c, r);
            }
            last = here, haveLast = true;
        }
    }
}

/* ---- Encoding --------------------------------------------------------------------------- */

/* Intra coding of block (c, r) of curr: transformed, dc / 8 and AC rounded half away from zero. */
void IntraCode(const ByteImage *curr, int c, int r, int scale, const int *table, ScBlock *b) {
    short coef[64];
    const unsigned char *p = PixelAt(curr, 8 * c, 8 * r);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            coef[i * 8 + j] = p[static_cast<ptrdiff_t>(i) * curr->parentWidth + j];
    // The transform works in place on shorts, which is why the samples are first widened into
    // coef.
    DCTBlock(coef);
    b->intracoded = 1;
    b->skipBlock = 0;
    // The DC step is fixed at 8 and depends on neither the scale nor the table, unlike the AC
    // steps below.
    b->dc = static_cast<int16_t>(RoundDiv8(coef[0]));
    int n = 0;
    // z is a zigzag position: theZigZag maps it to the place in the coefficient block, while the
    // position itself is what gets stored in index.
    for (int z = 1; z < 64; z++) {
        int q = QuantizeRounded(coef[theZigZag[z]], scale * QuantEntry(table, z));
        // Zero coefficients are dropped and the rest packed: nonzero values at z = 1 and z = 5
        // give index 1, 5 and n = 2. At most 63 entries arise, so the count fits int8_t.
        if (q == 0)
            continue;
        b->index[n] = static_cast<uint8_t>(z);
        b->value[n++] = Clamp16(q);
    }
    b->numOfAC = static_cast<int8_t>(n);
}

/* Marks a block uncoded: no coefficients, not intra. */
inline void LeaveUncoded(ScBlock *b) {
    // The decoders show a block in this state as its prediction alone. skipMB is not touched here.
    b->skipBlock = 1;
    b->intracoded = 0;
    b->dc = 0;
    b->numOfAC = 0;
}

// For sample differences the sum is at most 64 * 255 = 16320.
inline int AbsSum(const short *residual) {
    int sad = 0;
    for (int i = 0; i < 64; i++)
        sad += std::abs(residual[i]);
    return sad;
}

/*
 * Predicted coding of a residual: uncoded when its sum of absolute
 * differences is below 128 or when every coefficient quantises to 0;
 * otherwise every coefficient, the DC included, is 8 v / (scale q)
 * truncated toward zero.
 */
void PredictedCode(short *residual, int scale, const int *table, ScBlock *b) {
    // The limit equals a mean difference of 2 per sample: 64 differences of 2 sum to 128 and are
    // coded, while lowering one of them to 1 gives 127 and leaves the block uncoded. It has to
    // come before DCTBlock, which overwrites the residual.
    if (AbsSum(residual) < 128) {
        LeaveUncoded(b);
        return;
    }
    DCTBlock(residual);
    b->intracoded = 0;
    b->skipBlock = 0;
    int dc = 8 * residual[0] / (scale * QuantEntry(table, 0));
    int n = 0;
    for (int z = 1; z < 64; z++) {
        // Truncation widens the zone that becomes zero: with scale 4 and table entry 16 the
        // divisor is 64, so a coefficient of 7 gives 56 / 64 = 0, 15 gives 120 / 64 = 1 and -15
        // gives -1. A zero scale would divide by zero here; ForEncodedBlocks refuses it
        // beforehand.
        int q = 8 * residual[theZigZag[z]] / (scale * QuantEntry(table, z));
        if (q == 0)
            continue;
        b->index[n] = static_cast<uint8_t>(z);
        b->value[n++] = Clamp16(q);
    }
    b->dc = Clamp16(dc);
    b->numOfAC = static_cast<int8_t>(n);
    // Small residuals can pass the sum test and still quantise to nothing. Marking the block
    // uncoded then replaces the flags set above.
    if (dc == 0 && n == 0)
        LeaveUncoded(b);
}

/* current minus prediction, 64 values. */
inline void Residual(const ByteImage *curr, int c, int r, const unsigned char *pred, short *out) {
    // Differences of two bytes lie in -255 to 255 and so fit a short. curr is read by its own
    // stride, pred as a packed block.
    const unsigned char *p = PixelAt(curr, 8 * c, 8 * r);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            out[i * 8 + j] = static_cast<short>(
                p[static_cast<ptrdiff_t>(i) * curr->parentWidth + j] - pred[i * 8 + j]);
}

// The scale image holds one byte per macroblock, addressed by macroblock column and row; null
// means it does not reach that far.
inline const unsigned char *ScaleAt(const ByteImage *q, int c, int r) {
    if (c >= q->width || r >= q->height)
        return nullptr;
    return q->firstByte + static_cast<ptrdiff_t>(r) * q->parentWidth + c;
}

/*
 * Calls fn(c, r, macroblock column, macroblock row, scale, block) for every
 * block of sc that curr, the scale image and `covers(mc, mr)` cover, after
 * refusing a zero scale anywhere in that walk.
 */
template <class Covers, class Fn>
int ForEncodedBlocks(ByteImage *curr, ByteImage *qScale, ScImage *sc, bool chroma, Covers covers,
                     Fn fn) {
    int w, h;
    CoveredBlocks(sc, curr, w, h);
    // The first pass only looks for zero scales and the second does the work, so a refused call
    // returns before fn has changed any block of sc.
    for (int pass = 0; pass < 2; pass++) {
        for (int r = 0; r < h; r++) {
            for (int c = 0; c < w; c++) {
                int mc = chroma ? c : c / 2, mr = chroma ? r : r / 2;
                const unsigned char *s = ScaleAt(qScale, mc, mr);
                // Blocks without a scale or vector are neither coded nor checked, so a zero scale
                // outside the covered area does not cause a refusal.
                if (!s || !covers(mc, mr))
                    continue;
                if (pass == 0) {
                    if (*s == 0)
                        return SC_ZERO_SCALE;
                } else {
                    fn(c, r, mc, mr, *s, BlockAt(sc, c, r));
                }
            }
        }
    }
    return SC_OK;
}

int EncodeP(ByteImage *curr, ByteImage *prev, VectorImage *vec, ByteImage *qScale,
            const int *intraTable, const int *nonIntraTable, ScImage *sc, bool chroma) {
    int shift = chroma ? 1 : 0;
    // ForEncodedBlocks calls the coding function only where this holds, which is why the vector
    // can be dereferenced there without a null test.
    auto covers = [vec](int mc, int mr) { return VectorAt(vec, mc, mr) != nullptr; };
    return ForEncodedBlocks(curr, qScale, sc, chroma, covers,
                            [&](int c, int r, int mc, int mr, int scale, ScBlock *b) {
                                const Vector *v = VectorAt(vec, mc, mr);
                                // A macroblock without a vector is coded intra, with the other
                                // quantizer table; DecodeP recognises it by the intracoded flag,
                                // not by exists.
                                if (v->exists == 0) {
                                    IntraCode(curr, c, r, scale, intraTable, b);
                                    return;
                                }
                                unsigned char pred[64];
                                short residual[64];
                                PredictBlock(prev, *v, c, r, shift, pred);
                                Residual(curr, c, r, pred, residual);
                                PredictedCode(residual, scale, nonIntraTable, b);
                            });
}

/*
 * The bidirectional residual of block (c, r); answers 1 when its SAD is
 * below 128. A forward vector that does not exist means the backward
 * prediction alone (even when the backward one does not exist either, so
 * there is always a direction); else a missing backward vector means the
 * forward prediction alone; else the average of both.
 */
int BidirResidual(short *residual, const ByteImage *curr, const ByteImage *past,
                  const ByteImage *future, int c, int r, int shift, const Vector *fwd,
                  const Vector *bwd) {
    unsigned char pred[64];
    const Vector *forward = fwd->exists != 0 ? fwd : nullptr;
    // The condition groups as (no forward, or backward exists), so at least one pointer is always
    // set and PredictBidir never gets two nulls.
    const Vector *backward = !forward || bwd->exists != 0 ? bwd : nullptr;
    PredictBidir(past, future, forward, backward, c, r, shift, pred);
    Residual(curr, c, r, pred, residual);
    return AbsSum(residual) < 128;
}

int EncodeB(ByteImage *curr, ByteImage *past, ByteImage *future, VectorImage *fwd, VectorImage *bwd,
            ByteImage *qScale, const int *intraTable, const int *nonIntraTable, ScImage *sc,
            bool chroma) {
    int shift = chroma ? 1 : 0;
    auto covers = [fwd, bwd](int mc, int mr) {
        return VectorAt(fwd, mc, mr) != nullptr && VectorAt(bwd, mc, mr) != nullptr;
    };
    return ForEncodedBlocks(
        curr, qScale, sc, chroma, covers, [&](int c, int r, int mc, int mr, int scale, ScBlock *b) {
            const Vector *f = VectorAt(fwd, mc, mr), *bk = VectorAt(bwd, mc, mr);
            // When both are 2 the block is not written at all: its flags and coefficients in sc
            // stay as the caller left them.
            if (f->exists == 2 && bk->exists == 2)
                return;
            // One vector marked 1 is enough for prediction. A 2 beside it still counts as existing
            // in BidirResidual, so the two directions are averaged. The pairs left for intra
            // coding are 0 with 0 and 0 with 2 in either order.
            if (f->exists == 1 || bk->exists == 1) {
                short residual[64];
                // The answer is ignored because PredictedCode applies the same limit of 128
                // itself.
                BidirResidual(residual, curr, past, future, c, r, shift, f, bk);
                PredictedCode(residual, scale, nonIntraTable, b);
            } else {
                IntraCode(curr, c, r, scale, intraTable, b);
            }
        });
}

} // namespace

namespace {
/* The macroblock path where it applies (see DecodePByMacroblocks), else the reference. */
void ReconstructP(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest, bool chroma) {
    if (!internal::ScalarPathsForced() && ApartFrom(dest, prev))
        chroma ? DecodePByMacroblocks<true>(sc, v, prev, dest)
               : DecodePByMacroblocks<false>(sc, v, prev, dest);
    else
        DecodeP(sc, v, prev, dest, chroma);
}
void ReconstructB(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past,
                  ByteImage *future, ByteImage *dest, bool chroma) {
    if (!internal::ScalarPathsForced() && ApartFrom(dest, past) && ApartFrom(dest, future))
        chroma ? DecodeBByMacroblocks<true>(sc, fwd, bwd, past, future, dest)
               : DecodeBByMacroblocks<false>(sc, fwd, bwd, past, future, dest);
    else
        DecodeB(sc, fwd, bwd, past, future, dest, chroma);
}
} // namespace

void ScPToY(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest) {
    ReconstructP(sc, v, prev, dest, false);
}
void ScPToUV(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest) {
    ReconstructP(sc, v, prev, dest, true);
}
void ScBToY(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past, ByteImage *future,
            ByteImage *dest) {
    ReconstructB(sc, fwd, bwd, past, future, dest, false);
}
void ScBToUV(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past, ByteImage *future,
             ByteImage *dest) {
    ReconstructB(sc, fwd, bwd, past, future, dest, true);
}

// Returns SC_OK, or SC_ZERO_SCALE with sc unchanged; the other three encoders do the same.
int ByteYToScP(ByteImage *curr, ByteImage *prev, VectorImage *vec, ByteImage *qScale,
               const int *intraTable, const int *nonIntraTable, ScImage *sc) {
    return EncodeP(curr, prev, vec, qScale, intraTable, nonIntraTable, sc, false);
}
int ByteUVToScP(ByteImage *curr, ByteImage *prev, VectorImage *vec, ByteImage *qScale,
                const int *intraTable, const int *nonIntraTable, ScImage *sc) {
    return EncodeP(curr, prev, vec, qScale, intraTable, nonIntraTable, sc, true);
}
int ByteYToScB(ByteImage *curr, ByteImage *past, ByteImage *future, VectorImage *fwd,
               VectorImage *bwd, ByteImage *qScale, const int *intraTable, const int *nonIntraTable,
               ScImage *sc) {
    return EncodeB(curr, past, future, fwd, bwd, qScale, intraTable, nonIntraTable, sc, false);
}
int ByteUVToScB(ByteImage *curr, ByteImage *past, ByteImage *future, VectorImage *fwd,
                VectorImage *bwd, ByteImage *qScale, const int *intraTable,
                const int *nonIntraTable, ScImage *sc) {
    return EncodeB(curr, past, future, fwd, bwd, qScale, intraTable, nonIntraTable, sc, true);
}

int BBlockifyDiff(short *residual, ByteImage *curr, ByteImage *past, ByteImage *future,
                  int blockRow, int blockCol, int shift, Vector *fwdVector, Vector *bwdVector) {
    // Only whole blocks count: a width of 20 gives 20 / 8 = 2 columns, 0 and 1. Images narrower or
    // lower than 8 have none.
    bool inside =
        blockRow >= 0 && blockCol >= 0 && blockCol < curr->width / 8 && blockRow < curr->height / 8;
    if (!inside) {
        // An outside block gets a zero residual and the answer 1, consistent with a sum of
        // absolute differences below 128.
        std::memset(residual, 0, 64 * sizeof(short));
        return 1;
    }
    // The order changes from row, column to column, row here. Clamping the shift keeps 1 << shift
    // in Component well defined for whatever number the caller passes.
    return BidirResidual(residual, curr, past, future, blockCol, blockRow, std::clamp(shift, 0, 7),
                         fwdVector, bwdVector);
}
