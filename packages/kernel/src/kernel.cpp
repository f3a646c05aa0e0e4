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

#include "kiv/cpu.h"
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
 * sum[j] += s[j] * w for j < n, in 32 bits (the caller has shown no overflow).
 * Built twice, for AVX2 (eight 32-bit products at a time) and for the base
 * instruction set, and picked once at load time by kiv::SimdLevel.
 */
#define KIV_ACCUMULATE_ROW32(name, attr)                                                        \
    attr void name(int32_t *__restrict sum, const unsigned char *__restrict s, int32_t w,       \
                   int n) {                                                                     \
        for (int j = 0; j < n; j++)                                                             \
            sum[j] += static_cast<int32_t>(s[j]) * w;                                           \
    }
/* sum[j] += s0[j] * w0 + s1[j] * w1: two coefficients of one kernel row per pass. */
#define KIV_ACCUMULATE_ROW_PAIR32(name, attr)                                                   \
    attr void name(int32_t *__restrict sum, const unsigned char *__restrict s0,                 \
                   const unsigned char *__restrict s1, int32_t w0, int32_t w1, int n) {         \
        for (int j = 0; j < n; j++)                                                             \
            sum[j] += static_cast<int32_t>(s0[j]) * w0 + static_cast<int32_t>(s1[j]) * w1;      \
    }
KIV_ACCUMULATE_ROW32(AccumulateRow32Base, )
KIV_ACCUMULATE_ROW_PAIR32(AccumulateRowPair32Base, )
#if defined(__x86_64__)
KIV_ACCUMULATE_ROW32(AccumulateRow32Avx2, __attribute__((target("avx2"))))
KIV_ACCUMULATE_ROW_PAIR32(AccumulateRowPair32Avx2, __attribute__((target("avx2"))))
#endif
#undef KIV_ACCUMULATE_ROW32
#undef KIV_ACCUMULATE_ROW_PAIR32

struct RowKernels {
    void (*row)(int32_t *, const unsigned char *, int32_t, int);
    void (*pair)(int32_t *, const unsigned char *, const unsigned char *, int32_t, int32_t, int);
};
RowKernels PickRowKernels() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return {AccumulateRow32Avx2, AccumulateRowPair32Avx2};
#endif
    return {AccumulateRow32Base, AccumulateRowPair32Base};
}
const RowKernels rowKernels = PickRowKernels();

inline void AccumulateRow32(int32_t *__restrict sum, const unsigned char *__restrict s, int32_t w,
                            int n) {
    rowKernels.row(sum, s, w, n);
}
inline void AccumulateRowPair32(int32_t *__restrict sum, const unsigned char *__restrict s0,
                                const unsigned char *__restrict s1, int32_t w0, int32_t w1, int n) {
    rowKernels.pair(sum, s0, s1, w0, w1, n);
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
