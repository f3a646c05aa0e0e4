/*
 * threshold.cpp --
 *
 *	Thresholding of byte images into bit images and the operations on bit
 *	images: dilation and erosion, overlap and similarity, centroid, and
 *	masks painted back into byte images.
 *
 *	Pixels of a bit image are addressed by column from the window's first
 *	pixel (bit 0x80 >> firstBit of firstByte), so the general operations
 *	touch exactly a window's pixels whatever its alignment. Sums over a
 *	plane are kept in 64 bits.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kiv/kivvision.h"

namespace {

/* The byte holding pixel (x, y) of a bit image and that pixel's mask in it. */
inline unsigned char *BitAt(const BitImage *im, int x, int y, unsigned &mask) {
    int bit = im->firstBit + x;
    mask = 0x80u >> (bit & 7);
    return im->firstByte + (ptrdiff_t)y * im->parentWidth + (bit >> 3);
}

/* Pixel (x, y): 1 when set. */
inline int GetPixel(const BitImage *im, int x, int y) {
    unsigned mask;
    return (*BitAt(im, x, y, mask) & mask) != 0;
}

/* Writes pixel (x, y); the other bits of its byte keep their values. */
inline void PutPixel(BitImage *im, int x, int y, int v) {
    unsigned mask;
    unsigned char *p = BitAt(im, x, y, mask);
    *p = v ? (unsigned char)(*p | mask) : (unsigned char)(*p & ~mask);
}

inline unsigned char *ByteRow(const ByteImage *im, int y) {
    return im->firstByte + (ptrdiff_t)y * im->parentWidth;
}

/* Pixel values: lowVal below t, 1 - lowVal from t on. */
void ThresholdTable(unsigned char table[256], int t, int lowVal) {
    for (int v = 0; v < 256; v++)
        table[v] = (unsigned char)(v < t ? lowVal : 1 - lowVal);
}

/* Mean of the histogram over values [lo, hi); lo itself for an empty range. */
int RangeMean(const int64_t hist[256], int lo, int hi) {
    int64_t n = 0, s = 0;
    for (int v = std::max(lo, 0); v < hi && v < 256; v++)
        n += hist[v], s += (int64_t)v * hist[v];
    return n ? (int)(s / n) : lo;
}

/*
 * Threshold of one block by iterative intermeans, starting halfway between
 * the lowest and highest values present. The loop is bounded: each step's
 * threshold lies in [i, j], and a cycle (which integer means allow) ends it.
 */
int Intermeans(const int64_t hist[256]) {
    int i = 0, j = 255;
    while (i < 255 && hist[i] == 0)
        i++;
    while (j > 0 && hist[j] == 0)
        j--;
    if (i > j)
        return 0;
    int t = (i + j) / 2;
    for (int step = 0; step < 512; step++) {
        int next = (RangeMean(hist, i, t) + RangeMean(hist, t, j)) / 2;
        if (next == t)
            break;
        t = next;
    }
    return t;
}

/* Bit images of equal height and byteWidth, both byte-aligned; the checks shared by the morphology.
 */
int MorphologyChecks(const BitImage *src, const BitImage *dest) {
    if (!BitIsAligned(src) || !BitIsAligned(dest))
        return KIV_VISION_NOT_ALIGNED;
    if (src->height != dest->height || src->byteWidth != dest->byteWidth)
        return KIV_VISION_SIZE;
    if (src->height < 2)
        return KIV_VISION_SHORT;
    if (3 * (int64_t)src->byteWidth > SCRATCHSIZE)
        return KIV_VISION_SCRATCH;
    return 0;
}

/*
 * One row of the cross: OR (dilate) or AND (erode) of the pixel, its left
 * and right neighbours in cur and the pixels above (prev) and below (next).
 * A missing row (NULL) or a neighbour outside the row is left out of the
 * combination, so the image's border neither grows nor erodes by itself.
 */
template <bool Dilate>
void CrossRow(unsigned char *out, const unsigned char *prev, const unsigned char *cur,
              const unsigned char *next, int n) {
    for (int k = 0; k < n; k++) {
        unsigned c = cur[k];
        unsigned left =
            (c >> 1) | (k > 0 ? (unsigned)(cur[k - 1] & 1) << 7 : (Dilate ? 0u : 0x80u));
        unsigned right = ((c << 1) & 0xFF) | (k + 1 < n ? cur[k + 1] >> 7 : (Dilate ? 0u : 1u));
        unsigned up = prev ? prev[k] : (Dilate ? 0u : 0xFFu);
        unsigned down = next ? next[k] : (Dilate ? 0u : 0xFFu);
        out[k] = (unsigned char)(Dilate ? (c | left | right | up | down)
                                        : (c & left & right & up & down));
    }
}

/* Dilation or erosion through three rolling row copies, so dest may be src. */
template <bool Dilate> int Cross(BitImage *src, BitImage *dest) {
    int rc = MorphologyChecks(src, dest);
    if (rc)
        return rc;
    int n = src->byteWidth, h = src->height;
    if (n <= 0)
        return 0;
    std::vector<unsigned char> scratch(3 * (size_t)n);
    unsigned char *prev = scratch.data(), *cur = prev + n, *next = cur + n;
    auto srow = [&](int y) { return src->firstByte + (ptrdiff_t)y * src->parentWidth; };
    std::memcpy(cur, srow(0), n);
    for (int y = 0; y < h; y++) {
        if (y + 1 < h)
            std::memcpy(next, srow(y + 1), n);
        CrossRow<Dilate>(dest->firstByte + (ptrdiff_t)y * dest->parentWidth, y > 0 ? prev : nullptr,
                         cur, y + 1 < h ? next : nullptr, n);
        std::swap(prev, cur);
        std::swap(cur, next);
    }
    return 0;
}

/*
 * Pixels [0, w) of row y packed left-aligned into out (ceil(w / 8) bytes),
 * the bits past w cleared; bytes outside the window are not read.
 */
void LoadRow(const BitImage *im, int y, int w, unsigned char *out) {
    const unsigned char *row = im->firstByte + (ptrdiff_t)y * im->parentWidth;
    int f = im->firstBit, bytes = (w + 7) >> 3;
    for (int k = 0; k < bytes; k++) {
        /* Pixels 8k .. 8k+7 sit at bits f + 8k onwards: byte k and, when f > 0 and a
         * pixel of this group lies there, byte k + 1. */
        unsigned v = (unsigned)row[k] << f & 0xFF;
        if (f && 8 * k + 8 - f < w)
            v |= row[k + 1] >> (8 - f);
        int left = w - 8 * k;
        if (left < 8)
            v &= 0xFF00u >> left & 0xFF;
        out[k] = (unsigned char)v;
    }
}

int PopCount8(unsigned v) { return __builtin_popcount(v & 0xFF); }

/* Rows of two images packed for byte-wise counting over w pixels. */
struct RowPair {
    std::vector<unsigned char> a, b;
    explicit RowPair(int w) : a(((size_t)std::max(w, 0) + 7) / 8), b(a.size()) {}
};

/* Overlap percentage over the common area. */
int Overlap(const BitImage *ref, const BitImage *in) {
    int w = std::min(ref->width, in->width), h = std::min(ref->height, in->height);
    if (w <= 0 || h <= 0)
        return 0;
    RowPair rows(w);
    int64_t r = 0, both = 0;
    for (int y = 0; y < h; y++) {
        LoadRow(ref, y, w, rows.a.data());
        LoadRow(in, y, w, rows.b.data());
        for (size_t k = 0; k < rows.a.size(); k++)
            r += PopCount8(rows.a[k]), both += PopCount8(rows.a[k] & rows.b[k]);
    }
    return r ? (int)((200 * both + r) / (2 * r)) : 0;
}

} // namespace

int ByteComputeThreshold(ByteImage *image, int percent) {
    if (percent < 0 || percent > 100)
        return KIV_VISION_PERCENT;
    int64_t hist[256] = {0};
    int w = std::max(image->width, 0), h = std::max(image->height, 0);
    for (int y = 0; y < h; y++) {
        const unsigned char *row = ByteRow(image, y);
        for (int x = 0; x < w; x++)
            hist[row[x]]++;
    }
    int64_t n = ((int64_t)w * h * percent + 50) / 100;
    if (n == 0)
        return 0;
    int64_t sum = 0;
    for (int v = 0; v < 256; v++)
        if ((sum += hist[v]) >= n)
            return v + 1;
    return 256;
}

namespace {

/*
 * One row of 8 * bytes samples packed into bits, first sample in the most
 * significant bit. The compares are written so the compiler vectorises
 * them; eight 0/1 bytes are then gathered into one byte by a multiply
 * (each byte i of the little-endian word lands on bit 63 - i, the other
 * partial products fall outside bits 56..63 without carrying into them).
 */
void PackRowFast(const unsigned char *in, unsigned char *out, int bytes, int t, int lowVal) {
    unsigned flip = lowVal ? 0xFFu : 0u;
    unsigned char ge[256];
    for (int done = 0; done < bytes; done += 32) {
        int chunk = std::min(32, bytes - done);
        const unsigned char *p = in + 8 * (size_t)done;
        for (int i = 0; i < 8 * chunk; i++)
            ge[i] = p[i] >= t;
        for (int k = 0; k < chunk; k++) {
            uint64_t word;
            std::memcpy(&word, ge + 8 * k, 8);
            out[done + k] = (unsigned char)(((word * 0x8040201008040201ull) >> 56) ^ flip);
        }
    }
}

/* The reference: a 256-entry table of output bits, one sample at a time. */
void PackRowScalar(const unsigned char *in, unsigned char *out, int bytes,
                   const unsigned char table[256]) {
    for (int k = 0; k < bytes; k++, in += 8) {
        unsigned v = 0;
        for (int b = 0; b < 8; b++)
            v = (v << 1) | table[in[b]];
        out[k] = (unsigned char)v;
    }
}

} // namespace

int kiv::vision::MakeFromThreshold8(ByteImage *src, BitImage *dest, int t, int lowVal, bool fast) {
    if (t < 0 || t > 256)
        return KIV_VISION_THRESHOLD;
    if (!BitIsAligned(dest) || src->width % 8 != 0)
        return KIV_VISION_NOT_ALIGNED;
    if (lowVal != 0 && lowVal != 1)
        return KIV_VISION_LOWVAL;
    unsigned char table[256];
    ThresholdTable(table, t, lowVal);
    int bytes = std::min(dest->byteWidth, src->width / 8), h = std::min(src->height, dest->height);
    for (int y = 0; y < h; y++) {
        unsigned char *out = dest->firstByte + (ptrdiff_t)y * dest->parentWidth;
        if (fast)
            PackRowFast(ByteRow(src, y), out, bytes, t, lowVal);
        else
            PackRowScalar(ByteRow(src, y), out, bytes, table);
    }
    return 0;
}

int BitMakeFromThreshold8(ByteImage *src, BitImage *dest, int t, int lowVal) {
    return kiv::vision::MakeFromThreshold8(src, dest, t, lowVal, true);
}

int ByteMakeFromThreshold8(ByteImage *src, ByteImage *dest, int t, int lowVal) {
    if (t < 0 || t > 256)
        return KIV_VISION_THRESHOLD;
    if (lowVal != 0 && lowVal != 1)
        return KIV_VISION_LOWVAL;
    unsigned char table[256];
    ThresholdTable(table, t, lowVal);
    int w = std::min(src->width, dest->width), h = std::min(src->height, dest->height);
    for (int y = 0; y < h; y++) {
        const unsigned char *in = ByteRow(src, y);
        unsigned char *out = ByteRow(dest, y);
        for (int x = 0; x < w; x++)
            out[x] = table[in[x]];
    }
    return 0;
}

int BitAdaptiveThreshold8(ByteImage *src, BitImage *dest, int bw, int bh, int maxVariance,
                          int allWhite, int lowVal) {
    if (!BitIsAligned(dest) || src->width % 8 != 0)
        return KIV_VISION_NOT_ALIGNED;
    if (lowVal != 0 && lowVal != 1)
        return KIV_VISION_LOWVAL;
    if (src->width != dest->width)
        return KIV_VISION_SIZE;
    if (bw < 1 || bh < 1)
        return KIV_VISION_BLOCKS;
    int width = src->width, height = std::min(src->height, dest->height);
    if (width <= 0 || height <= 0)
        return 0;
    /* Block edges: whole blocks, plus a last one for a remainder above 5 pixels. */
    auto edges = [](int size, int block,
                    std::vector<int> &out) { /* block boundaries */
                                             for (int64_t at = 0; at + block <= size; at += block)
                                                 out.push_back((int)at);
                                             int whole = size / block * block;
                                             if (size - whole > 5)
                                                 out.push_back(whole);
                                             out.push_back(size - whole > 5 ? size : whole);
    };
    std::vector<int> cols, rows;
    edges(width, bw, cols);
    edges(height, bh, rows);
    if (cols.size() - 1 > 100 || rows.size() - 1 > 100)
        return KIV_VISION_BLOCKS;
    for (size_t br = 0; br + 1 < rows.size(); br++) {
        for (size_t bc = 0; bc + 1 < cols.size(); bc++) {
            int x0 = cols[bc], x1 = cols[bc + 1], y0 = rows[br], y1 = rows[br + 1];
            int64_t hist[256] = {0}, sum = 0, n = (int64_t)(x1 - x0) * (y1 - y0);
            for (int y = y0; y < y1; y++) {
                const unsigned char *row = ByteRow(src, y);
                for (int x = x0; x < x1; x++)
                    hist[row[x]]++, sum += row[x];
            }
            int64_t mean = sum, variance = 0;
            if (n > 1) {
                mean = sum / n;
                int64_t s1 = 0, s2 = 0;
                for (int v = 0; v < 256; v++) {
                    s1 += (v - mean) * hist[v];
                    s2 += (v - mean) * (v - mean) * hist[v];
                }
                variance = (s2 - s1 * s1 / n) / (n - 1);
            }
            unsigned char table[256];
            if (variance >= maxVariance)
                ThresholdTable(table, Intermeans(hist), lowVal);
            else
                std::memset(table, mean < allWhite ? lowVal : 1 - lowVal, sizeof table);
            for (int y = y0; y < y1; y++) {
                const unsigned char *row = ByteRow(src, y);
                for (int x = x0; x < x1; x++)
                    PutPixel(dest, x, y, table[row[x]]);
            }
        }
    }
    return 0;
}

int BitDilate8(BitImage *src, BitImage *dest) { return Cross<true>(src, dest); }
int BitErode8(BitImage *src, BitImage *dest) { return Cross<false>(src, dest); }

int BitCountOverlap8(BitImage *ref, BitImage *in, int *result) {
    if (!BitIsAligned(ref) || !BitIsAligned(in))
        return KIV_VISION_NOT_ALIGNED;
    if (ref->byteWidth != in->byteWidth)
        return KIV_VISION_SIZE;
    *result = Overlap(ref, in);
    return 0;
}

int BitCountOverlap(BitImage *ref, BitImage *in, int *result) {
    if (BitIsAligned(ref) && BitIsAligned(in))
        return KIV_VISION_ALIGNED;
    *result = Overlap(ref, in);
    return 0;
}

double BitCompare(BitImage *a, BitImage *b) {
    if (a->width != b->width || a->height != b->height)
        return -1.0;
    int64_t both = 0, either = 0;
    if (a->width > 0) {
        RowPair rows(a->width);
        for (int y = 0; y < a->height; y++) {
            LoadRow(a, y, a->width, rows.a.data());
            LoadRow(b, y, a->width, rows.b.data());
            for (size_t k = 0; k < rows.a.size(); k++) {
                both += PopCount8(rows.a[k] & rows.b[k]);
                either += PopCount8(rows.a[k] | rows.b[k]);
            }
        }
    }
    return (double)both / (double)(either + 1);
}

int BitCompareBlocks(BitImage *a, BitImage *b, int blockSize) {
    if (blockSize != 8 && blockSize != 16)
        return KIV_VISION_BLOCK_SIZE;
    int bytesPerBlock = blockSize / 8;
    int blocksAcross = std::max(a->byteWidth, 0) / bytesPerBlock;
    int blocksDown = std::max(a->height, 0) / blockSize;
    if (blocksAcross > 0 && blocksDown > 0 &&
        (b->byteWidth < blocksAcross * bytesPerBlock || b->height < blocksDown * blockSize))
        return KIV_VISION_SIZE;
    int64_t divisor = (int64_t)a->byteWidth * a->height / (blockSize == 8 ? 8 : 32);
    if (divisor <= 0 || blocksAcross == 0 || blocksDown == 0)
        return 0;
    /* Whole bytes only: a partial first byte is stepped over. */
    const unsigned char *baseA = a->firstByte + (a->firstBit != 0);
    const unsigned char *baseB = b->firstByte + (b->firstBit != 0);
    int64_t sum = 0;
    for (int by = 0; by < blocksDown; by++)
        for (int bx = 0; bx < blocksAcross; bx++) {
            int ca = 0, cb = 0;
            for (int r = 0; r < blockSize; r++) {
                int y = by * blockSize + r;
                for (int k = 0; k < bytesPerBlock; k++) {
                    int off = bx * bytesPerBlock + k;
                    ca += PopCount8(baseA[(ptrdiff_t)y * a->parentWidth + off]);
                    cb += PopCount8(baseB[(ptrdiff_t)y * b->parentWidth + off]);
                }
            }
            sum += ca > cb ? ca - cb : cb - ca;
        }
    return (int)(sum / divisor);
}

int BitAllWhite(BitImage *image) {
    if (image->width <= 0)
        return 1;
    RowPair rows(image->width);
    for (int y = 0; y < image->height; y++) {
        LoadRow(image, y, image->width, rows.a.data());
        for (unsigned char v : rows.a)
            if (v)
                return 0;
    }
    return 1;
}

int BitFindCentroid(BitImage *image, int value, int *x, int *y) {
    if (value != 0 && value != 1)
        return KIV_VISION_VALUE;
    int64_t count = 0, sx = 0, sy = 0;
    for (int r = 0; r < image->height; r++)
        for (int c = 0; c < image->width; c++)
            if (GetPixel(image, c, r) == value)
                count++, sx += c, sy += r;
    if (count == 0)
        return KIV_VISION_EMPTY;
    *x = (int)(sx / count);
    *y = (int)(sy / count);
    return 0;
}

int ByteMakeFromBit8(BitImage *bit, ByteImage *byte) {
    int w = std::min(bit->width, byte->width), h = std::min(bit->height, byte->height);
    for (int y = 0; y < h; y++) {
        unsigned char *out = ByteRow(byte, y);
        for (int x = 0; x < w; x++)
            out[x] = GetPixel(bit, x, y) ? 255 : 0;
    }
    return 0;
}

void ByteMakeFromBitIntersect(ByteImage *r, ByteImage *g, ByteImage *b, BitImage *bit1,
                              BitImage *bit2) {
    static const unsigned char paint[4][3] = {
        {255, 255, 255}, /* neither */
        {255, 0, 0},     /* bit1 only */
        {0, 0, 255},     /* bit2 only */
        {0, 0, 0},       /* both */
    };
    int w = std::min({r->width, g->width, b->width, bit1->width, bit2->width});
    int h = std::min({r->height, g->height, b->height, bit1->height, bit2->height});
    for (int y = 0; y < h; y++) {
        unsigned char *pr = ByteRow(r, y), *pg = ByteRow(g, y), *pb = ByteRow(b, y);
        for (int x = 0; x < w; x++) {
            const unsigned char *c = paint[GetPixel(bit1, x, y) | GetPixel(bit2, x, y) << 1];
            pr[x] = c[0], pg[x] = c[1], pb[x] = c[2];
        }
    }
}
