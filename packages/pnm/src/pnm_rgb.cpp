/*
 * pnm_rgb.cpp --
 *
 *	Splitting rows of red, green, blue triples into planes and merging
 *	them back: the reference loops and their SSSE3 twins.
 *
 *	The fast versions work on 16 pixels (48 interleaved bytes) a step. Each
 *	output vector is the OR of three byte shuffles, one per input vector;
 *	the shuffle controls are derived at compile time from the layout
 *	(byte t of the interleaved row is channel t % 3 of pixel t / 3), and a
 *	control byte of 0x80 yields zero.
 */
#include "kiv/pnm_rgb.h"

#include "kiv/cpu.h"

#include <array>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv::pnm {

namespace {

void SplitScalar(const uint8_t *rgb, uint8_t *r, uint8_t *g, uint8_t *b, size_t pixels) {
    for (size_t i = 0; i < pixels; i++) {
        r[i] = rgb[3 * i];
        g[i] = rgb[3 * i + 1];
        b[i] = rgb[3 * i + 2];
    }
}

void MergeScalar(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *rgb,
                 size_t pixels) {
    for (size_t i = 0; i < pixels; i++) {
        rgb[3 * i] = r[i];
        rgb[3 * i + 1] = g[i];
        rgb[3 * i + 2] = b[i];
    }
}

using Control = std::array<uint8_t, 16>;

/* Split: the bytes of channel c found in interleaved vector k, at their pixel positions. */
constexpr Control SplitControl(int channel, int vector) {
    Control m{};
    for (int j = 0; j < 16; j++) {
        int t = 3 * j + channel;
        m[j] = t / 16 == vector ? static_cast<uint8_t>(t % 16) : 0x80;
    }
    return m;
}

/* Merge: the pixels of channel c that land in interleaved vector k, at their byte positions. */
constexpr Control MergeControl(int channel, int vector) {
    Control m{};
    for (int i = 0; i < 16; i++) {
        int t = 16 * vector + i;
        m[i] = t % 3 == channel ? static_cast<uint8_t>(t / 3) : 0x80;
    }
    return m;
}

constexpr std::array<std::array<Control, 3>, 3> MakeControls(bool split) {
    std::array<std::array<Control, 3>, 3> all{};
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            all[c][k] = split ? SplitControl(c, k) : MergeControl(c, k);
    return all;
}

alignas(16) constexpr auto kSplit = MakeControls(true);
alignas(16) constexpr auto kMerge = MakeControls(false);

#if defined(__x86_64__)
__attribute__((target("ssse3"))) inline __m128i Load(const Control &m) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.data()));
}

__attribute__((target("ssse3"))) void SplitSsse3(const uint8_t *rgb, uint8_t *r, uint8_t *g,
                                                 uint8_t *b, size_t pixels) {
    uint8_t *planes[3] = {r, g, b};
    __m128i ctl[3][3];
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            ctl[c][k] = Load(kSplit[c][k]);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8_t *p = rgb + 3 * i;
        __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        for (int c = 0; c < 3; c++) {
            __m128i out = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(v0, ctl[c][0]), _mm_shuffle_epi8(v1, ctl[c][1])),
                _mm_shuffle_epi8(v2, ctl[c][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(planes[c] + i), out);
        }
    }
    SplitScalar(rgb + 3 * i, r + i, g + i, b + i, pixels - i);
}

__attribute__((target("ssse3"))) void MergeSsse3(const uint8_t *r, const uint8_t *g,
                                                 const uint8_t *b, uint8_t *rgb, size_t pixels) {
    __m128i ctl[3][3];
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            ctl[c][k] = Load(kMerge[c][k]);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        __m128i planes[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i))};
        uint8_t *p = rgb + 3 * i;
        for (int k = 0; k < 3; k++) {
            __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], ctl[0][k]),
                                                    _mm_shuffle_epi8(planes[1], ctl[1][k])),
                                       _mm_shuffle_epi8(planes[2], ctl[2][k]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), out);
        }
    }
    MergeScalar(r + i, g + i, b + i, rgb + 3 * i, pixels - i);
}

bool HaveSsse3() {
    static const bool have = SimdAllows(Simd::Sse41); /* the level that has SSSE3 */
    return have;
}
#endif

} // namespace

void SplitRgbRow(const uint8_t *rgb, uint8_t *r, uint8_t *g, uint8_t *b, size_t pixels, Path path) {
#if defined(__x86_64__)
    if (path == Path::Fast && HaveSsse3())
        return SplitSsse3(rgb, r, g, b, pixels);
#endif
    (void)path;
    SplitScalar(rgb, r, g, b, pixels);
}

void MergeRgbRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *rgb, size_t pixels,
                 Path path) {
#if defined(__x86_64__)
    if (path == Path::Fast && HaveSsse3())
        return MergeSsse3(r, g, b, rgb, pixels);
#endif
    (void)path;
    MergeScalar(r, g, b, rgb, pixels);
}

Path DefaultPath() {
    static const Path path = SimdLevel() == Simd::Scalar ? Path::Scalar : Path::Fast;
    return path;
}

} // namespace kiv::pnm
