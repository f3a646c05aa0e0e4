/*
 * bytegeom.cpp --
 *
 *	The byte image geometry primitives: shrink, expand, bilinear scaling,
 *	rotations and the affine and projective warps.
 *
 *	Safety contract: every loop is bounded by both images' sizes, every
 *	real-valued position is range-checked as a double before it becomes an
 *	index (so NaN, infinities and huge values select nothing), and the
 *	bilinear neighbours of a position on the last column or row are taken
 *	from that column or row.
 */
#include "kiv/bytegeom.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIV_BYTEGEOM_X86 1
#endif

#include "kiv/dct.h"

namespace {

constexpr int kFracBits = 14;
constexpr int kOne = 1 << kFracBits; /* 16384 */
constexpr int kHalf = kOne >> 1;     /* 8192: rounding before each shift by 14 */
constexpr double kRadPerDegree = 0.017453292519943295;

inline unsigned char *Row(ByteImage *img, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
}

/*
 * Shrink by averaging fx x fy blocks: the truncated mean (sum shifted right
 * by log2 of the block size). Writes the overlap of the result with dst.
 */
void ShrinkRow2x2(const unsigned char *in0, const unsigned char *in1, unsigned char *out, int w);

template <int FX, int FY> void Shrink(ByteImage *src, ByteImage *dst, int64_t *rw, int64_t *rh) {
    constexpr int shift = (FX * FY == 16) ? 4 : (FX * FY == 4) ? 2 : (FX * FY == 2) ? 1 : 0;
    int outW = src->width / FX, outH = src->height / FY;
    *rw = outW;
    *rh = outH;
    int w = std::min(outW, dst->width), h = std::min(outH, dst->height);
    for (int y = 0; y < h; y++) {
        const unsigned char *in[FY];
        for (int j = 0; j < FY; j++)
            in[j] = Row(src, y * FY + j);
        unsigned char *out = Row(dst, y);
        if constexpr (FX == 2 && FY == 2) {
            ShrinkRow2x2(in[0], in[1], out, w);
            continue;
        }
        /* Column sums first, then the horizontal pairs or quads: a shape the compiler vectorises.
         */
        for (int x = 0; x < w; x++) {
            unsigned sum = 0;
            for (int i = 0; i < FX; i++)
                for (int j = 0; j < FY; j++)
                    sum += in[j][x * FX + i];
            out[x] = static_cast<unsigned char>(sum >> shift);
        }
    }
}

#ifdef KIV_BYTEGEOM_X86
/*
 * The 2x2 shrink of the first w outputs of one row pair, 32 at a time:
 * byte pairs summed by maddubs against ones (16-bit sums of two samples),
 * the two rows added, shifted right by 2 and packed. The same values as
 * the plain loop; answers the number of outputs done (a multiple of 32).
 */
__attribute__((target("avx2"))) int
ShrinkRow2x2Avx2(const unsigned char *in0, const unsigned char *in1, unsigned char *out, int w) {
    const __m256i ones = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
#define KIV_PAIRS(p)                                                                               \
    _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), ones)
        __m256i s0 = _mm256_add_epi16(KIV_PAIRS(in0 + 2 * x), KIV_PAIRS(in1 + 2 * x));
        __m256i s1 = _mm256_add_epi16(KIV_PAIRS(in0 + 2 * x + 32), KIV_PAIRS(in1 + 2 * x + 32));
#undef KIV_PAIRS
        __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(s0, 2), _mm256_srli_epi16(s1, 2));
        /* packus works per 128-bit lane: put the four 8-byte groups back in order. */
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}

/* Whether AVX2 may be used (kiv/cpu.h), asked once at load time. */
const bool haveAvx2 = kiv::SimdAllows(kiv::Simd::Avx2);
#endif

/* The 2x2 shrink of one row pair: the fast loop where there is one, then the plain one. */
void ShrinkRow2x2(const unsigned char *in0, const unsigned char *in1, unsigned char *out, int w) {
    int x = 0;
#ifdef KIV_BYTEGEOM_X86
    if (haveAvx2 && !kiv::ScalarForced())
        x = ShrinkRow2x2Avx2(in0, in1, out, w);
#endif
    for (; x < w; x++)
        out[x] = static_cast<unsigned char>(
            (in0[2 * x] + in0[2 * x + 1] + in1[2 * x] + in1[2 * x + 1]) >> 2);
}

/*
 * Expand by replication: dst(x, y) = src(x / FX, y / FY). With WHOLE, only
 * whole FX x FY groups that fit dst are written; else the plain overlap.
 */
template <int FX, int FY, bool WHOLE>
void Expand(ByteImage *src, ByteImage *dst, int64_t *rw, int64_t *rh) {
    *rw = static_cast<int64_t>(src->width) * FX;
    *rh = static_cast<int64_t>(src->height) * FY;
    int64_t w = std::min<int64_t>(*rw, dst->width), h = std::min<int64_t>(*rh, dst->height);
    if (WHOLE) {
        w -= w % FX;
        h -= h % FY;
    }
    for (int y = 0; y < h; y++) {
        const unsigned char *in = Row(src, y / FY);
        unsigned char *out = Row(dst, y);
        for (int x = 0; x < w; x++)
            out[x] = in[x / FX];
    }
}

/*
 * Position table of one axis of the bilinear scaling. The position of
 * output index j is pos = (n - 1) / (count - 1) * j, kept exactly as a
 * fraction: index floor(pos) and the remainder rem (pos - floor(pos) =
 * rem / den, den = count - 1). Computing pos in doubles instead lands on
 * the index below for some sizes (13 / 23 * 23 is 12.999...), which would
 * take the last column or row from the wrong source pixel; in integers the
 * last index is n - 1 exactly. A count of 1 takes position 0.
 */
struct Axis {
    std::vector<int> index;
    std::vector<double> rem;
    double den, invDen;
    Axis(int n, int count) : index(count), rem(count) {
        int64_t d = count > 1 ? count - 1 : 1;
        den = static_cast<double>(d);
        invDen = 1.0 / den;
        for (int j = 0; j < count; j++) {
            int64_t num = count > 1 ? int64_t(j) * (n - 1) : 0;
            index[j] = static_cast<int>(num / d);
            rem[j] = static_cast<double>(num % d);
        }
    }
    /*
     * trunc(a + (b - a) * rem / den) for samples a, b >= 0, exactly: the
     * numerator a * den + (b - a) * rem is a non-negative integer below
     * 2^53, and adding one half before the scaled division keeps the
     * quotient at least 1 / (2 den) from an integer, far beyond the
     * rounding of the product.
     */
    int blend(int a, int b, int j) const {
        double numer = a * den + (b - a) * rem[j];
        return static_cast<int>((numer + 0.5) * invDen);
    }
};

/*
 * One source row scaled horizontally into out (W samples): out[j] = s0 +
 * (s1 - s0) * frac, truncated, s1 the right neighbour (the pixel itself on
 * the last column); the last output column is the source pixel w - 1.
 */
void ScaleRow(const unsigned char *in, int srcW, const Axis &cols, int *out) {
    int W = static_cast<int>(cols.index.size());
    for (int j = 0; j + 1 < W; j++) {
        int i = cols.index[j];
        out[j] = cols.blend(in[i], in[std::min(i + 1, srcW - 1)], j);
    }
    if (W > 0)
        out[W - 1] = in[cols.index[W - 1]];
}

/* floor(v) as an int when it lies in [0, limit), else -1 (NaN and infinities included). */
inline int IndexIn(double v, int limit) {
    if (!(v >= 0.0) || !(v < static_cast<double>(limit)))
        return -1;
    return static_cast<int>(v);
}

/*
 * The two shear passes of a rotation with c = cos, s = sin and the offsets
 * g and k: tmp(x, y) = src(floor(-g / c + y s / c + x / c), y) inside the
 * source width, then dst(x, y) = tmp(x, floor(s g - c k - x s + y c))
 * inside the source height. The intermediate starts at zero; both passes
 * cover the source's size clipped to dst. Answers 0, or -1 without memory.
 */
int ShearRotate(ByteImage *src, ByteImage *dst, double c, double s, double g, double k) {
    int w = src->width, h = src->height;
    if (w <= 0 || h <= 0)
        return 0;
    size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    unsigned char *tmp = static_cast<unsigned char *>(std::calloc(count, 1));
    if (!tmp)
        return -1;
    double u0 = -g / c, v0 = s * g - c * k;
    for (int y = 0; y < h; y++) {
        const unsigned char *in = Row(src, y);
        unsigned char *t = tmp + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++) {
            int sx = IndexIn(u0 + y * s / c + x / c, w);
            if (sx >= 0)
                t[x] = in[sx];
        }
    }
    int dw = std::min(w, dst->width), dh = std::min(h, dst->height);
    for (int y = 0; y < dh; y++) {
        unsigned char *out = Row(dst, y);
        for (int x = 0; x < dw; x++) {
            int sy = IndexIn(v0 - x * s + y * c, h);
            if (sy >= 0)
                out[x] = tmp[static_cast<size_t>(sy) * w + x];
        }
    }
    std::free(tmp);
    return 0;
}

/*
 * Bilinear interpolation at a 14-bit fixed-point position (ix + fx/16384,
 * iy + fy/16384), with the neighbours to the right and below taken from the
 * last column or row when the position lies on it.
 */
inline unsigned char Bilinear(ByteImage *src, int ix, int iy, int fx, int fy) {
    int ix1 = ix + 1 < src->width ? ix + 1 : ix;
    int iy1 = iy + 1 < src->height ? iy + 1 : iy;
    const unsigned char *r0 = Row(src, iy), *r1 = Row(src, iy1);
    int p00 = r0[ix], p01 = r0[ix1], p10 = r1[ix], p11 = r1[ix1];
    int top = p00 * kOne + (p01 - p00) * fx;
    int bottom = p10 * kOne + (p11 - p10) * fx;
    return static_cast<unsigned char>(
        (top + (((bottom - top + kHalf) >> kFracBits) * fy) + kHalf) >> kFracBits);
}

/*
 * A real value in 14-bit fixed point, or false when it is not finite or
 * beyond +-2^52 (so start + step * width, steps at most 2^30, fits int64).
 */
inline bool ToFixed(double v, int64_t &out) {
    double s = v * kOne;
    if (!(std::fabs(s) < 4503599627370496.0))
        return false;
    out = std::llround(s);
    return true;
}

/* Largest per-pixel step accepted: keeps start + step * width inside int64. */
constexpr int64_t kMaxStep = int64_t(1) << 30;

/*
 * Writes the interpolated pixel at fixed-point (u, v) when it lies in the
 * source: u and v at least 0 and at most uMax and vMax (fixed point).
 */
inline void Sample(ByteImage *src, unsigned char *out, int64_t u, int64_t v, int64_t uMax,
                   int64_t vMax) {
    if (u < 0 || v < 0 || u > uMax || v > vMax)
        return;
    int64_t iu = u >> kFracBits, iv = v >> kFracBits;
    *out = Bilinear(src, static_cast<int>(iu), static_cast<int>(iv),
                    static_cast<int>(u & (kOne - 1)), static_cast<int>(v & (kOne - 1)));
}

/*
 * Clips [lo, hi] to the x where 0 <= base + step x <= limit (real
 * arithmetic), widened by one pixel each side for the rounding of the fixed
 * point walk; the per-pixel check decides exactly.
 */
void ClipSpan(double base, double step, double limit, double &lo, double &hi) {
    if (step == 0.0) {
        if (!(base >= -1.0 && base <= limit + 1.0))
            hi = lo - 1;
        return;
    }
    double x0 = (0.0 - base) / step, x1 = (limit - base) / step;
    if (x0 > x1)
        std::swap(x0, x1);
    lo = std::max(lo, std::floor(x0) - 1);
    hi = std::min(hi, std::ceil(x1) + 1);
}

/* Rounds a real box bound to an int, or false when it does not fit. */
bool ToInt(double v, int &out) {
    if (!(v >= INT_MIN && v <= INT_MAX))
        return false;
    out = static_cast<int>(v);
    return true;
}

/* Region of four mapped corners: ceil(min x), floor(min y), floor(max x) - x, floor(max y) - y. */
int CornerRegion(ByteRegion *out, const double xs[4], const double ys[4]) {
    double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 0; i < 4; i++) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            return -1;
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    int x, y, right, bottom;
    if (!ToInt(std::ceil(minX), x) || !ToInt(std::floor(minY), y) ||
        !ToInt(std::floor(maxX), right) || !ToInt(std::floor(maxY), bottom))
        return -1;
    int64_t width = int64_t(right) - x, height = int64_t(bottom) - y;
    if (width < INT_MIN || width > INT_MAX || height > INT_MAX)
        return -1;
    *out = ByteRegion{x, y, static_cast<int>(width), static_cast<int>(height)};
    return 0;
}

} // namespace

void ByteShrink4x4(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) { Shrink<4, 4>(s, d, w, h); }
void ByteShrink2x2(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) { Shrink<2, 2>(s, d, w, h); }
void ByteShrink1x2(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) { Shrink<1, 2>(s, d, w, h); }
void ByteShrink2x1(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) { Shrink<2, 1>(s, d, w, h); }
void ByteExpand4x4(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) {
    Expand<4, 4, true>(s, d, w, h);
}
void ByteExpand2x2(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) {
    Expand<2, 2, false>(s, d, w, h);
}
void ByteExpand1x2(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) {
    Expand<1, 2, false>(s, d, w, h);
}
void ByteExpand2x1(ByteImage *s, ByteImage *d, int64_t *w, int64_t *h) {
    Expand<2, 1, false>(s, d, w, h);
}

/*
 * ByteScaleBilinear --
 *	Scales src to newWidth x newHeight into dst: rows scaled horizontally
 *	into two row buffers (upper, lower), reused while the row index
 *	advances by one, blended vertically with truncation. The last output
 *	column and row come from source column w - 1 and row h - 1.
 */
int ByteScaleBilinear(ByteImage *src, ByteImage *dst, int newWidth, int newHeight) {
    if (newWidth < 0 || newHeight < 0)
        return -3;
    if (dst->width < newWidth || dst->height < newHeight)
        return -1;
    int W = newWidth, H = newHeight, w = src->width, h = src->height;
    if (W == 0 || H == 0 || w <= 0 || h <= 0)
        return 0;
    Axis cols(w, W), rows(h, H);
    std::vector<int> bufA(W), bufB(W);
    int *upper = bufA.data(), *lower = bufB.data();
    int upperRow = -1, lowerRow = -1;
    for (int k = 0; k + 1 < H; k++) {
        int r0 = rows.index[k], r1 = std::min(r0 + 1, h - 1);
        if (r0 == lowerRow) { /* a step of one: the former lower row moves up */
            std::swap(upper, lower);
            upperRow = lowerRow;
            lowerRow = -1;
        }
        if (upperRow != r0)
            ScaleRow(Row(src, r0), w, cols, upper), upperRow = r0;
        if (lowerRow != r1)
            ScaleRow(Row(src, r1), w, cols, lower), lowerRow = r1;
        unsigned char *out = Row(dst, k);
        if (rows.rem[k] == 0) { /* on a source row: the blend is that row */
            for (int j = 0; j < W; j++)
                out[j] = static_cast<unsigned char>(upper[j]);
            continue;
        }
        for (int j = 0; j < W; j++)
            out[j] = static_cast<unsigned char>(rows.blend(upper[j], lower[j], k));
    }
    std::vector<int> last(W);
    ScaleRow(Row(src, rows.index[H - 1]), w, cols, last.data());
    unsigned char *out = Row(dst, H - 1);
    for (int j = 0; j < W; j++)
        out[j] = static_cast<unsigned char>(last[j]);
    return 0;
}

/* ByteRotate90a -- dst(i, j) = src(w - 1 - j, i) over the part that fits dst. */
void ByteRotate90a(ByteImage *src, ByteImage *dst) {
    int w = src->width, h = src->height;
    int cols = std::min(dst->width, h), rows = std::min(dst->height, w);
    for (int j = 0; j < rows; j++) {
        unsigned char *out = Row(dst, j);
        int sx = w - 1 - j;
        for (int i = 0; i < cols; i++)
            out[i] = Row(src, i)[sx];
    }
}

/* ByteRotate90c -- dst(h - 1 - r, i) = src(i, r) over the part that fits dst. */
void ByteRotate90c(ByteImage *src, ByteImage *dst) {
    int w = src->width, h = src->height;
    int rows = std::min(dst->height, w);
    for (int r = 0; r < h; r++) {
        int col = h - 1 - r;
        if (col >= dst->width)
            continue;
        const unsigned char *in = Row(src, r);
        for (int i = 0; i < rows; i++)
            Row(dst, i)[col] = in[i];
    }
}

/* ByteRotateOrig -- rotation by theta degrees about the top-left corner. */
int ByteRotateOrig(ByteImage *src, ByteImage *dst, double theta) {
    double phi = -theta * kRadPerDegree, c = std::cos(phi), s = std::sin(phi);
    /* With g = k = 0 the shear formulas are those of the corner: y s / c + x / c and y c - x s. */
    return ShearRotate(src, dst, c, s, 0.0, 0.0);
}

/* ByteRotate -- rotation by theta degrees about (x0, y0). */
int ByteRotate(ByteImage *src, ByteImage *dst, double theta, int x0, int y0) {
    double phi = -theta * kRadPerDegree, c = std::cos(phi), s = std::sin(phi);
    double g = x0 * (1 - c) + y0 * s;
    double k = y0 - (c * y0 + x0 * s);
    return ShearRotate(src, dst, c, s, g, k);
}

/*
 * ByteAffine --
 *	Writes each destination pixel whose inverse image (u, v) lies in the
 *	parallelogram of the source's corner pixels ([0, w-1] x [0, h-1]) with the bilinear value
 *	there. (u, v) is walked along each row in 14-bit fixed point from the
 *	row's first pixel. A singular or non-finite map writes nothing.
 */
void ByteAffine(ByteImage *src, ByteImage *dst, double a, double b, double c, double d, double e,
                double f) {
    int w = src->width, h = src->height;
    if (w <= 0 || h <= 0 || dst->width <= 0 || dst->height <= 0)
        return;
    double det = a * e - b * d;
    if (det == 0.0 || !std::isfinite(det))
        return;
    double du = e / det, dv = -d / det;
    int64_t du14, dv14;
    if (!ToFixed(du, du14) || !ToFixed(dv, dv14) || std::llabs(du14) > kMaxStep ||
        std::llabs(dv14) > kMaxStep)
        return;
    /* The parallelogram of the corners: u in [0, w-1], v in [0, h-1]. */
    const int64_t uMax = int64_t(w - 1) << kFracBits, vMax = int64_t(h - 1) << kFracBits;
    for (int y = 0; y < dst->height; y++) {
        /* (u, v) at x = 0 of this row. */
        double u0 = (e * (0 - c) - b * (y - f)) / det, v0 = (a * (y - f) - d * (0 - c)) / det;
        double lo = 0, hi = dst->width - 1;
        ClipSpan(u0, du, w - 1, lo, hi);
        ClipSpan(v0, dv, h - 1, lo, hi);
        if (!(lo <= hi))
            continue;
        int x0 = static_cast<int>(lo), x1 = static_cast<int>(hi);
        int64_t u, v;
        if (!ToFixed(u0 + du * x0, u) || !ToFixed(v0 + dv * x0, v))
            continue;
        unsigned char *out = Row(dst, y);
        for (int x = x0; x <= x1; x++, u += du14, v += dv14)
            Sample(src, out + x, u, v, uMax, vMax);
    }
}

/*
 * ByteHomo --
 *	The projective warp: the inverse of the 3x3 matrix (adjugate over
 *	determinant) maps each destination pixel to homogeneous source
 *	coordinates (X, Y, Z), walked along each row in 14-bit fixed point;
 *	u = X / Z and v = Y / Z in fixed point. Pixels with Z of either sign
 *	are tried; a zero Z selects nothing. Rows outside the bounding box of
 *	the mapped corners are skipped when all four corners map in front of
 *	the camera (all denominators of one sign), where the image is the
 *	convex quadrilateral of the corners.
 */
void ByteHomo(ByteImage *src, ByteImage *dst, double a, double b, double c, double d, double e,
              double f, double m, double n, double p) {
    int w = src->width, h = src->height;
    if (w <= 0 || h <= 0 || dst->width <= 0 || dst->height <= 0)
        return;
    double det = a * (e * p - f * n) - b * (d * p - f * m) + c * (d * n - e * m);
    if (det == 0.0 || !std::isfinite(det))
        return;
    /* Inverse = adjugate / det; rows give X, Y, Z of (x, y, 1). */
    double inv[3][3] = {{(e * p - f * n) / det, (c * n - b * p) / det, (b * f - c * e) / det},
                        {(f * m - d * p) / det, (a * p - c * m) / det, (c * d - a * f) / det},
                        {(d * n - e * m) / det, (b * m - a * n) / det, (a * e - b * d) / det}};
    /*
     * The homogeneous inverse may be scaled freely (u = X / Z does not
     * change): scale it by a power of two so its largest entry is about
     * 1024, which keeps the per-pixel steps precise in 14-bit fixed point
     * even when the perspective terms are small.
     */
    double largest = 0;
    for (auto &row : inv)
        for (double v : row)
            largest = std::max(largest, std::fabs(v));
    if (!(largest > 0) || !std::isfinite(largest))
        return;
    double scale = std::ldexp(1.0, 10 - std::ilogb(largest));
    for (auto &row : inv)
        for (double &v : row)
            v *= scale;
    int64_t step[3];
    for (int i = 0; i < 3; i++)
        if (!ToFixed(inv[i][0], step[i]) || std::llabs(step[i]) > kMaxStep)
            return;

    int yFirst = 0, yLast = dst->height - 1;
    const double cx[4] = {0, double(w - 1), 0, double(w - 1)},
                 cy[4] = {0, 0, double(h - 1), double(h - 1)};
    int positive = 0, negative = 0;
    double minY = INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; i++) {
        double z = m * cx[i] + n * cy[i] + p;
        positive += z > 0;
        negative += z < 0;
        double yy = (d * cx[i] + e * cy[i] + f) / z;
        minY = std::min(minY, yy);
        maxY = std::max(maxY, yy);
    }
    if ((positive == 4 || negative == 4) && std::isfinite(minY) && std::isfinite(maxY)) {
        /* Clamped as doubles first: the bounds may be far outside int. */
        yFirst = static_cast<int>(std::clamp(std::floor(minY) - 1, 0.0, double(dst->height)));
        yLast = static_cast<int>(std::clamp(std::ceil(maxY) + 1, -1.0, double(yLast)));
    }
    for (int y = yFirst; y <= yLast; y++) {
        int64_t X, Y, Z;
        if (!ToFixed(inv[0][1] * y + inv[0][2], X) || !ToFixed(inv[1][1] * y + inv[1][2], Y) ||
            !ToFixed(inv[2][1] * y + inv[2][2], Z))
            continue;
        unsigned char *out = Row(dst, y);
        for (int x = 0; x < dst->width; x++, X += step[0], Y += step[1], Z += step[2]) {
            if (Z == 0)
                continue;
            /* Both sides scaled by 16384: u14 = X * 16384 / Z, in 128 bits against overflow. */
            __int128 u = (static_cast<__int128>(X) << kFracBits) / Z;
            __int128 v = (static_cast<__int128>(Y) << kFracBits) / Z;
            /* Integer parts within [0, w-1] x [0, h-1]. */
            if (u < 0 || v < 0 || (u >> kFracBits) >= w || (v >> kFracBits) >= h)
                continue;
            Sample(src, out + x, static_cast<int64_t>(u), static_cast<int64_t>(v), INT64_MAX,
                   INT64_MAX);
        }
    }
}

int ByteAffineRectRegion(ByteRegion *out, ByteImage *src, double a, double b, double c, double d,
                         double e, double f) {
    double xs[4], ys[4];
    const double cx[4] = {0, double(src->width - 1), 0, double(src->width - 1)};
    const double cy[4] = {0, 0, double(src->height - 1), double(src->height - 1)};
    for (int i = 0; i < 4; i++) {
        xs[i] = a * cx[i] + b * cy[i] + c;
        ys[i] = d * cx[i] + e * cy[i] + f;
    }
    return CornerRegion(out, xs, ys);
}

int ByteHomoRectRegion(ByteRegion *out, ByteImage *src, double a, double b, double c, double d,
                       double e, double f, double m, double n, double p) {
    double xs[4], ys[4];
    const double cx[4] = {0, double(src->width - 1), 0, double(src->width - 1)};
    const double cy[4] = {0, 0, double(src->height - 1), double(src->height - 1)};
    for (int i = 0; i < 4; i++) {
        double z = m * cx[i] + n * cy[i] + p;
        xs[i] = (a * cx[i] + b * cy[i] + c) / z;
        ys[i] = (d * cx[i] + e * cy[i] + f) / z;
    }
    return CornerRegion(out, xs, ys);
}

int ByteHomoComputeMatrix(double w, double h, double x1, double y1, double x2, double y2, double x3,
                          double y3, double *a, double *b, double *c, double *d, double *m,
                          double *n) {
    double D = (x1 - x2) * (y3 - y2) - (y1 - y2) * (x3 - x2);
    if (D == 0.0 || w == 0.0 || h == 0.0)
        return -2;
    double M = (y1 * (x3 - x2) - x1 * (y3 - y2)) / D;
    double N = ((y1 - y2) * x3 - (x1 - x2) * y3) / D;
    double r[6] = {
        x1 * (M + 1) / w, x3 * (N + 1) / h, y1 * (M + 1) / w, y3 * (N + 1) / h, M / w, N / h};
    for (double v : r)
        if (!std::isfinite(v))
            return -2;
    *a = r[0], *b = r[1], *c = r[2], *d = r[3], *m = r[4], *n = r[5];
    return 0;
}

int ByteHomoInvertMatrix(double a, double b, double c, double d, double e, double f, double *a2,
                         double *b2, double *c2, double *d2, double *e2, double *f2) {
    /*
     * A determinant that is not finite (an infinite entry, or products past
     * the double range) is singular, as is a map with an infinite
     * translation: its inverse would be made of NaN and infinities.
     */
    for (double v : {a, b, c, d, e, f})
        if (!std::isfinite(v))
            return -2;
    double t = a * d - b * c;
    if (!std::isfinite(t) || !(std::fabs(t) >= 0.0001))
        return -2; /* also refuses NaN */
    *a2 = d / t;
    *b2 = -b / t;
    *c2 = -c / t;
    *d2 = a / t;
    *e2 = (c * f - d * e) / t;
    *f2 = (b * e - a * f) / t;
    return 0;
}
