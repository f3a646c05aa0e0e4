/*
 * quant_test.cpp --
 *
 *	The colour quantiser against plain reference models written here: the
 *	hash table's probe rule, the median cut (colour list in slot order,
 *	bucket sort, median split, box order, weighted means), posterisation,
 *	the exhaustive mapping, and the vantage-point tree against brute force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "kiv/quant.h"

namespace {

// Owns its three planes: the destructor frees them and no copy operation is defined, so the
// helpers take it by reference. A copy made by value would free the same planes twice.
struct Rgb {
    ByteImage *p[3];
    Rgb(int w, int h) {
        for (auto &q : p)
            q = ByteNew(w, h);
    }
    ~Rgb() {
        for (auto *q : p)
            ByteFree(q);
    }
    // Rows are stepped by parentWidth rather than by the visible width, so the address stays right
    // for a plane whose rows are longer than what it shows.
    uint8_t &at(int ch, int x, int y) { return p[ch]->firstByte[y * p[ch]->parentWidth + x]; }
};

struct Maps {
    ImageMap m[3] = {};
};

/* The slot sequence of a colour, straight from the probe rule. */
std::vector<int> ProbeSlots(int size, int r, int g, int b) {
    // The step is odd and size is a power of two, so the walk meets each slot exactly once in size
    // steps. The step is added before the first slot is recorded, so the hash position itself
    // comes last. For size 16 and colour (1, 2, 3), h is 174082, the step is 2 * 7 + 1 = 15, s
    // starts at 2, and the slots run 1, 0, 15, 14 and so on.
    long h = 33023L * r + 30013L * g + 27011L * b;
    long step = 2 * (h % (size - 1)) + 1;
    std::vector<int> slots;
    long s = h & (size - 1);
    for (int i = 0; i < size; i++) {
        s = (s + step) & (size - 1);
        slots.push_back((int)s);
    }
    return slots;
}

TEST(ColorHashTable, BitsOutOfRangeRefused) {
    // The argument is an exponent, not a slot count; the smallest one used with success in these
    // tests is 3, a table of 8 slots.
    for (int bits : {-1, 0, 1, 2, 25, 31})
        EXPECT_EQ(ColorHashTableNew(bits), nullptr) << bits;
}

TEST(ColorHashTable, ProbeRuleFullTableAndPack) {
    std::mt19937 rng(7);
    // Sizes 8 and 32 both lie below the 64 colours that can be drawn, so the run covers inserting,
    // updating a known key and being refused by a full table.
    for (int bits : {3, 5}) {
        ColorHashTable *t = ColorHashTableNew(bits);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->count, 0);
        std::vector<uint32_t> model(2 * (size_t)t->size, 0);
        std::map<uint32_t, uint32_t> added;
        int stored = 0;
        for (int n = 0; n < 4 * t->size; n++) {
            // Red and green take 0..3 and blue takes 0, 85, 170 or 255, which gives 4 * 4 * 4 = 64
            // colours and therefore many repeated keys.
            int r = (int)(rng() % 4), g = (int)(rng() % 4), b = (int)(rng() % 4) * 85;
            uint32_t key = ColorHashKey(r, g, b), value = rng();
            /* Model: the first slot holding the key or empty along the probe sequence. */
            int expect = KIV_CHT_FULL;
            // A known key is still found and updated in a full table. The full result remains only
            // when the walk passes all slots without meeting the key or a free one. Key 0 stands
            // for a free slot, so this works only while ColorHashKey gives black a nonzero key.
            for (int s : ProbeSlots(t->size, r, g, b))
                if (model[2 * s] == key || model[2 * s] == 0) {
                    // Tested before the key is written, because afterwards a new colour could no
                    // longer be told from a repeated one, and only new colours raise the count.
                    if (model[2 * s] == 0)
                        stored++;
                    model[2 * s] = key;
                    model[2 * s + 1] = value;
                    expect = 0;
                    break;
                }
            ASSERT_EQ(ColorHashTableAdd(t, r, g, b, value), expect);
            if (expect == 0)
                added[key] = value;
            ASSERT_EQ(t->count, stored);
        }
        EXPECT_EQ(t->count, t->size); /* 64 colours tried: the table filled up */
        // Comparing the raw key and value pairs checks the placement too: a table that found every
        // colour but put one in another slot would fail here.
        EXPECT_EQ(std::vector<uint32_t>(t->items, t->items + 2 * t->size), model);
        int slot;
        uint32_t value;
        for (auto [key, v] : added) {
            // The key carries red in bits 8..15, green in 16..23 and blue in 24..31, so the colour
            // can be recovered from it. The value expected is that of the last accepted add.
            ASSERT_EQ(ColorHashTableFind(t, (key >> 8) & 255, (key >> 16) & 255, key >> 24, &slot,
                                         &value),
                      0);
            EXPECT_EQ(value, v);
        }
        testing::internal::CaptureStdout();
        ColorHashTablePrint(t);
        std::string printed = testing::internal::GetCapturedStdout();
        std::string expectPrint;
        // Keys and values are printed as signed numbers, so one with its top bit set appears
        // negative; the casts to int reproduce that. Free slots are printed as well.
        for (int s = 0; s < t->size; s++)
            expectPrint += std::to_string((int)model[2 * s]) + " " +
                           std::to_string((int)model[2 * s + 1]) + "\n";
        EXPECT_EQ(printed, expectPrint);
        ColorHashTableFree(t);
    }
    /* Empty slots are reported; packing keeps slot order. */
    ColorHashTable *t = ColorHashTableNew(4);
    int slot;
    uint32_t value;
    ASSERT_EQ(ColorHashTableFind(t, 1, 2, 3, &slot, &value), KIV_CHT_EMPTY);
    // A failed search still reports a slot, the first free one on the colour's probe path. That is
    // what lets ColorHashTableAddAt store the colour next without probing again.
    EXPECT_EQ(slot, ProbeSlots(16, 1, 2, 3)[0]);
    ColorHashTableAddAt(t, slot, 1, 2, 3, 9);
    ColorHashTableAdd(t, 200, 100, 50, 4);
    std::vector<std::pair<uint32_t, uint32_t>> used;
    // The pairs are gathered before packing because the table is packed in place and its old slot
    // positions are then lost.
    for (int s = 0; s < 16; s++)
        if (t->items[2 * s])
            used.push_back({t->items[2 * s], t->items[2 * s + 1]});
    ColorHashTablePackSelf(t);
    ASSERT_EQ(used.size(), 2u);
    for (size_t i = 0; i < used.size(); i++) {
        EXPECT_EQ(t->items[2 * i], used[i].first);
        EXPECT_EQ(t->items[2 * i + 1], used[i].second);
    }
    for (int s = 2; s < 16; s++)
        EXPECT_EQ(t->items[2 * s], 0u);
    ColorHashTableFree(t);
}

/* ---- Median-cut model ---------------------------------------------------------------- */

struct MColour {
    // Red, green and blue in that order; the index is the channel number used for sorting and for
    // the palette planes.
    int c[3];
    uint64_t count;
};

/* The model's bucket sort: the same rule, with a plain scan for the target position. */
void ModelSort(std::vector<MColour> &v, size_t first, size_t n, int ch) {
    // The order of colours with equal keys decides which of them fall on each side of a later
    // split, so a library sort could give another palette. Bucket k covers positions lo[k] up to
    // but not including hi[k], relative to first.
    std::vector<size_t> lo(256, 0), hi(256, 0);
    std::vector<size_t> hist(256, 0);
    for (size_t i = 0; i < n; i++)
        hist[(size_t)v[first + i].c[ch]]++;
    size_t acc = 0;
    for (int k = 0; k < 256; k++) {
        lo[k] = acc;
        acc += hist[k];
        hi[k] = acc;
    }
    // Positions are settled from the last to the first. Each swap puts one colour into its own
    // bucket for good, so the inner loop ends. Keys 2, 1, 1 show that the sort is not stable: the
    // last 1 skips the 1 at position 1 and changes places with the 2, landing ahead of its equal.
    for (size_t pos = n; pos-- > 0;) {
        for (;;) {
            int k = v[first + pos].c[ch];
            if (pos >= lo[k] && pos < hi[k])
                break;
            // The scan cannot leave the bucket: a colour with key k sits outside it, so at least
            // one position inside holds another key.
            size_t target = hi[k];
            while (v[first + --target].c[ch] == k) {
            }
            std::swap(v[first + pos], v[first + target]);
        }
    }
}

/* The palette the median cut should give for the planes (not modified here); boxes returned. */
size_t ModelPalette(Rgb &img, int w, int h, int size, uint8_t pal[3][256]) {
    std::vector<uint32_t> slots(2 * (size_t)size, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int r = img.at(0, x, y), g = img.at(1, x, y), b = img.at(2, x, y);
            uint32_t key = ColorHashKey(r, g, b);
            // The walk has no branch for a full table; a colour without a slot would silently drop
            // out of the counts. The caller therefore posterises first, until the distinct colours
            // fit.
            for (int s : ProbeSlots(size, r, g, b))
                if (slots[2 * s] == key || slots[2 * s] == 0) {
                    slots[2 * s] = key;
                    slots[2 * s + 1]++;
                    break;
                }
        }
    std::vector<MColour> list;
    uint64_t total = 0;
    // Reading the table by slot fixes the starting order of the list, which the unstable sort
    // carries through to the final boxes.
    for (int s = 0; s < size; s++)
        if (slots[2 * s]) {
            uint32_t k = slots[2 * s];
            list.push_back(
                {{(int)(k >> 8) & 255, (int)(k >> 16) & 255, (int)(k >> 24)}, slots[2 * s + 1]});
            total += slots[2 * s + 1];
        }
    struct MBox {
        size_t first, n;
        uint64_t pixels;
    };
    // Each box is a contiguous run of the list, and together the boxes cover it without overlap,
    // so a split only has to move a boundary.
    std::vector<MBox> boxes{{0, list.size(), total}};
    while (boxes.size() < 256) {
        // Boxes are kept by falling pixel count, so the first one with two or more colours is the
        // most populated that can still be split. When there is none, each colour has its own box
        // and the cut ends before 256.
        size_t i = 0;
        while (i < boxes.size() && boxes[i].n < 2)
            i++;
        if (i == boxes.size())
            break;
        MBox &bx = boxes[i];
        int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0};
        for (size_t j = 0; j < bx.n; j++)
            for (int ch = 0; ch < 3; ch++) {
                mn[ch] = std::min(mn[ch], list[bx.first + j].c[ch]);
                mx[ch] = std::max(mx[ch], list[bx.first + j].c[ch]);
            }
        // The widest channel is chosen after weighting by brightness. Ranges of 100, 60 and 200
        // become 29.9, 35.22 and 22.8, so green wins although blue spans more. Ties go to red,
        // then to green.
        float wr = 0.299f * (float)(mx[0] - mn[0]), wg = 0.587f * (float)(mx[1] - mn[1]),
              wb = 0.114f * (float)(mx[2] - mn[2]);
        int ch = wr >= wg && wr >= wb ? 0 : wg >= wb ? 1 : 2;
        ModelSort(list, bx.first, bx.n, ch);
        // The first colour always goes left and the bound bx.n - 1 keeps the last one right, so
        // neither half is empty. With counts 1, 1, 8 and 10 pixels, the sum stops at 2, leaving
        // two colours on the left and one with 8 pixels on the right.
        uint64_t sum = list[bx.first].count;
        size_t j = 1;
        while (j < bx.n - 1 && sum < bx.pixels / 2)
            sum += list[bx.first + j++].count;
        // The remainder is built from the old n and pixels, so it must come before they are
        // overwritten. The push has to follow both updates, since growing the vector may
        // invalidate bx.
        MBox rest{bx.first + j, bx.n - j, bx.pixels - sum};
        bx.n = j;
        bx.pixels = sum;
        boxes.push_back(rest);
        // Stability matters: among boxes with equal pixel counts the earlier order holds and the
        // new half goes last, which settles both the next split and the palette order.
        std::stable_sort(boxes.begin(), boxes.end(),
                         [](const MBox &a, const MBox &b) { return a.pixels > b.pixels; });
    }
    if (list.empty())
        return 0;
    for (size_t k = 0; k < boxes.size(); k++)
        for (int ch = 0; ch < 3; ch++) {
            // The mean is weighted by pixels and truncated: 10 three times and 13 once give 43 / 4
            // = 10. Entries from boxes.size() upwards are not written.
            uint64_t s = 0, n = 0;
            for (size_t j = 0; j < boxes[k].n; j++) {
                s += (uint64_t)list[boxes[k].first + j].c[ch] * list[boxes[k].first + j].count;
                n += list[boxes[k].first + j].count;
            }
            pal[ch][k] = (uint8_t)(s / n);
        }
    return boxes.size();
}

/* The posterised value of v after the passes that ended at f, mapped back (the model's rule). */
int ModelPosterise(int v, int finalF) {
    // Each pass maps 0..f onto 0..f/2, with f running 255, 127, 63 down to 1. For a final f of
    // 127, both 100 and 101 become 50, and the return line expands that to (63 + 255 * 50) / 127 =
    // 100. The top value 255 stays 255.
    for (int f = 255; f > finalF; f /= 2)
        v = ((v + 1) * (f / 2)) / f;
    return (finalF / 2 + 255 * v) / finalF;
}

/* The distinct colours of the planes. */
size_t DistinctColours(Rgb &img, int w, int h) {
    std::map<uint32_t, int> seen;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            seen[ColorHashKey(img.at(0, x, y), img.at(1, x, y), img.at(2, x, y))]++;
    return seen.size();
}

TEST(RgbTo256, MedianCutMatchesModel) {
    std::mt19937 rng(11);
    struct Case {
        // levels is how many values a channel may take and bits the exponent of the table size.
        // The case 12, 10, 256, 5 offers up to 120 colours to 32 slots, and 40, 30, 256, 3 up to
        // 1200 to 8.
        int w, h, levels, bits;
    };
    /* Few colours (one box each), more than 256 colours, and colours beyond the table. */
    for (Case cs : {Case{5, 3, 3, 6}, Case{16, 16, 2, 4}, Case{24, 20, 40, 12},
                    Case{32, 32, 256, 14}, Case{12, 10, 256, 5}, Case{40, 30, 256, 3}}) {
        for (int trial = 0; trial < 3; trial++) {
            Rgb img(cs.w, cs.h);
            // The levels are spread over the byte range by a whole-number step: 2 levels give 0
            // and 255, 3 give 0, 127 and 254.
            for (int ch = 0; ch < 3; ch++)
                for (int y = 0; y < cs.h; y++)
                    for (int x = 0; x < cs.w; x++)
                        img.at(ch, x, y) = (uint8_t)(rng() % (unsigned)cs.levels *
                                                     (255 / std::max(1, cs.levels - 1)));
            // RgbTo256 rewrites the planes it is given, so the model needs its own copy of the
            // input.
            Rgb before(cs.w, cs.h);
            for (int ch = 0; ch < 3; ch++)
                for (int y = 0; y < cs.h; y++)
                    for (int x = 0; x < cs.w; x++)
                        before.at(ch, x, y) = img.at(ch, x, y);
            /* The model's posterisation: the first precision whose colours fit. */
            int size = 1 << cs.bits, f = 255;
            for (;;) {
                // Every attempt starts again from the untouched copy, because ModelPosterise
                // replays all passes from 255 down to f. Feeding it an already reduced image would
                // apply the early passes twice.
                Rgb trialImg(cs.w, cs.h);
                for (int ch = 0; ch < 3; ch++)
                    for (int y = 0; y < cs.h; y++)
                        for (int x = 0; x < cs.w; x++)
                            trialImg.at(ch, x, y) =
                                (uint8_t)(f == 255 ? before.at(ch, x, y)
                                                   : ModelPosterise(before.at(ch, x, y), f));
                // The search must end: at f = 1 each channel is 0 or 255, at most 8 colours, which
                // fits even the smallest table of 8 slots.
                if (DistinctColours(trialImg, cs.w, cs.h) <= (size_t)size)
                    break;
                f /= 2;
            }
            /* The model's table must not fill with fewer colours than slots: it holds any set that
             * fits. */
            for (int ch = 0; ch < 3; ch++)
                for (int y = 0; y < cs.h; y++)
                    for (int x = 0; x < cs.w; x++)
                        before.at(ch, x, y) =
                            (uint8_t)(f == 255 ? before.at(ch, x, y)
                                               : ModelPosterise(before.at(ch, x, y), f));
            uint8_t pal[3][256];
            Maps got, want;
            // The maps and the model palette start with the same pattern, so the later comparison
            // of all 256 entries also shows that those beyond the last box were left alone.
            for (int ch = 0; ch < 3; ch++)
                for (int i = 0; i < 256; i++)
                    got.m[ch].table[i] = want.m[ch].table[i] = pal[ch][i] = (uint8_t)(i * 7 + ch);
            size_t boxes = ModelPalette(before, cs.w, cs.h, size, pal);
            ColorHashTable *t = ColorHashTableNew(cs.bits);
            ASSERT_EQ(RgbTo256(img.p[0], img.p[1], img.p[2], t, &got.m[0], &got.m[1], &got.m[2]),
                      0);
            for (int ch = 0; ch < 3; ch++) {
                for (int y = 0; y < cs.h; y++)
                    for (int x = 0; x < cs.w; x++)
                        ASSERT_EQ(img.at(ch, x, y), before.at(ch, x, y))
                            << cs.w << "x" << cs.h << " f " << f;
                for (int i = 0; i < 256; i++)
                    ASSERT_EQ(got.m[ch].table[i], pal[ch][i])
                        << cs.w << "x" << cs.h << " entry " << i << " of " << boxes;
            }
            // With so few levels the colours fit both the table and the 256 boxes, so no precision
            // is lost and each colour ends in a box of its own.
            if (cs.levels <= 3) {
                EXPECT_EQ(boxes, DistinctColours(before, cs.w, cs.h));
                EXPECT_EQ(f, 255);
            }
            ColorHashTableFree(t);
        }
    }
}

TEST(RgbTo256, PlanesOfDifferentSizesAndEmpty) {
    /* Only the common area is read and posterised; an empty area leaves the maps alone. */
    Rgb small(0, 4);
    Maps m;
    for (int i = 0; i < 256; i++)
        m.m[0].table[i] = (uint8_t)i;
    ColorHashTable *t = ColorHashTableNew(3);
    ASSERT_EQ(RgbTo256(small.p[0], small.p[1], small.p[2], t, &m.m[0], &m.m[1], &m.m[2]), 0);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(m.m[0].table[i], i);
    // The planes overlap in 2 x 1 pixels only. Those hold (0, 0, 0) and (37, 37, 37), hence the
    // count of 2 expected below.
    ByteImage *r = ByteNew(8, 8), *g = ByteNew(2, 2), *b = ByteNew(8, 1);
    for (ByteImage *p : {r, g, b})
        for (int i = 0; i < p->width * p->height; i++)
            p->firstByte[i] = (uint8_t)(i * 37);
    ASSERT_EQ(RgbTo256(r, g, b, t, &m.m[0], &m.m[1], &m.m[2]), 0);
    EXPECT_EQ(t->count, 2);
    ByteFree(r);
    ByteFree(g);
    ByteFree(b);
    ColorHashTableFree(t);
}

/* ---- Mappings -------------------------------------------------------------------------- */

int Dist2(const Maps &m, int i, int r, int g, int b) {
    // The squared distance is at most 3 * 255 * 255 = 195075, well within an int.
    int dr = m.m[0].table[i] - r, dg = m.m[1].table[i] - g, db = m.m[2].table[i] - b;
    return dr * dr + dg * dg + db * db;
}

void RandomPalette(std::mt19937 &rng, Maps &m, int spread) {
    // Values lie in 0..spread-1. A spread of 2 leaves at most 8 different colours among the 256
    // entries, which forces duplicates.
    for (int ch = 0; ch < 3; ch++)
        for (int i = 0; i < 256; i++)
            m.m[ch].table[i] = (uint8_t)(rng() % (unsigned)spread);
}

TEST(RgbQuant, ExhaustiveMatchesBruteForceWithAndWithoutRoomToCache) {
    std::mt19937 rng(3);
    for (int bits : {3, 12}) {
        Maps m;
        RandomPalette(rng, m, 256);
        // Entries 3 and 7 are both made black, and so is the first pixel, to pin down the tie
        // rule: the lower index must win.
        m.m[0].table[3] = m.m[1].table[3] = m.m[2].table[3] = 0;
        m.m[0].table[7] = m.m[1].table[7] = m.m[2].table[7] = 0;
        Rgb img(17, 9);
        for (int ch = 0; ch < 3; ch++)
            for (int y = 0; y < 9; y++)
                for (int x = 0; x < 17; x++)
                    img.at(ch, x, y) = (uint8_t)(rng() % 8 * 36);
        img.at(0, 0, 0) = img.at(1, 0, 0) = img.at(2, 0, 0) = 0;
        ByteImage *out = ByteNew(17, 9);
        ColorHashTable *t = ColorHashTableNew(bits);
        for (int pass = 0; pass < 2; pass++) { /* the second pass reads the cache */
            RgbQuantWithHashTable(img.p[0], img.p[1], img.p[2], t, &m.m[0], &m.m[1], &m.m[2], out);
            for (int y = 0; y < 9; y++)
                for (int x = 0; x < 17; x++) {
                    // The strict comparison keeps the lowest index among equally near entries, so
                    // here the index itself can be compared, not just its distance.
                    int r = img.at(0, x, y), g = img.at(1, x, y), b = img.at(2, x, y), best = 0;
                    for (int i = 1; i < 256; i++)
                        if (Dist2(m, i, r, g, b) < Dist2(m, best, r, g, b))
                            best = i;
                    ASSERT_EQ(out->firstByte[y * 17 + x], best) << bits << " " << x << "," << y;
                }
            EXPECT_EQ(out->firstByte[0], 3);
        }
        EXPECT_LE(t->count, t->size);
        ColorHashTableFree(t);
        ByteFree(out);
    }
}

TEST(RgbQuant, StalePixelCountsAreNotTakenAsIndexes) {
    Maps m;
    for (int ch = 0; ch < 3; ch++)
        for (int i = 0; i < 256; i++)
            m.m[ch].table[i] = (uint8_t)i;
    Rgb img(1, 1);
    img.at(0, 0, 0) = img.at(1, 0, 0) = img.at(2, 0, 0) = 40;
    ColorHashTable *t = ColorHashTableNew(4);
    // 1000 cannot be a palette index, so it must not be used as a cached answer. The grey ramp
    // makes entry 40 the exact match, and the lookup afterwards checks that 40 has replaced the
    // old value in the table.
    ColorHashTableAdd(t, 40, 40, 40, 1000);
    ByteImage *out = ByteNew(1, 1);
    RgbQuantWithHashTable(img.p[0], img.p[1], img.p[2], t, &m.m[0], &m.m[1], &m.m[2], out);
    EXPECT_EQ(out->firstByte[0], 40);
    int slot;
    uint32_t value;
    ASSERT_EQ(ColorHashTableFind(t, 40, 40, 40, &slot, &value), 0);
    EXPECT_EQ(value, 40u);
    ColorHashTableFree(t);
    ByteFree(out);
}

/* Checks the tree's shape: every palette index is the vantage of exactly one node; children follow
 * in preorder. */
void CheckTreeShape(const VpTree &tree) {
    std::vector<int> seen(256, 0);
    for (const VpNode &n : tree.nodes)
        seen[n.vantage]++;
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(seen[i], 1) << i;
    /* Preorder: walking from node 0 visits 0, 1, 2, ... in order. */
    int next = 0;
    // A child exists only when its distance range is not empty, that is when min <= max; otherwise
    // its index must not be followed. A link back to an earlier node fails the id check, which
    // returns before descending, so a broken tree cannot recurse forever.
    std::function<void(int)> walk = [&](int id) {
        ASSERT_EQ(id, next++);
        const VpNode &n = tree.nodes[id];
        if (n.insideMin <= n.insideMax)
            walk(n.inside);
        if (n.outsideMin <= n.outsideMax)
            walk(n.outside);
    };
    walk(0);
    // Reaching 256 shows that all nodes hang from the root; the count of vantages alone would not
    // reveal a detached one.
    EXPECT_EQ(next, 256);
}

TEST(VpTree, NearestDistanceMatchesBruteForce) {
    std::mt19937 rng(5);
    for (int spread : {256, 40, 2}) { /* spread 2: many duplicate entries */
        Maps m;
        RandomPalette(rng, m, spread);
        VpTree *tree = VpTreeNew();
        // The tree is built from these maps and later searches are handed them again, so the
        // palette has to stay unchanged while the tree is in use.
        VpTreeInit(&m.m[0], &m.m[1], &m.m[2], tree);
        CheckTreeShape(*tree);
        for (int n = 0; n < 3000; n++) {
            int r = (int)(rng() % 256), g = (int)(rng() % 256), b = (int)(rng() % 256);
            int idx = VpTreeFind(tree, &m.m[0], &m.m[1], &m.m[2], r, g, b);
            // Distances are compared after truncation to whole numbers, and indexes not at all, as
            // several entries may be equally near. Squared distances 17 and 24 both count as 4, so
            // either entry is accepted.
            int best = INT32_MAX;
            for (int i = 0; i < 256; i++)
                best = std::min(best, (int)std::sqrt((float)Dist2(m, i, r, g, b)));
            ASSERT_EQ((int)std::sqrt((float)Dist2(m, idx, r, g, b)), best)
                << spread << " " << r << "," << g << "," << b;
        }
        Rgb img(9, 7);
        for (int ch = 0; ch < 3; ch++)
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < 9; x++)
                    img.at(ch, x, y) = (uint8_t)rng();
        ByteImage *out = ByteNew(9, 7);
        // Eight slots are few for 63 random pixels, so mapping must also work when colours find no
        // room in the cache. Each result has to equal a direct search of the tree, index for
        // index.
        ColorHashTable *t = ColorHashTableNew(3);
        RgbQuantWithVpTree(img.p[0], img.p[1], img.p[2], tree, t, &m.m[0], &m.m[1], &m.m[2], out);
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 9; x++)
                ASSERT_EQ(out->firstByte[y * 9 + x],
                          VpTreeFind(tree, &m.m[0], &m.m[1], &m.m[2], img.at(0, x, y),
                                     img.at(1, x, y), img.at(2, x, y)));
        ColorHashTableFree(t);
        ByteFree(out);
        VpTreeFree(tree);
    }
}

} // namespace
