/*
 * audio_kernels.h --
 *
 *	The inner loops of the audio operations, each as a plain scalar
 *	reference (namespace ref) and a fast version (namespace fast) that
 *	gives identical output. The fast versions use SSE2, which every x86-64
 *	processor has, so no run-time dispatch is needed; elsewhere they are the
 *	references. When the source and destination ranges overlap the fast
 *	versions hand over to the reference, whose element order then defines
 *	the result.
 *
 *	Counts are in samples and already cut to the buffers by the caller.
 *	16-bit samples are accessed through a one-byte-aligned type, since a
 *	clip or cast may start a 16-bit run at an odd address.
 */
#ifndef KIV_AUDIO_KERNELS_H
#define KIV_AUDIO_KERNELS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::audio {

/* Nonzero when [a, a + an) and [b, b + bn) (in bytes) share a byte. */
inline bool Overlap(const void *a, size_t an, const void *b, size_t bn) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return an && bn && x < y + bn && y < x + an;
}

/*
 * Samples of W bytes (1: unsigned 8-bit, 2: signed 16-bit little-endian
 * host order) at byte addresses; memcpy keeps unaligned 16-bit runs
 * defined and compiles to plain loads and stores.
 */
template <int W> inline int Get(const uint8_t *p, int64_t i) {
    if constexpr (W == 1) {
        return p[i];
    } else {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    }
}
template <int W> inline void Move(uint8_t *dest, int64_t di, const uint8_t *src, int64_t si) {
    std::memcpy(dest + W * di, src + W * si, W);
}
template <int W> inline void Put(uint8_t *p, int64_t i, int v) {
    if constexpr (W == 1) {
        p[i] = static_cast<uint8_t>(v);
    } else {
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(p + 2 * i, &s, 2);
    }
}

namespace ref {

template <int W> void Split(const uint8_t *stereo, uint8_t *left, uint8_t *right, int64_t n) {
    for (int64_t k = 0; k < n; k++) {
        Move<W>(left, k, stereo, 2 * k);
        Move<W>(right, k, stereo, 2 * k + 1);
    }
}

template <int W> void Merge(const uint8_t *left, const uint8_t *right, uint8_t *stereo, int64_t n) {
    for (int64_t k = 0; k < n; k++) {
        Move<W>(stereo, 2 * k, left, k);
        Move<W>(stereo, 2 * k + 1, right, k);
    }
}

/* out[k] = in[k * step]. */
template <int W> void Pick(const uint8_t *in, uint8_t *out, int64_t n, int step) {
    for (int64_t k = 0; k < n; k++)
        Move<W>(out, k, in, k * step);
}

/* Sum of |s - bias| over n samples (bias 128 for 8-bit, 0 for 16-bit). */
template <int W> int64_t AbsSum(const uint8_t *in, int64_t n) {
    const int bias = W == 1 ? 128 : 0;
    int64_t sum = 0;
    for (int64_t k = 0; k < n; k++)
        sum += std::abs(Get<W>(in, k) - bias);
    return sum;
}

/* Largest |s|; the 8-bit version reads its bytes as signed 8-bit values. */
template <int W> int MaxAbs(const uint8_t *in, int64_t n) {
    int best = 0;
    for (int64_t k = 0; k < n; k++) {
        int v = W == 1 ? static_cast<int8_t>(in[k]) : Get<W>(in, k);
        v = std::abs(v);
        best = v > best ? v : best;
    }
    return best;
}

} // namespace ref

namespace fast {

#if defined(__SSE2__)

inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

/* Even and odd lanes of samples of W bytes in two vectors, each packed into one vector. */
template <int W> inline __m128i Evens(__m128i a, __m128i b) {
    if constexpr (W == 2) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    } else {
        __m128i m = _mm_set1_epi16(0x00FF);
        return _mm_packus_epi16(_mm_and_si128(a, m), _mm_and_si128(b, m));
    }
}
template <int W> inline __m128i Odds(__m128i a, __m128i b) {
    if constexpr (W == 2)
        return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    else
        return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}
template <int W> inline __m128i InterleaveLow(__m128i l, __m128i r) {
    if constexpr (W == 2)
        return _mm_unpacklo_epi16(l, r);
    else
        return _mm_unpacklo_epi8(l, r);
}
template <int W> inline __m128i InterleaveHigh(__m128i l, __m128i r) {
    if constexpr (W == 2)
        return _mm_unpackhi_epi16(l, r);
    else
        return _mm_unpackhi_epi8(l, r);
}

/* Samples of W bytes in one vector. */
template <int W> constexpr int64_t kLanes = 16 / W;

template <int W> void Split(const uint8_t *stereo, uint8_t *left, uint8_t *right, int64_t n) {
    size_t bytes = static_cast<size_t>(n) * W;
    if (Overlap(stereo, 2 * bytes, left, bytes) || Overlap(stereo, 2 * bytes, right, bytes) ||
        Overlap(left, bytes, right, bytes))
        return ref::Split<W>(stereo, left, right, n);
    constexpr int64_t L = kLanes<W>;
    int64_t k = 0;
    for (; k + L <= n; k += L) {
        __m128i a = Load(stereo + 2 * W * k), b = Load(stereo + 2 * W * k + 16);
        Store(left + W * k, Evens<W>(a, b));
        Store(right + W * k, Odds<W>(a, b));
    }
    ref::Split<W>(stereo + 2 * W * k, left + W * k, right + W * k, n - k);
}

template <int W> void Merge(const uint8_t *left, const uint8_t *right, uint8_t *stereo, int64_t n) {
    size_t bytes = static_cast<size_t>(n) * W;
    if (Overlap(stereo, 2 * bytes, left, bytes) || Overlap(stereo, 2 * bytes, right, bytes))
        return ref::Merge<W>(left, right, stereo, n);
    constexpr int64_t L = kLanes<W>;
    int64_t k = 0;
    for (; k + L <= n; k += L) {
        __m128i l = Load(left + W * k), r = Load(right + W * k);
        Store(stereo + 2 * W * k, InterleaveLow<W>(l, r));
        Store(stereo + 2 * W * k + 16, InterleaveHigh<W>(l, r));
    }
    ref::Merge<W>(left + W * k, right + W * k, stereo + 2 * W * k, n - k);
}

/*
 * Picking every step-th sample: the compiler vectorises the plain loop as
 * well as hand-written shuffles do (measured), so the reference serves.
 */
template <int W> void Pick(const uint8_t *in, uint8_t *out, int64_t n, int step) {
    ref::Pick<W>(in, out, n, step);
}

/*
 * Sum of |s| (16-bit) or |s - 128| (8-bit). 16-bit: |s| is split into its
 * low and high bytes so that the signed pairwise multiply-add stays exact;
 * blocks of 16384 samples keep every 32-bit lane below 2^28 before it is
 * folded into the 64-bit total. 8-bit: byte sums of absolute differences
 * into 64-bit lanes.
 */
template <int W> int64_t AbsSum(const uint8_t *in, int64_t n) {
    int64_t total = 0, k = 0;
    if constexpr (W == 2) {
        const __m128i ones = _mm_set1_epi16(1), lowByte = _mm_set1_epi16(0x00FF);
        while (n - k >= 8) {
            int64_t blockEnd = k + std::min<int64_t>((n - k) & ~int64_t(7), 16384);
            __m128i acc = _mm_setzero_si128();
            for (; k < blockEnd; k += 8) {
                __m128i v = Load(in + 2 * k);
                __m128i sign = _mm_srai_epi16(v, 15);
                __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign); /* unsigned |v| */
                acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_and_si128(a, lowByte), ones));
                acc = _mm_add_epi32(acc,
                                    _mm_slli_epi32(_mm_madd_epi16(_mm_srli_epi16(a, 8), ones), 8));
            }
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
            total += static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        }
    } else {
        const __m128i mid = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i acc = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
            __m128i v = Load(in + k);
            __m128i d = _mm_sub_epi8(_mm_max_epu8(v, mid), _mm_min_epu8(v, mid));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(d, _mm_setzero_si128()));
        }
        alignas(16) int64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
        total = lanes[0] + lanes[1];
    }
    return total + ref::AbsSum<W>(in + W * k, n - k);
}

#else

template <int W> void Split(const uint8_t *s, uint8_t *l, uint8_t *r, int64_t n) {
    ref::Split<W>(s, l, r, n);
}
template <int W> void Merge(const uint8_t *l, const uint8_t *r, uint8_t *s, int64_t n) {
    ref::Merge<W>(l, r, s, n);
}
template <int W> void Pick(const uint8_t *in, uint8_t *out, int64_t n, int step) {
    ref::Pick<W>(in, out, n, step);
}
template <int W> int64_t AbsSum(const uint8_t *in, int64_t n) { return ref::AbsSum<W>(in, n); }

#endif

/* The maximum is a short reduction the compiler vectorises from the reference. */
template <int W> int MaxAbs(const uint8_t *in, int64_t n) { return ref::MaxAbs<W>(in, n); }

} // namespace fast

} // namespace kiv::audio

#endif /* KIV_AUDIO_KERNELS_H */
