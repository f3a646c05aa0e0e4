/*
 * slide_test.cpp --
 *
 *	Smoothing, edge detectors and corner searches against plain models
 *	kept as one int per pixel. Sources and destinations are views inside
 *	parents of random sentinel bytes: results must not depend on the bytes
 *	outside a view, and writers must not change them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

#include "kiv/kivvision.h"

namespace {

using Plane = std::vector<std::vector<int>>; /* [row][column] */

// One generator with a fixed seed serves the whole file, so a full run repeats the same data. The
// values a test sees depend on how many draws came before it, so running one test alone gives it
// different images.
std::mt19937 rng(4242);

/* A w x h view at (3, 2) inside a parent of random sentinels. */
struct View {
    ByteImage *parent, *clip;
    std::vector<unsigned char> before;
    View(int w, int h) {
        // Leaves 3 columns to the left of the view and 4 to the right, 2 rows above it and 3
        // below.
        parent = ByteNew(w + 7, h + 5);
        for (int i = 0; i < parent->parentWidth * parent->height; i++)
            parent->firstByte[i] = (unsigned char)rng();
        clip = ByteClip(parent, 3, 2, w, h);
        snapshot();
    }
    ~View() {
        // The view goes first because its pixels lie inside the parent.
        ByteFree(clip);
        ByteFree(parent);
    }
    void fill(const Plane &p) {
        // Rows advance by parentWidth, not by the view's width. The plane must be at least as
        // large as the view, and its values are cut to 8 bits.
        for (int y = 0; y < clip->height; y++)
            for (int x = 0; x < clip->width; x++)
                clip->firstByte[y * clip->parentWidth + x] = (unsigned char)p[y][x];
        snapshot();
    }
    // Records the whole parent buffer, which is what outsideKept() later compares with. Call it
    // again after any deliberate change outside the view.
    void snapshot() {
        before.assign(parent->firstByte, parent->firstByte + parent->parentWidth * parent->height);
    }
    Plane get() const {
        Plane p(clip->height, std::vector<int>(clip->width));
        for (int y = 0; y < clip->height; y++)
            for (int x = 0; x < clip->width; x++)
                p[y][x] = clip->firstByte[y * clip->parentWidth + x];
        return p;
    }
    /* True when no byte outside the view changed since the last fill or snapshot. */
    bool outsideKept() const {
        for (int y = 0; y < parent->height; y++)
            for (int x = 0; x < parent->width; x++) {
                // Repeats the offset (3, 2) and the size given to ByteClip in the constructor, so
                // the two places must change together.
                bool in = x >= 3 && x < 3 + clip->width && y >= 2 && y < 2 + clip->height;
                int i = y * parent->parentWidth + x;
                if (!in && parent->firstByte[i] != before[i])
                    return false;
            }
        return true;
    }
};

Plane RandomPlane(int w, int h, int range) {
    Plane p(h, std::vector<int>(w));
    for (auto &row : p)
        for (auto &v : row)
            v = (int)(rng() % range);
    return p;
}

/* A smooth random surface with steps, so edge detectors see real edges. */
Plane BlobPlane(int w, int h) {
    Plane p(h, std::vector<int>(w));
    // The disc has a radius of 2 to 7 and may be cut by the border. Pixels inside are 200 to 219
    // and those outside 40 to 59, so the step stays far above the noise.
    int cx = (int)(rng() % w), cy = (int)(rng() % h), r = 2 + (int)(rng() % 6);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p[y][x] =
                ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r ? 200 : 40) + (int)(rng() % 20);
    return p;
}

Plane ModelSmooth(Plane p, int passes) {
    const int h = (int)p.size(), w = (int)p[0].size();
    for (int k = 0; k < passes; k++) {
        // Each pass reads p and writes q, so no pixel sees a neighbour already averaged in the
        // same pass. Starting q as a copy also carries the border through unchanged, and images
        // under 3 pixels wide or high come back as they were.
        Plane q = p;
        for (int y = 1; y < h - 1; y++)
            for (int x = 1; x < w - 1; x++) {
                int s = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        s += p[y + dy][x + dx];
                // The mean is truncated at every pass, not only at the end: a sum of 17 gives 1.
                q[y][x] = s / 9;
            }
        p = q;
    }
    return p;
}

Plane ModelGaussian(const Plane &p, float sigma) {
    const int h = (int)p.size(), w = (int)p[0].size();
    // A negative sigma counts as 1. Sigma 0 must not reach this model, since the weights below
    // divide by it; the test of that case compares with the source instead.
    if (sigma < 0)
        sigma = 1;
    // The kernel reaches four sigmas, rounded up: sigma 0.5 gives radius 2, and 1.7 gives 7.
    int r = (int)std::ceil(4.0f * sigma);
    std::vector<float> k(r + 1);
    float total = 0;
    for (int i = 0; i <= r; i++) {
        k[i] = (float)(std::exp(-(double)i * i / (2.0 * sigma * sigma)) /
                       (std::sqrt(2.0 * M_PI) * sigma));
        // Only half of the symmetric kernel is stored, so each weight except the centre counts
        // twice in the total.
        total += i ? 2 * k[i] : k[i];
    }
    for (auto &v : k)
        v /= total;
    std::vector<std::vector<float>> work(h, std::vector<float>(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double s = 0;
            // Positions past either end use the nearest edge pixel, so the weights in use still
            // add up to about one, even where the kernel is wider than the image.
            for (int i = -r; i <= r; i++)
                s += (double)k[std::abs(i)] * p[y][std::min(std::max(x + i, 0), w - 1)];
            // The row pass is stored as float while the sums are double. The tests compare
            // exactly, and a different precision here could move a result across the truncation at
            // the end.
            work[y][x] = (float)s;
        }
    Plane out(h, std::vector<int>(w));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double s = 0;
            for (int i = -r; i <= r; i++)
                s += (double)k[std::abs(i)] * work[std::min(std::max(y + i, 0), h - 1)][x];
            // Truncates instead of rounding, so 99.99 becomes 99.
            out[y][x] = (int)s;
        }
    return out;
}

/* Plain model of the hysteresis detector; border pixels of out keep their value when tHigh is 0. */
void ModelCanny(const Plane &I, Plane &out, int tLow, int tHigh) {
    const int h = (int)I.size(), w = (int)I[0].size();
    Plane gx(h, std::vector<int>(w)), gy = gx, m = gx;
    // Gradients come from the 2 x 2 block whose top left pixel is (x, y). The last row and column
    // have no such block and keep gradient 0.
    for (int y = 0; y < h - 1; y++)
        for (int x = 0; x < w - 1; x++) {
            gx[y][x] = I[y][x + 1] + I[y + 1][x + 1] - I[y][x] - I[y + 1][x];
            gy[y][x] = I[y + 1][x] + I[y + 1][x + 1] - I[y][x] - I[y][x + 1];
            m[y][x] = gx[y][x] * gx[y][x] + gy[y][x] * gy[y][x];
        }
    // Levels are squared with their sign kept, and scaled by 4 because each gradient adds two
    // pixel differences. A vertical step of 5 gives gx = 10 and magnitude 100, just what level 5
    // becomes.
    auto sq = [](long long t) { return (t < 0 ? -4 : 4) * t * t; };
    long long L = sq(tLow), H = sq(tHigh);
    // A low level of zero or below becomes 1, so -3, whose signed square is -36, acts like 0.
    if (L <= 0)
        L = 1;
    // With hysteresis the levels may come in either order: {20, 5} gives lo = 100 and hi = 1600,
    // the same as {5, 20}.
    long long lo = std::min(L, H), hi = std::max(L, H);
    /* Neighbour magnitude at a (column, row) step from (x, y). */
    auto nms = [&](int x, int y) {
        int a = gx[y][x], e = gy[y][x];
        long long A, B, M = m[y][x];
        // A purely horizontal gradient is compared with the left and right neighbours, a purely
        // vertical one with those above and below.
        if (e == 0) {
            A = m[y][x + 1], B = m[y][x - 1];
        } else if (a == 0) {
            A = m[y + 1][x], B = m[y - 1][x];
        } else {
            // Otherwise the magnitude on each side is interpolated between the two neighbours
            // nearest the gradient direction. The weights u and v add up to c, and M is multiplied
            // by c instead of dividing, which keeps the comparison exact. For a = 3, e = 1 that is
            // 1 * diagonal + 2 * right against 3 * M.
            long long aa = std::abs(a), ee = std::abs(e), u, v, c;
            int c1x, c1y, c2x, c2y; /* steps of d1 and d2 as (dx, dy) */
            // Opposite signs put the gradient on the diagonal from lower left to upper right,
            // equal signs on the other one. When aa == ee one weight is 0 and only the diagonal
            // neighbour counts.
            if ((a < 0) != (e < 0)) {
                if (aa < ee)
                    c1x = -1, c1y = 1, c2x = 0, c2y = 1, u = aa, v = ee - aa, c = ee;
                else
                    c1x = -1, c1y = 0, c2x = -1, c2y = 1, u = aa - ee, v = ee, c = aa;
            } else {
                if (aa < ee)
                    c1x = 0, c1y = 1, c2x = 1, c2y = 1, u = ee - aa, v = aa, c = ee;
                else
                    c1x = 1, c1y = 1, c2x = 1, c2y = 0, u = ee, v = aa - ee, c = aa;
            }
            A = u * m[y + c1y][x + c1x] + v * m[y + c2y][x + c2x];
            B = u * m[y - c1y][x - c1x] + v * m[y - c2y][x - c2x];
            M *= c;
        }
        // Ties with one side are allowed, but equal sides are not: 100 between 100 and 0 is kept,
        // while 100 between 0 and 0 is dropped.
        return M >= A && M >= B && A != B;
    };
    // A high level of 0 turns hysteresis off, leaving one level and no growth. Only inner pixels
    // are written, so the caller must pass out already holding the destination's earlier content.
    if (tHigh == 0) {
        for (int y = 1; y < h - 1; y++)
            for (int x = 1; x < w - 1; x++)
                out[y][x] = m[y][x] >= L && nms(x, y) ? 255 : 0;
        return;
    }
    Plane cls(h, std::vector<int>(w, 0)); /* 0 none, 1 weak, 2 strong */
    // Only inner pixels get a class. This keeps the neighbour reads in nms and in the search below
    // inside the image.
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++)
            if (m[y][x] >= lo && nms(x, y))
                cls[y][x] = m[y][x] < hi ? 1 : 2;
    /* A weak pixel survives when 8-connected to a strong one through weak pixels. */
    std::deque<std::pair<int, int>> q;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (cls[y][x] == 2)
                q.push_back({x, y});
    // A weak pixel is promoted to 2 before it is queued, so it enters the queue once and the
    // search ends.
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop_front();
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (cls[y + dy][x + dx] == 1) {
                    cls[y + dy][x + dx] = 2;
                    q.push_back({x + dx, y + dy});
                }
    }
    // Unlike the branch for tHigh 0, this writes every pixel, and the border becomes 0.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            out[y][x] = cls[y][x] == 2 ? 255 : 0;
}

TEST(Smooth, MatchesModelOnViews) {
    for (int trial = 0; trial < 30; trial++) {
        // Sizes start at 1, so images too small to have any inner pixel are covered too.
        int w = 1 + (int)(rng() % 20), h = 1 + (int)(rng() % 20), passes = 1 + (int)(rng() % 4);
        Plane p = RandomPlane(w, h, 256);
        View s(w, h), d(w, h);
        s.fill(p);
        // Random old content in the destination shows up any pixel that the call fails to write,
        // the border included.
        d.fill(RandomPlane(w, h, 256));
        ASSERT_EQ(ByteSmooth(s.clip, d.clip, passes), 0);
        EXPECT_EQ(d.get(), ModelSmooth(p, passes)) << w << "x" << h << " passes " << passes;
        EXPECT_TRUE(d.outsideKept());
        // Besides checking that the source is untouched, this makes sure the in-place run below
        // starts from p.
        EXPECT_EQ(s.get(), p);
        /* In place gives the same. */
        ASSERT_EQ(ByteSmooth(s.clip, s.clip, passes), 0);
        EXPECT_EQ(s.get(), ModelSmooth(p, passes));
        EXPECT_TRUE(s.outsideKept());
    }
}

TEST(Smooth, Refusals) {
    View a(8, 8), b(8, 9);
    a.fill(RandomPlane(8, 8, 256));
    b.fill(RandomPlane(8, 9, 256));
    EXPECT_EQ(ByteSmooth(a.clip, a.clip, 0), KIV_VISION_PASSES);
    EXPECT_EQ(ByteSmooth(a.clip, b.clip, 1), KIV_VISION_SIZE);
    EXPECT_TRUE(a.outsideKept() && b.outsideKept());
    // The scratch limit falls between these widths: 1428 is accepted and 1429 refused. The pixels
    // stay unset because only the return codes matter.
    ByteImage *wide = ByteNew(1429, 3), *fits = ByteNew(1428, 3);
    EXPECT_EQ(ByteSmooth(wide, wide, 1), KIV_VISION_SCRATCH);
    EXPECT_EQ(ByteSmooth(fits, fits, 1), 0);
    ByteFree(wide);
    ByteFree(fits);
}

TEST(Gaussian, MatchesModelOnViews) {
    // The radii are 2, 4, 4, 7 and 12, with -2 treated as sigma 1. At radius 12 the kernel spans
    // 25 pixels, as wide as the largest image, so clamping is at work nearly everywhere.
    const float sigmas[] = {0.5f, 1.0f, -2.0f, 1.7f, 3.0f};
    for (float sigma : sigmas)
        for (int trial = 0; trial < 6; trial++) {
            int w = 1 + (int)(rng() % 25), h = 1 + (int)(rng() % 25);
            Plane p = RandomPlane(w, h, 256);
            View s(w, h), d(w, h);
            s.fill(p);
            d.fill(RandomPlane(w, h, 256));
            ASSERT_EQ(ByteSmoothGaussian(s.clip, d.clip, sigma), 0);
            EXPECT_EQ(d.get(), ModelGaussian(p, sigma)) << "sigma " << sigma;
            EXPECT_TRUE(d.outsideKept());
        }
}

TEST(Gaussian, EdgeChoices) {
    View s(6, 5), d(6, 5), e(5, 5);
    Plane p = RandomPlane(6, 5, 256);
    s.fill(p);
    ASSERT_EQ(ByteSmoothGaussian(s.clip, d.clip, 0.0f), 0); /* sigma 0 copies */
    EXPECT_EQ(d.get(), p);
    EXPECT_EQ(ByteSmoothGaussian(s.clip, e.clip, 1.0f), KIV_VISION_SIZE);
    // A huge, NaN or infinite sigma is reported with the allocation code, not with one of its own.
    EXPECT_EQ(ByteSmoothGaussian(s.clip, d.clip, 1e9f), KIV_VISION_ALLOC);
    EXPECT_EQ(ByteSmoothGaussian(s.clip, d.clip, NAN), KIV_VISION_ALLOC);
    EXPECT_EQ(ByteSmoothGaussian(s.clip, d.clip, INFINITY), KIV_VISION_ALLOC);
    /* Constant images stay constant (up to the kernel's float rounding, truncated). */
    Plane c(5, std::vector<int>(6, 0));
    // Zero is the one constant that must come back exactly. Weights adding up to just under one
    // could turn 77 into 76.
    s.fill(c);
    ASSERT_EQ(ByteSmoothGaussian(s.clip, s.clip, 2.0f), 0);
    EXPECT_EQ(s.get(), c);
}

TEST(Sobel, MatchesModelOnViews) {
    for (int trial = 0; trial < 30; trial++) {
        int w = 1 + (int)(rng() % 20), h = 1 + (int)(rng() % 20), pct = (int)(rng() % 101);
        Plane p = RandomPlane(w, h, 256);
        View s(w, h), d1(w, h), d2(w, h);
        s.fill(p);
        Plane m1(h, std::vector<int>(w)), m2 = m1;
        std::vector<long long> h1(256), h2(256);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The outer columns have no difference and count as 0, as do the outer rows for
                // m2. Those zeros still enter the histograms and so affect the levels.
                m1[y][x] = x > 0 && x < w - 1 ? std::abs(p[y][x - 1] - p[y][x + 1]) : 0;
                m2[y][x] = y > 0 && y < h - 1 ? std::abs(p[y - 1][x] - p[y + 1][x]) : 0;
                h1[m1[y][x]]++;
                h2[m2[y][x]]++;
            }
        // The share of pixels is rounded half up: 13 x 7 at 33 percent is 30.03, so n is 30.
        long long n = (long long)std::floor(w * h * pct * 0.01 + 0.5);
        auto level = [n](const std::vector<long long> &hist) {
            // Finds the smallest t with at least n pixels below it. For differences 0, 0, 5, 9 and
            // n = 2 that is 1; n = 0 gives 0, and all pixels give the largest difference plus one.
            for (int t = 0; t <= 256; t++) {
                long long s = 0;
                for (int i = 0; i < t; i++)
                    s += hist[i];
                if (s >= n)
                    return t;
            }
            return 256;
        };
        int t1 = -1, t2 = -1;
        // Success is 1 here, while the smoothing and Canny calls return 0.
        ASSERT_EQ(ByteEdgeDetectSobel(s.clip, d1.clip, d2.clip, pct, &t1, &t2), 1);
        EXPECT_EQ(d1.get(), m1);
        EXPECT_EQ(d2.get(), m2);
        EXPECT_EQ(t1, level(h1));
        EXPECT_EQ(t2, level(h2));
        EXPECT_TRUE(d1.outsideKept() && d2.outsideKept());
        /* In place: the source becomes the horizontal differences, d2 still the vertical ones. */
        ASSERT_EQ(ByteEdgeDetectSobel(s.clip, s.clip, d2.clip, pct, &t1, &t2), 1);
        EXPECT_EQ(s.get(), m1);
        // d2 still has to match the original image, so the vertical differences must not be taken
        // from pixels already overwritten.
        EXPECT_EQ(d2.get(), m2);
        EXPECT_EQ(t1, level(h1));
    }
}

TEST(Sobel, Refusals) {
    View s(8, 8), d(8, 8), e(8, 7);
    int t1 = 7, t2 = 7;
    EXPECT_EQ(ByteEdgeDetectSobel(s.clip, d.clip, e.clip, 50, &t1, &t2), KIV_VISION_SIZE);
    EXPECT_EQ(ByteEdgeDetectSobel(s.clip, d.clip, d.clip, 101, &t1, &t2), KIV_VISION_PERCENT);
    EXPECT_EQ(ByteEdgeDetectSobel(s.clip, d.clip, d.clip, -1, &t1, &t2), KIV_VISION_PERCENT);
    // A refused call leaves the caller's level as it was.
    EXPECT_EQ(t1, 7);
    EXPECT_TRUE(d.outsideKept() && e.outsideKept());
}

TEST(Canny, MatchesModelOnViews) {
    // Covers ordinary, swapped, negative and zero low levels, the mode without hysteresis (high
    // level 0), and a pair so close that hardly any pixel is weak.
    const int levels[][2] = {{5, 20}, {20, 5}, {-3, 30}, {0, 10}, {8, 0}, {0, 0}, {40, 41}};
    for (auto &lv : levels)
        for (int trial = 0; trial < 10; trial++) {
            int w = 1 + (int)(rng() % 24), h = 1 + (int)(rng() % 24);
            Plane p = trial % 2 ? RandomPlane(w, h, 256) : BlobPlane(w, h);
            View s(w, h), d(w, h);
            s.fill(p);
            // The expected image starts as the destination's old content, because the border is
            // left alone when the high level is 0.
            Plane start = RandomPlane(w, h, 256), want = start;
            d.fill(start);
            ModelCanny(p, want, lv[0], lv[1]);
            ASSERT_EQ(ByteEdgeDetectCanny(s.clip, d.clip, lv[0], lv[1]), 0);
            EXPECT_EQ(d.get(), want) << lv[0] << " " << lv[1] << " " << w << "x" << h;
            EXPECT_TRUE(d.outsideKept());
            // In place the old content is the source itself, so the kept border is that of p.
            Plane inPlace = p;
            ModelCanny(p, inPlace, lv[0], lv[1]);
            ASSERT_EQ(ByteEdgeDetectCanny(s.clip, s.clip, lv[0], lv[1]), 0);
            EXPECT_EQ(s.get(), inPlace);
        }
}

TEST(Canny, ConstantAndRefusal) {
    View s(10, 10), d(10, 10), e(10, 9);
    s.fill(Plane(10, std::vector<int>(10, 77)));
    ASSERT_EQ(ByteEdgeDetectCanny(s.clip, d.clip, 1, 2), 0);
    EXPECT_EQ(d.get(), Plane(10, std::vector<int>(10, 0)));
    EXPECT_EQ(ByteEdgeDetectCanny(s.clip, e.clip, 1, 2), KIV_VISION_SIZE);
    /* Extreme levels do not overflow: nothing reaches them. */
    ASSERT_EQ(ByteEdgeDetectCanny(s.clip, d.clip, -2147483647 - 1, 2147483647), 0);
    EXPECT_TRUE(e.outsideKept());
}

/* A zero image w x h with a filled rectangle of v from (x0, y0) to (x1, y1) inclusive. */
Plane Rect(int w, int h, int x0, int y0, int x1, int y1, int v = 255) {
    Plane p(h, std::vector<int>(w, 0));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            p[y][x] = v;
    return p;
}

// Returns x, y pairs in the order top left, top right, bottom right, bottom left.
std::vector<int> Box(View &v, int x, int y) {
    int out[8];
    ByteFindBoundingBox(v.clip, x, y, out);
    return std::vector<int>(out, out + 8);
}

TEST(Corners, BoundingBoxOfRectangle) {
    View v(80, 50);
    v.fill(Rect(80, 50, 20, 10, 60, 40));
    /* Straight edges: top rows are one above the rectangle, bottom rows its last row. */
    EXPECT_EQ(Box(v, 30, 25), (std::vector<int>{20, 9, 60, 9, 60, 40, 20, 40}));
    /* Three columns from the right edge: the right side leans, the left side is straight. */
    std::vector<int> b = Box(v, 57, 25);
    // The top right corner is (56, 10) and the bottom right one (60, 40), so the side leans by
    // four columns.
    EXPECT_EQ(b[2], 56);
    EXPECT_EQ(b[3], 10);
    EXPECT_EQ(b[4], 60);
    EXPECT_EQ(b[5], 40);
    /* Mirrored: three columns from the left edge. */
    b = Box(v, 23, 25);
    EXPECT_EQ(b[0], 24);
    EXPECT_EQ(b[1], 10);
    EXPECT_EQ(b[6], 20);
    EXPECT_EQ(b[7], 40);
}

TEST(Corners, WalksStopAtTheBorder) {
    /* Regions touching every border, seeds anywhere, even far outside: bounded results. */
    const int seeds[][2] = {{0, 0}, {79, 49}, {-5, 3}, {2147483647, -2147483647 - 1}, {40, 25}};
    for (int trial = 0; trial < 4; trial++) {
        View v(80, 50);
        // The first image is nonzero everywhere, the second holds only 0 and 1, and the others use
        // the full byte range.
        v.fill(trial == 0 ? Rect(80, 50, 0, 0, 79, 49) : RandomPlane(80, 50, trial == 1 ? 2 : 256));
        for (auto &s : seeds) {
            std::vector<int> b = Box(v, s[0], s[1]);
            for (int i = 0; i < 8; i += 2) {
                // Results may pass the image by at most two pixels: columns 0..79 widen to -2..81,
                // and rows 0..49 to -2..51.
                EXPECT_GE(b[i], -2);
                EXPECT_LE(b[i], 81);
                EXPECT_GE(b[i + 1], -2);
                EXPECT_LE(b[i + 1], 51);
            }
            int out[8];
            ByteFindOuterCorners(v.clip, s[0], s[1], s[0], s[1], s[0], s[1], s[0], s[1], out);
            for (int i = 0; i < 8; i += 2) {
                EXPECT_GE(out[i], -2);
                EXPECT_LE(out[i], 81);
                EXPECT_GE(out[i + 1], -2);
                EXPECT_LE(out[i + 1], 51);
            }
        }
        EXPECT_TRUE(v.outsideKept());
    }
}

TEST(Corners, OuterCornersOfAFrame) {
    /* A nonzero frame (border 2 wide) around a zero hole from (10, 8) to (49, 31). */
    Plane p(40, std::vector<int>(60, 9));
    for (int y = 8; y <= 31; y++)
        for (int x = 10; x <= 49; x++)
            p[y][x] = 0;
    View v(60, 40);
    v.fill(p);
    int out[8];
    // The four seeds lie inside the hole, in the same corner order as the results. Each search
    // should stop at the last zero pixel before the frame.
    ByteFindOuterCorners(v.clip, 20, 15, 40, 15, 40, 25, 20, 25, out);
    EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{10, 8, 49, 8, 49, 31, 10, 31}));
}

TEST(Background, BrightestSample) {
    View v(9, 7);
    // Random values stop at 199, so the 200 planted at the centre is the single brightest pixel.
    Plane p = RandomPlane(9, 7, 200);
    p[3][4] = 200;
    v.fill(p);
    EXPECT_EQ(ByteFindBackgroundIntensity(v.clip), 200);
    v.fill(Plane(7, std::vector<int>(9, 0)));
    EXPECT_EQ(ByteFindBackgroundIntensity(v.clip), 0);
}

} // namespace
