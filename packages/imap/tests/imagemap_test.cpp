// Image maps from C: the fast apply against the plain one over random
// sizes, windows and in-place use, and equalisation against an exact
// integer computation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../../tests/byte_window.h"
#include "kiv/imagemap.h"

namespace {

using kiv_test::Window;

// Both versions start from identical destination memory, so any difference afterwards comes from
// the apply itself. A fixed seed makes a failing round repeatable.
TEST(ImageMap, FastApplyEqualsPlainApply) {
    std::mt19937 rng(99);
    ImageMap map{};
    for (int round = 0; round < 400; round++) {
        for (auto &t : map.table)
            t = static_cast<uint8_t>(rng());
        // Source and destination sizes are drawn independently and may be 0, so empty and
        // mismatched windows occur as well as equal ones.
        int w = static_cast<int>(rng() % 200), h = static_cast<int>(rng() % 6);
        int dw = static_cast<int>(rng() % 200), dh = static_cast<int>(rng() % 6);
        int sx = static_cast<int>(rng() % 5), dx = static_cast<int>(rng() % 5);
        Window src(w + sx + 3, h + 1, sx, 1, w, h, rng);
        Window fast(dw + dx + 2, dh + 1, dx, 1, dw, dh, rng);
        Window plain = fast;
        // The copied image still points into fast's buffer; rebase it to the same offset in
        // plain's own memory, or both calls would write to one buffer.
        plain.image.firstByte = plain.memory.data() + (fast.image.firstByte - fast.memory.data());
        ImageMapApply(&map, &src.image, &fast.image);
        KivImageMapApplyScalar(&map, &src.image, &plain.image);
        // Comparing the whole memory, not just the window, also catches writes into the margins.
        ASSERT_EQ(fast.memory, plain.memory) << "round " << round;
        // In place.
        Window inPlace = src;
        inPlace.image.firstByte = inPlace.memory.data() + (src.image.firstByte - src.memory.data());
        ImageMapApply(&map, &inPlace.image, &inPlace.image);
        // src is overwritten only now, after inPlace was copied from it, and becomes the expected
        // result.
        KivImageMapApplyScalar(&map, &src.image, &src.image);
        ASSERT_EQ(inPlace.memory, src.memory) << "round " << round;
    }
}

// Equalisation in exact integers (S = 256 * remainder; see imap.test).
std::vector<int> ExactEqualisation(const ByteImage &img) {
    int64_t count[256] = {};
    for (int r = 0; r < img.height; r++)
        for (int c = 0; c < img.width; c++)
            count[img.firstByte[static_cast<ptrdiff_t>(r) * img.parentWidth + c]]++;
    int64_t n = int64_t{img.width} * img.height, scaled = 0, level = 0;
    std::vector<int> table;
    for (int i = 0; i < 256; i++) {
        scaled += 256 * count[i];
        int64_t next = level;
        // Strict, so scaled == n carries over to the next value. An empty image never divides, as
        // 0 < 0 is false.
        if (n < scaled) {
            int64_t k = scaled / n;
            scaled -= n * k;
            next = level + k;
        }
        // The entry is the middle of the step: with two pixels of 0 and two of 1, n = 4, level
        // goes 0, 128, 256, giving 64, 192, then 255 by the clamp.
        table.push_back(static_cast<int>(std::min<int64_t>((level + next) / 2, 255)));
        level = next;
    }
    return table;
}

TEST(ImageMap, EqualisationMatchesExactComputation) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; round++) {
        int w = 1 + static_cast<int>(rng() % 300), h = 1 + static_cast<int>(rng() % 40);
        Window img(w + 2, h, 1, 0, w, h, rng);
        // Narrow the values for uneven histograms in some rounds.
        int spread = 1 + static_cast<int>(rng() % 256);
        // A spread of 1 leaves a single value, 256 changes nothing.
        for (auto &b : img.memory)
            b = static_cast<uint8_t>(b % spread);
        ImageMap map{};
        ImageMapInitHistoEqual(&img.image, &map);
        std::vector<int> got(map.table, map.table + 256);
        ASSERT_EQ(got, ExactEqualisation(img.image)) << "round " << round;
        EXPECT_EQ(map.kind, KIV_IMAGEMAP_BYTE);
    }
}

} // namespace
