/*
 * kernel.cpp --
 *
 *	Convolution kernels: construction, composition, and application to
 *	ByteImages in 2.14 fixed point. KivKernelApplyScalar is the plain
 *	reference; KernelApply gives the identical result a row at a time with
 *	the narrowest accumulator that cannot overflow for the kernel given.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIV_KERNEL_X86 1
#endif

#include "kiv/dct.h"
#include "kiv/kernel.h"

namespace {

using Wide = __int128;

/* Number of fraction bits of the fixed-point weights. */
constexpr int kFractionBits = 14;
constexpr double kOne = 16384.0;

/* The weight of one coefficient: trunc(value / divFactor * 16384); divFactor is not 0. */
int64_t Weight(int32_t value, int32_t divFactor) {
    /* |value / divFactor| <= 2^31, so the weight fits in 46 bits. */
    return static_cast<int64_t>(std::trunc(static_cast<double>(value) / divFactor * kOne));
}

/* The rows and columns of dest that the valid region of src covers. */
struct Area {
    int rows = 0, cols = 0;
};

Area ValidArea(const Kernel *k, const ByteImage *src, const ByteImage *dest) {
    Area a;
    a.rows = std::max(0, std::min(dest->height, src->height - k->height + 1));
    a.cols = std::max(0, std::min(dest->width, src->width - k->width + 1));
    return a;
}

/* Sample (r, c) of an image. */
inline const unsigned char *At(const ByteImage *img, int r, int c) {
    return img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth + c;
}

/* (sum >> 14) + offset clamped to 0..255, sum of any width. */
template <class Acc> inline unsigned char Finish(Acc sum, Acc offset) {
    Acc v = (sum >> kFractionBits) + offset;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

/*
 * sum[j] += s[j] * w for j < n, in 32 bits (the caller has shown no overflow),
 * and sum[j] += s0[j] * w0 + s1[j] * w1 (two coefficients of one kernel row per
 * pass). Each loop is compiled twice, for the base instruction set and for
 * AVX2 (eight 32-bit products at a time), and chosen at each call.
 */
#define KIV_ACCUMULATE_ROW32_BODY                                                                  \
    for (int j = 0; j < n; j++)                                                                    \
        sum[j] += static_cast<int32_t>(s[j]) * w;
#define KIV_ACCUMULATE_ROW_PAIR32_BODY                                                             \
    for (int j = 0; j < n; j++)                                                                    \
        sum[j] += static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1;

void AccumulateRow32Base(int32_t *__restrict sum, const unsigned char *__restrict s, int32_t w,
                         int n) {
    KIV_ACCUMULATE_ROW32_BODY
}
void AccumulateRowPair32Base(int32_t *__restrict sum, const unsigned char *__restrict s0,
                             const unsigned char *__restrict s1, int32_t w0, int32_t w1, int n) {
    KIV_ACCUMULATE_ROW_PAIR32_BODY
}
#ifdef KIV_KERNEL_X86
__attribute__((target("avx2"))) void
AccumulateRow32Avx2(int32_t *__restrict sum, const unsigned char *__restrict s, int32_t w, int n) {
    KIV_ACCUMULATE_ROW32_BODY
}
__attribute__((target("avx2"))) void AccumulateRowPair32Avx2(int32_t *__restrict sum,
                                                             const unsigned char *__restrict s0,
                                                             const unsigned char *__restrict s1,
                                                             int32_t w0, int32_t w1, int n) {
    KIV_ACCUMULATE_ROW_PAIR32_BODY
}
#endif
#undef KIV_ACCUMULATE_ROW32_BODY
#undef KIV_ACCUMULATE_ROW_PAIR32_BODY

/* Whether AVX2 may be used: the process's level (kiv/cpu.h), read once at load time. */
#ifdef KIV_KERNEL_X86
const bool haveAvx2 = kiv::SimdAllows(kiv::Simd::Avx2);
#else
const bool haveAvx2 = false;
#endif

/* The AVX2 loops unless the processor lacks them or the scalar paths are forced. */
inline void AccumulateRow32(int32_t *__restrict sum, const unsigned char *__restrict s, int32_t w,
                            int n) {
#ifdef KIV_KERNEL_X86
    if (haveAvx2 && !kiv::ScalarForced())
        return AccumulateRow32Avx2(sum, s, w, n);
#endif
    AccumulateRow32Base(sum, s, w, n);
}
inline void AccumulateRowPair32(int32_t *__restrict sum, const unsigned char *__restrict s0,
                                const unsigned char *__restrict s1, int32_t w0, int32_t w1, int n) {
#ifdef KIV_KERNEL_X86
    if (haveAvx2 && !kiv::ScalarForced())
        return AccumulateRowPair32Avx2(sum, s0, s1, w0, w1, n);
#endif
    AccumulateRowPair32Base(sum, s0, s1, w0, w1, n);
}

/* The same over wider accumulators (the compiler's choice of code). */
template <class Acc>
inline void AccumulateRow(Acc *__restrict sum, const unsigned char *__restrict s, Acc w, int n) {
    if constexpr (std::is_same_v<Acc, int32_t>) {
        AccumulateRow32(sum, s, w, n);
    } else {
        for (int j = 0; j < n; j++)
            sum[j] += static_cast<Acc>(s[j]) * w;
    }
}

/*
 * One pass over the area with accumulator type Acc: each destination row is
 * summed into acc one coefficient (or, in 32 bits, a pair of neighbouring
 * coefficients) at a time, a loop over contiguous bytes the compiler
 * vectorises; then the row is stored. The caller has shown that no sum
 * can overflow Acc; offset is already limited so that adding it cannot
 * either, without changing any clamped result.
 */
template <class Acc>
void ApplyRows(const Kernel *k, const std::vector<int64_t> &weights, Acc offset,
               const ByteImage *src, ByteImage *dest, Area a) {
    std::vector<Acc> acc(static_cast<size_t>(a.cols));
    for (int i = 0; i < a.rows; i++) {
        std::fill(acc.begin(), acc.end(), Acc{0});
        Acc *__restrict sum = acc.data();
        for (int r = 0; r < k->height; r++) {
            const int64_t *rowWeights = &weights[static_cast<size_t>(r) * k->width];
            int c = 0;
            if constexpr (std::is_same_v<Acc, int32_t>) {
                /* Pairs halve the passes over sum; a pair's two products fit as the sum does. */
                for (; c + 1 < k->width; c += 2) {
                    int32_t w0 = static_cast<int32_t>(rowWeights[c]);
                    int32_t w1 = static_cast<int32_t>(rowWeights[c + 1]);
                    if (w0 != 0 && w1 != 0)
                        AccumulateRowPair32(sum, At(src, i + r, c), At(src, i + r, c + 1), w0, w1,
                                            a.cols);
                    else if (w0 != 0 || w1 != 0)
                        AccumulateRow32(sum, At(src, i + r, w0 != 0 ? c : c + 1), w0 | w1, a.cols);
                }
            }
            for (; c < k->width; c++) {
                Acc w = static_cast<Acc>(rowWeights[c]);
                if (w != 0)
                    AccumulateRow<Acc>(sum, At(src, i + r, c), w, a.cols);
            }
        }
        unsigned char *out = dest->firstByte + static_cast<ptrdiff_t>(i) * dest->parentWidth;
        for (int j = 0; j < a.cols; j++)
            out[j] = Finish<Acc>(sum[j], offset);
    }
}

/*
 * Kernels of small integer weights. When every weight is a multiple of
 * 2^m and the weights divided by it fit in a signed byte, sum >> 14 equals
 * (sum / 2^m) >> (14 - m) exactly, and when 255 times the sum of their
 * magnitudes (plus room for the offset) stays below 2^15 no partial sum of
 * 16 bits can overflow: the
 * window sum is formed from byte products, 32 samples at a time (blurs,
 * sharpening and edge kernels of small integers over a power-of-two
 * divisor are of this kind, whatever their size).
 */
struct ByteWeights {
    std::vector<int8_t> w; /* height x width, reduced */
    int shift = 0;         /* 14 - m */
    int32_t bound = 0;     /* 255 times the sum of the reduced magnitudes: |sum| <= bound */
    bool usable = false;
};

ByteWeights ReduceToBytes(const Kernel *k, const std::vector<int64_t> &weights) {
    ByteWeights b;
    int64_t common = 0;
    for (int64_t v : weights)
        common |= v;
    int m = 0;
    while (m < kFractionBits && common != 0 && (common & (int64_t(1) << m)) == 0)
        m++;
    int64_t magnitude = 0;
    b.w.resize(weights.size());
    for (size_t i = 0; i < weights.size(); i++) {
        int64_t r = weights[i] >> m; /* exact: a multiple of 2^m */
        if (r < -128 || r > 127)
            return b;
        b.w[i] = static_cast<int8_t>(r);
        magnitude += r < 0 ? -r : r;
    }
    /* Room for the bound and an offset limited to bound + 256 in 16 bits. */
    if (255 * magnitude + 512 >= 32768 || k->width < 1)
        return b;
    b.bound = static_cast<int32_t>(255 * magnitude);
    b.shift = kFractionBits - m;
    b.usable = true;
    return b;
}

#ifdef KIV_KERNEL_X86
/* A pair of taps along one kernel row: row r, columns c and c + 1 (or c alone). */
struct TapPair {
    int r, c;
    bool two;
    int16_t weights; /* w(c) in the low byte, w(c + 1) or 0 in the high one */
};

/*
 * One destination row from byte weights: taps are taken in pairs along each
 * kernel row, their samples interleaved byte by byte and multiplied by the
 * weight pair (maddubs: 16-bit sums of two byte products), accumulated in
 * 16 bits; then (sum >> shift) + offset, saturated to 0..255. A tap without
 * a partner pairs with zeros. The columns past the last whole group of 32
 * are summed plainly, with the same result.
 */
__attribute__((target("avx2"))) void ApplyRowBytesAvx2(const Kernel *k, const ByteWeights &b,
                                                       const std::vector<TapPair> &pairs,
                                                       int16_t offset, const ByteImage *src, int i,
                                                       int cols, unsigned char *out) {
    const int kw = k->width, kh = k->height;
    const __m256i offsetVec = _mm256_set1_epi16(offset);
    const unsigned char *rows[KIV_KERNEL_MAX_VALUES > 64 ? 64 : KIV_KERNEL_MAX_VALUES];
    const size_t count = pairs.size();
    int j = 0;
    if (kh <= 64) {
        for (int r = 0; r < kh; r++)
            rows[r] = At(src, i + r, 0);
        for (; j + 32 <= cols; j += 32) {
            __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
            for (size_t t = 0; t < count; t++) {
                const TapPair &tp = pairs[t];
                const unsigned char *at = rows[tp.r] + j + tp.c;
                __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
                __m256i n = tp.two ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1))
                                   : _mm256_setzero_si256();
                __m256i w = _mm256_set1_epi16(tp.weights);
                lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, n), w));
                hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, n), w));
            }
            lo = _mm256_adds_epi16(_mm256_srai_epi16(lo, b.shift), offsetVec);
            hi = _mm256_adds_epi16(_mm256_srai_epi16(hi, b.shift), offsetVec);
            /* unpacklo/hi hold columns 0-7, 16-23 and 8-15, 24-31: packing restores the order. */
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), _mm256_packus_epi16(lo, hi));
        }
    }
    for (; j < cols; j++) {
        int32_t sum = 0;
        for (int r = 0; r < kh; r++)
            for (int c = 0; c < kw; c++)
                sum += static_cast<int32_t>(*At(src, i + r, j + c)) *
                       b.w[static_cast<size_t>(r) * kw + c];
        int32_t v = (sum >> b.shift) + offset;
        out[j] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}
#endif

/*
 * The byte-weight path over the whole area, when the kernel and processor
 * allow it (and the scalar paths are not forced); false otherwise.
 */
bool ApplyBytes(const Kernel *k, const std::vector<int64_t> &weights, int64_t offset,
                const ByteImage *src, ByteImage *dest, Area a) {
#ifdef KIV_KERNEL_X86
    if (!haveAvx2 || kiv::ScalarForced() || a.cols < 32)
        return false;
    ByteWeights b = ReduceToBytes(k, weights);
    if (!b.usable)
        return false;
    /*
     * |sum >> shift| <= bound, so an offset beyond bound + 256 in size
     * saturates the same way; limited to that, sum and offset fit 16 bits.
     */
    int64_t reach = b.bound + 256;
    int16_t off = static_cast<int16_t>(std::clamp<int64_t>(offset, -reach, reach));
    std::vector<TapPair> pairs;
    for (int r = 0; r < k->height; r++)
        for (int c = 0; c < k->width; c += 2) {
            int8_t w0 = b.w[static_cast<size_t>(r) * k->width + c];
            bool two = c + 1 < k->width;
            int8_t w1 = two ? b.w[static_cast<size_t>(r) * k->width + c + 1] : 0;
            if (w0 == 0 && w1 == 0)
                continue;
            if (w0 == 0) { /* the second tap alone */
                pairs.push_back({r, c + 1, false, static_cast<int16_t>(static_cast<uint8_t>(w1))});
                continue;
            }
            pairs.push_back(
                {r, c, two && w1 != 0,
                 static_cast<int16_t>(
                     static_cast<uint16_t>(static_cast<uint8_t>(w0)) |
                     (two ? static_cast<uint16_t>(static_cast<uint8_t>(w1)) << 8 : 0))});
        }
    for (int i = 0; i < a.rows; i++)
        ApplyRowBytesAvx2(k, b, pairs, off, src, i, a.cols,
                          dest->firstByte + static_cast<ptrdiff_t>(i) * dest->parentWidth);
    return true;
#else
    (void)k, (void)weights, (void)offset, (void)src, (void)dest, (void)a;
    return false;
#endif
}

} // namespace

Kernel *KernelNew(int width, int height) {
    if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > KIV_KERNEL_MAX_VALUES)
        return nullptr;
    Kernel *k = static_cast<Kernel *>(std::calloc(1, sizeof(Kernel)));
    if (!k)
        return nullptr;
    k->width = width;
    k->height = height;
    k->divFactor = 1;
    k->offset = 0;
    k->values =
        static_cast<int32_t **>(std::calloc(static_cast<size_t>(height), sizeof(int32_t *)));
    if (!k->values) {
        std::free(k);
        return nullptr;
    }
    for (int r = 0; r < height; r++) {
        k->values[r] =
            static_cast<int32_t *>(std::calloc(static_cast<size_t>(width), sizeof(int32_t)));
        if (!k->values[r]) {
            KernelFree(k);
            return nullptr;
        }
    }
    return k;
}

void KernelFree(Kernel *kernel) {
    if (!kernel)
        return;
    if (kernel->values)
        for (int r = 0; r < kernel->height; r++)
            std::free(kernel->values[r]);
    std::free(kernel->values);
    std::free(kernel);
}

void KernelSetValues(Kernel *kernel, const int *values) {
    for (int r = 0; r < kernel->height; r++)
        for (int c = 0; c < kernel->width; c++)
            kernel->values[r][c] = values[static_cast<size_t>(r) * kernel->width + c];
}

int KivKernelApplyScalar(const Kernel *k, const ByteImage *src, ByteImage *dest) {
    if (k->divFactor == 0)
        return KIV_KERNEL_ZERO_DIVISOR;
    Area a = ValidArea(k, src, dest);
    std::vector<unsigned char> row(static_cast<size_t>(a.cols));
    for (int i = 0; i < a.rows; i++) {
        for (int j = 0; j < a.cols; j++) {
            Wide sum = 0;
            for (int r = 0; r < k->height; r++)
                for (int c = 0; c < k->width; c++)
                    sum += static_cast<Wide>(*At(src, i + r, j + c)) *
                           Weight(k->values[r][c], k->divFactor);
            row[static_cast<size_t>(j)] = Finish<Wide>(sum, k->offset);
        }
        std::copy(row.begin(), row.end(),
                  dest->firstByte + static_cast<ptrdiff_t>(i) * dest->parentWidth);
    }
    return KIV_KERNEL_OK;
}

int KernelApply(Kernel *k, ByteImage *src, ByteImage *dest) {
    if (k->divFactor == 0)
        return KIV_KERNEL_ZERO_DIVISOR;
    Area a = ValidArea(k, src, dest);
    if (a.rows == 0 || a.cols == 0)
        return KIV_KERNEL_OK;
    std::vector<int64_t> weights(static_cast<size_t>(k->width) * k->height);
    Wide bound = 0; /* the largest |sum| any window can reach */
    for (int r = 0; r < k->height; r++)
        for (int c = 0; c < k->width; c++) {
            int64_t w = Weight(k->values[r][c], k->divFactor);
            weights[static_cast<size_t>(r) * k->width + c] = w;
            bound += static_cast<Wide>(w < 0 ? -w : w) * 255;
        }
    /*
     * |sum >> 14| <= bound / 16384 + 1, so an offset beyond +-(that + 256)
     * saturates the same way as the true offset: limiting it keeps the
     * addition inside the accumulator.
     */
    Wide reach = bound / 16384 + 512;
    Wide offset = std::clamp<Wide>(k->offset, -reach, reach);
    if (ApplyBytes(k, weights, k->offset, src, dest, a))
        return KIV_KERNEL_OK;
    if (bound + reach < INT32_MAX)
        ApplyRows<int32_t>(k, weights, static_cast<int32_t>(offset), src, dest, a);
    else if (bound + reach < INT64_MAX)
        ApplyRows<int64_t>(k, weights, static_cast<int64_t>(offset), src, dest, a);
    else
        ApplyRows<Wide>(k, weights, offset, src, dest, a);
    return KIV_KERNEL_OK;
}

int KernelCompose(Kernel *k1, Kernel *k2, Kernel *out) {
    if (out->height != k1->height + k2->height - 1 || out->width != k1->width + k2->width - 1)
        return KIV_KERNEL_BAD_SIZE;
    if (k2->divFactor == 0)
        return KIV_KERNEL_ZERO_DIVISOR;
    /* Formed apart (out may be k1 or k2) and exactly; stored only when all of it fits. */
    std::vector<Wide> sum(static_cast<size_t>(out->width) * out->height, 0);
    Wide s = 0;
    for (int r = 0; r < k2->height; r++)
        for (int c = 0; c < k2->width; c++)
            s += k2->values[r][c];
    for (int r = 0; r < k1->height; r++)
        for (int c = 0; c < k1->width; c++) {
            int64_t a = k1->values[r][c];
            if (a == 0)
                continue;
            for (int t = 0; t < k2->height; t++)
                for (int u = 0; u < k2->width; u++)
                    sum[static_cast<size_t>(r + t) * out->width + (c + u)] +=
                        static_cast<Wide>(a) * k2->values[t][u];
        }
    Wide divFactor = static_cast<Wide>(k1->divFactor) * k2->divFactor;
    Wide offset = s * k1->offset / k2->divFactor + k2->offset;
    auto fits = [](Wide v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(divFactor) || !fits(offset) || !std::all_of(sum.begin(), sum.end(), fits))
        return KIV_KERNEL_OVERFLOW;
    for (int r = 0; r < out->height; r++)
        for (int c = 0; c < out->width; c++)
            out->values[r][c] = static_cast<int32_t>(sum[static_cast<size_t>(r) * out->width + c]);
    out->divFactor = static_cast<int32_t>(divFactor);
    out->offset = static_cast<int32_t>(offset);
    return KIV_KERNEL_OK;
}
