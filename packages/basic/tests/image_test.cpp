// Pixel semantics of the byte image operations, against plain per-sample
// models, on owners and on clips whose surroundings must stay untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kiv/image.h"

namespace {

// Ties a C image to a scope: the destructor calls ByteFree, so a failed ASSERT that leaves the
// test early still releases it. The conversion operator lets an Owned be passed wherever the C
// functions take a ByteImage pointer. Pass it by reference or as that pointer, since a copy would
// free the same image twice.
struct Owned {
    ByteImage *img;
    explicit Owned(int w, int h) : img(ByteNew(w, h)) {}
    ~Owned() { ByteFree(img); }
    ByteImage *operator->() const { return img; }
    operator ByteImage *() const { return img; }
};

// Rows are parentWidth samples apart, not width, so the same address formula serves owners and
// clips. The cast makes the row product ptrdiff_t arithmetic rather than int.
unsigned char &At(ByteImage *img, int r, int c) {
    return img->firstByte[static_cast<ptrdiff_t>(r) * img->parentWidth + c];
}

// Touches just the view's own rectangle and takes one draw per sample, keeping its low eight bits.
void Fill(ByteImage *img, std::mt19937 &rng) {
    for (int r = 0; r < img->height; r++)
        for (int c = 0; c < img->width; c++) At(img, r, c) = static_cast<unsigned char>(rng());
}

// Reads width * height samples in one run, which is right only for an owner, where rows follow
// each other without a gap. Given a clip it would pick up samples of the surrounding image.
std::vector<unsigned char> Snapshot(ByteImage *owner) {
    return std::vector<unsigned char>(owner->firstByte,
                                      owner->firstByte + owner->width * owner->height);
}

TEST(ByteImage, SaturationTableCoversItsRange) {
    for (int v = KIV_CROP_MIN; v <= KIV_CROP_MAX; v++)
        ASSERT_EQ(theCropTable[v], v < 0 ? 0 : v > 255 ? 255 : v) << v;
    EXPECT_EQ(KivSaturate(-100000), 0);
    EXPECT_EQ(KivSaturate(100000), 255);
}

TEST(ByteImage, NewImagesAreZeroedOwners) {
    Owned a(7, 5);
    EXPECT_EQ(a->parentWidth, 7);
    EXPECT_EQ(a->isVirtual, 0);
    for (int i = 0; i < 35; i++) EXPECT_EQ(a->firstByte[i], 0);
    EXPECT_EQ(ByteNew(-1, 3), nullptr);
}

TEST(ByteImage, CopyMovesTheCommonRectangle) {
    Owned a(10, 10), b(4, 20);
    for (int i = 0; i < 100; i++) a->firstByte[i] = static_cast<unsigned char>(i);
    ByteSet(b, 255);
    // The common rectangle is 4 wide and 10 high. Sample (3, 2) becomes 32, read with the source's
    // row step of 10, and rows 10 to 19 keep the 255 set before.
    ByteCopy(a, b);
    for (int r = 0; r < 20; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(At(b, r, c), r < 10 ? r * 10 + c : 255) << r << c;
}

TEST(ByteImage, ClipOfClipAddressesTheRootBuffer) {
    Owned root(32, 32);
    ByteImage *c1 = ByteClip(root, 4, 4, 20, 20);
    // The origin is column first, then row, relative to the clip it is taken from. Column 4 + 8 =
    // 12 and row 4 + 2 = 6 in the root, and the requested width 100 is cut to 20 - 8 = 12.
    ByteImage *c2 = ByteClip(c1, 8, 2, 100, 5);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->width, 12);
    EXPECT_EQ(c2->height, 5);
    EXPECT_EQ(c2->parentWidth, 32);
    EXPECT_EQ(c2->firstByte, &At(root, 6, 12));
    EXPECT_EQ(ByteClip(root, -1, 0, 1, 1), nullptr);
    // An image cannot be reclipped into itself.
    EXPECT_EQ(ByteReclip(root, 0, 0, 1, 1, root), -1);
    ByteFree(c2);
    ByteFree(c1);
}

TEST(ByteImage, ClipKeepsMemoryAfterParentIsFreed) {
    ByteImage *parent = ByteNew(8, 8);
    ByteSet(parent, 3);
    ByteImage *clip = ByteClip(parent, 2, 2, 4, 4);
    ByteFree(parent);
    ByteSet(clip, 9); // would be a use after free without the shared block
    EXPECT_EQ(At(clip, 3, 3), 9);
    ByteFree(clip);
}

TEST(ByteImage, MuxCopyPicksGroups) {
    // One packed RGB row of four pixels: srcOffset 1, stride 3 takes 1, 4, 7, 10.
    Owned rgb(12, 1), g(4, 1);
    for (int i = 0; i < 12; i++) rgb->firstByte[i] = static_cast<unsigned char>(i);
    ByteCopyMux1(rgb, 1, 3, g, 0, 1);
    EXPECT_EQ(std::vector<int>(g->firstByte, g->firstByte + 4), (std::vector<int>{1, 4, 7, 10}));

    // Groups of two with stride 3: step 4, groups at 0 and 4 of an 8-byte row.
    Owned row(8, 1), out(8, 1);
    for (int i = 0; i < 8; i++) row->firstByte[i] = static_cast<unsigned char>(10 + i);
    ByteSet(out, 0);
    // The stride counts from the last byte of a group to the first of the next, so the step is
    // stride + group size - 1. The source step of 4 gives two groups, while the destination step
    // of 2 has room for four; the smaller count wins and the last four bytes stay 0.
    ByteCopyMux2(row, 0, 3, out, 0, 1);
    EXPECT_EQ(std::vector<int>(out->firstByte, out->firstByte + 8),
              (std::vector<int>{10, 11, 14, 15, 0, 0, 0, 0}));

    // Setting every fourth byte group of 4 with stride 1 (step 4).
    ByteSet(out, 0);
    // The value 0x1ff ends as 255 whether it is cut to eight bits or saturated, so this check does
    // not tell the two apart.
    ByteSetMux4(out, 0, 1, 0x1ff);
    EXPECT_EQ(std::vector<int>(out->firstByte, out->firstByte + 8), (std::vector<int>(8, 255)));
    // A group that would cross the row end is not written.
    ByteSet(out, 0);
    // The step is 3: the group at 5 fills bytes 5 and 6, and the next would start at 8, past the
    // row.
    ByteSetMux2(out, 5, 2, 7);
    EXPECT_EQ(std::vector<int>(out->firstByte, out->firstByte + 8),
              (std::vector<int>{0, 0, 0, 0, 0, 7, 7, 0}));
}

TEST(ByteImage, MuxModelOnRandomClips) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; trial++) {
        Owned src(40, 6), dest(40, 6);
        Fill(src, rng);
        Fill(dest, rng);
        int sw = 1 + rng() % 40, dw = 1 + rng() % 40;
        ByteImage *s = ByteClip(src, rng() % 3, rng() % 2, sw, 1 + rng() % 5);
        ByteImage *d = ByteClip(dest, rng() % 3, rng() % 2, dw, 1 + rng() % 5);
        int g = 1 << (rng() % 3);
        // Strides start at 2 - g, so they can be zero or negative, yet the step stride + g - 1 is
        // 1 to 5 for every group size. With g = 4 and step 1, neighbouring groups overlap.
        int so = rng() % 6, ss = 1 - g + 1 + rng() % 5, dof = rng() % 6, ds = 1 - g + 1 + rng() % 5;
        std::vector<unsigned char> before = Snapshot(dest);
        // Model: groups wholly inside both rows.
        std::vector<unsigned char> want = before;
        int sstep = ss + g - 1, dstep = ds + g - 1;
        // A group must fit in the row and its number must also be below w / step. With w = 5, o =
        // 0, g = 2 and step 3, the group at 3 would fit, but 5 / 3 = 1 allows only the first.
        auto count = [&](int w, int o, int step) {
            int n = 0;
            for (int k = 0; o + k * step + g <= w && k < w / step; k++) n++;
            return n;
        };
        int n = std::min(count(s->width, so, sstep), count(d->width, dof, dstep));
        for (int r = 0; r < std::min(s->height, d->height); r++)
            for (int k = 0; k < n; k++)
                for (int b = 0; b < g; b++) {
                    // The pointer difference is the clip's start within its owner, which turns
                    // clip coordinates into an index of the snapshot; 40 is the owner's row
                    // length.
                    ptrdiff_t di = (d->firstByte - dest->firstByte) + r * 40 + dof + k * dstep + b;
                    want[di] = At(s, r, so + k * sstep + b);
                }
        if (g == 1) ByteCopyMux1(s, so, ss, d, dof, ds);
        if (g == 2) ByteCopyMux2(s, so, ss, d, dof, ds);
        if (g == 4) ByteCopyMux4(s, so, ss, d, dof, ds);
        // Comparing the whole owner, not just the clip, also catches writes outside the clip.
        ASSERT_EQ(Snapshot(dest), want) << trial;
        ByteFree(s);
        ByteFree(d);
    }
}

TEST(ByteImage, AddAndMultiplySaturate) {
    Owned a(3, 1), b(3, 1), d(3, 1);
    a->firstByte[0] = 200, a->firstByte[1] = 100, a->firstByte[2] = 255;
    b->firstByte[0] = 100, b->firstByte[1] = 100, b->firstByte[2] = 0;
    ByteAdd(a, b, d);
    EXPECT_EQ(std::vector<int>(d->firstByte, d->firstByte + 3), (std::vector<int>{255, 200, 255}));
    // Products are truncated, not rounded: 200 * 0.999 = 199.8 gives 199. A NaN factor gives 0. No
    // sample here is 0, so an infinite factor does not produce NaN.
    struct {
        double k;
        std::vector<int> want; // for samples 200, 100, 255
    } cases[] = {
        {1.5, {255, 150, 255}},   {-1, {0, 0, 0}},         {0.999, {199, 99, 254}},
        {INFINITY, {255, 255, 255}}, {-INFINITY, {0, 0, 0}}, {NAN, {0, 0, 0}},
        {1e300, {255, 255, 255}}, {0, {0, 0, 0}},
    };
    for (auto &c : cases) {
        ByteMultiply(a, c.k, d);
        EXPECT_EQ(std::vector<int>(d->firstByte, d->firstByte + 3), c.want) << c.k;
    }
}

TEST(ByteImage, ArithmeticModelOnRandomClipsLeavesSurroundingsAlone) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; trial++) {
        Owned a(37, 9), b(37, 9), d(37, 9);
        Fill(a, rng), Fill(b, rng), Fill(d, rng);
        // Width and height can be drawn as 0, and the sizes are read without a null check, so
        // ByteClip has to return an image for an empty rectangle too.
        auto clip = [&](ByteImage *p) {
            return ByteClip(p, rng() % 5, rng() % 3, rng() % 38, rng() % 10);
        };
        ByteImage *ca = clip(a), *cb = clip(b), *cd = clip(d);
        std::vector<unsigned char> want = Snapshot(d);
        int w = std::min({ca->width, cb->width, cd->width});
        int h = std::min({ca->height, cb->height, cd->height});
        // Factors run from -1.25 to 3.7475, enough to reach both the 0 and the 255 limit.
        double k = (static_cast<int>(rng() % 2000) - 500) / 400.0;
        bool add = trial % 2 == 0;
        // Multiplication has one source, so the size of cb must not limit it; only addition takes
        // the minimum of all three clips.
        for (int r = 0; r < (add ? h : std::min(ca->height, cd->height)); r++)
            for (int c = 0; c < (add ? w : std::min(ca->width, cd->width)); c++) {
                ptrdiff_t di = (cd->firstByte - d->firstByte) + r * 37 + c;
                double p = At(ca, r, c) * k;
                // The limits are tested on the double, so the conversion to int sees only values
                // between 0 and 255.
                want[di] = add ? std::min(255, At(ca, r, c) + At(cb, r, c))
                               : (p <= 0 ? 0 : p >= 255 ? 255 : static_cast<int>(p));
            }
        if (add)
            ByteAdd(ca, cb, cd);
        else
            ByteMultiply(ca, k, cd);
        ASSERT_EQ(Snapshot(d), want) << trial;
        ByteFree(ca), ByteFree(cb), ByteFree(cd);
    }
}

TEST(ByteImage, ExtendReplicatesTheInnerEdges) {
    Owned img(64, 64);
    ByteSet(img, 0);
    for (int r = 8; r < 56; r++)
        for (int c = 8; c < 56; c++) At(img, r, c) = static_cast<unsigned char>(r * 3 + c);
    ByteExtend(img, 16, 16);
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            // A border total of 16 is split into 8 on each side, leaving 8 to 55 as the inner
            // part. Clamping both coordinates also covers the corners: (0, 0) takes the value of
            // (8, 8), which is 32.
            int ir = std::clamp(r, 8, 55), ic = std::clamp(c, 8, 55);
            ASSERT_EQ(At(img, r, c), static_cast<unsigned char>(ir * 3 + ic)) << r << " " << c;
        }
}

TEST(ByteImage, ExtendOddBordersAndClampedSizes) {
    // bw 3 -> left 1, right 2; nh 1 -> top 0, bottom 1.
    Owned img(6, 3);
    for (int i = 0; i < 18; i++) img->firstByte[i] = static_cast<unsigned char>(i);
    ByteExtend(img, 3, 1);
    // The inner part is columns 1 to 3 of rows 0 and 1. Row 0 reads 1 2 3 and spreads to 1 1 2 3 3
    // 3, and row 2 becomes a copy of the extended row 1.
    std::vector<int> want = {1, 1, 2, 3, 3, 3, 7, 7, 8, 9, 9, 9, 7, 7, 8, 9, 9, 9};
    EXPECT_EQ(std::vector<int>(img->firstByte, img->firstByte + 18), want);
    // A border as wide as the image leaves no inner part: nothing changes.
    ByteExtend(img, 1000, 0);
    EXPECT_EQ(std::vector<int>(img->firstByte, img->firstByte + 18), want);
}

TEST(ImageFamily, OtherTypesCopyTheirElements) {
    Byte32Image *a = Byte32New(3, 2), *b = Byte32New(2, 3);
    for (int i = 0; i < 6; i++) a->firstByte[i] = -1000000 * i;
    // The common part is 2 by 2. The second row of a starts at element 3 and lands at element 2 of
    // b, so a copy that ignored the differing row lengths would fail here.
    Byte32Copy(a, b);
    EXPECT_EQ(b->firstByte[0], 0);
    EXPECT_EQ(b->firstByte[1], -1000000);
    EXPECT_EQ(b->firstByte[2], -3000000);
    EXPECT_EQ(b->firstByte[3], -4000000);
    Byte32Free(a), Byte32Free(b);

    VectorImage *v = VectorNew(4, 4);
    // The clip starts at element 1 * 4 + 1 = 5 of the parent, so writes through its first two
    // elements must show up at 5 and 6.
    VectorImage *vc = VectorClip(v, 1, 1, 2, 2);
    vc->firstByte[0] = Vector{1, -3, 5};
    vc->firstByte[1] = Vector{1, -2048, 2046};
    EXPECT_EQ(v->firstByte[5].down, -3);
    EXPECT_EQ(v->firstByte[6].down, -2048);
    EXPECT_EQ(v->firstByte[6].right, 2046);
    EXPECT_EQ(sizeof(Vector), 6u);
    // The parent goes first on purpose of order: the clip still holds the shared elements and is
    // freed after it.
    VectorFree(v);
    VectorFree(vc);
}

} // namespace
