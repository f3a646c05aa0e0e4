/*
 * mpeg_search.cpp --
 *
 *	Motion search for the encoders: half-sample intermediates of a
 *	reference picture, the three-step logarithmic search over the 16x16
 *	luminance of a macroblock with row-wise early exit, the zero-vector
 *	shortcut and bias, the candidate carried from macroblock to
 *	macroblock, the variance test that makes a badly predicted macroblock
 *	intra, and for B pictures the skip, forward, backward or interpolated
 *	choice.
 *
 *	Units. Vectors are (dy, dx) in half samples. The prediction of
 *	candidate (dy, dx) for the macroblock whose top-left sample is (y0, x0)
 *	starts at row y0 + (dy >> 1), column x0 + (dx >> 1) of the reference
 *	(both components even), its horizontal (dx odd), vertical (dy odd) or
 *	diagonal (both odd) intermediate. Every candidate is kept inside the
 *	area the search covers, so nothing is read outside an image.
 *
 *	The sum of absolute differences is the hot kernel: a scalar reference
 *	and a SIMD version with the same row-wise early exit (so the same
 *	partial sums), chosen once at load.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIV_SEARCH_X86 1
#endif

#include "kiv/dct.h"
#include "kiv/mpegenc.h"
#include "mpeg_picture.h"

using namespace kiv::mpeg;

/* ---- Sum of absolute differences ------------------------------------------------- */

int kiv::mpeg::SadBlockScalar(const unsigned char *cur, const unsigned char *pred, int stride,
                              int limit) {
    int sum = 0;
    for (int i = 0; i < 16; i++, cur += 16, pred += stride) {
        for (int j = 0; j < 16; j++)
            sum += std::abs(cur[j] - pred[j]);
        if (sum > limit)
            return sum;
    }
    return sum;
}

/*
 * Four rows at a time: the partial sums only grow, so when the sum after a
 * group of four rows passes the limit the row that first passed it lies in
 * that group, and the exact partial sum is found from the group's four row
 * sums. The result is the scalar reference's, with a quarter of its tests.
 * The AVX2 version takes two rows per instruction.
 */
#if defined(KIV_SEARCH_X86)
namespace {

__attribute__((target("avx2"))) int SadBlockAvx2(const unsigned char *cur,
                                                 const unsigned char *pred, int stride, int limit) {
    int sum = 0;
    for (int group = 0; group < 4; group++) {
        /* Rows 0+1 and 2+3 of the group: per 128-bit lane one row's two half sums. */
        __m256i pair[2];
        for (int k = 0; k < 2; k++) {
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cur));
            __m256i p = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pred))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pred + stride)), 1);
            pair[k] = _mm256_sad_epu8(c, p);
            cur += 32;
            pred += 2 * stride;
        }
        __m256i t = _mm256_add_epi64(pair[0], pair[1]);
        __m128i u = _mm_add_epi64(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        int groupSum = _mm_cvtsi128_si32(u) + _mm_cvtsi128_si32(_mm_srli_si128(u, 8));
        if (sum + groupSum > limit) {
            for (int k = 0; k < 2; k++) {
                __m128i lo = _mm256_castsi256_si128(pair[k]);
                __m128i hi = _mm256_extracti128_si256(pair[k], 1);
                for (__m128i row : {lo, hi}) {
                    sum += _mm_cvtsi128_si32(row) + _mm_cvtsi128_si32(_mm_srli_si128(row, 8));
                    if (sum > limit)
                        return sum;
                }
            }
        }
        sum += groupSum;
    }
    return sum;
}

int SadBlockSse2(const unsigned char *cur, const unsigned char *pred, int stride, int limit) {
    int sum = 0;
    for (int group = 0; group < 4; group++) {
        __m128i row[4];
        for (int i = 0; i < 4; i++) {
            row[i] = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cur)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(pred)));
            cur += 16;
            pred += stride;
        }
        __m128i total = _mm_add_epi64(_mm_add_epi64(row[0], row[1]), _mm_add_epi64(row[2], row[3]));
        int groupSum = _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8));
        if (sum + groupSum > limit) {
            for (int i = 0; i < 4; i++) {
                sum += _mm_cvtsi128_si32(row[i]) + _mm_cvtsi128_si32(_mm_srli_si128(row[i], 8));
                if (sum > limit)
                    return sum;
            }
        }
        sum += groupSum;
    }
    return sum;
}

using SadImpl = int (*)(const unsigned char *, const unsigned char *, int, int);

SadImpl ChooseFastSad() {
    if (!kiv::SimdAllows(kiv::Simd::Sse2))
        return kiv::mpeg::SadBlockScalar;
    return kiv::SimdAllows(kiv::Simd::Avx2) ? SadBlockAvx2 : SadBlockSse2;
}

const SadImpl fastSad = ChooseFastSad();

} // namespace
#endif

int kiv::mpeg::SadBlockFast(const unsigned char *cur, const unsigned char *pred, int stride,
                            int limit) {
#if defined(KIV_SEARCH_X86)
    return fastSad(cur, pred, stride, limit);
#else
    return SadBlockScalar(cur, pred, stride, limit);
#endif
}

namespace {

using SadFn = int (*)(const unsigned char *, const unsigned char *, int, int);
#if defined(KIV_SEARCH_X86)
const SadFn sadFn = kiv::ScalarForced() ? kiv::mpeg::SadBlockScalar : fastSad;
#else
const SadFn sadFn = kiv::mpeg::SadBlockScalar;
#endif

/* The range a vector component can hold in the VectorImage element. */
constexpr int vectorMin = std::numeric_limits<decltype(Vector::down)>::min();
constexpr int vectorMax = std::numeric_limits<decltype(Vector::down)>::max();

/* A reference picture and its intermediates (each may be NULL). */
struct Reference {
    const ByteImage *p, *h, *v, *d;

    Reference(const ByteImage *ref, ByteImage *const *inter)
        : p(ref), h(inter ? inter[0] : nullptr), v(inter ? inter[1] : nullptr),
          d(inter ? inter[2] : nullptr) {}

    const ByteImage *imageFor(int dy, int dx) const {
        return (dx & 1) ? ((dy & 1) ? d : h) : ((dy & 1) ? v : p);
    }
};

inline const unsigned char *At(const ByteImage *img, int row, int column) {
    return img->firstByte + (ptrdiff_t)row * img->parentWidth + column;
}

/* The 16x16 samples of img at (y0, x0), packed 16 to a row. */
void LoadMacroblock(const ByteImage *cur, int y0, int x0, unsigned char *out) {
    for (int i = 0; i < 16; i++)
        std::memcpy(out + 16 * i, At(cur, y0 + i, x0), 16);
}

/*
 * The 16x16 prediction of (dy, dx) at (y0, x0) into out (row order): from
 * the intermediate when there is one, else averaged from the reference
 * with its rounding (the same values inside the picture). The caller keeps
 * the block and its interpolation neighbours inside ref.
 */
void Predict(const Reference &r, int y0, int x0, int dy, int dx, unsigned char *out) {
    int row = y0 + (dy >> 1), column = x0 + (dx >> 1);
    const ByteImage *img = r.imageFor(dy, dx);
    if (img) {
        LoadMacroblock(img, row, column, out);
        return;
    }
    int hx = dx & 1, hy = dy & 1, stride = r.p->parentWidth;
    for (int i = 0; i < 16; i++) {
        const unsigned char *a = At(r.p, row + i, column);
        const unsigned char *b = a + hy * stride; /* the row below, or the same row */
        for (int j = 0; j < 16; j++) {
            out[16 * i + j] =
                (unsigned char)(hx && hy   ? (a[j] + a[j + 1] + b[j] + b[j + 1] + 2) >> 2
                                : hx || hy ? (a[j] + b[j + hx] + 1) >> 1
                                           : a[j]);
        }
    }
}

/* The error of candidate (dy, dx): the SAD with row-wise early exit past limit. */
int Error(const unsigned char *cur, const Reference &r, int y0, int x0, int dy, int dx, int limit) {
    const ByteImage *img = r.imageFor(dy, dx);
    if (img)
        return sadFn(cur, At(img, y0 + (dy >> 1), x0 + (dx >> 1)), img->parentWidth, limit);
    unsigned char pred[256];
    Predict(r, y0, x0, dy, dx, pred);
    return sadFn(cur, pred, 16, limit);
}

/* The candidates a search may take for the macroblock at block (row, column). */
struct Bounds {
    int dyMin, dyMax, dxMin, dxMax; /* inclusive */

    Bounds(int step, int blockRow, int blockCol, int height, int width) {
        int extra = step == 2 ? 1 : 0;
        dyMin = -16 * blockRow;
        dyMax = 2 * height - 31 - 16 * blockRow + extra - 1;
        dxMin = -16 * blockCol;
        dxMax = 2 * width - 31 - 16 * blockCol + extra - 1;
        dyMin = dyMin < vectorMin ? vectorMin : dyMin;
        dxMin = dxMin < vectorMin ? vectorMin : dxMin;
        dyMax = dyMax > vectorMax ? vectorMax : dyMax;
        dxMax = dxMax > vectorMax ? vectorMax : dxMax;
    }

    bool inside(int dy, int dx) const {
        return dy >= dyMin && dy <= dyMax && dx >= dxMin && dx <= dxMax;
    }
};

/*
 * The logarithmic search (see PLogarithmicSearch); cur is 256 bytes. The
 * centre of a pattern is not measured again: its error is the best one.
 */
int LogSearch(const unsigned char *cur, const Reference &r, int step, int range, int blockRow,
              int blockCol, int height, int width, int *dy, int *dx, int zeroError = -1) {
    Bounds b(step, blockRow, blockCol, height, width);
    int y0 = 8 * blockRow, x0 = 8 * blockCol;
    int L = (range + 1) / 2;
    if (step == 2 && (L & 1))
        L--;
    int best = INT_MAX, cy = 0, cx = 0;
    bool centreKnown = false;
    while (L >= step && L > 0) {
        int ny = cy, nx = cx;
        for (int i = -1; i <= 1; i++) {
            for (int j = -1; j <= 1; j++) {
                if (i == 0 && j == 0 && centreKnown)
                    continue;
                int y = cy + i * L, x = cx + j * L;
                if (!b.inside(y, x))
                    continue;
                /* The zero vector measured already (without a limit) needs no second look. */
                int e = zeroError >= 0 && y == 0 && x == 0 ? zeroError
                                                           : Error(cur, r, y0, x0, y, x, best);
                if (e < best) {
                    best = e;
                    ny = y;
                    nx = x;
                }
            }
        }
        cy = ny;
        cx = nx;
        centreKnown = best != INT_MAX;
        if (step == 1)
            L = L == 1 ? 0 : (L + 1) / 2;
        else if (L == 2)
            L = 0;
        else {
            L = (L + 1) / 2;
            if (L & 1)
                L--;
        }
    }
    /* The carried candidate; when it is the result itself its error is the best one. */
    if (*dy == cy && *dx == cx && best != INT_MAX)
        return best;
    if (b.inside(*dy, *dx)) {
        int e = Error(cur, r, y0, x0, *dy, *dx, best);
        if (e <= best)
            return e;
    }
    *dy = cy;
    *dx = cx;
    return best;
}

/*
 * The variance test: intra when the squared error of the prediction
 * exceeds 16639 and, per sample, the macroblock's own variance.
 */
bool IsIntra(const unsigned char *cur, const unsigned char *pred) {
    int s1 = 0, s2 = 0, ssd = 0;
    for (int i = 0; i < 256; i++) {
        int c = cur[i], e = c - pred[i];
        s1 += c;
        s2 += c * c;
        ssd += e * e;
    }
    int mean = s1 >> 8;
    return ssd > 16639 && (ssd >> 8) >= (s2 >> 8) - mean * mean;
}

/* The zero-vector acceptance: a non-zero vector must beat the zero vector clearly. */
bool Accept(int error, int zeroError) {
    if (zeroError >= 768)
        return (long long)error * 11 < (long long)zeroError * 10;
    return (long long)error * 2 < zeroError;
}

/* The area every image of a search covers. */
void CommonArea(std::initializer_list<const ByteImage *> images, int &height, int &width) {
    height = INT_MAX;
    width = INT_MAX;
    for (const ByteImage *img : images) {
        if (!img)
            continue;
        height = img->height < height ? img->height : height;
        width = img->width < width ? img->width : width;
    }
    if (height < 0)
        height = 0;
    if (width < 0)
        width = 0;
}

inline void SetVector(Vector *v, int exists, int down, int right) {
    v->exists = (decltype(v->exists))exists;
    v->down = (decltype(v->down))down;
    v->right = (decltype(v->right))right;
}

void ToBytes(const short *in, unsigned char *out) {
    for (int i = 0; i < 256; i++)
        out[i] = (unsigned char)(in[i] < 0 ? 0 : in[i] > 255 ? 255 : in[i]);
}

void Average(const unsigned char *a, const unsigned char *b, unsigned char *out) {
    for (int i = 0; i < 256; i++)
        out[i] = (unsigned char)((a[i] + b[i] + 1) >> 1);
}

/*
 * True when the prediction of (dy, dx) and its interpolation neighbours lie
 * inside the area the search covers (every reference and intermediate).
 */
bool WhollyInside(int y0, int x0, int dy, int dx, int height, int width) {
    int row = y0 + (dy >> 1), column = x0 + (dx >> 1);
    return row >= 0 && column >= 0 && row + 16 + (dy & 1) <= height &&
           column + 16 + (dx & 1) <= width;
}

} // namespace

/* ---- Exported primitives ------------------------------------------------------------ */

int kiv::mpeg::SadBlock(const unsigned char *cur, const unsigned char *pred, int stride,
                        int limit) {
    return sadFn(cur, pred, stride, limit);
}

void ByteComputeIntermediates(ByteImage *ref, ByteImage *out[3]) {
    int sw = ref->width, sh = ref->height;
    if (sw < 1 || sh < 1)
        return;
    for (int k = 0; k < 3; k++) {
        ByteImage *o = out[k];
        int w = o->width < sw ? o->width : sw, h = o->height < sh ? o->height : sh;
        for (int y = 0; y < h; y++) {
            const unsigned char *p = At(ref, y, 0);
            const unsigned char *below = At(ref, y + 1 < sh ? y + 1 : sh - 1, 0);
            unsigned char *dest = o->firstByte + (ptrdiff_t)y * o->parentWidth;
            int inner = w < sw ? w : sw - 1; /* columns whose right neighbour exists */
            switch (k) {
            case 0:
                for (int x = 0; x < inner; x++)
                    dest[x] = (unsigned char)((p[x] + p[x + 1] + 1) >> 1);
                for (int x = inner; x < w; x++)
                    dest[x] = p[x];
                break;
            case 1:
                for (int x = 0; x < w; x++)
                    dest[x] = (unsigned char)((p[x] + below[x] + 1) >> 1);
                break;
            default:
                for (int x = 0; x < inner; x++)
                    dest[x] = (unsigned char)((p[x] + p[x + 1] + below[x] + below[x + 1] + 2) >> 2);
                for (int x = inner; x < w; x++)
                    dest[x] = (unsigned char)((p[x] + below[x] + 1) >> 1);
                break;
            }
        }
    }
}

int LumBlockMAD(short cur[256], short pred[256], int limit) {
    int sum = 0;
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++)
            sum += std::abs(cur[16 * i + j] - pred[16 * i + j]);
        if (sum > limit)
            return sum;
    }
    return sum;
}

int LumMotionError(short cur[256], ByteImage *ref, ByteImage *inter[3], int blockRow, int blockCol,
                   int dy, int dx, int limit) {
    unsigned char c[256];
    ToBytes(cur, c);
    return Error(c, Reference(ref, inter), 8 * blockRow, 8 * blockCol, dy, dx, limit);
}

void ComputeMotionLumBlock(ByteImage *ref, ByteImage *inter[3], int blockRow, int blockCol, int dy,
                           int dx, short out[256]) {
    unsigned char pred[256];
    Predict(Reference(ref, inter), 8 * blockRow, 8 * blockCol, dy, dx, pred);
    for (int i = 0; i < 256; i++)
        out[i] = pred[i];
}

void ComputeMotionBlock(ByteImage *ref, int blockRow, int blockCol, int dy, int dx, short out[64]) {
    int row = 8 * blockRow + (dy >> 1), column = 8 * blockCol + (dx >> 1);
    int hx = dx & 1, hy = dy & 1, stride = ref->parentWidth;
    for (int i = 0; i < 8; i++) {
        const unsigned char *a = At(ref, row + i, column);
        for (int j = 0; j < 8; j++) {
            int v = hx && hy ? (a[j] + a[j + 1] + a[j + stride] + a[j + stride + 1] + 2) >> 2
                    : hx     ? (a[j] + a[j + 1] + 1) >> 1
                    : hy     ? (a[j] + a[j + stride] + 1) >> 1
                             : a[j];
            out[8 * i + j] = (short)v;
        }
    }
}

void ComputeBMotionBlock(ByteImage *refF, ByteImage *refB, int blockRow, int blockCol, int dyF,
                         int dxF, int dyB, int dxB, int mode, short out[64]) {
    short f[64], b[64];
    switch (mode) {
    case 1: ComputeMotionBlock(refF, blockRow, blockCol, dyF, dxF, out); break;
    case 2: ComputeMotionBlock(refB, blockRow, blockCol, dyB, dxB, out); break;
    case 3:
        ComputeMotionBlock(refF, blockRow, blockCol, dyF, dxF, f);
        ComputeMotionBlock(refB, blockRow, blockCol, dyB, dxB, b);
        for (int i = 0; i < 64; i++)
            out[i] = (short)((f[i] + b[i] + 1) / 2);
        break;
    default: break;
    }
}

void ComputeBMotionLumBlock(ByteImage *refF, ByteImage *refB, ByteImage *interF[3],
                            ByteImage *interB[3], int blockCol, int blockRow, int dxF, int dyF,
                            int dxB, int dyB, int mode, short out[256]) {
    short f[256], b[256];
    switch (mode) {
    case 1: ComputeMotionLumBlock(refF, interF, blockRow, blockCol, dyF, dxF, out); break;
    case 2: ComputeMotionLumBlock(refB, interB, blockRow, blockCol, dyB, dxB, out); break;
    case 3:
        ComputeMotionLumBlock(refF, interF, blockRow, blockCol, dyF, dxF, f);
        ComputeMotionLumBlock(refB, interB, blockRow, blockCol, dyB, dxB, b);
        for (int i = 0; i < 256; i++)
            out[i] = (short)((f[i] + b[i] + 1) / 2);
        break;
    default: break;
    }
}

int PLogarithmicSearch(short cur[256], ByteImage *ref, ByteImage *inter[3], int step, int range,
                       int blockRow, int blockCol, int height, int width, int *dy, int *dx) {
    unsigned char c[256];
    ToBytes(cur, c);
    return LogSearch(c, Reference(ref, inter), step, range, blockRow, blockCol, height, width, dy,
                     dx);
}

int PMotionSearch(short cur[256], ByteImage *ref, ByteImage *inter[3], int step, int range,
                  int blockRow, int blockCol, int height, int width, int *dy, int *dx) {
    return PLogarithmicSearch(cur, ref, inter, step, range, blockRow, blockCol, height, width, dy,
                              dx);
}

namespace {

/*
 * Both searches and the interpolated error; answers the mode 1, 2 or 3 and
 * leaves the chosen prediction in pred.
 */
int BothDirections(const unsigned char *cur, const Reference &f, const Reference &b, int stepF,
                   int rangeF, int stepB, int rangeB, int blockRow, int blockCol, int height,
                   int width, int *dyF, int *dxF, int *dyB, int *dxB, unsigned char *pred) {
    int eF = LogSearch(cur, f, stepF, rangeF, blockRow, blockCol, height, width, dyF, dxF);
    int eB = LogSearch(cur, b, stepB, rangeB, blockRow, blockCol, height, width, dyB, dxB);
    unsigned char pf[256], pb[256], pi[256];
    int y0 = 8 * blockRow, x0 = 8 * blockCol;
    Predict(f, y0, x0, *dyF, *dxF, pf);
    Predict(b, y0, x0, *dyB, *dxB, pb);
    Average(pf, pb, pi);
    int eI = sadFn(cur, pi, 16, eF < eB ? eF : eB);
    int mode = eB < (eF < eI ? eF : eI) ? 2 : eF < eI ? 1 : 3;
    std::memcpy(pred, mode == 1 ? pf : mode == 2 ? pb : pi, 256);
    return mode;
}

} // namespace

int BMotionSearch(short cur[256], ByteImage *refF, ByteImage *refB, ByteImage *interF[3],
                  ByteImage *interB[3], int stepF, int rangeF, int stepB, int rangeB, int blockRow,
                  int blockCol, int height, int width, int *dyF, int *dxF, int *dyB, int *dxB,
                  int previousMode) {
    (void)previousMode;
    unsigned char c[256], pred[256];
    ToBytes(cur, c);
    return BothDirections(c, Reference(refF, interF), Reference(refB, interB), stepF, rangeF, stepB,
                          rangeB, blockRow, blockCol, height, width, dyF, dxF, dyB, dxB, pred);
}

void BytePMotionVecSearch(MpegPicHdr *pic, ByteImage *cur, ByteImage *ref, ByteImage *inter[3],
                          VectorImage *fmv) {
    int height, width;
    CommonArea({cur, ref, inter ? inter[0] : nullptr, inter ? inter[1] : nullptr,
                inter ? inter[2] : nullptr},
               height, width);
    Reference r(ref, inter);
    int step = pic->fullPelForward ? 2 : 1;
    int range = pic->forwardF * step * 8;
    int carriedY = 0, carriedX = 0;
    unsigned char c[256], pred[256];
    for (int row = 0; row < fmv->height; row++) {
        for (int column = 0; column < fmv->width; column++) {
            Vector *v = VectorAt(fmv, column, row);
            int y0 = 16 * row, x0 = 16 * column;
            if (y0 + 16 > height || x0 + 16 > width) {
                SetVector(v, 1, 0, 0);
                carriedY = carriedX = 0;
                continue;
            }
            LoadMacroblock(cur, y0, x0, c);
            int zeroError = sadFn(c, At(ref, y0, x0), ref->parentWidth, INT_MAX);
            if (zeroError <= 256) {
                SetVector(v, 1, 0, 0);
                carriedY = carriedX = 0;
                continue;
            }
            int dy = carriedY, dx = carriedX;
            int e = LogSearch(c, r, step, range, 2 * row, 2 * column, height, width, &dy, &dx,
                              zeroError);
            if ((dy != 0 || dx != 0) && !Accept(e, zeroError))
                dy = dx = 0;
            carriedY = dy;
            carriedX = dx;
            Predict(r, y0, x0, dy, dx, pred);
            if (IsIntra(c, pred))
                v->exists = 0;
            else
                SetVector(v, 1, dy, dx);
        }
    }
}

void ByteBMotionVecSearch(MpegPicHdr *pic, ByteImage *cur, ByteImage *prev, ByteImage *next,
                          ByteImage *interPrev[3], ByteImage *interNext[3], int *sliceLengths,
                          int sliceCount, VectorImage *fmv, VectorImage *bmv) {
    if (sliceCount < 1 || !sliceLengths)
        return;
    for (int i = 0; i < sliceCount; i++)
        if (sliceLengths[i] < 1)
            return;
    int height, width;
    CommonArea({cur, prev, next, interPrev ? interPrev[0] : nullptr,
                interPrev ? interPrev[1] : nullptr, interPrev ? interPrev[2] : nullptr,
                interNext ? interNext[0] : nullptr, interNext ? interNext[1] : nullptr,
                interNext ? interNext[2] : nullptr},
               height, width);
    Reference f(prev, interPrev), b(next, interNext);
    int stepF = pic->fullPelForward ? 2 : 1, rangeF = pic->forwardF * stepF * 8;
    int stepB = pic->fullPelBackward ? 2 : 1, rangeB = pic->backwardF * stepB * 8;
    int columns = fmv->width < bmv->width ? fmv->width : bmv->width;
    int rows = fmv->height < bmv->height ? fmv->height : bmv->height;
    int total = columns * rows;

    int previousMode = 1;
    bool previousIntra = true;
    int skipF[2] = {0, 0}, skipB[2] = {0, 0}; /* dy, dx of the skip test */
    int candF[2] = {0, 0}, candB[2] = {0, 0}; /* carried search candidates */
    int slice = 0, inSlice = 0;
    unsigned char c[256], pf[256], pb[256], pred[256];
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++) {
            int mb = row * columns + column;
            if (mb != 0 && inSlice == sliceLengths[slice]) {
                slice = (slice + 1) % sliceCount;
                inSlice = 0;
                skipF[0] = skipF[1] = skipB[0] = skipB[1] = 0;
                previousMode = 1;
                previousIntra = true;
            }
            bool first = inSlice == 0;
            bool last = inSlice + 1 == sliceLengths[slice] || mb + 1 == total;
            inSlice++;
            Vector *fv = VectorAt(fmv, column, row), *bv = VectorAt(bmv, column, row);
            int y0 = 16 * row, x0 = 16 * column;
            if (y0 + 16 > height || x0 + 16 > width) {
                SetVector(fv, 1, 0, 0);
                bv->exists = 0;
                skipF[0] = skipF[1] = 0;
                previousMode = 1;
                previousIntra = false;
                continue;
            }
            LoadMacroblock(cur, y0, x0, c);

            if (!first && !last && !previousIntra) {
                bool useF = previousMode & 1, useB = previousMode & 2;
                bool inside = (!useF || WhollyInside(y0, x0, skipF[0], skipF[1], height, width)) &&
                              (!useB || WhollyInside(y0, x0, skipB[0], skipB[1], height, width));
                if (inside) {
                    if (useF)
                        Predict(f, y0, x0, skipF[0], skipF[1], pf);
                    if (useB)
                        Predict(b, y0, x0, skipB[0], skipB[1], pb);
                    if (useF && useB)
                        Average(pf, pb, pred);
                    else
                        std::memcpy(pred, useF ? pf : pb, 256);
                    if (sadFn(c, pred, 16, 512) <= 512) {
                        fv->exists = 2;
                        bv->exists = 2;
                        continue;
                    }
                }
            }

            int mode;
            if (pic->forwardF == 0) {
                mode = 2;
                LogSearch(c, b, stepB, rangeB, 2 * row, 2 * column, height, width, &candB[0],
                          &candB[1]);
            } else if (pic->backwardF == 0) {
                mode = 1;
                LogSearch(c, f, stepF, rangeF, 2 * row, 2 * column, height, width, &candF[0],
                          &candF[1]);
            } else {
                mode =
                    BothDirections(c, f, b, stepF, rangeF, stepB, rangeB, 2 * row, 2 * column,
                                   height, width, &candF[0], &candF[1], &candB[0], &candB[1], pred);
            }
            if (mode == 1 && pic->backwardF == 0)
                Predict(f, y0, x0, candF[0], candF[1], pred);
            else if (mode == 2 && pic->forwardF == 0)
                Predict(b, y0, x0, candB[0], candB[1], pred);
            if (IsIntra(c, pred)) {
                fv->exists = 0;
                bv->exists = 0;
                previousIntra = true;
                continue;
            }
            if (mode & 1) {
                SetVector(fv, 1, candF[0], candF[1]);
                skipF[0] = candF[0];
                skipF[1] = candF[1];
            } else {
                fv->exists = 0;
            }
            if (mode & 2) {
                SetVector(bv, 1, candB[0], candB[1]);
                skipB[0] = candB[0];
                skipB[1] = candB[1];
            } else {
                bv->exists = 0;
            }
            previousMode = mode;
            previousIntra = false;
        }
    }
}
