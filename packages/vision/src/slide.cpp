/*
 * slide.cpp --
 *
 *	Operations on grey byte images: box and Gaussian smoothing, the
 *	central-difference and the hysteresis edge detectors, the brightest
 *	sample and the two region-corner searches. Every image is walked
 *	through its own parentWidth, so views work as sources and destinations.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "kiv/kivvision.h"

namespace {

inline unsigned char *Row(ByteImage *im, long long y) {
    return im->firstByte + (ptrdiff_t)y * im->parentWidth;
}

inline bool SameSize(const ByteImage *a, const ByteImage *b) {
    return a->width == b->width && a->height == b->height;
}

/* Sample at (x, y); 0 outside the image, which the corner walks treat as background. */
inline int Pix(ByteImage *im, long long x, long long y) {
    if (x < 0 || y < 0 || x >= im->width || y >= im->height)
        return 0;
    return Row(im, y)[x];
}

/* sum / 9 for every 3 x 3 sum of bytes (0..2295). */
struct NinthTable {
    unsigned char v[2296];
    NinthTable() {
        for (int s = 0; s < 2296; s++)
            v[s] = (unsigned char)(s / 9);
    }
};
const NinthTable theNinth;

/* |d| for a signed difference d in -255..255, indexed by d + 255. */
struct AbsTable {
    unsigned char v[511];
    AbsTable() {
        for (int d = -255; d <= 255; d++)
            v[d + 255] = (unsigned char)std::abs(d);
    }
};
const AbsTable theAbs;

} // namespace

/*
 * ByteSmooth --
 *	passes rounds of a 3 x 3 box filter (floor of sum / 9) over the interior;
 *	the border rows and columns of dest are copied from src. dest may be src.
 *	Answers 0, -8 (passes below 1), -2 (sizes differ) or -10 (row too wide).
 */
int ByteSmooth(ByteImage *src, ByteImage *dest, int passes) {
    if (passes < 1)
        return KIV_VISION_PASSES;
    if (!SameSize(src, dest))
        return KIV_VISION_SIZE;
    const int w = src->width, h = src->height;
    if (7LL * w > SCRATCHSIZE)
        return KIV_VISION_SCRATCH;
    /* Three input rows (3 w bytes) and one row of column sums (4 w bytes). */
    unsigned char rows[3][SCRATCHSIZE / 7 + 1];
    uint32_t sums[SCRATCHSIZE / 7 + 1];
    if (w <= 0 || h <= 0)
        return 0;
    if (src != dest)
        for (int y = 0; y < h; y++) {
            unsigned char *s = Row(src, y), *d = Row(dest, y);
            if (y == 0 || y == h - 1)
                std::copy(s, s + w, d);
            else if (w > 0) {
                d[0] = s[0];
                d[w - 1] = s[w - 1];
            }
        }
    if (w < 3 || h < 3)
        return 0;
    for (int pass = 0; pass < passes; pass++) {
        ByteImage *in = pass == 0 ? src : dest;
        /* rows[(y + k) % 3] holds input row y + k - 1 as it was before this pass wrote it. */
        std::copy(Row(in, 0), Row(in, 0) + w, rows[0]);
        std::copy(Row(in, 1), Row(in, 1) + w, rows[1]);
        for (int y = 1; y <= h - 2; y++) {
            unsigned char *above = rows[(y - 1) % 3], *mid = rows[y % 3],
                          *below = rows[(y + 1) % 3];
            std::copy(Row(in, y + 1), Row(in, y + 1) + w, below);
            for (int x = 0; x < w; x++)
                sums[x] = (uint32_t)above[x] + mid[x] + below[x];
            unsigned char *d = Row(dest, y);
            for (int x = 1; x <= w - 2; x++)
                d[x] = theNinth.v[sums[x - 1] + sums[x] + sums[x + 1]];
        }
    }
    return 0;
}

/*
 * ByteSmoothGaussian --
 *	Separable Gaussian of the given sigma (negative counts as 1; 0 copies
 *	the source), radius ceil(4 sigma), samples beyond an edge replicating
 *	the edge; the result is truncated to the byte. Answers 0, -2 (sizes
 *	differ) or -4 (no working memory, or a kernel wider than KIV_GAUSS_MAX_RADIUS).
 */
int ByteSmoothGaussian(ByteImage *src, ByteImage *dest, float sigma) {
    if (!SameSize(src, dest))
        return KIV_VISION_SIZE;
    if (sigma < 0)
        sigma = 1;
    if (!std::isfinite(sigma) || std::ceil(4.0 * sigma) > KIV_GAUSS_MAX_RADIUS)
        return KIV_VISION_ALLOC;
    const int w = src->width, h = src->height;
    const int r = (int)std::ceil(4.0f * sigma);
    std::vector<float> k;
    std::unique_ptr<float[]> work;
    try {
        k.resize(r + 1);
        work.reset(new float[(size_t)w * h + 1]);
    } catch (const std::bad_alloc &) {
        return KIV_VISION_ALLOC;
    }
    if (r == 0) {
        k[0] = 1;
    } else {
        const double two_pi = 2.0 * 3.14159265358979323846;
        for (int i = 0; i <= r; i++)
            k[i] = (float)(std::exp(-(double)i * i / (2.0 * sigma * sigma)) /
                           (std::sqrt(two_pi) * sigma));
        float total = k[0];
        for (int i = 1; i <= r; i++)
            total += 2 * k[i];
        for (int i = 0; i <= r; i++)
            k[i] /= total;
    }
    for (int y = 0; y < h; y++) {
        const unsigned char *s = Row(src, y);
        float *o = work.get() + (size_t)y * w;
        for (int x = 0; x < w; x++) {
            double sum = 0;
            for (int i = -r; i <= r; i++)
                sum += (double)k[std::abs(i)] * s[std::clamp(x + i, 0, w - 1)];
            o[x] = (float)sum;
        }
    }
    for (int y = 0; y < h; y++) {
        unsigned char *d = Row(dest, y);
        for (int x = 0; x < w; x++) {
            double sum = 0;
            for (int i = -r; i <= r; i++)
                sum += (double)k[std::abs(i)] * work[(size_t)std::clamp(y + i, 0, h - 1) * w + x];
            d[x] = (unsigned char)std::clamp((int)sum, 0, 255);
        }
    }
    return 0;
}

/*
 * ByteEdgeDetectSobel --
 *	d1 = |I(x-1,y) - I(x+1,y)| and d2 = |I(x,y-1) - I(x,y+1)| (0 on the
 *	borders they cannot reach), and in *t1, *t2 the smallest t whose bins
 *	0..t-1 of each difference histogram hold round(w h percent / 100)
 *	pixels. A destination may be the source (or share its memory): the
 *	source is then read from a copy. Answers 1, -2, -9 or -4 (no memory for that copy).
 */
int ByteEdgeDetectSobel(ByteImage *src, ByteImage *d1, ByteImage *d2, int percent, int *t1,
                        int *t2) {
    if (!SameSize(src, d1) || !SameSize(src, d2))
        return KIV_VISION_SIZE;
    if (percent < 0 || percent > 100)
        return KIV_VISION_PERCENT;
    const int w = src->width, h = src->height;
    /* A destination sharing the source's memory would be read after it was written: read a copy. */
    const unsigned char *base = src->firstByte;
    ptrdiff_t stride = src->parentWidth;
    std::vector<unsigned char> copy;
    auto shares = [src](const ByteImage *d) {
        return d->block ? d->block == src->block : d->firstByte == src->firstByte;
    };
    if (shares(d1) || shares(d2)) {
        try {
            copy.resize((size_t)w * h + 1);
        } catch (const std::bad_alloc &) {
            return KIV_VISION_ALLOC;
        }
        for (int y = 0; y < h; y++)
            std::copy(Row(src, y), Row(src, y) + w, copy.data() + (size_t)y * w);
        base = copy.data();
        stride = w;
    }
    long long hist1[256] = {0}, hist2[256] = {0};
    for (int y = 0; y < h; y++) {
        const unsigned char *s = base + y * stride;
        const unsigned char *up = y > 0 ? s - stride : nullptr;
        const unsigned char *down = y < h - 1 ? s + stride : nullptr;
        unsigned char *o1 = Row(d1, y), *o2 = Row(d2, y);
        for (int x = 0; x < w; x++) {
            int v1 = x > 0 && x < w - 1 ? theAbs.v[s[x - 1] - s[x + 1] + 255] : 0;
            int v2 = up && down ? theAbs.v[up[x] - down[x] + 255] : 0;
            o1[x] = (unsigned char)v1;
            o2[x] = (unsigned char)v2;
            hist1[v1]++;
            hist2[v2]++;
        }
    }
    const long long n = (long long)std::floor((double)w * h * percent * 0.01 + 0.5);
    auto level = [n](const long long *hist) {
        long long sum = 0;
        int t = 0;
        while (sum < n && t < 256)
            sum += hist[t++];
        return t;
    };
    *t1 = level(hist1);
    *t2 = level(hist2);
    return 1;
}

namespace {

/* Squared hysteresis level 4 t^2 with t's sign, kept in the range of the squared gradients. */
long long SquaredLevel(int t) {
    long long a = std::min<long long>(std::llabs((long long)t), 1 << 20);
    return (t < 0 ? -4 : 4) * a * a;
}

/* True when the gradient magnitude at entry p is a local maximum across the edge. */
bool NonMaximum(const int16_t *gx, const int16_t *gy, const int32_t *m, long long p, long long w) {
    const int x = gx[p], y = gy[p];
    long long A, B, M = m[p];
    if (y == 0) {
        A = m[p + 1];
        B = m[p - 1];
    } else if (x == 0) {
        A = m[p + w];
        B = m[p - w];
    } else {
        const long long a = std::abs(x), e = std::abs(y);
        long long o1, o2, u, v, c;
        if ((x < 0) != (y < 0)) {
            if (a < e)
                o1 = w - 1, o2 = w, u = a, v = e - a, c = e;
            else
                o1 = -1, o2 = w - 1, u = a - e, v = e, c = a;
        } else {
            if (a < e)
                o1 = w, o2 = w + 1, u = e - a, v = a, c = e;
            else
                o1 = w + 1, o2 = 1, u = e, v = a - e, c = a;
        }
        A = u * m[p + o1] + v * m[p + o2];
        B = u * m[p - o1] + v * m[p - o2];
        M *= c;
    }
    return M >= A && M >= B && A != B;
}

} // namespace

/*
 * ByteEdgeDetectCanny --
 *	Edge marks of src into dest: 2 x 2 cell gradients, non-maximum
 *	suppression, then either a single level (tHigh 0: interior 255 or 0,
 *	border untouched) or hysteresis between the two levels (255 edges, 0
 *	elsewhere, border 0). The gradient is taken whole before dest is
 *	written, so dest may be src. Answers 0, -2 or -4.
 */
int ByteEdgeDetectCanny(ByteImage *src, ByteImage *dest, int tLow, int tHigh) {
    if (!SameSize(src, dest))
        return KIV_VISION_SIZE;
    const long long w = src->width, h = src->height, n = w * h;
    std::unique_ptr<int16_t[]> gx, gy;
    std::unique_ptr<int32_t[]> m;
    std::vector<long long> stack;
    try {
        gx.reset(new int16_t[n + 1]());
        gy.reset(new int16_t[n + 1]());
        m.reset(new int32_t[n + 1]());
        if (tHigh != 0)
            stack.reserve(n + 1);
    } catch (const std::bad_alloc &) {
        return KIV_VISION_ALLOC;
    }
    for (long long y = 0; y + 1 < h; y++) {
        const unsigned char *s = Row(src, y), *t = Row(src, y + 1);
        for (long long x = 0; x + 1 < w; x++) {
            int a = t[x + 1] + s[x + 1] - s[x] - t[x];
            int b = t[x] + t[x + 1] - s[x] - s[x + 1];
            gx[y * w + x] = (int16_t)a;
            gy[y * w + x] = (int16_t)b;
            m[y * w + x] = a * a + b * b;
        }
    }
    long long L = SquaredLevel(tLow), H = SquaredLevel(tHigh);
    if (L <= 0)
        L = 1;
    const long long lo = std::min(L, H), hi = std::max(L, H);
    if (tHigh == 0) {
        for (long long y = 1; y + 1 < h; y++)
            for (long long x = 1; x + 1 < w; x++) {
                long long p = y * w + x;
                Row(dest, y)[x] =
                    m[p] >= L && NonMaximum(gx.get(), gy.get(), m.get(), p, w) ? 255 : 0;
            }
        return 0;
    }
    for (long long y = 0; y < h; y++) {
        unsigned char *d = Row(dest, y);
        for (long long x = 0; x < w; x++) {
            if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
                d[x] = 0;
                continue;
            }
            long long p = y * w + x;
            if (m[p] < lo || !NonMaximum(gx.get(), gy.get(), m.get(), p, w)) {
                d[x] = 0;
            } else if (m[p] < hi) {
                d[x] = 2;
            } else {
                d[x] = 255;
                stack.push_back(p);
            }
        }
    }
    /* Each pixel enters the stack once: it turns 255 before it is pushed. */
    while (!stack.empty()) {
        long long p = stack.back();
        stack.pop_back();
        long long py = p / w, px = p % w;
        for (long long dy = -1; dy <= 1; dy++)
            for (long long dx = -1; dx <= 1; dx++) {
                unsigned char &q = Row(dest, py + dy)[px + dx];
                if (q == 2) {
                    q = 255;
                    stack.push_back((py + dy) * w + px + dx);
                }
            }
    }
    for (long long y = 1; y + 1 < h; y++) {
        unsigned char *d = Row(dest, y);
        for (long long x = 1; x + 1 < w; x++)
            if (d[x] == 2)
                d[x] = 0;
    }
    return 0;
}

/* ByteFindBackgroundIntensity -- the largest sample of the image (0 when empty). */
int ByteFindBackgroundIntensity(ByteImage *image) {
    int best = 0;
    for (int y = 0; y < image->height; y++) {
        const unsigned char *s = Row(image, y);
        for (int x = 0; x < image->width; x++)
            best = std::max(best, (int)s[x]);
    }
    return best;
}

namespace {

/*
 * Walks through zero samples from (c, r) in one direction (dx, dy) and
 * answers the coordinate along the walk of the first nonzero sample, (c, r)
 * included; a walk that meets none stops one step outside the image.
 */
long long Walk(ByteImage *im, long long c, long long r, int dx, int dy) {
    const long long size = dx ? im->width : im->height;
    const int step = dx + dy;
    for (long long pos = std::clamp<long long>(dx ? c : r, -1, size); pos >= 0 && pos < size;
         pos += step)
        if (Pix(im, dx ? pos : c, dx ? r : pos) != 0)
            return pos;
    return step < 0 ? -1 : size;
}
long long Left(ByteImage *im, long long c, long long r) { return Walk(im, c, r, -1, 0); }
long long Right(ByteImage *im, long long c, long long r) { return Walk(im, c, r, 1, 0); }
long long Up(ByteImage *im, long long c, long long r) { return Walk(im, c, r, 0, -1); }
long long Down(ByteImage *im, long long c, long long r) { return Walk(im, c, r, 0, 1); }

/* Clamps a seed coordinate to one step outside the image, so walks and offsets stay bounded. */
long long Seed(int v, int size) { return std::clamp<long long>(v, -1, size); }

} // namespace

/*
 * ByteFindOuterCorners --
 *	Four region corners, one walked from each seed through zero samples;
 *	out receives X1 Y1 X2 Y2 X3 Y3 X4 Y4. Samples outside the image count
 *	as zero and every walk stops one step past the border.
 */
void ByteFindOuterCorners(ByteImage *im, int sx1, int sy1, int sx2, int sy2, int sx3, int sy3,
                          int sx4, int sy4, int out[8]) {
    const int w = im->width, h = im->height;
    long long x1 = Seed(sx1, w), y1 = Seed(sy1, h), x2 = Seed(sx2, w), y2 = Seed(sy2, h);
    long long x3 = Seed(sx3, w), y3 = Seed(sy3, h), x4 = Seed(sx4, w), y4 = Seed(sy4, h);
    long long u = Left(im, x1 - 2, y1) + 1;
    long long A = Up(im, u, y1);
    long long v = Up(im, x1, y1 - 1) + 1;
    long long c = Left(im, x1, v);
    out[0] = (int)std::min(u, c + 1);
    out[1] = (int)std::min(A + 1, v);

    long long B = Right(im, x2 + 1, y2) - 1;
    long long C = Up(im, B, y2);
    long long e = Pix(im, x2 + 1, y2) == 0 ? Up(im, x2 + 1, y2 - 1) + 1 : y2 + 1;
    long long d = Right(im, x2 + 1, e) - 1;
    out[2] = (int)std::max(d, B);
    out[3] = (int)std::min(C + 1, e);

    long long G = Right(im, x3 + 1, y3) - 1;
    long long Hr = Down(im, G, y3);
    long long g = Down(im, x3, y3 + 1) - 1;
    long long f = Right(im, x3, g);
    out[4] = (int)std::max(f - 1, G);
    out[5] = (int)std::max(g, Hr - 1);

    bool open = Pix(im, x4 - 1, y4) == 0;
    long long D = open ? Left(im, x4 - 1, y4) + 1 : x4;
    long long E = Down(im, D, y4);
    long long l = open ? Down(im, x4 - 1, y4 + 1) - 1 : y4 - 1;
    long long k = Left(im, x4 - 1, l) + 1;
    out[6] = (int)std::min(D, k);
    out[7] = (int)std::max(l, E - 1);
}

namespace {

/* Reads an image left-right mirrored (mirror true) so the left side reuses the right side's walks.
 */
struct Side {
    ByteImage *im;
    bool mirror;
    long long X(long long x) const { return mirror ? im->width - 1 - x : x; }
    int at(long long x, long long y) const { return Pix(im, X(x), y); }
    /* Last column c >= x with x..c all 255 in row r, or x - 1 when (x, r) is not 255. */
    long long runEnd(long long x, long long r) const {
        long long c = x - 1;
        while (c + 1 < im->width && at(c + 1, r) == 255)
            c++;
        return c;
    }
};

/* The top and bottom corners of one side, as (x, y) pairs in the side's own columns. */
void SideCorners(const Side &s, long long x, long long y, long long top[2], long long bottom[2]) {
    const long long R = s.runEnd(x, y);
    long long T = y - 1, RT = R;
    for (; T >= 0; T--)
        if ((RT = s.runEnd(x, T)) != R)
            break;
    if (T < 0)
        RT = s.runEnd(x, T);
    const long long delta = RT - R;
    if (delta == 0 || std::llabs(delta) >= 5) {
        top[0] = R, top[1] = T;
        long long Y = y;
        while (Y + 1 < s.im->height && s.at(R, Y + 1) != 0)
            Y++;
        bottom[0] = R, bottom[1] = Y;
        return;
    }
    long long c = RT, r = T;
    if (delta > 0) {
        while (s.at(c, r) != 0) {
            while (s.at(c + 1, r) == 255)
                c++;
            r--;
        }
        top[0] = c, top[1] = r + 1;
        c = R, r = y;
        while (s.at(c - 3, r) != 0) {
            while (s.at(c, r) == 0)
                c--;
            r++;
        }
        bottom[0] = c, bottom[1] = r - 1;
    } else {
        while (s.at(c - 3, r) != 0) {
            while (s.at(c - 1, r) == 0)
                c--;
            r--;
        }
        top[0] = c, top[1] = r + 1;
        c = R, r = y;
        while (s.at(c, r) != 0) {
            while (s.at(c + 1, r) == 255)
                c++;
            r++;
        }
        bottom[0] = c, bottom[1] = r - 1;
    }
}

} // namespace

/*
 * ByteFindBoundingBox --
 *	Corners of the region of 255 samples holding the seed: out receives
 *	top-left, top-right, bottom-right, bottom-left, each x then y. The left
 *	corners follow the right-side rules on the mirrored image.
 */
void ByteFindBoundingBox(ByteImage *im, int sx, int sy, int out[8]) {
    const long long x = Seed(sx, im->width), y = Seed(sy, im->height);
    long long top[2], bottom[2];
    Side right{im, false}, left{im, true};
    SideCorners(right, x, y, top, bottom);
    out[2] = (int)top[0], out[3] = (int)top[1], out[4] = (int)bottom[0], out[5] = (int)bottom[1];
    SideCorners(left, left.X(x), y, top, bottom);
    out[0] = (int)left.X(top[0]), out[1] = (int)top[1];
    out[6] = (int)left.X(bottom[0]), out[7] = (int)bottom[1];
}
