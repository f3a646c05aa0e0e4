// The fast audio kernels against their scalar references on random data,
// lengths around the vector widths and misaligned starts; and the C
// primitives' bounds on records whose length claims more than their memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio_kernels.h"
#include "kiv/audio.h"

using namespace kiv::audio;

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    // Keep the extremes in play: they are where saturating packs would differ.
    if (n >= 4) {
        v[0] = 0x00;
        v[1] = 0x80;
        v[2] = 0xFF;
        v[3] = 0x7F;
    }
    return v;
}

template <int W> void CheckKernels(std::mt19937 &rng, int64_t n, int misalign) {
    auto in = RandomBytes(rng, static_cast<size_t>(4 * n * W + 64));
    const uint8_t *src = in.data() + misalign;
    std::vector<uint8_t> a(n * W + 16), b(n * W + 16), c(n * W + 16), d(n * W + 16);
    ref::Split<W>(src, a.data() + 1, b.data() + 1, n);
    fast::Split<W>(src, c.data() + 1, d.data() + 1, n);
    EXPECT_EQ(a, c) << "split left, n=" << n;
    EXPECT_EQ(b, d) << "split right, n=" << n;

    std::vector<uint8_t> s1(2 * n * W + 16), s2(2 * n * W + 16);
    ref::Merge<W>(src, src + n * W, s1.data() + misalign, n);
    fast::Merge<W>(src, src + n * W, s2.data() + misalign, n);
    EXPECT_EQ(s1, s2) << "merge, n=" << n;

    for (int step : {2, 4, 3}) {
        std::vector<uint8_t> p1(n * W + 16), p2(n * W + 16);
        ref::Pick<W>(src, p1.data(), n, step);
        fast::Pick<W>(src, p2.data(), n, step);
        EXPECT_EQ(p1, p2) << "pick step " << step << ", n=" << n;
    }
    EXPECT_EQ(ref::AbsSum<W>(src, 4 * n), fast::AbsSum<W>(src, 4 * n)) << "abs sum, n=" << n;
    EXPECT_EQ(ref::MaxAbs<W>(src, 4 * n), fast::MaxAbs<W>(src, 4 * n));
}

} // namespace

TEST(AudioKernels, FastEqualsReference) {
    std::mt19937 rng(12345);
    for (int64_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1023, 4099})
        for (int misalign : {0, 1, 3}) {
            CheckKernels<1>(rng, n, misalign);
            CheckKernels<2>(rng, n, misalign);
        }
}

TEST(AudioKernels, AbsSumOfFullScaleRunsIsExact) {
    // Long runs of -32768 fill the 32-bit lanes fastest.
    std::vector<uint8_t> v(2 * 200000);
    for (size_t i = 0; i < v.size(); i += 2) {
        v[i] = 0x00;
        v[i + 1] = 0x80;
    }
    EXPECT_EQ(fast::AbsSum<2>(v.data(), 200000), int64_t(200000) * 32768);
    std::vector<uint8_t> z(3000000, 0);
    EXPECT_EQ(fast::AbsSum<1>(z.data(), 3000000), int64_t(3000000) * 128);
}

TEST(AudioKernels, OverlappingSplitFollowsTheReferenceOrder) {
    // Splitting in place (left over the stereo run) must give what the scalar order gives.
    std::mt19937 rng(7);
    auto base = RandomBytes(rng, 256);
    auto x = base, y = base;
    ref::Split<2>(x.data(), x.data(), x.data() + 128, 32);
    fast::Split<2>(y.data(), y.data(), y.data() + 128, 32);
    EXPECT_EQ(x, y);
}

TEST(AudioPrimitives, LengthBeyondMemoryIsCutToTheBlock) {
    AudioBuffer *a = Audio8New(5);
    a->length = 1000; // a C caller's mistake
    EXPECT_EQ(KivAudioSamples8(a), 5);
    EXPECT_EQ(KivAudioSamples16(a), 2);
    Audio8Set(a, 3); // would write 1000 bytes without the cut
    AudioBuffer *b = Audio16New(3);
    Audio16Copy(a, b);
    AudioFree(a);
    AudioFree(b);
}

TEST(AudioPrimitives, ChunkSumsSaturateInTheCArray) {
    AudioBuffer *a = Audio16New(70000);
    std::vector<uint8_t> full(2 * 70000);
    for (size_t i = 0; i < full.size(); i += 2) {
        full[i] = 0x00;
        full[i + 1] = 0x80;
    }
    std::memcpy(a->firstSample, full.data(), full.size());
    int32_t *sums = nullptr;
    ASSERT_EQ(Audio16ChunkAbsSum(a, 70000, &sums), 1);
    EXPECT_EQ(sums[0], INT32_MAX);
    std::free(sums);
    EXPECT_EQ(Audio16ChunkAbsSum(a, 0, &sums), 0);
    EXPECT_EQ(sums, nullptr);
    AudioFree(a);
}

TEST(AudioPrimitives, ResampleCountsAreCheckedAndOutputIsBounded) {
    AudioBuffer *in = Audio16New(4), *out = Audio16New(2);
    std::memset(in->firstSample, 0, 8);
    EXPECT_EQ(Audio16ResampleLinear(in, -1, 2, out), -1);
    EXPECT_EQ(Audio16ResampleDecimate(in, 4, -2, out), -1);
    EXPECT_EQ(Audio16ResampleLinear(in, 4, 0, out), 0); // no division by zero
    EXPECT_EQ(Audio16ResampleDecimate(in, 4, 1000, out), 2);
    AudioFree(in);
    AudioFree(out);
}
