/*
 * threshold_test.cpp --
 *
 *	The thresholding and bit-image operations against a plain model kept
 *	as one int per pixel. Bit images are windows at every first bit 0..7
 *	inside a parent filled with random sentinel bits: results must not
 *	depend on the bits outside a window, and writers must not change them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kiv/kivvision.h"

namespace {

using Plane = std::vector<std::vector<int>>; /* [row][column] */

// The fixed seed makes a full run repeatable. All tests draw from this one sequence, so adding a
// draw changes the data of everything that runs after it.
std::mt19937 rng(12345);

Plane RandomPlane(int w, int h, int range, int density = 50) {
    Plane p(h, std::vector<int>(w));
    for (auto &row : p)
        for (auto &v : row)
            v = range == 2 ? (int)(rng() % 100 < (unsigned)density) : (int)(rng() % range);
    return p;
}

/* A bit window of w x h at first bit f inside a parent of random sentinel bits. */
struct Window {
    BitImage *parent = nullptr, *clip = nullptr;
    std::vector<unsigned char> before; /* the parent's bytes when the window was filled */
    Window(int f, int w, int h) {
        // Leaves f bits to the left of the window, 11 to the right, and one row above and below,
        // so there are sentinels on every side except the left when f is 0.
        parent = BitNew(f + w + 11, h + 2);
        for (int i = 0; i < parent->parentWidth * parent->height; i++)
            parent->firstByte[i] = (unsigned char)rng();
        clip = BitClip(parent, f, 1, w, h);
        Snapshot();
    }
    ~Window() {
        // The window goes first because its bits lie inside the parent.
        BitFree(clip);
        BitFree(parent);
    }
    int Get(int x, int y) const {
        // Bits count from the top bit of each byte. With firstBit 3, pixel 6 is bit 9, which is
        // byte 1 after a shift by 6.
        int b = clip->firstBit + x;
        return (clip->firstByte[y * clip->parentWidth + (b >> 3)] >> (7 - (b & 7))) & 1;
    }
    void Put(const Plane &p) {
        for (int y = 0; y < clip->height; y++)
            for (int x = 0; x < clip->width; x++) {
                int b = clip->firstBit + x;
                unsigned char &byte = clip->firstByte[y * clip->parentWidth + (b >> 3)];
                // Changes a single bit, so sentinels sharing the window's first or last byte
                // survive. Values must be 0 or 1, as they are shifted in unmasked.
                byte = (unsigned char)((byte & ~(0x80 >> (b & 7))) | (p[y][x] << (7 - (b & 7))));
            }
        Snapshot();
    }
    void Snapshot() {
        // Copies every parent byte, inside the window as well; SentinelsKept() picks out the bits
        // that matter.
        before.assign(parent->firstByte, parent->firstByte + parent->parentWidth * parent->height);
    }
    Plane Read() const {
        Plane p(clip->height, std::vector<int>(clip->width));
        for (int y = 0; y < clip->height; y++)
            for (int x = 0; x < clip->width; x++)
                p[y][x] = Get(x, y);
        return p;
    }
    /* True when every parent bit outside the window kept its value. */
    bool SentinelsKept() const {
        for (int y = 0; y < parent->height; y++)
            for (int x = 0; x < parent->width; x++) {
                bool inside =
                    y >= 1 && y < 1 + clip->height && x >= clip->x && x < clip->x + clip->width;
                int i = y * parent->parentWidth + (x >> 3), m = 0x80 >> (x & 7);
                // Compares single bits, since a byte on the window's edge holds both window pixels
                // and sentinels.
                if (!inside && (parent->firstByte[i] & m) != (before[i] & m))
                    return false;
            }
        return true;
    }
};

/* A byte image (a clip with a wider stride, so row walking is by parentWidth) holding p. */
struct Bytes {
    ByteImage *parent, *clip;
    Bytes(const Plane &p, int w, int h) {
        parent = ByteNew(w + 5, h + 1);
        std::memset(parent->firstByte, 77, (size_t)parent->parentWidth * parent->height);
        clip = ByteClip(parent, 3, 1, w, h);
        // An empty plane leaves the image at 77 throughout, which is how the tests make
        // destinations.
        for (int y = 0; y < h && y < (int)p.size(); y++)
            for (int x = 0; x < w; x++)
                clip->firstByte[y * clip->parentWidth + x] = (unsigned char)p[y][x];
    }
    ~Bytes() {
        ByteFree(clip);
        ByteFree(parent);
    }
    int At(int x, int y) const { return clip->firstByte[y * clip->parentWidth + x]; }
};

TEST(ComputeThreshold, Model) {
    struct Case {
        int w, h, percent;
    };
    for (Case k :
         {Case{16, 8, 0}, Case{16, 8, 1}, Case{16, 8, 50}, Case{13, 7, 33}, Case{16, 8, 100}}) {
        Plane p = RandomPlane(k.w, k.h, 256);
        Bytes img(p, k.w, k.h);
        std::vector<int> all;
        for (auto &r : p)
            all.insert(all.end(), r.begin(), r.end());
        std::sort(all.begin(), all.end());
        // The percentage becomes a pixel count: 1 percent of 16 x 8 is 1.28, so n is 1.
        long n = std::lround(k.w * k.h * k.percent / 100.0);
        // The expected level is one above the n-th smallest pixel, the smallest level with at
        // least n pixels below it. At 100 percent that can reach 256.
        int want = n == 0 ? 0 : all[n - 1] + 1;
        EXPECT_EQ(ByteComputeThreshold(img.clip, k.percent), want) << k.percent;
    }
    Bytes flat(Plane(4, std::vector<int>(4, 100)), 4, 4);
    // Equal pixels cannot be split, so asking for half of them puts all below the level.
    EXPECT_EQ(ByteComputeThreshold(flat.clip, 50), 101);
    EXPECT_EQ(ByteComputeThreshold(flat.clip, 0), 0);
    EXPECT_EQ(ByteComputeThreshold(flat.clip, -1), KIV_VISION_PERCENT);
    EXPECT_EQ(ByteComputeThreshold(flat.clip, 101), KIV_VISION_PERCENT);
}

TEST(MakeFromThreshold, BitAndByteModel) {
    Plane p = RandomPlane(24, 5, 256);
    // Planted values on both sides of the levels tested, so an off-by-one comparison shows.
    p[0][0] = 0, p[0][1] = 127, p[0][2] = 128, p[0][3] = 255;
    Bytes src(p, 24, 5);
    for (int t : {0, 1, 128, 255, 256})
        for (int low : {0, 1}) {
            // The bit writer takes byte-aligned destinations only, hence first bit 0 and a width
            // that is a multiple of 8.
            Window dst(0, 24, 5);
            ASSERT_EQ(BitMakeFromThreshold8(src.clip, dst.clip, t, low), 0);
            Bytes bout(Plane(), 24, 5);
            ASSERT_EQ(ByteMakeFromThreshold8(src.clip, bout.clip, t, low), 0);
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 24; x++) {
                    // The comparison is strict: at 128, pixel 127 becomes low and 128 becomes 1 -
                    // low. Level 0 puts no pixel below it and level 256 puts all of them there.
                    int want = p[y][x] < t ? low : 1 - low;
                    ASSERT_EQ(dst.Get(x, y), want) << t << " " << low;
                    ASSERT_EQ(bout.At(x, y), want);
                }
            EXPECT_TRUE(dst.SentinelsKept());
        }
    /* Checks in order: threshold, alignment of dest, source width, lowVal. */
    struct Case {
        int t, low, f, srcW, want;
    };
    for (Case k :
         {Case{-1, 5, 3, 20, KIV_VISION_THRESHOLD}, Case{257, 0, 0, 24, KIV_VISION_THRESHOLD},
          Case{10, 5, 3, 24, KIV_VISION_NOT_ALIGNED}, Case{10, 5, 0, 20, KIV_VISION_NOT_ALIGNED},
          Case{10, 2, 0, 24, KIV_VISION_LOWVAL}}) {
        Bytes s(p, k.srcW, 5);
        Window d(k.f, 16, 5);
        d.Snapshot();
        // Some cases break several rules at once, so the code returned shows which check comes
        // first. The first one has a bad level, alignment, source width and lowVal, and must
        // report the level.
        EXPECT_EQ(BitMakeFromThreshold8(s.clip, d.clip, k.t, k.low), k.want);
        EXPECT_TRUE(d.SentinelsKept());
    }
    Bytes s(p, 24, 5), d(Plane(), 24, 5);
    EXPECT_EQ(ByteMakeFromThreshold8(s.clip, d.clip, 300, 0), KIV_VISION_THRESHOLD);
    EXPECT_EQ(ByteMakeFromThreshold8(s.clip, d.clip, 3, -1), KIV_VISION_LOWVAL);
}

TEST(MakeFromThreshold, FastLoopMatchesReference) {
    for (int trial = 0; trial < 200; trial++) {
        // Widths run from 0 to 552 in steps of 8, so the fast loop meets empty rows and many
        // different tail lengths.
        int w = 8 * (int)(rng() % 70), h = 1 + (int)(rng() % 4);
        int t = (int)(rng() % 257), low = (int)(rng() & 1);
        Plane p = RandomPlane(w, h, 256);
        Bytes src(p, w, h);
        Window a(0, w, h), b(0, w, h);
        ASSERT_EQ(kiv::vision::MakeFromThreshold8(src.clip, a.clip, t, low, true), 0);
        // The last argument chooses the loop: true here, false for the reference below. Both get
        // the same source and levels and must agree on every bit.
        ASSERT_EQ(kiv::vision::MakeFromThreshold8(src.clip, b.clip, t, low, false), 0);
        ASSERT_EQ(a.Read(), b.Read()) << w << " " << t << " " << low;
        ASSERT_TRUE(a.SentinelsKept());
    }
}

/* The adaptive threshold of one block written out from its pixel list. */
void ModelBlock(const Plane &p, Plane &out, int x0, int x1, int y0, int y1, int maxVar,
                int allWhite, int low) {
    std::vector<long long> v;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            v.push_back(p[y][x]);
    long long n = v.size(), sum = 0;
    for (auto a : v)
        sum += a;
    // For a block of one pixel the sum is already the mean, and the variance stays 0 instead of
    // dividing by n - 1.
    long long mean = sum, var = 0;
    if (n > 1) {
        mean = sum / n;
        long long d1 = 0, d2 = 0;
        for (auto a : v)
            d1 += a - mean, d2 += (a - mean) * (a - mean);
        // The d1 term corrects for the truncated mean. For pixels 0 and 3 the mean is 1, d1 = 1
        // and d2 = 5, which gives (5 - 1 / 2) / 1 = 5 in integer arithmetic.
        var = (d2 - d1 * d1 / n) / (n - 1);
    }
    int t = 0;
    // A maxVar of 0 sends every block through the threshold search.
    bool thresholded = var >= maxVar;
    if (thresholded) {
        int i = *std::min_element(v.begin(), v.end()), j = *std::max_element(v.begin(), v.end());
        // The range excludes hi, so the block's maximum never enters the upper mean. An empty
        // range gives its lower bound.
        auto meanOf = [&](int lo, int hi) {
            long long c = 0, s = 0;
            for (auto a : v)
                if (a >= lo && a < hi)
                    c++, s += a;
            return c ? (int)(s / c) : lo;
        };
        t = (i + j) / 2;
        // Moves the level to the midpoint of the two means until it settles, with a cap so that it
        // ends even if it never does. For 10, 10, 200, 201 it starts at 105, finds means 10 and
        // 200, and stops at 105.
        for (int step = 0; step < 512; step++) {
            int next = (meanOf(i, t) + meanOf(t, j)) / 2;
            if (next == t)
                break;
            t = next;
        }
    }
    // A block below maxVar gets one value throughout, chosen by comparing its mean with allWhite.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            out[y][x] =
                thresholded ? (p[y][x] < t ? low : 1 - low) : (mean < allWhite ? low : 1 - low);
}

TEST(AdaptiveThreshold, ModelAndUnwrittenRemainders) {
    struct Case {
        int w, h, bw, bh, maxVar;
    };
    for (Case k : {Case{64, 64, 16, 16, 100}, Case{64, 64, 30, 30, 100}, Case{64, 40, 8, 13, 0},
                   Case{24, 20, 7, 6, 400}, Case{32, 9, 32, 9, 1 << 30}, Case{64, 16, 59, 11, 0},
                   Case{64, 16, 58, 10, 0}}) {
        /* Two-level blocks with noise, so some blocks are uniform and some not. */
        Plane p = RandomPlane(k.w, k.h, 256);
        // Every other 20-pixel square is squeezed to 200..202, so blocks inside it have almost no
        // variance while the rest stay noisy.
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++)
                if ((x / 20 + y / 20) % 2)
                    p[y][x] = 200 + p[y][x] % 3;
        for (int low : {0, 1}) {
            Bytes src(p, k.w, k.h);
            Window dst(0, k.w, k.h);
            // Starts from the destination's old bits, because pixels in no block must keep them.
            Plane want = dst.Read(), unwritten = want;
            ASSERT_EQ(BitAdaptiveThreshold8(src.clip, dst.clip, k.bw, k.bh, k.maxVar, 128, low), 0);
            auto bounds = [](int size, int b) {
                std::vector<int> e;
                for (int a = 0; a + b <= size; a += b)
                    e.push_back(a);
                // A remainder of more than 5 pixels becomes a block of its own; a smaller one is
                // left out. The last two cases sit on either side of this: 64 by 59 leaves 5,
                // giving edges 0, 59, while 64 by 58 leaves 6, giving 0, 58, 64.
                if (size % b > 5)
                    e.push_back(size / b * b), e.push_back(size);
                else
                    e.push_back(size / b * b);
                return e;
            };
            auto cols = bounds(k.w, k.bw), rows = bounds(k.h, k.bh);
            // Consecutive edges bound one block, so a list holding a single edge would give none.
            for (size_t r = 0; r + 1 < rows.size(); r++)
                for (size_t c = 0; c + 1 < cols.size(); c++)
                    ModelBlock(p, want, cols[c], cols[c + 1], rows[r], rows[r + 1], k.maxVar, 128,
                               low);
            EXPECT_EQ(dst.Read(), want) << k.w << "x" << k.h << " / " << k.bw << "x" << k.bh;
            EXPECT_TRUE(dst.SentinelsKept());
            if (k.bw == 30) /* columns 60..63 and rows 60..63 are a 4-pixel remainder */
                for (int y = 0; y < 64; y++)
                    for (int x = 0; x < 64; x++)
                        if (x >= 60 || y >= 60) {
                            ASSERT_EQ(dst.Get(x, y), unwritten[y][x]);
                        }
        }
    }
    Plane p = RandomPlane(32, 8, 256);
    Bytes src(p, 32, 8);
    struct Err {
        int f, dstW, bw, bh, low, want;
    };
    for (Err k :
         {Err{1, 31, 8, 8, 0, KIV_VISION_NOT_ALIGNED}, Err{0, 32, 8, 8, 3, KIV_VISION_LOWVAL},
          Err{0, 24, 8, 8, 0, KIV_VISION_SIZE}, Err{0, 32, 0, 8, 0, KIV_VISION_BLOCKS},
          Err{0, 32, 8, -1, 0, KIV_VISION_BLOCKS}}) {
        Window d(k.f, k.dstW, 8);
        d.Snapshot();
        // The source is a valid 32 x 8 image throughout, so each code comes from the destination,
        // block size or lowVal.
        EXPECT_EQ(BitAdaptiveThreshold8(src.clip, d.clip, k.bw, k.bh, 10, 128, k.low), k.want);
        EXPECT_TRUE(d.SentinelsKept());
    }
    /* More than 100 blocks a side is refused. */
    Plane wide = RandomPlane(800, 2, 256);
    Bytes ws(wide, 800, 2);
    Window wd(0, 800, 2);
    // Width 8 gives exactly 100 blocks and passes; width 7 gives 114 and does not.
    EXPECT_EQ(BitAdaptiveThreshold8(ws.clip, wd.clip, 8, 2, 10, 128, 0), 0);
    EXPECT_EQ(BitAdaptiveThreshold8(ws.clip, wd.clip, 7, 2, 10, 128, 0), KIV_VISION_BLOCKS);
}

/* Cross of a pixel and its in-image neighbours: OR for dilation, AND for erosion. */
Plane ModelCross(const Plane &p, bool dilate) {
    int h = p.size(), w = p[0].size();
    Plane out(h, std::vector<int>(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int acc = p[y][x];
            const int dx[] = {-1, 1, 0, 0}, dy[] = {0, 0, -1, 1};
            for (int k = 0; k < 4; k++) {
                int nx = x + dx[k], ny = y + dy[k];
                // Neighbours outside the image are skipped, not read as 0 or 1. Erosion therefore
                // does not eat into a shape from the image border.
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                acc = dilate ? (acc | p[ny][nx]) : (acc & p[ny][nx]);
            }
            out[y][x] = acc;
        }
    return out;
}

TEST(Morphology, ModelInPlaceAndShapes) {
    for (bool dilate : {true, false}) {
        auto op = dilate ? BitDilate8 : BitErode8;
        for (int density : {10, 50, 90})
            for (int w : {8, 24, 40}) {
                Plane p = RandomPlane(w, 7, 2, density);
                Window a(0, w, 7), b(0, w, 7);
                a.Put(p);
                b.Snapshot();
                ASSERT_EQ(op(a.clip, b.clip), 0);
                EXPECT_EQ(b.Read(), ModelCross(p, dilate));
                // Confirms that the source is intact before it is reused for the in-place run.
                EXPECT_EQ(a.Read(), p);
                EXPECT_TRUE(b.SentinelsKept());
                ASSERT_EQ(op(a.clip, a.clip), 0); /* in place */
                // In place, each row still has to be computed from the original row above, even
                // though that row has already been replaced if rows are written top down.
                EXPECT_EQ(a.Read(), ModelCross(p, dilate));
            }
    }
    // One pixel dilates to a plus, not a square. The 3 x 3 square erodes to its centre, the only
    // pixel whose four neighbours are all set.
    Plane dot(5, std::vector<int>(16)), square = dot;
    dot[2][9] = 1;
    for (int y = 1; y <= 3; y++)
        for (int x = 8; x <= 10; x++)
            square[y][x] = 1;
    Window a(0, 16, 5), b(0, 16, 5);
    a.Put(dot);
    BitDilate8(a.clip, b.clip);
    Plane plus = dot;
    plus[1][9] = plus[3][9] = plus[2][8] = plus[2][10] = 1;
    EXPECT_EQ(b.Read(), plus);
    a.Put(square);
    BitErode8(a.clip, b.clip);
    EXPECT_EQ(b.Read(), dot);

    struct Err {
        int fa, wa, ha, fb, wb, hb, want;
    };
    for (Err k :
         {Err{1, 15, 4, 0, 16, 4, KIV_VISION_NOT_ALIGNED},
          Err{0, 16, 4, 0, 12, 4, KIV_VISION_NOT_ALIGNED}, Err{0, 16, 4, 0, 24, 4, KIV_VISION_SIZE},
          Err{0, 16, 4, 0, 16, 3, KIV_VISION_SIZE}, Err{0, 16, 1, 0, 16, 1, KIV_VISION_SHORT},
          Err{0, 26672, 2, 0, 26672, 2, KIV_VISION_SCRATCH}}) {
        // Both operations must refuse each pair with the same code and leave the bits around the
        // destination alone. In the last case a row is 3334 bytes, and three rows make 10002.
        Window s(k.fa, k.wa, k.ha), d(k.fb, k.wb, k.hb);
        d.Snapshot();
        EXPECT_EQ(BitDilate8(s.clip, d.clip), k.want);
        EXPECT_EQ(BitErode8(s.clip, d.clip), k.want);
        EXPECT_TRUE(d.SentinelsKept());
    }
    Window fits(0, 26664, 2), fits2(0, 26664, 2); /* 3 * 3333 bytes = 9999 */
    EXPECT_EQ(BitDilate8(fits.clip, fits2.clip), 0);
}

TEST(Measures, EveryFirstBitAgainstModel) {
    for (int base : {3, 8, 19})
        for (int fa = 0; fa < 8; fa++)
            for (int fb = 0; fb < 8; fb++) {
                // The widest case grows with fa, so its last bit moves along with its first. Width
                // 3 fits in one byte up to first bit 5 and crosses into a second at 6 and 7.
                int w = base == 19 ? base + fa : base, h = 6;
                Plane p = RandomPlane(w, h, 2), q = RandomPlane(w, h, 2);
                Window a(fa, w, h), b(fb, w, h);
                a.Put(p);
                b.Put(q);
                long long r = 0, both = 0, either = 0, ones = 0, sx = 0, sy = 0;
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        r += p[y][x], both += p[y][x] & q[y][x], either += p[y][x] | q[y][x];
                        if (p[y][x])
                            ones++, sx += x, sy += y;
                    }
                int got = -1;
                bool aligned = BitIsAligned(a.clip) && BitIsAligned(b.clip);
                // The two functions split the work: BitCountOverlap8 refuses images that are not
                // aligned, and BitCountOverlap refuses a pair that is, so the test has to pick the
                // right one.
                ASSERT_EQ(aligned ? BitCountOverlap8(a.clip, b.clip, &got)
                                  : BitCountOverlap(a.clip, b.clip, &got),
                          0);
                // The overlap is the rounded percentage of the first image's set pixels that are
                // also set in the second, so swapping the arguments can change it. An empty first
                // image gives 0.
                EXPECT_EQ(got, r ? (int)std::lround(100.0 * both / r) : 0);
                // The added 1 keeps two blank images from dividing by zero, and it also means
                // identical images score just below 1.
                EXPECT_DOUBLE_EQ(BitCompare(a.clip, b.clip), (double)both / (either + 1));
                int cx = -1, cy = -1;
                ASSERT_EQ(BitFindCentroid(a.clip, 1, &cx, &cy), 0);
                // Centroids are means truncated to whole pixels, relative to the window and not to
                // its parent.
                EXPECT_EQ(cx, sx / ones);
                EXPECT_EQ(cy, sy / ones);
                EXPECT_EQ(BitAllWhite(a.clip), ones == 0);
                Bytes out(Plane(), w, h);
                ByteMakeFromBit8(a.clip, out.clip);
                Bytes red(Plane(), w, h), green(Plane(), w, h), blue(Plane(), w, h);
                ByteMakeFromBitIntersect(red.clip, green.clip, blue.clip, a.clip, b.clip);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        ASSERT_EQ(out.At(x, y), p[y][x] ? 255 : 0);
                        // The three planes make a colour picture: pixels set only in the first
                        // image are red, only in the second blue, in both black, and in neither
                        // white.
                        int cr = p[y][x] && !q[y][x] ? 255 : (!p[y][x] && !q[y][x] ? 255 : 0);
                        int cb = !p[y][x] ? 255 : 0;
                        int cg = !p[y][x] && !q[y][x] ? 255 : 0;
                        ASSERT_EQ(red.At(x, y), cr);
                        ASSERT_EQ(green.At(x, y), cg);
                        ASSERT_EQ(blue.At(x, y), cb);
                    }
                /* Writers stay inside their images: the byte column past the window keeps 77. */
                EXPECT_EQ(out.parent->firstByte[out.parent->parentWidth + 3 + w], 77);
                EXPECT_TRUE(a.SentinelsKept() && b.SentinelsKept());
            }
}

TEST(Measures, EdgeCasesAndRefusals) {
    Plane blank(4, std::vector<int>(16)), some = blank;
    some[1][3] = some[2][3] = some[3][15] = 1;
    Window a(0, 16, 4), b(0, 16, 4), c(0, 24, 4), u(3, 16, 4);
    a.Put(some);
    b.Put(blank);
    int got = -1;
    EXPECT_EQ(BitCountOverlap8(a.clip, a.clip, &got), 0);
    EXPECT_EQ(got, 100);
    // The blank image comes first here, so the percentage has nothing to divide by and must be 0.
    EXPECT_EQ(BitCountOverlap8(b.clip, a.clip, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(BitCountOverlap8(a.clip, c.clip, &got), KIV_VISION_SIZE);
    EXPECT_EQ(BitCountOverlap8(a.clip, u.clip, &got), KIV_VISION_NOT_ALIGNED);
    EXPECT_EQ(BitCountOverlap(a.clip, b.clip, &got), KIV_VISION_ALIGNED);
    // Three shared pixels over three in either image plus 1.
    EXPECT_DOUBLE_EQ(BitCompare(a.clip, a.clip), 3.0 / 4.0);
    // The result is a double, so a size mismatch shows as a negative score.
    EXPECT_LT(BitCompare(a.clip, c.clip), 0.0);
    EXPECT_EQ(BitAllWhite(b.clip), 1);
    int x = -1, y = -1;
    EXPECT_EQ(BitFindCentroid(b.clip, 1, &x, &y), KIV_VISION_EMPTY);
    EXPECT_EQ(BitFindCentroid(b.clip, 2, &x, &y), KIV_VISION_VALUE);
    // Value 0 asks for the centroid of the clear pixels, which on a blank image is all of them.
    ASSERT_EQ(BitFindCentroid(b.clip, 0, &x, &y), 0);
    EXPECT_EQ(x, 7); /* mean of 0..15 truncated */
    // The mean of rows 0..3 is 1.5, truncated.
    EXPECT_EQ(y, 1);
    /* Beyond 1000 rows the centroid still works. */
    Window tall(0, 8, 1500);
    Plane t(1500, std::vector<int>(8));
    t[1400][2] = t[1200][6] = 1;
    tall.Put(t);
    ASSERT_EQ(BitFindCentroid(tall.clip, 1, &x, &y), 0);
    // The means of columns 2 and 6 and of rows 1400 and 1200.
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 1300);
}

/* Windows ending on the last byte of their parent's buffer: the sanitizer build sees any read past
 * it. */
TEST(Measures, WindowsAtTheEndOfTheBuffer) {
    for (int f = 1; f < 8; f++) {
        /* A caller-built record over exactly its bytes: rows of 16 - f pixels from bit f. */
        std::unique_ptr<unsigned char[]> buf(new unsigned char[6]);
        // Three rows of two bytes, all ones, with nothing allocated after them.
        std::memset(buf.get(), 0xFF, 6);
        BitImage c{};
        c.x = f, c.height = 3, c.width = 16 - f, c.parentWidth = 2, c.isVirtual = 1;
        // Each row starts f bits into its first byte and ends on the last bit of the second, so
        // the final row finishes exactly at the end of the buffer.
        c.firstBit = (uint8_t)f, c.lastBit = 0, c.byteWidth = 1, c.firstByte = buf.get();
        int got = -1, x = -1, y = -1;
        EXPECT_EQ(BitAllWhite(&c), 0);
        // All 3 * (16 - f) pixels are set in both images: for f = 3 the score is 39 / 40.
        EXPECT_DOUBLE_EQ(BitCompare(&c, &c), 3.0 * (16 - f) / (3 * (16 - f) + 1));
        EXPECT_EQ(BitCountOverlap(&c, &c, &got), 0);
        EXPECT_EQ(got, 100);
        EXPECT_EQ(BitFindCentroid(&c, 1, &x, &y), 0);
        // The mean of columns 0..15 - f, truncated: f = 3 gives 6.
        EXPECT_EQ(x, (15 - f) / 2);
    }
}

TEST(CompareBlocks, Model) {
    for (int bs : {8, 16})
        for (int fa : {0, 3}) {
            // Each row has five whole bytes, preceded by 5 loose bits when the first bit is 3.
            // Neither 35 rows nor, at size 16, five bytes divide evenly into blocks, so leftovers
            // are covered too.
            int bytes = 5, h = 35, w = 8 * bytes + (fa ? 8 - fa : 0);
            Plane p = RandomPlane(w, h, 2), q = RandomPlane(w, h, 2, 30);
            Window a(fa, w, h), b(fa, w, h);
            a.Put(p);
            b.Put(q);
            // Blocks start at the first whole byte, so the loose leading bits are skipped.
            int off = fa ? 8 - fa : 0, per = bs / 8;
            long long sum = 0;
            for (int by = 0; by < h / bs; by++)
                for (int bx = 0; bx < bytes / per; bx++) {
                    int ca = 0, cb = 0;
                    for (int yy = by * bs; yy < by * bs + bs; yy++)
                        for (int xx = off + bx * 8 * per; xx < off + (bx + 1) * 8 * per; xx++)
                            ca += p[yy][xx], cb += q[yy][xx];
                    // Only the number of set pixels per block is compared, so pixels moved about
                    // within a block make no difference.
                    sum += std::abs(ca - cb);
                }
            // The divisor comes from the full height, not from the blocks summed. With a byteWidth
            // of 5 and size 8 it is 175 / 8 = 21, although 5 * 4 = 20 blocks were added.
            long long div = (long long)a.clip->byteWidth * h / (bs == 8 ? 8 : 32);
            EXPECT_EQ(BitCompareBlocks(a.clip, b.clip, bs), sum / div) << bs << " " << fa;
        }
    Window s(0, 8, 4), big(0, 64, 64), small(0, 16, 16);
    EXPECT_EQ(BitCompareBlocks(s.clip, s.clip, 8), 0); /* no whole block: no division */
    EXPECT_EQ(BitCompareBlocks(s.clip, s.clip, 12), KIV_VISION_BLOCK_SIZE);
    EXPECT_EQ(BitCompareBlocks(big.clip, small.clip, 8), KIV_VISION_SIZE);
}

} // namespace
