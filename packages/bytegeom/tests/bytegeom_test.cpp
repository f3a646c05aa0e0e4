/*
 * bytegeom_test.cpp --
 *
 *	The geometry primitives from C against plain models written here from
 *	the defining formulas: the shrinks, expands, bilinear scaling and
 *	rotations bit-exactly on random images of many sizes (clips inside a
 *	guarded parent, so a write outside the destination shows), the warps
 *	against real-valued bilinear interpolation (within one level: the
 *	warps walk their positions in 14-bit fixed point) and exactly where the
 *	map is a whole-pixel move, and the matrix helpers by their algebra.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kiv/bytegeom.h"
#include "kiv/dct.h"

namespace {

// This value differs from every fill the tests pass to Plane (0, 1, 3, 7, 9, 42, 77 and 200), so a
// stray write of a fill into the border is noticed. A new fill should stay different from it too.
constexpr unsigned char kGuard = 0xA5;

/* A w x h clip at (3, 2) inside a parent with a guard border of kGuard. */
struct Plane {
    // The Plane owns both images and frees them in its destructor. Pass it by reference: a copy
    // would hold the same two pointers and free them a second time.
    ByteImage *parent, *img;
    int w, h;
    // The parent has 3 extra columns left and 4 right, 2 extra rows above and 3 below, so even a 0
    // x 0 clip has a 7 x 5 parent of guard pixels around it. With an rng the clip gets random
    // bytes and fill is ignored.
    Plane(int w_, int h_, std::mt19937 *rng = nullptr, unsigned char fill = 0) : w(w_), h(h_) {
        parent = ByteNew(w + 7, h + 5);
        for (int y = 0; y < h + 5; y++)
            for (int x = 0; x < w + 7; x++)
                parent->firstByte[y * parent->parentWidth + x] = kGuard;
        // The guard is laid over the whole parent before the clip is filled, because both share
        // the same pixels. In the other order the guard would wipe out the image.
        img = ByteClip(parent, 3, 2, w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                at(x, y) = rng ? static_cast<unsigned char>((*rng)() & 255) : fill;
    }
    // The clip is released first, while the parent it was cut from still exists.
    ~Plane() {
        ByteFree(img);
        ByteFree(parent);
    }
    // Coordinates are relative to the clip and are not range-checked. Rows lie parentWidth apart,
    // not w, so at(0, 1) is not the byte after at(w - 1, 0).
    unsigned char &at(int x, int y) { return img->firstByte[y * img->parentWidth + x]; }
    /* True when every parent pixel outside the clip still holds the guard. */
    bool guardIntact() const {
        for (int y = 0; y < h + 5; y++)
            for (int x = 0; x < w + 7; x++) {
                // The offsets 3 and 2 here, and the 7 and 5 in the loops, repeat the constructor's
                // numbers. They must change together, or real pixels would be tested as guard.
                bool inside = x >= 3 && x < 3 + w && y >= 2 && y < 2 + h;
                if (!inside && parent->firstByte[y * parent->parentWidth + x] != kGuard)
                    return false;
            }
        return true;
    }
};

/* ---- Shrink and expand ---------------------------------------------------------------- */

struct ResizeCase {
    const char *name;
    // The last two arguments receive the size of the full result, which can be larger than what
    // was written to the destination.
    void (*fn)(ByteImage *, ByteImage *, int64_t *, int64_t *);
    int fx, fy; /* factors: shrink by fx x fy when shrink, else expand */
    bool shrink;
    bool wholeGroups; /* expand writes only whole groups */
};

// Only expand4x4 sets wholeGroups, matching its Expand<4, 4, true> instantiation; the other
// expands may end in the middle of a group.
const ResizeCase kResizes[] = {
    {"shrink4x4", ByteShrink4x4, 4, 4, true, false},
    {"shrink2x2", ByteShrink2x2, 2, 2, true, false},
    {"shrink1x2", ByteShrink1x2, 1, 2, true, false},
    {"shrink2x1", ByteShrink2x1, 2, 1, true, false},
    {"expand4x4", ByteExpand4x4, 4, 4, false, true},
    {"expand2x2", ByteExpand2x2, 2, 2, false, false},
    {"expand1x2", ByteExpand1x2, 1, 2, false, false},
    {"expand2x1", ByteExpand2x1, 2, 1, false, false},
};

// Runs each function over 9 x 9 source sizes and 6 x 5 destination sizes, covering empty images,
// clipped results and destinations larger than the result.
TEST(ByteGeom, ShrinkAndExpandMatchModel) {
    std::mt19937 rng(7);
    // Sizes below a factor shrink to nothing, and sizes such as 13 leave source columns over: 13 /
    // 4 gives 3 outputs, and column 12 is not read.
    const int sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 13};
    for (const ResizeCase &rc : kResizes)
        for (int sw : sizes)
            for (int sh : sizes)
                for (int dw : {0, 1, 3, 6, 17, 40})
                    for (int dh : {0, 2, 5, 17, 40}) {
                        // The destination starts at 77, so pixels that must stay untouched have a
                        // known value to compare with.
                        Plane src(sw, sh, &rng), dst(dw, dh, nullptr, 77);
                        // No expected size is negative, so a function that forgot to report its
                        // size would fail the comparison below.
                        int64_t rw = -1, rh = -1;
                        rc.fn(src.img, dst.img, &rw, &rh);
                        // The expected size ignores the destination: a source 13 wide shrunk by 4
                        // must report 3 even when dst is 1 wide.
                        int64_t ew = rc.shrink ? sw / rc.fx : int64_t(sw) * rc.fx;
                        int64_t eh = rc.shrink ? sh / rc.fy : int64_t(sh) * rc.fy;
                        ASSERT_EQ(rw, ew) << rc.name;
                        ASSERT_EQ(rh, eh) << rc.name;
                        int64_t ww = std::min<int64_t>(ew, dw), wh = std::min<int64_t>(eh, dh);
                        // For expand4x4 a source 2 wide gives 8 columns; a destination of 6 cuts
                        // that to 6 and the whole-group rule to 4, so columns 4 and 5 must keep
                        // 77.
                        if (rc.wholeGroups)
                            ww -= ww % rc.fx, wh -= wh % rc.fy;
                        for (int y = 0; y < dh; y++)
                            for (int x = 0; x < dw; x++) {
                                int want = 77;
                                if (x < ww && y < wh) {
                                    if (rc.shrink) {
                                        int sum = 0;
                                        for (int j = 0; j < rc.fy; j++)
                                            for (int i = 0; i < rc.fx; i++)
                                                sum += src.at(x * rc.fx + i, y * rc.fy + j);
                                        // The sum is not negative and the block size is a power of
                                        // two, so this division truncates just like the shift in
                                        // Shrink: a 2x2 sum of 7 gives 1 either way.
                                        want = sum / (rc.fx * rc.fy);
                                    } else {
                                        want = src.at(x / rc.fx, y / rc.fy);
                                    }
                                }
                                ASSERT_EQ(dst.at(x, y), want)
                                    << rc.name << " " << sw << "x" << sh << " into " << dw << "x"
                                    << dh << " at " << x << "," << y;
                            }
                        ASSERT_TRUE(dst.guardIntact()) << rc.name;
                    }
}

/* ---- Bilinear scaling ----------------------------------------------------------------- */

/*
 * The scaling computed straight from its definition, one output pixel at a
 * time, in exact rational arithmetic: position i of count over n source
 * samples is i (n - 1) / (count - 1) = index + rem / den, and each blend
 * trunc(a + (b - a) rem / den) is the integer quotient of a non-negative
 * numerator.
 */
int ModelScale(Plane &src, int W, int H, int j, int k) {
    int w = src.w, h = src.h;
    // For 14 samples and 24 outputs, i = 23 gives num = 23 * 13 = 299 and den = 23, so index 13
    // and remainder 0. A count of 1 uses den = 1 and num = 0, which avoids dividing by zero and
    // selects sample 0.
    auto position = [](int n, int count, int i, int &index, int64_t &rem, int64_t &den) {
        den = count > 1 ? count - 1 : 1;
        int64_t num = count > 1 ? int64_t(i) * (n - 1) : 0;
        index = static_cast<int>(num / den);
        rem = num % den;
    };
    // Since rem < den, the numerator equals a * (den - rem) + b * rem and cannot be negative, so
    // the division rounds down even when b < a. With a = 10, b = 5 and rem / den = 1 / 4 it is 35
    // / 4 = 8.
    auto blend = [](int64_t a, int64_t b, int64_t rem, int64_t den) {
        return static_cast<int>((a * den + (b - a) * rem) / den);
    };
    auto horizontal = [&](int row) {
        int ix;
        int64_t rx, dx;
        position(w, W, j, ix, rx, dx);
        // The remainder is 0 on the last column, so returning the pixel gives the same value as
        // the blend would.
        if (j == W - 1)
            return static_cast<int>(src.at(ix, row));
        // The clamp matters for a source one column wide, where index 0 has no right neighbour. In
        // a wider source, columns before the last output stay below w - 1.
        return blend(src.at(ix, row), src.at(std::min(ix + 1, w - 1), row), rx, dx);
    };
    int iy;
    int64_t ry, dy;
    position(h, H, k, iy, ry, dy);
    if (k == H - 1)
        return horizontal(iy);
    // Each row is truncated to an int before the vertical blend, just as ByteScaleBilinear keeps
    // truncated rows in its buffers. A single combined blend could come out one level different.
    return blend(horizontal(iy), horizontal(std::min(iy + 1, h - 1)), ry, dy);
}

/* Scales src to W x H and compares every pixel, and the guard around it, with the model. */
void ExpectScaleMatchesModel(Plane &src, int W, int H) {
    // The clip has one column and two rows more than requested. They must keep the fill 9, which
    // catches an overrun that stays inside dst; the guard catches one that goes beyond it.
    Plane dst(W + 1, H + 2, nullptr, 9);
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next size.
    ASSERT_EQ(ByteScaleBilinear(src.img, dst.img, W, H), 0);
    for (int k = 0; k < H + 2; k++)
        for (int j = 0; j < W + 1; j++) {
            int want = (j < W && k < H) ? ModelScale(src, W, H, j, k) : 9;
            ASSERT_EQ(dst.at(j, k), want)
                << src.w << "x" << src.h << " to " << W << "x" << H << " at " << j << "," << k;
        }
    ASSERT_TRUE(dst.guardIntact());
}

// Targets of 0 must succeed and write nothing, targets of 1 take the first column or row, and the
// rest mix enlargement and reduction independently on the two axes.
TEST(ByteGeom, ScaleBilinearMatchesModel) {
    std::mt19937 rng(11);
    const int sizes[] = {1, 2, 3, 5, 9, 14, 16, 31};
    const int targets[] = {0, 1, 2, 3, 4, 7, 10, 24, 33, 64};
    for (int sw : sizes)
        for (int sh : sizes)
            for (int W : targets)
                for (int H : targets) {
                    Plane src(sw, sh, &rng);
                    ExpectScaleMatchesModel(src, W, H);
                }
}

/*
 * Sizes where the position computed in doubles falls just below a whole
 * number, the last one among them (13 / 23 * 23 = 12.999...): the last
 * column and row must be the source's last, and every pixel the model's.
 * Then random enlargements and reductions of many sizes.
 */
TEST(ByteGeom, ScaleBilinearLastColumnAndRowAndRandomSizes) {
    std::mt19937 rng(5);
    {
        // 14 samples to 24 outputs gives the 13 / 23 ratio on both axes, so the last column and
        // the last row are both put to the test.
        Plane src(14, 14, &rng);
        Plane dst(24, 24);
        ASSERT_EQ(ByteScaleBilinear(src.img, dst.img, 24, 24), 0);
        for (int i = 0; i < 24; i++) {
            ASSERT_EQ(dst.at(23, i), ModelScale(src, 24, 24, 23, i));
            ASSERT_EQ(dst.at(i, 23), ModelScale(src, 24, 24, i, 23));
        }
        // An index truncated from 12.999... would pick source pixel 12 here instead of 13. This
        // check does not depend on ModelScale.
        EXPECT_EQ(dst.at(23, 23), src.at(13, 13));
        ExpectScaleMatchesModel(src, 24, 24);
    }
    {
        Plane src(320, 240, &rng);
        ExpectScaleMatchesModel(src, 517, 371);
        ExpectScaleMatchesModel(src, 97, 61);
    }
    std::uniform_int_distribution<int> size(1, 120);
    for (int round = 0; round < 300; round++) {
        Plane src(size(rng), size(rng), &rng);
        // Widths come out even, from 2 to 240, and heights from 1 to 61; the + 1 keeps the height
        // from becoming 0 when the draw is 1.
        ExpectScaleMatchesModel(src, size(rng) * 2, size(rng) / 2 + 1);
    }
}

TEST(ByteGeom, ScaleBilinearOwnSizeAndRefusals) {
    std::mt19937 rng(3);
    Plane src(23, 17, &rng), same(23, 17), big(300, 200), small(22, 17);
    // At its own size every position is a whole number: j * (w - 1) / (w - 1) = j with remainder
    // 0, so the result must be an exact copy.
    ASSERT_EQ(ByteScaleBilinear(src.img, same.img, 23, 17), 0);
    for (int y = 0; y < 17; y++)
        for (int x = 0; x < 23; x++)
            ASSERT_EQ(same.at(x, y), src.at(x, y));
    /* A large enlargement keeps the source's corners; a shrink by more than 127 per step works. */
    ASSERT_EQ(ByteScaleBilinear(src.img, big.img, 300, 200), 0);
    EXPECT_EQ(big.at(0, 0), src.at(0, 0));
    EXPECT_EQ(big.at(299, 199), src.at(22, 16));
    // Two outputs over 600 columns have positions 0 and 599, so one step crosses the whole source.
    Plane wide(600, 3, &rng), two(2, 2);
    ASSERT_EQ(ByteScaleBilinear(wide.img, two.img, 2, 2), 0);
    EXPECT_EQ(two.at(1, 0), wide.at(599, 0));
    EXPECT_EQ(two.at(1, 1), wide.at(599, 2));
    struct {
        int w, h, status;
    } refusals[] = {{23, 17, -1}, {22, 18, -1}, {-1, 5, -3}, {5, -1, -3}};
    // The 22 x 17 destination is one column short for the first request and one row short for the
    // second. Negative sizes are tested before the fit, so they answer -3 even though they are
    // smaller than dst.
    for (auto r : refusals) {
        // The fill shows that a refused call returned before writing the first pixel.
        Plane before(22, 17, nullptr, 42);
        EXPECT_EQ(ByteScaleBilinear(src.img, before.img, r.w, r.h), r.status);
        EXPECT_EQ(before.at(0, 0), 42);
    }
    (void)small;
}

/* ---- Rotations ------------------------------------------------------------------------ */

TEST(ByteGeom, QuarterTurnsMatchModelAndUndoEachOther) {
    // A quarter turn swaps the sides, so destination widths are chosen around h and heights around
    // w: smaller, exact and larger.
    std::mt19937 rng(5);
    for (int w : {1, 2, 5, 8})
        for (int h : {1, 3, 8})
            for (int dw : {0, 2, h, h + 3})
                for (int dh : {0, 1, w, w + 2}) {
                    Plane src(w, h, &rng), a(dw, dh, nullptr, 1), c(dw, dh, nullptr, 1);
                    ByteRotate90a(src.img, a.img);
                    ByteRotate90c(src.img, c.img);
                    for (int j = 0; j < dh; j++)
                        for (int i = 0; i < dw; i++) {
                            // The turned image is h wide and w high; anything beyond that in a
                            // larger destination must keep its fill of 1.
                            bool in = i < h && j < w;
                            ASSERT_EQ(a.at(i, j), in ? src.at(w - 1 - j, i) : 1);
                            /* dst(h - 1 - r, i) = src(i, r), so dst(i, j) = src(j, h - 1 - i). */
                            ASSERT_EQ(c.at(i, j), in ? src.at(j, h - 1 - i) : 1);
                        }
                    ASSERT_TRUE(a.guardIntact());
                    ASSERT_TRUE(c.guardIntact());
                }
    // The second turn reads turned(j, 8 - i), which the first turn took from src(8 - (8 - i), j) =
    // src(i, j), so the pair gives back the source.
    Plane src(9, 4, &rng), turned(4, 9), back(9, 4);
    ByteRotate90a(src.img, turned.img);
    ByteRotate90c(turned.img, back.img);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 9; x++)
            ASSERT_EQ(back.at(x, y), src.at(x, y));
}

/* The two-pass rotation written from its formulas with its own intermediate. */
void ModelRotate(Plane &src, std::vector<int> &dst, int dw, double theta, double x0, double y0) {
    double phi = -theta * 0.017453292519943295, c = std::cos(phi), s = std::sin(phi);
    // For the centre (0, 0) both offsets become 0, so the same model also serves ByteRotateOrig.
    double g = x0 * (1 - c) + y0 * s, k = y0 - (c * y0 + x0 * s);
    int w = src.w, h = src.h;
    // Positions of the first pass that fall outside the source stay 0 here, and the second pass
    // copies those zeros into dst. A 0 in the result is therefore expected, unlike an untouched
    // pixel, which keeps the caller's value.
    std::vector<int> tmp(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The terms are added in the same order as in ShearRotate. The test wants exact
            // equality, and near a whole number a different rounding would select another pixel.
            // The range is tested on the double, before the cast, because a cosine near 0 makes
            // the quotient huge.
            double col = std::floor(-g / c + y * s / c + x / c);
            if (col >= 0 && col < w)
                tmp[y * w + x] = src.at(static_cast<int>(col), y);
        }
    // The height is recovered from the vector's length, so dst must hold whole rows of dw; the max
    // avoids dividing by zero when dw is 0.
    int dh = static_cast<int>(dst.size()) / std::max(dw, 1);
    for (int y = 0; y < std::min(h, dh); y++)
        for (int x = 0; x < std::min(w, dw); x++) {
            double row = std::floor(s * g - c * k - x * s + y * c);
            if (row >= 0 && row < h)
                dst[y * dw + x] = tmp[static_cast<int>(row) * w + x];
        }
}

TEST(ByteGeom, RotateMatchesModel) {
    std::mt19937 rng(13);
    // The angles include both sides of 90 degrees, 270 where the cosine is almost 0, and 400,
    // which is more than a full turn.
    const double angles[] = {0, 1, -7.5, 30, 45, 89, 91, 135, 180, -179.9, 270, 400};
    for (double theta : angles)
        for (int w : {1, 6, 19})
            for (int h : {1, 5, 12})
                for (int dw : {3, w + 4})
                    for (int dh : {2, h + 3})
                        for (auto center :
                             {std::pair{0, 0}, std::pair{w / 2, h / 2}, std::pair{-4, 9}}) {
                            Plane src(w, h, &rng), dst(dw, dh, nullptr, 200);
                            // The model leaves unreached pixels alone, so its buffer must start
                            // with the same 200 as dst.
                            std::vector<int> want(static_cast<size_t>(dw) * dh, 200);
                            ModelRotate(src, want, dw, theta, center.first, center.second);
                            // This goes by the value of the centre, so the middle of a 1x1 image,
                            // which is also (0, 0), is sent to ByteRotateOrig as well.
                            bool corner = center.first == 0 && center.second == 0;
                            ASSERT_EQ(corner ? ByteRotateOrig(src.img, dst.img, theta)
                                             : ByteRotate(src.img, dst.img, theta, center.first,
                                                          center.second),
                                      0);
                            for (int y = 0; y < dh; y++)
                                for (int x = 0; x < dw; x++)
                                    ASSERT_EQ(dst.at(x, y), want[y * dw + x])
                                        << theta << " " << w << "x" << h << " at " << x << "," << y;
                            ASSERT_TRUE(dst.guardIntact());
                        }
    /* Zero degrees about any point is a copy. */
    Plane src(11, 7, &rng), dst(11, 7);
    // With theta 0 the cosine is 1 and the sine 0, so g and k vanish and both passes read their
    // own position.
    ASSERT_EQ(ByteRotate(src.img, dst.img, 0, 5, 3), 0);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 11; x++)
            ASSERT_EQ(dst.at(x, y), src.at(x, y));
}

/* ---- Warps ---------------------------------------------------------------------------- */

/* Bilinear value at a real position (neighbours clamped to the last column and row). */
double RealBilinear(Plane &src, double u, double v) {
    // The cast equals floor only for positions that are not negative; CheckWarp calls this just
    // for positions inside the source.
    int iu = static_cast<int>(u), iv = static_cast<int>(v);
    int iu1 = std::min(iu + 1, src.w - 1), iv1 = std::min(iv + 1, src.h - 1);
    double fx = u - iu, fy = v - iv;
    double top = src.at(iu, iv) + (src.at(iu1, iv) - src.at(iu, iv)) * fx;
    double bottom = src.at(iu, iv1) + (src.at(iu1, iv1) - src.at(iu, iv1)) * fx;
    return top + (bottom - top) * fy;
}

/*
 * Checks a warp against its real inverse map: pixels whose source position
 * lies clearly inside (up to reach beyond the last column and row) are written within one level of
 * the real bilinear value, pixels clearly outside keep their value; a thin band at the border may
 * go either way (the fixed-point walk rounds).
 */
template <class Inverse>
void CheckWarp(Plane &src, Plane &dst, double reach, Inverse inverse, const char *what) {
    // For the affine walk, a step is rounded by at most half of 1 / 16384 per column, which over
    // 60 columns adds up to about 0.002 source pixels, well within this band.
    const double margin = 0.01;
    for (int y = 0; y < dst.h; y++)
        for (int x = 0; x < dst.w; x++) {
            double u, v;
            inverse(x, y, u, v);
            // A source one pixel wide or high has no position that is clearly inside, so only its
            // outside pixels are checked.
            bool inside =
                u >= margin && v >= margin && u <= src.w - 1 - margin && v <= src.h - 1 - margin;
            // Written as a negated range so that a NaN position counts as outside. Pixels for
            // which both flags are false are not compared at all.
            bool outside = !(u >= -margin && v >= -margin && u < src.w - 1 + reach + margin &&
                             v < src.h - 1 + reach + margin);
            /* Near a pixel boundary the truncated fraction can flip a whole neighbour: allow 2. */
            if (inside) {
                ASSERT_NEAR(dst.at(x, y), RealBilinear(src, u, v), 2.0)
                    << what << " at " << x << "," << y << " from " << u << "," << v;
            } else if (outside) {
                // The 3 is the fill that the callers must give dst.
                ASSERT_EQ(dst.at(x, y), 3) << what << " at " << x << "," << y;
            }
        }
    ASSERT_TRUE(dst.guardIntact()) << what;
}

TEST(ByteGeom, AffineMatchesRealInverse) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 60; trial++) {
        int w = 1 + rng() % 40, h = 1 + rng() % 30;
        Plane src(w, h, &rng), dst(1 + rng() % 60, 1 + rng() % 50, nullptr, 3);
        double a = 1.5 * unit(rng), b = unit(rng), c = 20 * unit(rng) + 10;
        double d = unit(rng), e = 1.5 * unit(rng), f = 20 * unit(rng) + 10;
        double det = a * e - b * d;
        // The steps through the source are divided by det, so a small one makes them large: e =
        // 1.5 with det = 0.05 already moves 30 source pixels per column. Skipped trials are not
        // replaced.
        if (std::fabs(det) < 0.05)
            continue;
        ByteAffine(src.img, dst.img, a, b, c, d, e, f);
        /* Affine: the corners' parallelogram exactly. */
        CheckWarp(
            src, dst, 0.0,
            [&](int x, int y, double &u, double &v) {
                // Solves x = a u + b v + c and y = d u + e v + f for the source position (u, v).
                u = (e * (x - c) - b * (y - f)) / det;
                v = (a * (y - f) - d * (x - c)) / det;
            },
            "affine");
    }
}

// Whole-pixel shifts and a doubled matrix are represented exactly in doubles and in 14-bit fixed
// point, so the fractions are 0 and no tolerance is needed.
TEST(ByteGeom, WholePixelMovesAreExact) {
    std::mt19937 rng(19);
    Plane src(13, 9, &rng);
    // The move by 20 pushes the image past the 16 columns of the destination, so every pixel must
    // keep its fill; the move by -4 cuts off the first four source columns.
    struct {
        int dx, dy;
    } moves[] = {{0, 0}, {3, 2}, {-4, 1}, {20, 0}};
    for (auto mv : moves) {
        Plane affine(16, 12, nullptr, 3), homo(16, 12, nullptr, 3);
        ByteAffine(src.img, affine.img, 1, 0, mv.dx, 0, 1, mv.dy);
        /* The same move as a projective map with every coefficient doubled. */
        ByteHomo(src.img, homo.img, 2, 0, 2 * mv.dx, 0, 2, 2 * mv.dy, 0, 0, 2);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++) {
                int sx = x - mv.dx, sy = y - mv.dy;
                int want = (sx >= 0 && sx < 13 && sy >= 0 && sy < 9) ? src.at(sx, sy) : 3;
                ASSERT_EQ(affine.at(x, y), want)
                    << mv.dx << "," << mv.dy << " at " << x << "," << y;
                ASSERT_EQ(homo.at(x, y), want) << mv.dx << "," << mv.dy << " at " << x << "," << y;
            }
    }
}

TEST(ByteGeom, ProjectiveMatchesRealInverse) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 60; trial++) {
        int w = 2 + rng() % 40, h = 2 + rng() % 30;
        Plane src(w, h, &rng), dst(1 + rng() % 60, 1 + rng() % 50, nullptr, 3);
        // The source is at most 41 x 31, so the denominator at a corner is at least 1 - 0.004 *
        // (40 + 30) = 0.72. All four are positive, which makes ByteHomo take its path that skips
        // rows outside the corners' box.
        double k[9] = {1 + 0.3 * unit(rng), 0.3 * unit(rng),     10 * unit(rng) + 5,
                       0.3 * unit(rng),     1 + 0.3 * unit(rng), 10 * unit(rng) + 5,
                       0.004 * unit(rng),   0.004 * unit(rng),   1};
        ByteHomo(src.img, dst.img, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]);
        double det = k[0] * (k[4] * k[8] - k[5] * k[7]) - k[1] * (k[3] * k[8] - k[5] * k[6]) +
                     k[2] * (k[3] * k[7] - k[4] * k[6]);
        /* Projective: positions whose integer parts are in the source, so up to w and h. */
        CheckWarp(
            src, dst, 1.0,
            [&](int x, int y, double &u, double &v) {
                // X, Y and Z are the rows of the adjugate applied to (x, y, 1); the determinant
                // cancels in the quotients below.
                double X = (k[4] * k[8] - k[5] * k[7]) * x + (k[2] * k[7] - k[1] * k[8]) * y +
                           (k[1] * k[5] - k[2] * k[4]);
                double Y = (k[5] * k[6] - k[3] * k[8]) * x + (k[0] * k[8] - k[2] * k[6]) * y +
                           (k[2] * k[3] - k[0] * k[5]);
                double Z = (k[3] * k[7] - k[4] * k[6]) * x + (k[1] * k[6] - k[0] * k[7]) * y +
                           (k[0] * k[4] - k[1] * k[3]);
                u = X / det / (Z / det);
                v = Y / det / (Z / det);
            },
            "homo");
    }
}

/* Wild and degenerate numbers write nothing outside the images and never crash. */
TEST(ByteGeom, WarpsSurviveWildNumbers) {
    std::mt19937 rng(29);
    // The draw below picks with % 12, so that number must follow the length of this list.
    const double wild[] = {0,        1,         -1,  1e-300, 1e300, -1e300,
                           INFINITY, -INFINITY, NAN, 1e9,    3.5,   -0.0};
    Plane src(7, 5, &rng);
    for (int trial = 0; trial < 3000; trial++) {
        double k[9];
        // About one coefficient in three is taken from the list; the others are multiples of 0.004
        // from -2 up to 1.996, so ordinary and extreme values meet in one matrix.
        for (double &v : k)
            v = (rng() % 3 == 0) ? wild[rng() % 12] : 4 * (rng() % 1000) / 1000.0 - 2;
        Plane dst(9, 6, nullptr, 3);
        ByteAffine(src.img, dst.img, k[0], k[1], k[2], k[3], k[4], k[5]);
        ByteHomo(src.img, dst.img, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]);
        // The cast to int comes before the subtraction, because the generator's type is unsigned
        // and would wrap instead of giving centres from -20 to 20.
        ByteRotate(src.img, dst.img, k[0] * 100, static_cast<int>(rng() % 41) - 20,
                   static_cast<int>(rng() % 41) - 20);
        // The region calls may refuse and leave this unset, so it is never read.
        ByteRegion r;
        (void)ByteAffineRectRegion(&r, src.img, k[0], k[1], k[2], k[3], k[4], k[5]);
        (void)ByteHomoRectRegion(&r, src.img, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]);
        // Pixels inside dst may hold anything after these calls; only the border is checked.
        ASSERT_TRUE(dst.guardIntact());
    }
}

/* ---- Regions and matrices ------------------------------------------------------------- */

TEST(ByteGeom, RectRegions) {
    Plane src(100, 50);
    // In the first case x runs from 10.5 to 109.5, giving x = ceil(10.5) = 11 and width = 109 - 11
    // = 98, while y runs from 20.5 to 69.5, giving y = floor(20.5) = 20 and height 49. Sizes are
    // differences between corner positions, so the identity on 100 x 50 answers 99 x 49.
    struct {
        double k[6];
        ByteRegion want;
    } cases[] = {
        {{1, 0, 10.5, 0, 1, 20.5}, {11, 20, 98, 49}},
        {{1, 0, 0, 0, 1, 0}, {0, 0, 99, 49}},
        {{-1, 0, 0, 0, 2, -0.5}, {-99, -1, 99, 98}},
        {{0, 1, 0, 1, 0, 0}, {0, 0, 49, 99}},
    };
    for (auto &cs : cases) {
        ByteRegion r;
        ASSERT_EQ(
            ByteAffineRectRegion(&r, src.img, cs.k[0], cs.k[1], cs.k[2], cs.k[3], cs.k[4], cs.k[5]),
            0);
        EXPECT_EQ(r.x, cs.want.x);
        EXPECT_EQ(r.y, cs.want.y);
        EXPECT_EQ(r.width, cs.want.width);
        EXPECT_EQ(r.height, cs.want.height);
        // Doubling all coefficients and setting the last one to 2 makes every denominator 2, so
        // the division restores the affine corners exactly.
        ByteRegion q;
        ASSERT_EQ(ByteHomoRectRegion(&q, src.img, 2 * cs.k[0], 2 * cs.k[1], 2 * cs.k[2],
                                     2 * cs.k[3], 2 * cs.k[4], 2 * cs.k[5], 0, 0, 2),
                  0);
        EXPECT_EQ(q.x, r.x);
        EXPECT_EQ(q.width, r.width);
    }
    ByteRegion r;
    // The three refusals have different causes: 99 * 1e30 does not fit an int, NaN is not finite,
    // and a denominator of 0 turns the corners into NaN.
    EXPECT_EQ(ByteAffineRectRegion(&r, src.img, 1e30, 0, 0, 0, 1, 0), -1);
    EXPECT_EQ(ByteAffineRectRegion(&r, src.img, NAN, 0, 0, 0, 1, 0), -1);
    EXPECT_EQ(ByteHomoRectRegion(&r, src.img, 1, 0, 0, 0, 1, 0, 0, 0, 0), -1);
}

TEST(ByteGeom, ComputeMatrixSendsCornersToTargets) {
    // The targets follow the rectangle around from (w, 0) to (w, h) and (0, h); the corner (0, 0)
    // is always sent to (0, 0). The first case maps the rectangle onto itself.
    struct {
        double w, h, x1, y1, x2, y2, x3, y3;
    } cases[] = {
        {100, 50, 100, 0, 100, 50, 0, 50},
        {10, 20, 12, 1, 9, 25, -2, 18},
        {64, 64, 50, -10, 70, 80, 5, 60},
    };
    for (auto &cs : cases) {
        double a, b, c, d, m, n;
        ASSERT_EQ(ByteHomoComputeMatrix(cs.w, cs.h, cs.x1, cs.y1, cs.x2, cs.y2, cs.x3, cs.y3, &a,
                                        &b, &c, &d, &m, &n),
                  0);
        auto map = [&](double x, double y, double ex, double ey) {
            // The matrix has no translation and its last entry is fixed at 1. Here c and d form
            // the y row, unlike in ByteHomo, where c is the x translation.
            double z = m * x + n * y + 1;
            EXPECT_NEAR((a * x + b * y) / z, ex, 1e-9);
            EXPECT_NEAR((c * x + d * y) / z, ey, 1e-9);
        };
        map(0, 0, 0, 0);
        map(cs.w, 0, cs.x1, cs.y1);
        map(cs.w, cs.h, cs.x2, cs.y2);
        map(0, cs.h, cs.x3, cs.y3);
    }
    double a, b, c, d, m, n;
    // The targets (1, 1), (2, 2) and (3, 3) lie on one line, which makes the determinant 0. The
    // next two calls have good targets and are refused for a zero width or height.
    EXPECT_EQ(ByteHomoComputeMatrix(10, 10, 1, 1, 2, 2, 3, 3, &a, &b, &c, &d, &m, &n), -2);
    EXPECT_EQ(ByteHomoComputeMatrix(0, 10, 10, 0, 10, 10, 0, 10, &a, &b, &c, &d, &m, &n), -2);
    EXPECT_EQ(ByteHomoComputeMatrix(10, 0, 10, 0, 10, 10, 0, 10, &a, &b, &c, &d, &m, &n), -2);
}

TEST(ByteGeom, InvertMatrixUndoesTheMap) {
    // The refused cases include 2 * 2 - 4 * 1 = 0, a determinant of 1e-6, which is invertible but
    // below the 0.0001 limit, and 1e200 squared, which overflows to infinity although its entries
    // are finite.
    struct {
        double a, b, c, d, e, f;
        int status;
    } cases[] = {{2, 1, 1, 1, 0, 0, 0},
                 {3, -1, 0.5, 2, 7, -4, 0},
                 {2, 4, 1, 2, 0, 0, -2},
                 {1e-3, 0, 0, 1e-3, 1, 1, -2},
                 {NAN, 0, 0, 1, 0, 0, -2},
                 /* A determinant that is not finite, an infinite entry anywhere. */
                 {INFINITY, 0, 0, 1, 0, 0, -2},
                 {1, INFINITY, 0, 1, 0, 0, -2},
                 {1e200, 0, 0, 1e200, 0, 0, -2},
                 {1, 0, 0, 1, INFINITY, 0, -2},
                 {1, 0, 0, 1, 0, -INFINITY, -2}};
    for (auto &cs : cases) {
        double a2, b2, c2, d2, e2, f2;
        ASSERT_EQ(
            ByteHomoInvertMatrix(cs.a, cs.b, cs.c, cs.d, cs.e, cs.f, &a2, &b2, &c2, &d2, &e2, &f2),
            cs.status);
        // A refusal leaves the six outputs unset, so they must not be read.
        if (cs.status)
            continue;
        // The three points do not lie on one line, so an affine map that returns all of them to
        // their place is the identity everywhere.
        for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{3.0, -2.0}, std::pair{-7.5, 11.0}}) {
            // The coefficients are stored by column: a and b multiply x, c and d multiply y, and e
            // and f are the translation. The inverse is applied in the same layout.
            double xp = cs.a * x + cs.c * y + cs.e, yp = cs.b * x + cs.d * y + cs.f;
            EXPECT_NEAR(a2 * xp + c2 * yp + e2, x, 1e-9);
            EXPECT_NEAR(b2 * xp + d2 * yp + f2, y, 1e-9);
        }
    }
}

} // namespace

namespace {

/* The fast 2x2 shrink against the plain loop and the model, on clips of random sizes. */
TEST(ByteGeom, Shrink2x2FastPathEqualsPlainAndModel) {
    std::mt19937 rng(29);
    for (int round = 0; round < 200; round++) {
        // Rows have up to 150 outputs, which is four blocks of 32 and 22 left for the plain loop;
        // narrow sources never fill a block.
        int sw = 1 + static_cast<int>(rng() % 300), sh = 1 + static_cast<int>(rng() % 9);
        Plane src(sw, sh, &rng);
        // The width runs from two below to two above the result's, so rows are both clipped and
        // left with untouched pixels. The height has one row to spare, which must keep its 7.
        int dw = sw / 2 + static_cast<int>(rng() % 5) - 2, dh = sh / 2 + 1;
        dw = std::max(dw, 0);
        Plane fast(dw, dh, nullptr, 7), plain(dw, dh, nullptr, 7);
        int64_t rw, rh;
        ByteShrink2x2(src.img, fast.img, &rw, &rh);
        // ShrinkRow2x2 asks for this flag on each row pair, so it takes effect at once. It must be
        // reset before any assertion can leave the test, or later tests would run without the fast
        // loop. Where AVX2 is not available both calls take the plain loop.
        kiv::SetScalarForced(true);
        ByteShrink2x2(src.img, plain.img, &rw, &rh);
        kiv::SetScalarForced(false);
        ASSERT_EQ(rw, sw / 2);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                int want = x < sw / 2 && y < sh / 2
                               ? (src.at(2 * x, 2 * y) + src.at(2 * x + 1, 2 * y) +
                                  src.at(2 * x, 2 * y + 1) + src.at(2 * x + 1, 2 * y + 1)) >>
                                     2
                               : 7;
                ASSERT_EQ(fast.at(x, y), want) << sw << "x" << sh << " at " << x << "," << y;
                ASSERT_EQ(plain.at(x, y), want);
            }
        ASSERT_TRUE(fast.guardIntact() && plain.guardIntact());
    }
}

} // namespace
