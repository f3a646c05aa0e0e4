// Convolution kernels from C: the fast and the plain apply against a model
// written here, over random windows, coefficient ranges that need 32-, 64-
// and 128-bit sums, extreme offsets and divisors, destinations larger and
// smaller than the valid region and in-place use; composition against a
// plain full convolution and against applying the two kernels in turn.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../../../tests/byte_window.h"
#include "kiv/kernel.h"

namespace {

using kiv_test::Window;

using KernelPtr = std::unique_ptr<Kernel, void (*)(Kernel *)>;
// Takes width before height, while values is indexed [row][column], so Make(3, 5) is walked with r
// < 5 and c < 3. The pointer releases the kernel through KernelFree, and a null from KernelNew is
// simply held, since unique_ptr does not call its deleter on null.
KernelPtr Make(int w, int h) { return KernelPtr(KernelNew(w, h), KernelFree); }

// The model: every destination sample of the valid region from its window,
// the sum exact, floor division by 16384, then offset and clamp. Samples of
// the destination outside the valid region are kept.
std::vector<uint8_t> Model(const Kernel &k, const Window &src, const Window &dest) {
    // Starting from a copy of the destination's whole memory keeps the margins and the samples
    // outside the valid region in the expected result. It also means no result is read back as
    // input when src and dest are the same window.
    std::vector<uint8_t> out = dest.memory;
    // A source smaller than the kernel gives zero or a negative count here, so the loops do not
    // run and the destination is expected unchanged.
    int rows = std::min(dest.image.height, src.image.height - k.height + 1);
    int cols = std::min(dest.image.width, src.image.width - k.width + 1);
    size_t base = static_cast<size_t>(dest.image.y) * dest.image.parentWidth + dest.image.x;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            __int128 sum = 0;
            for (int r = 0; r < k.height; r++)
                for (int c = 0; c < k.width; c++) {
                    // Each coefficient is scaled by 16384 and truncated toward zero before it
                    // meets a sample, so the rounding is per coefficient. With value 1 and divisor
                    // 3 the weight is 5461; a sample of 3 then sums to 16383, which floors to 0
                    // and not to 1.
                    double q = static_cast<double>(k.values[r][c]) / k.divFactor * 16384.0;
                    sum += static_cast<__int128>(src.at(i + r, j + c)) *
                           static_cast<long long>(std::trunc(q));
                }
            __int128 quotient = sum / 16384;
            // C++ division truncates toward zero, so a negative sum with a remainder needs one
            // less to become a floor: a sum of -1 gives quotient 0, corrected to -1.
            if (sum % 16384 != 0 && sum < 0)
                quotient -= 1;
            // The addition stays in 128 bits, so an offset of INT_MIN or INT_MAX cannot overflow
            // before the clamp.
            __int128 v = quotient + k.offset;
            out[base + static_cast<size_t>(i) * dest.image.parentWidth + j] =
                static_cast<uint8_t>(v < 0     ? 0
                                     : v > 255 ? 255
                                               : v);
        }
    return out;
}

// Coefficient ranges exercising each accumulator width.
struct Range {
    const char *name;
    // Both pairs are inclusive bounds. The divisor pair must not span 0, because apply refuses
    // that divisor and the test expects KIV_KERNEL_OK.
    int lo, hi;
    int divLo, divHi;
};
const Range kRanges[] = {
    {"small", -20, 20, 1, 30},
    {"byte weights", -6, 6, 1, 1},
    {"byte weights over 16", -40, 40, 16, 16},
    {"negative divisor", -50, 50, -40, -1},
    {"64-bit sums", -2000000, 2000000, 1, 3},
    {"128-bit sums", INT_MIN, INT_MAX, 1, 1},
};

// Runs both implementations on identical inputs and compares each with the model. The seed is
// fixed and the failure message carries range and round, so a failing case can be found again;
// adding or removing a draw changes all the cases after it.
TEST(KernelApply, FastAndPlainEqualModel) {
    std::mt19937 rng(2026);
    for (const Range &range : kRanges) {
        std::uniform_int_distribution<int> value(range.lo, range.hi), div(range.divLo, range.divHi);
        for (int round = 0; round < 150; round++) {
            int kw = 1 + static_cast<int>(rng() % 5), kh = 1 + static_cast<int>(rng() % 5);
            KernelPtr k = Make(kw, kh);
            // About a third of the coefficients are forced to 0, which the wide ranges would
            // otherwise almost never produce.
            for (int r = 0; r < kh; r++)
                for (int c = 0; c < kw; c++)
                    k->values[r][c] = rng() % 3 == 0 ? 0 : value(rng);
            k->divFactor = div(rng);
            const int offsets[] = {0,       -10,     37,
                                   INT_MIN, INT_MAX, static_cast<int>(rng() % 600) - 300};
            k->offset = offsets[rng() % 6];
            // Widths run from 0 to 109 and heights from 0 to 8, so with kernels of up to 5 x 5
            // some sources are empty or smaller than the kernel.
            int sw = static_cast<int>(rng() % 110), sh = static_cast<int>(rng() % 9);
            // The destination is sometimes exactly the valid region, sometimes
            // larger or smaller: only the common part may change.
            int dw = std::max(0, sw - kw + 1 + static_cast<int>(rng() % 5) - 2);
            int dh = std::max(0, sh - kh + 1 + static_cast<int>(rng() % 5) - 2);
            int sx = static_cast<int>(rng() % 4), dx = static_cast<int>(rng() % 4);
            // The window sits inside a larger parent with sx samples to its left, 3 to its right
            // and a row above and below, so the row stride differs from the image width.
            Window src(sw + sx + 3, sh + 2, sx, 1, sw, sh, rng);
            Window fast(dw + dx + 2, dh + 2, dx, 1, dw, dh, rng);
            Window plain = fast;
            // Copying the window copies the image's pointer too, which still refers to fast's
            // memory. It is moved to the same place in plain's own buffer: one row down and dx
            // samples in.
            plain.image.firstByte = plain.memory.data() + plain.image.parentWidth + dx;
            std::vector<uint8_t> expected = Model(*k, src, fast);
            ASSERT_EQ(KernelApply(k.get(), &src.image, &fast.image), KIV_KERNEL_OK);
            ASSERT_EQ(KivKernelApplyScalar(k.get(), &src.image, &plain.image), KIV_KERNEL_OK);
            // The whole parent buffer is compared, not just the window, so a write into the
            // margins fails as well.
            ASSERT_EQ(fast.memory, expected) << range.name << " round " << round;
            ASSERT_EQ(plain.memory, expected) << range.name << " round " << round;
        }
    }
}

// More than 2^10 coefficients near the 32-bit limits: sums that only 128
// bits hold, with cancellation deciding the result, and (last round) a sum
// past 2^63 that must saturate rather than wrap.
TEST(KernelApply, LargeKernelOfExtremeValuesEqualsModel) {
    std::mt19937 rng(41);
    for (int round = 0; round < 5; round++) {
        KernelPtr k = Make(40, 40);
        // Columns alternate between INT_MAX and a value near INT_MIN. In even rounds the latter is
        // INT_MIN + 1, exactly -INT_MAX, so equal samples cancel completely; in odd rounds it is
        // INT_MIN + 2 and a small remainder survives.
        for (int r = 0; r < 40; r++)
            for (int c = 0; c < 40; c++)
                k->values[r][c] = (r * 40 + c + round) % 2 ? INT_MAX : INT_MIN + 1 + (round & 1);
        k->offset = round * 100 - 150;
        Window src(44, 43, 1, 1, 42, 41, rng), fast(3, 2, 0, 0, 3, 2, rng), plain = fast;
        plain.image.firstByte = plain.memory.data();
        for (auto &v : src.memory)
            v = static_cast<uint8_t>(round == 4 ? 255 : rng() % 2 ? 200 + round : 200);
        // With every sample 255, the sum is 1600 * 255 * INT_MAX * 16384, about 1.4e19 against
        // 9.2e18 for 2^63. The expected image is computed only after this replacement.
        if (round == 4)
            for (int r = 0; r < 40; r++)
                for (int c = 0; c < 40; c++)
                    k->values[r][c] = INT_MAX;
        std::vector<uint8_t> expected = Model(*k, src, fast);
        ASSERT_EQ(KernelApply(k.get(), &src.image, &fast.image), KIV_KERNEL_OK);
        ASSERT_EQ(KivKernelApplyScalar(k.get(), &src.image, &plain.image), KIV_KERNEL_OK);
        ASSERT_EQ(fast.memory, expected) << round;
        ASSERT_EQ(plain.memory, expected) << round;
    }
}

// The model reads from an untouched copy, so this demands that apply behave as if all source
// samples were read before any was overwritten. The expected result must be taken before the call,
// which changes img.
TEST(KernelApply, InPlaceEqualsModel) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; round++) {
        int kw = 1 + static_cast<int>(rng() % 4), kh = 1 + static_cast<int>(rng() % 4);
        KernelPtr k = Make(kw, kh);
        for (int r = 0; r < kh; r++)
            for (int c = 0; c < kw; c++)
                k->values[r][c] = static_cast<int>(rng() % 21) - 10;
        k->divFactor = 1 + static_cast<int>(rng() % 9);
        Window img(20, 12, 0, 0, 20, 12, rng);
        std::vector<uint8_t> expected = Model(*k, img, img);
        ASSERT_EQ(KernelApply(k.get(), &img.image, &img.image), KIV_KERNEL_OK);
        ASSERT_EQ(img.memory, expected) << round;
    }
}

TEST(KernelApply, ZeroDivisorIsRefusedAndLeavesDestination) {
    std::mt19937 rng(3);
    KernelPtr k = Make(3, 3);
    k->values[1][1] = 1;
    k->divFactor = 0;
    // An 8 x 8 destination is exactly the valid region of a 3 x 3 kernel on 10 x 10, so a refusal
    // that came after writing would show.
    Window src(10, 10, 0, 0, 10, 10, rng), dest(8, 8, 0, 0, 8, 8, rng);
    std::vector<uint8_t> before = dest.memory;
    EXPECT_EQ(KernelApply(k.get(), &src.image, &dest.image), KIV_KERNEL_ZERO_DIVISOR);
    EXPECT_EQ(KivKernelApplyScalar(k.get(), &src.image, &dest.image), KIV_KERNEL_ZERO_DIVISOR);
    EXPECT_EQ(dest.memory, before);
}

TEST(KernelNew, RefusesSizesOutsideTheLimits) {
    // The last pair has two acceptable sides but a product of 16781312, so it tests the limit on
    // the coefficient count.
    const int sizes[][2] = {{0, 3}, {3, 0}, {-1, 5}, {INT_MIN, 1}, {1 << 12, (1 << 12) + 1}};
    for (const auto &s : sizes)
        EXPECT_EQ(KernelNew(s[0], s[1]), nullptr) << s[0] << " x " << s[1];
    KernelPtr k = Make(3, 5);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->divFactor, 1);
    EXPECT_EQ(k->offset, 0);
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(k->values[r][c], 0);
}

// The plain full convolution of the values.
std::vector<long long> FullConvolution(const Kernel &a, const Kernel &b) {
    // Each product lands at the sum of the two positions, so the sizes add up less one: two 3 x 3
    // kernels give 5 x 5.
    int w = a.width + b.width - 1;
    std::vector<long long> out(static_cast<size_t>(w) * (a.height + b.height - 1), 0);
    for (int r = 0; r < a.height; r++)
        for (int c = 0; c < a.width; c++)
            for (int s = 0; s < b.height; s++)
                for (int t = 0; t < b.width; t++)
                    out[static_cast<size_t>(r + s) * w + c + t] +=
                        static_cast<long long>(a.values[r][c]) * b.values[s][t];
    return out;
}

// Draws from -spread to spread inclusive; the cast to int comes before the subtraction because
// rng() is unsigned.
void Randomise(Kernel &k, std::mt19937 &rng, int spread) {
    for (int r = 0; r < k.height; r++)
        for (int c = 0; c < k.width; c++)
            k.values[r][c] = static_cast<int>(rng() % (2 * spread + 1)) - spread;
}

TEST(KernelCompose, ValuesDivisorAndOffsetEqualModel) {
    std::mt19937 rng(11);
    for (int round = 0; round < 100; round++) {
        KernelPtr a = Make(1 + rng() % 4, 1 + rng() % 4), b = Make(1 + rng() % 4, 1 + rng() % 4);
        Randomise(*a, rng, 100);
        Randomise(*b, rng, 100);
        // The first divisor may be 0 here and composition must still succeed; only b's divisor is
        // kept away from 0, as the composed offset is divided by it.
        a->divFactor = static_cast<int>(rng() % 19) - 9;
        b->divFactor = static_cast<int>(rng() % 9) + 1;
        if (rng() % 2)
            b->divFactor = -b->divFactor;
        a->offset = static_cast<int>(rng() % 201) - 100;
        b->offset = static_cast<int>(rng() % 201) - 100;
        KernelPtr out = Make(a->width + b->width - 1, a->height + b->height - 1);
        ASSERT_EQ(KernelCompose(a.get(), b.get(), out.get()), KIV_KERNEL_OK);
        std::vector<long long> expected = FullConvolution(*a, *b);
        long long s = 0;
        for (int r = 0; r < b->height; r++)
            for (int c = 0; c < b->width; c++)
                s += b->values[r][c];
        for (int r = 0; r < out->height; r++)
            for (int c = 0; c < out->width; c++)
                ASSERT_EQ(out->values[r][c], expected[static_cast<size_t>(r) * out->width + c]);
        EXPECT_EQ(out->divFactor, a->divFactor * b->divFactor);
        // The first kernel's offset is a constant added to every sample the second one sees, so it
        // comes out multiplied by the sum of b's coefficients and divided by b's divisor,
        // truncating toward zero.
        EXPECT_EQ(out->offset, s * a->offset / b->divFactor + b->offset);
    }
}

// With divisors 1 and no clamping, one pass of the composed kernel equals
// the two passes exactly, offsets included.
TEST(KernelCompose, OnePassEqualsTwoPasses) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; round++) {
        KernelPtr a = Make(1 + rng() % 3, 1 + rng() % 3), b = Make(1 + rng() % 3, 1 + rng() % 3);
        Randomise(*a, rng, 1);
        Randomise(*b, rng, 1);
        // Non-negative 0/1 coefficients on samples 0..7 keep every sum in 0..255.
        for (Kernel *k : {a.get(), b.get()})
            for (int r = 0; r < k->height; r++)
                for (int c = 0; c < k->width; c++)
                    k->values[r][c] = k->values[r][c] != 0;
        // At most nine coefficients of 1 on samples up to 7, plus an offset up to 7, give 70, so
        // the intermediate image is never clamped. The equality depends on that, since the
        // composed kernel has no clamp between its two steps.
        a->offset = static_cast<int>(rng() % 8);
        b->offset = static_cast<int>(rng() % 8);
        Window src(24, 12, 0, 0, 24, 12, rng);
        for (auto &v : src.memory)
            v &= 7;
        // Two passes shrink the image as much as the composed one: with 3-wide kernels 24 becomes
        // 22 and then 20, and a 5-wide kernel also leaves 20.
        int midW = 24 - a->width + 1, midH = 12 - a->height + 1;
        Window mid(midW, midH, 0, 0, midW, midH, rng);
        int outW = midW - b->width + 1, outH = midH - b->height + 1;
        Window twice(outW, outH, 0, 0, outW, outH, rng), once = twice;
        once.image.firstByte = once.memory.data();
        KernelPtr ab = Make(a->width + b->width - 1, a->height + b->height - 1);
        ASSERT_EQ(KernelCompose(a.get(), b.get(), ab.get()), KIV_KERNEL_OK);
        KernelApply(a.get(), &src.image, &mid.image);
        KernelApply(b.get(), &mid.image, &twice.image);
        KernelApply(ab.get(), &src.image, &once.image);
        ASSERT_EQ(once.memory, twice.memory) << round;
    }
}

// Two 3 x 3 inputs need a 5 x 5 result. The overflow rows each exceed 32 bits in one place: a
// product of 2^32 in the values, the same in the divisor, and 9 * 1000 * 2^20 in the offset, where
// the values themselves still fit.
TEST(KernelCompose, RefusalsLeaveOutUnchanged) {
    struct Case {
        const char *name;
        int outW, outH, value, div1, div2, offset1;
        int expected;
    } cases[] = {
        {"out too small", 4, 5, 1, 1, 1, 0, KIV_KERNEL_BAD_SIZE},
        {"out too wide", 6, 5, 1, 1, 1, 0, KIV_KERNEL_BAD_SIZE},
        {"second divisor 0", 5, 5, 1, 1, 0, 0, KIV_KERNEL_ZERO_DIVISOR},
        {"values overflow", 5, 5, 1 << 16, 1, 1, 0, KIV_KERNEL_OVERFLOW},
        {"divisor overflow", 5, 5, 1, 1 << 16, 1 << 16, 0, KIV_KERNEL_OVERFLOW},
        {"offset overflow", 5, 5, 1000, 1, 1, 1 << 20, KIV_KERNEL_OVERFLOW},
    };
    for (const Case &t : cases) {
        KernelPtr a = Make(3, 3), b = Make(3, 3), out = Make(t.outW, t.outH);
        for (Kernel *k : {a.get(), b.get()})
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    k->values[r][c] = t.value;
        a->divFactor = t.div1;
        b->divFactor = t.div2;
        a->offset = t.offset1;
        // Marker values unlike any default, so a partial write before the refusal is noticed.
        out->values[0][0] = 77;
        out->divFactor = 5;
        out->offset = 6;
        EXPECT_EQ(KernelCompose(a.get(), b.get(), out.get()), t.expected) << t.name;
        EXPECT_EQ(out->values[0][0], 77) << t.name;
        EXPECT_EQ(out->divFactor, 5) << t.name;
        EXPECT_EQ(out->offset, 6) << t.name;
    }
}

TEST(KernelCompose, OutMayBeAnInput) {
    // Composing with a 1 x 1 kernel keeps the 3 x 2 size, which is what lets a serve as input and
    // output at once.
    KernelPtr a = Make(3, 2), unit = Make(1, 1);
    int values[] = {1, 2, 3, 4, 5, 6};
    KernelSetValues(a.get(), values);
    unit->values[0][0] = 2;
    unit->divFactor = 3;
    a->offset = 4;
    ASSERT_EQ(KernelCompose(a.get(), unit.get(), a.get()), KIV_KERNEL_OK);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a->values[i / 3][i % 3], 2 * values[i]);
    EXPECT_EQ(a->divFactor, 3);
    // The old offset 4 times the coefficient 2 is 8, and 8 / 3 truncates to 2; the unit's own
    // offset is 0.
    EXPECT_EQ(a->offset, 2 * 4 / 3);
}

} // namespace
