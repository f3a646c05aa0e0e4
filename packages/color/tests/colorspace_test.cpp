/*
 * colorspace_test.cpp --
 *
 *	The colour-space conversions from C: every path against a plain model
 *	of the arithmetic written here from the defining formulas (doubles and
 *	floats, no tables), the named corner colours, both builds of the fast
 *	path (the best the processor has and the SSE2 baseline) against the
 *	scalar reference on random planes, clips and odd sizes, in-place use,
 *	and the rule that nothing outside the converted area is written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kiv/color.h"

using kiv::color::Path;
using kiv::color::Subsampling;

namespace {

/* ---- The model ------------------------------------------------------------------------- */

int Fix(double x) { return static_cast<int>(std::lround(x * 65536.0)); }

// Sum for Cb with 16 fraction bits, left unshifted so that 4:2:0 can add four of them before
// rounding. The bias is 32767, not 32768, to keep the top in range: blue 255 gives 8355840 +
// 8388608 + 32767 = 16777215, which shifts down to 255, while one more would give 256. No clamp is
// therefore needed.
int ModelCbSum(int r, int g, int b) {
    return -Fix(0.16874) * r - Fix(0.33126) * g + Fix(0.5) * b + (128 << 16) + 32767;
}
int ModelCrSum(int r, int g, int b) {
    return Fix(0.5) * r - Fix(0.41869) * g - Fix(0.08131) * b + (128 << 16) + 32767;
}
// The three rounded weights 19595, 38470 and 7471 add up to exactly 65536, so a grey keeps its
// value and white stays at 255.
int ModelY(int r, int g, int b) {
    return (Fix(0.299) * r + Fix(0.587) * g + Fix(0.114) * b + 32768) >> 16;
}
int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
// Rounding differs by channel and the tests depend on it. R and B floor their chroma term; G
// truncates its two products to integers first and floors their sum with the shift. For y, u and v
// all 0, the G terms add to about 135.46, giving 135, while R and B fall below 0 and are clamped.
Rgb ModelRgb(int y, int u, int v) {
    int gu = static_cast<int>(-0.34414f * static_cast<float>(u - 128) * 65536.0f);
    int gv = static_cast<int>(-0.71414f * static_cast<float>(v - 128) * 65536.0f);
    return {Clamp(y + static_cast<int>(std::floor(1.402 * (v - 128)))),
            Clamp(y + ((gu + gv) >> 16)),
            Clamp(y + static_cast<int>(std::floor(1.772 * (u - 128))))};
}

// sx and sy are the pixels across and down that share one chroma sample, so a chroma plane
// measures w / sx by h / sy.
struct Layout {
    Subsampling s;
    int sx, sy;
    const char *name;
};
const Layout kLayouts[] = {{Subsampling::S444, 1, 1, "444"},
                           {Subsampling::S422, 2, 1, "422"},
                           {Subsampling::S420, 2, 2, "420"},
                           {Subsampling::S411, 4, 1, "411"}};
// Scalar must stay first: the comparison tests use result[0] as the reference. They also size
// their result arrays for three paths.
const Path kPaths[] = {Path::Scalar, Path::Fast, Path::Baseline};

/* ---- Images ---------------------------------------------------------------------------- */

struct Image {
    // Owned by this object and freed in the destructor, which is why copying is deleted: two
    // owners would free the same image twice.
    ByteImage *img;
    explicit Image(int w, int h, int fill = 0) : img(ByteNew(w, h)) {
        // One memset covers the plane as w * h packed bytes, which relies on a new image having
        // parentWidth equal to w. Empty or negative sizes are skipped, since the product would be
        // no usable length.
        if (w > 0 && h > 0)
            std::memset(img->firstByte, fill, static_cast<size_t>(w) * h);
    }
    ~Image() { ByteFree(img); }
    Image(const Image &) = delete;
    // Column first, then row, with no bounds check.
    unsigned char &at(int x, int y) { return img->firstByte[y * img->parentWidth + x]; }
    operator ByteImage *() { return img; }
};

// One draw per sample in row order, so an equal seed and equal sizes give equal pictures. The path
// comparisons are built on that.
void FillRandom(ByteImage *img, std::mt19937 &rng) {
    for (int r = 0; r < img->height; r++)
        for (int c = 0; c < img->width; c++)
            img->firstByte[r * img->parentWidth + c] = static_cast<unsigned char>(rng());
}

// Copies the visible width of each row and skips the rest of the stride, so images with different
// strides compare by content.
std::vector<unsigned char> Samples(ByteImage *img) {
    std::vector<unsigned char> s;
    for (int r = 0; r < img->height; r++)
        for (int c = 0; c < img->width; c++)
            s.push_back(img->firstByte[r * img->parentWidth + c]);
    return s;
}

/* ---- Model against both paths ---------------------------------------------------------- */

TEST(ColorSpace, NamedColours) {
    // Serves both directions: the forward table reads r, g, b as input and y, u, v as expected
    // output, the inverse table the other way round.
    struct Case {
        int r, g, b, y, u, v;
    };
    const Case forward[] = {
        {255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128}, {255, 0, 0, 76, 85, 255}};
    for (Path path : kPaths)
        for (const Case &k : forward) {
            Image r(1, 1, k.r), g(1, 1, k.g), b(1, 1, k.b), y(1, 1), u(1, 1), v(1, 1);
            kiv::color::RgbToYuv(Subsampling::S444, r, g, b, y, u, v, path);
            EXPECT_EQ(y.at(0, 0), k.y);
            EXPECT_EQ(u.at(0, 0), k.u);
            EXPECT_EQ(v.at(0, 0), k.v);
        }
    // The chroma extremes check the clamps as well. With all three inputs at 255, R and B overflow
    // to 255, while G is 255 - 135 = 120.
    const Case inverse[] = {
        {128, 128, 128, 128, 128, 128}, {0, 135, 0, 0, 0, 0}, {255, 120, 255, 255, 255, 255}};
    for (Path path : kPaths)
        for (const Case &k : inverse) {
            Image y(1, 1, k.y), u(1, 1, k.u), v(1, 1, k.v), r(1, 1), g(1, 1), b(1, 1);
            kiv::color::YuvToRgb(Subsampling::S444, y, u, v, r, g, b, path);
            EXPECT_EQ(r.at(0, 0), k.r);
            EXPECT_EQ(g.at(0, 0), k.g);
            EXPECT_EQ(b.at(0, 0), k.b);
        }
}

/* The two largest chroma terms: Cr 0 gives -180 on R, Cb 255 gives +225 on B. */
TEST(ColorSpace, ChromaTermExtremes) {
    for (Path path : kPaths) {
        Image y(1, 1, 200), u(1, 1, 255), v(1, 1, 0), r(1, 1), g(1, 1), b(1, 1);
        kiv::color::YuvToRgb(Subsampling::S444, y, u, v, r, g, b, path);
        EXPECT_EQ(r.at(0, 0), 20);
        EXPECT_EQ(b.at(0, 0), 255);
        // At y = 200 the B sum of 425 is clamped and hides the size of the chroma term. At y = 10
        // it shows: 10 + 225 = 235.
        y.at(0, 0) = 10;
        kiv::color::YuvToRgb(Subsampling::S444, y, u, v, r, g, b, path);
        EXPECT_EQ(b.at(0, 0), 235);
    }
}

/* Every (u, v) pair and a spread of y, through both paths, against the model. */
TEST(ColorSpace, InverseMatchesModelEverywhere) {
    // Column gives u and row gives v, so one 256 by 256 plane holds every chroma pair.
    Image y(256, 256), u(256, 256), v(256, 256), r(256, 256), g(256, 256), b(256, 256);
    for (int yv : {0, 1, 77, 128, 200, 254, 255}) {
        for (int i = 0; i < 256; i++)
            for (int j = 0; j < 256; j++) {
                y.at(j, i) = static_cast<unsigned char>(yv);
                u.at(j, i) = static_cast<unsigned char>(j);
                v.at(j, i) = static_cast<unsigned char>(i);
            }
        for (Path path : kPaths) {
            kiv::color::YuvToRgb(Subsampling::S444, y, u, v, r, g, b, path);
            for (int i = 0; i < 256; i++)
                for (int j = 0; j < 256; j++)
                    ASSERT_EQ((Rgb{r.at(j, i), g.at(j, i), b.at(j, i)}), ModelRgb(yv, j, i))
                        << "y " << yv << " u " << j << " v " << i;
        }
    }
}

/* Random pictures in every layout against the model, per group. */
TEST(ColorSpace, LayoutsMatchModel) {
    // The generator runs on across layouts and paths, so each combination gets a different
    // picture. The paths are compared with the model here, not with one another.
    std::mt19937 rng(11);
    for (const Layout &L : kLayouts)
        for (Path path : kPaths) {
            // 24 and 10 divide evenly by every sx and sy in kLayouts, so there are no partial
            // groups. CommonAreaOnly covers those.
            const int w = 24, h = 10, cw = w / L.sx, ch = h / L.sy;
            Image r(w, h), g(w, h), b(w, h), y(w, h), u(cw, ch), v(cw, ch);
            FillRandom(r, rng), FillRandom(g, rng), FillRandom(b, rng);
            kiv::color::RgbToYuv(L.s, r, g, b, y, u, v, path);
            for (int gy = 0; gy < ch; gy++)
                for (int gx = 0; gx < cw; gx++) {
                    int cb = 0, cr = 0;
                    for (int dy = 0; dy < L.sy; dy++)
                        for (int dx = 0; dx < L.sx; dx++) {
                            int X = gx * L.sx + dx, Y = gy * L.sy + dy;
                            int R = r.at(X, Y), G = g.at(X, Y), B = b.at(X, Y);
                            ASSERT_EQ(y.at(X, Y), ModelY(R, G, B)) << L.name;
                            // 4:2:0 averages the chroma of all four pixels in a group. The other
                            // layouts take it from the group's first pixel and ignore the rest, so
                            // their sum has a single term.
                            if (L.sy == 2 || (dx == 0 && dy == 0)) {
                                cb += ModelCbSum(R, G, B);
                                cr += ModelCrSum(R, G, B);
                            }
                        }
                    // The 4:2:0 total holds four sums, so two extra bits of shift divide it by 4.
                    // The four biases add up to 131068, just under half of 1 << 18, and so still
                    // round to nearest.
                    int shift = L.sy == 2 ? 18 : 16;
                    ASSERT_EQ(u.at(gx, gy), cb >> shift) << L.name << " group " << gx << "," << gy;
                    ASSERT_EQ(v.at(gx, gy), cr >> shift) << L.name;
                }
            /* Back again: each chroma sample serves every pixel of its group. */
            Image r2(w, h), g2(w, h), b2(w, h);
            // The expected colours are computed from the converted planes, not from the original
            // r, g, b, because rounding and shared chroma lose information on the way.
            kiv::color::YuvToRgb(L.s, y, u, v, r2, g2, b2, path);
            for (int Y = 0; Y < h; Y++)
                for (int X = 0; X < w; X++)
                    ASSERT_EQ(
                        (Rgb{r2.at(X, Y), g2.at(X, Y), b2.at(X, Y)}),
                        ModelRgb(y.at(X, Y), u.at(X / L.sx, Y / L.sy), v.at(X / L.sx, Y / L.sy)))
                        << L.name;
        }
}

/* The 4:2:0 chroma of one 2x2 block is the rounded mean of its four sums. */
TEST(ColorSpace, Average420) {
    for (Path path : kPaths) {
        // One red pixel at the top left and three blue ones, so a path that picked one pixel
        // instead of averaging would give 85 or 255.
        Image r(2, 2, 0), g(2, 2, 0), b(2, 2, 255), y(2, 2), u(1, 1), v(1, 1);
        r.at(0, 0) = 255;
        b.at(0, 0) = 0;
        kiv::color::RgbToYuv(Subsampling::S420, r, g, b, y, u, v, path);
        // Adding before the shift keeps the fractions: 5601330 + 3 * 16777215 = 55932975, and
        // shifting that by 18 gives 213.
        int cbSum = ModelCbSum(255, 0, 0) + 3 * ModelCbSum(0, 0, 255);
        EXPECT_EQ(u.at(0, 0), cbSum >> 18);
        EXPECT_EQ(u.at(0, 0), 213); /* Cb 85, 255, 255, 255: mean 212.5 */
    }
}

/* A 6-pixel 4:2:2 row: three chroma samples, from pixels 0, 2 and 4. */
TEST(ColorSpace, Pick422) {
    for (Path path : kPaths) {
        Image r(6, 1), g(6, 1, 0), b(6, 1, 0), y(6, 1), u(3, 1), v(3, 1);
        // The ramp 0, 40, 80, ... tells picking from averaging. The first pair should give Cr 128
        // from pixel 0, while its mean red of 20 would give 138.
        for (int x = 0; x < 6; x++)
            r.at(x, 0) = static_cast<unsigned char>(40 * x);
        kiv::color::RgbToYuv(Subsampling::S422, r, g, b, y, u, v, path);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(v.at(i, 0), ModelCrSum(80 * i, 0, 0) >> 16);
    }
}

TEST(ColorSpace, LumaAlone) {
    std::mt19937 rng(5);
    for (Path path : kPaths) {
        // A width of 37 is no multiple of 8, 16 or 32, so processing in blocks of those sizes
        // leaves a remainder at the end of a row.
        Image r(37, 5), g(37, 5), b(37, 5), y(37, 5);
        FillRandom(r, rng), FillRandom(g, rng), FillRandom(b, rng);
        kiv::color::RgbToLuma(r, g, b, y, path);
        for (int Y = 0; Y < 5; Y++)
            for (int X = 0; X < 37; X++)
                ASSERT_EQ(y.at(X, Y), ModelY(r.at(X, Y), g.at(X, Y), b.at(X, Y)));
    }
}

/* ---- Fast against scalar --------------------------------------------------------------- */

/*
 * A plane set of random sizes, each plane a clip at a random place in a
 * larger random image, so rows have strides wider than their widths.
 */
struct ClipSet {
    std::vector<ByteImage *> parents, clips;
    // Places a w by h clip up to 4 columns and 2 rows inside a new parent, with a random margin on
    // the far sides too. All randomness comes from the caller's generator, so replaying a seed
    // with the same calls rebuilds the same set.
    ByteImage *add(std::mt19937 &rng, int w, int h) {
        int px = rng() % 5, py = rng() % 3;
        ByteImage *parent = ByteNew(w + px + rng() % 7, h + py + rng() % 3);
        FillRandom(parent, rng);
        parents.push_back(parent);
        clips.push_back(ByteClip(parent, px, py, w, h));
        return clips.back();
    }
    // Clips go first because they refer to samples held by their parents.
    ~ClipSet() {
        for (ByteImage *c : clips)
            ByteFree(c);
        for (ByteImage *p : parents)
            ByteFree(p);
    }
};

// Collects whole parents rather than clips, so a stray write in the margins or into an input plane
// also shows up as a difference.
std::vector<unsigned char> AllParents(const ClipSet &set) {
    std::vector<unsigned char> all;
    for (ByteImage *p : set.parents) {
        auto s = Samples(p);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST(ColorSpace, FastMatchesScalarOnRandomClips) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 300; trial++) {
        // Cycling by trial number gives each of the four layouts 75 trials.
        const Layout &L = kLayouts[trial % 4];
        int w = 1 + rng() % 70, h = 1 + rng() % 9;
        /* Plane sizes: mostly as expected, sometimes a few samples off either way. */
        auto jitter = [&](int n) {
            // About one size in four is shifted by -2 to +2, so planes of one set can disagree.
            // The lower bound keeps a size of 1 from turning negative, though 0 remains possible.
            return std::max(0, n + (rng() % 4 == 0 ? int(rng() % 5) - 2 : 0));
        };
        // Rounded up so that a partial group at the edge still has a chroma sample: w = 5 with sx
        // = 2 gives 3.
        int cw = (w + L.sx - 1) / L.sx, ch = (h + L.sy - 1) / L.sy;
        for (int dir = 0; dir < 2; dir++) {
            // Drawn once per direction and replayed for each path, so that all three start from
            // identical planes. Drawing it inside the path loop would make the comparison
            // meaningless.
            uint32_t seed = static_cast<uint32_t>(rng());
            int sizes[6][2];
            // Planes 0 to 3 are r, g, b and y at full resolution; 4 and 5 are the chroma planes.
            for (int i = 0; i < 6; i++) {
                sizes[i][0] = jitter(i < 4 ? w : cw);
                sizes[i][1] = jitter(i < 4 ? h : ch);
            }
            std::vector<unsigned char> result[3];
            for (int p = 0; p < 3; p++) {
                std::mt19937 same(seed);
                ClipSet set;
                ByteImage *pl[6];
                for (int i = 0; i < 6; i++)
                    pl[i] = set.add(same, sizes[i][0], sizes[i][1]);
                ByteImage *a = pl[0], *b = pl[1], *c = pl[2], *d = pl[3], *e = pl[4], *f = pl[5];
                if (dir == 0)
                    kiv::color::RgbToYuv(L.s, a, b, c, d, e, f, kPaths[p]);
                else
                    kiv::color::YuvToRgb(L.s, d, e, f, a, b, c, kPaths[p]);
                // The snapshot must be taken here, as the set frees its images at the end of this
                // iteration.
                result[p] = AllParents(set);
            }
            ASSERT_EQ(result[0], result[1]) << L.name << " trial " << trial << " dir " << dir;
            ASSERT_EQ(result[0], result[2]) << L.name << " trial " << trial << " dir " << dir;
        }
    }
}

TEST(ColorSpace, FastLumaMatchesScalar) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 100; trial++) {
        int w = 1 + rng() % 100, h = 1 + rng() % 6;
        uint32_t seed = static_cast<uint32_t>(rng());
        std::vector<unsigned char> result[3];
        for (int p = 0; p < 3; p++) {
            std::mt19937 same(seed);
            ClipSet set;
            ByteImage *r = set.add(same, w, h), *g = set.add(same, w, h), *b = set.add(same, w, h);
            // The destination is created in the call but still belongs to the set, so AllParents
            // includes it.
            kiv::color::RgbToLuma(r, g, b, set.add(same, w, h), kPaths[p]);
            result[p] = AllParents(set);
        }
        ASSERT_EQ(result[0], result[1]);
        ASSERT_EQ(result[0], result[2]);
    }
}

/* ---- Area and in-place ------------------------------------------------------------------ */

/* Only whole groups inside every plane are converted; the rest keeps its samples. */
TEST(ColorSpace, CommonAreaOnly) {
    struct Case {
        Subsampling s;
        int w, h, cw, ch; /* full-resolution and chroma plane sizes */
        int convW, convH; /* pixels expected to be converted */
    };
    // The converted size is the number of whole groups that fit every plane, times the group size.
    // For 8 by 8 in 4:2:0 with 2 by 4 chroma, min(8 / 2, 2) = 2 groups across give 4 pixels, and 4
    // groups down give 8.
    const Case cases[] = {
        {Subsampling::S420, 5, 5, 3, 3, 4, 4},  /* odd last row and column left alone */
        {Subsampling::S422, 7, 2, 4, 2, 6, 2},  /* odd column */
        {Subsampling::S411, 10, 1, 3, 1, 8, 1}, /* a part-group of two */
        {Subsampling::S420, 8, 8, 2, 4, 4, 8},  /* chroma narrower than expected */
        {Subsampling::S444, 6, 3, 6, 2, 6, 2},  /* chroma shorter */
        {Subsampling::S420, 1, 1, 1, 1, 0, 0},  /* no whole group */
    };
    for (const Case &k : cases)
        for (Path path : kPaths) {
            // The fill of 7 marks untouched samples. The constant colour converts to a luma of 18,
            // so a converted pixel cannot be mistaken for an untouched one.
            Image r(k.w, k.h, 10), g(k.w, k.h, 20), b(k.w, k.h, 30), y(k.w, k.h, 7),
                u(k.cw, k.ch, 7), v(k.cw, k.ch, 7);
            kiv::color::RgbToYuv(k.s, r, g, b, y, u, v, path);
            for (int Y = 0; Y < k.h; Y++)
                for (int X = 0; X < k.w; X++) {
                    bool inside = X < k.convW && Y < k.convH;
                    EXPECT_EQ(y.at(X, Y), inside ? ModelY(10, 20, 30) : 7) << X << "," << Y;
                }
            Image r2(k.w, k.h, 7), g2(k.w, k.h, 7), b2(k.w, k.h, 7);
            kiv::color::YuvToRgb(k.s, y, u, v, r2, g2, b2, path);
            for (int Y = 0; Y < k.h; Y++)
                for (int X = 0; X < k.w; X++) {
                    bool inside = X < k.convW && Y < k.convH;
                    // Pixels inside the area are not checked here, since LayoutsMatchModel
                    // compares the inverse values with the model.
                    if (!inside) {
                        EXPECT_EQ(r2.at(X, Y), 7) << X << "," << Y;
                    }
                }
        }
}

TEST(ColorSpace, InPlace444) {
    std::mt19937 rng(3);
    for (Path path : kPaths) {
        // 4:4:4 is the layout whose chroma planes are as large as the others, which lets the same
        // three planes serve as input and output.
        Image r(19, 4), g(19, 4), b(19, 4), y(19, 4), u(19, 4), v(19, 4);
        FillRandom(r, rng), FillRandom(g, rng), FillRandom(b, rng);
        kiv::color::RgbToYuv(Subsampling::S444, r, g, b, y, u, v, Path::Scalar);
        // Saved now because the inverse reference below overwrites y, u and v.
        auto ys = Samples(y), us = Samples(u), vs = Samples(v);
        // Afterwards r, g and b hold Y, Cb and Cr, and they become the input of the in-place
        // inverse further down.
        kiv::color::RgbToYuv(Subsampling::S444, r, g, b, r, g, b, path);
        EXPECT_EQ(Samples(r), ys);
        EXPECT_EQ(Samples(g), us);
        EXPECT_EQ(Samples(b), vs);
        // The reference also works in place, with the outputs rotated: R goes to u, G to v and B
        // to y. This holds if a pixel's three inputs are read before any of its outputs is
        // written.
        kiv::color::YuvToRgb(Subsampling::S444, y, u, v, u, v, y, Path::Scalar);
        auto rs = Samples(u), gs = Samples(v), bs = Samples(y);
        kiv::color::YuvToRgb(Subsampling::S444, r, g, b, r, g, b, path);
        EXPECT_EQ(Samples(r), rs);
        EXPECT_EQ(Samples(g), gs);
        EXPECT_EQ(Samples(b), bs);
    }
}

/* Records with negative sizes (from C callers) convert nothing. */
TEST(ColorSpace, DegenerateRecords) {
    Image r(4, 4), g(4, 4), b(4, 4), y(4, 4, 9), u(2, 2), v(2, 2);
    // A shallow copy of the record that shares r's samples. It must not be freed, since r releases
    // them.
    ByteImage bad = *r.img;
    bad.width = -5;
    for (Path path : kPaths) {
        kiv::color::RgbToYuv(Subsampling::S420, &bad, g, b, y, u, v, path);
        kiv::color::RgbToLuma(&bad, g, b, y, path);
    }
    // Black input would give a luma of 0, so a remaining 9 shows that this pixel was not converted
    // by any path.
    EXPECT_EQ(y.at(0, 0), 9);
}

} // namespace
