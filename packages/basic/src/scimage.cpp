/*
 * scimage.cpp --
 *
 *	ScImage primitives: the image family over ScBlocks, block sanitising,
 *	the named quantisation tables, quantisation and MPEG-1 dequantisation,
 *	and addition and scaling in the DCT domain.
 */
#include "kiv/scimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kiv/image_family.h"
#include "sc_arith.h"

using namespace kiv;

/* ---- Tables --------------------------------------------------------------- */

extern "C" __attribute__((visibility("default"))) const int theZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

/* The MPEG-1 default intra quantiser matrix. */
const int mpegIntraTable[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

/* The MPEG-1 default non-intra matrix: flat 16. */
const int mpegNonIntraTable[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                   16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                   16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                   16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

/* The example luminance and chrominance tables of the JPEG standard. */
const int jpegYTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int jpegUvTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// One selectable table: the exact string to match and a pointer to its 64 divisors, stored row by
// row and not in zig-zag order.
struct NamedTable {
    const char *name;
    const int *table;
};
const NamedTable namedTables[] = {{"mpeg-intra", mpegIntraTable},
                                  {"mpeg-non-intra", mpegNonIntraTable},
                                  {"jpeg-y", jpegYTable},
                                  {"jpeg-uv", jpegUvTable}};

// Takes a long long so that a wide product is limited before it is narrowed to 16 bits; narrowing
// first could wrap a large value to the wrong sign.
inline int16_t ClampCoef(long long v) {
    return static_cast<int16_t>(std::clamp<long long>(v, KIV_CROP_MIN, KIV_CROP_MAX));
}

/*
 * The MPEG-1 "oddification" followed by the coefficient clamp: an even
 * non-zero t steps one toward zero, 0 stays 0, the result lies in
 * [-2048, 2047].
 */
inline int16_t OddClamp(long long t) {
    // The step to odd comes before the clamp, so 2048 becomes 2047 and -12 becomes -11, while
    // -5000 becomes -4999 and is then clamped to -2048. The lower limit is therefore the one
    // non-zero even result.
    if (t != 0 && (t & 1) == 0)
        t += t > 0 ? -1 : 1;
    return ClampCoef(t);
}

/* Intra reconstruction of one AC level: (level * q * scale) / 8 toward zero, then odd. */
inline int16_t IntraRecon(int level, int q, int scale) {
    // The product is formed in full before the division, which truncates toward zero: level -3, q
    // 16, scale 2 gives -96 / 8 = -12, and OddClamp makes it -11. A small product such as 1 * 1 *
    // 1 gives 0.
    long long t = static_cast<long long>(level) * q * scale / 8;
    return OddClamp(t);
}

/* Non-intra reconstruction: ((2 level + sign) * q * scale) / 16 toward zero, then odd. */
inline int16_t NonIntraRecon(int level, int q, int scale) {
    // Level 0 has to leave early, since the sign term below is -1 for anything not positive and
    // would turn 0 into a negative value.
    if (level == 0)
        return 0;
    // Level 1, q 16, scale 4 gives 3 * 16 * 4 / 16 = 12, which OddClamp turns into 11; level -1
    // gives -11.
    long long t = (2LL * level + (level > 0 ? 1 : -1)) * q * scale / 16;
    return OddClamp(t);
}

/*
 * Calls fn(src block, dest block, scale) for every block of src that dest
 * and the scale image also cover, after checking that none of those scales
 * is 0 (answering SC_ZERO_SCALE without calling fn when one is).
 */
template <class Fn>
int ForScaledBlocks(ScImage *src, ByteImage *qScale, ScImage *dest, Fn fn, int w = -1, int h = -1) {
    // A negative w or h means no extra limit. Otherwise the area is the smallest of src, dest and
    // the limit asked for.
    w = std::min({src->width, dest->width, w < 0 ? src->width : w});
    h = std::min({src->height, dest->height, h < 0 ? src->height : h});
    // Pass 0 only reads scales and pass 1 does the work, so a zero scale anywhere in the area is
    // found before a block has been changed. Merging the passes would leave dest half written on
    // SC_ZERO_SCALE.
    for (int pass = 0; pass < 2; pass++) {
        for (int r = 0; r < h; r++) {
            for (int c = 0; c < w; c++) {
                // The full dest width, not the reduced w, decides whether scales are shared
                // between blocks, so limiting the area does not change which scale a block gets.
                const unsigned char *s = ScScaleAt(qScale, dest->width, c, r);
                // A block beyond the scale image is passed over in both passes: it causes no error
                // and its dest block keeps what it had.
                if (!s)
                    continue;
                if (pass == 0) {
                    if (*s == 0)
                        return SC_ZERO_SCALE;
                } else {
                    fn(BlockAt(src, c, r), BlockAt(dest, c, r), *s);
                }
            }
        }
    }
    return SC_OK;
}

} // namespace

// The match is exact and case-sensitive. The result points to a static table that the caller must
// not free, or is null for an unknown name.
const int *ScNamedQuantTable(const char *name) {
    for (const NamedTable &t : namedTables)
        if (std::strcmp(name, t.name) == 0)
            return t.table;
    return nullptr;
}

// Finds the scale for block (c, r), or null when the scale image does not reach it. The caller
// supplies non-negative c and r, as only the upper bounds are tested.
const unsigned char *kiv::ScScaleAt(const ByteImage *qScale, int blocksWide, int c, int r) {
    // Besides rejecting an empty image, this keeps the division below from dividing by zero.
    if (qScale->width <= 0 || qScale->height <= 0)
        return nullptr;
    // The integer quotient of the widths picks the layout for rows as well as columns. With 44
    // blocks and 22 scales it is 2, so each scale serves a 2x2 group; with 43 blocks it is 1 and
    // scales are taken one per block. With 45 blocks it is again 2, but column 44 maps to 22,
    // outside the image, and gets null.
    bool shared = blocksWide / qScale->width == 2;
    int qc = shared ? c / 2 : c, qr = shared ? r / 2 : r;
    if (qc >= qScale->width || qr >= qScale->height)
        return nullptr;
    return qScale->firstByte + static_cast<ptrdiff_t>(qr) * qScale->parentWidth + qc;
}

// Repairs a block in place so that its AC indices rise strictly within 1..63 and its dc is in
// coefficient range. The loops below rely on this for table lookups and copy lengths. AC values
// are not limited here.
void ScBlockSanitize(ScBlock *b) {
    int n = std::clamp<int>(b->numOfAC, 0, 63);
    int last = 0;
    for (int i = 0; i < n; i++) {
        // The list is cut at the first bad entry and the rest is dropped, even if later entries
        // are valid: indices 3, 7, 7, 9 leave two entries. Starting last at 0 also rejects index
        // 0, the place of dc.
        if (b->index[i] > 63 || b->index[i] <= last) {
            n = i;
            break;
        }
        last = b->index[i];
    }
    b->numOfAC = static_cast<int8_t>(n);
    b->dc = ClampCoef(b->dc);
}

/* ---- Image family ----------------------------------------------------------- */

ScImage *ScNew(int width, int height) { return ImageNew<ScImage>(width, height); }
// The family functions here and below only instantiate the shared image templates for ScImage.
void ScFree(ScImage *image) { ImageFree(image); }
ScImage *ScClip(ScImage *parent, int x, int y, int width, int height) {
    return ImageClip(parent, x, y, width, height);
}
int ScReclip(ScImage *parent, int x, int y, int width, int height, ScImage *clip) {
    return ImageReclip(parent, x, y, width, height, clip);
}

namespace {
/* Copies dc, numOfAC and the listed entries of a sanitised block. */
inline void CopyDcAc(const ScBlock *s, ScBlock *d) {
    // memmove is used because s and d may be the same block. numOfAC must not be negative, as it
    // would convert to a huge byte count.
    d->dc = s->dc;
    d->numOfAC = s->numOfAC;
    std::memmove(d->index, s->index, s->numOfAC);
    std::memmove(d->value, s->value, s->numOfAC * sizeof(int16_t));
}

/* Calls fn(a, b) for each pair of blocks at the same place in the common area. */
template <class Fn> void ForCommonBlocks(ScImage *a, ScImage *b, Fn fn) {
    // Images of different sizes are allowed; blocks of either one outside the shared top-left area
    // are not visited.
    int w = std::min(a->width, b->width), h = std::min(a->height, b->height);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            fn(BlockAt(a, c, r), BlockAt(b, c, r));
}
} // namespace

void ScCopy(ScImage *src, ScImage *dest) {
    ForCommonBlocks(src, dest, [](ScBlock *s, ScBlock *d) {
        // The source itself is sanitised, so a copy can modify src as well as dest.
        ScBlockSanitize(s);
        d->intracoded = s->intracoded;
        d->skipMB = s->skipMB;
        d->skipBlock = s->skipBlock;
        CopyDcAc(s, d);
    });
}

// Unlike ScCopy, this leaves the intracoded, skipMB and skipBlock flags of dest as they were.
void ScCopyDcAc(ScImage *src, ScImage *dest) {
    ForCommonBlocks(src, dest, [](ScBlock *s, ScBlock *d) {
        ScBlockSanitize(s);
        CopyDcAc(s, d);
    });
}

/* ---- Quantisation ------------------------------------------------------------- */

int ScQuantize(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest) {
    // The size of src as the limit adds no restriction, so this covers the whole common area.
    return ScQuantizeArea(src, qScale, table, dest, src->width, src->height);
}

int kiv::ScQuantizeArea(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest, int width,
                        int height) {
    auto quantize = [table](ScBlock *s, ScBlock *d, int scale) {
        ScBlockSanitize(s);
        // dc is divided by 8 whatever the scale and table: 12 gives 2 and -12 gives -2.
        int dc = RoundDiv8(s->dc);
        int n = 0;
        // The result is gathered here and stored only after the source has been read, so s and d
        // may be the same block. Sanitising guarantees at most 63 entries.
        uint8_t index[63];
        int16_t value[63];
        for (int i = 0; i < s->numOfAC; i++) {
            // Value 100 with scale 4 and table entry 16 gives (800 + 32) / 64 = 13. Value 3 gives
            // 56 / 64 = 0 and is dropped below, which keeps the list sparse.
            int q = QuantizeRounded(s->value[i], scale * QuantEntry(table, s->index[i]));
            if (q == 0)
                continue;
            index[n] = s->index[i];
            value[n++] = Clamp16(q);
        }
        // Only dc and the AC list are stored; the flags of dest are not touched.
        d->dc = static_cast<int16_t>(dc);
        d->numOfAC = static_cast<int8_t>(n);
        std::memcpy(d->index, index, n);
        std::memcpy(d->value, value, n * sizeof(int16_t));
    };
    return ForScaledBlocks(src, qScale, dest, quantize, width, height);
}

namespace {
/* Intra reconstruction of one sanitised block into d (which may be s). */
void DequantizeIntra(ScBlock *s, ScBlock *d, const int *table, int scale) {
    // Undoes the division by 8 without using scale or table entry 0. A dc of 300 gives 2400, which
    // is clamped to 2047.
    d->dc = ClampCoef(8 * s->dc);
    int n = s->numOfAC;
    // Entry i is read before it is written and no other entry is involved, which is what allows d
    // to be s. Levels that reconstruct to 0 stay in the list, so the count does not change.
    for (int i = 0; i < n; i++) {
        d->index[i] = s->index[i];
        d->value[i] = IntraRecon(s->value[i], QuantEntry(table, s->index[i]), scale);
    }
    d->numOfAC = static_cast<int8_t>(n);
}
} // namespace

// Treats every block it visits as intra, without looking at the intracoded flag, and does not copy
// flags to dest.
int ScDequantize(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest) {
    return ForScaledBlocks(src, qScale, dest, [table](ScBlock *s, ScBlock *d, int scale) {
        ScBlockSanitize(s);
        DequantizeIntra(s, d, table, scale);
    });
}

int ScNonIDequantize(ScImage *src, ByteImage *qScale, const int *intraTable,
                     const int *nonIntraTable, ScImage *dest) {
    return ForScaledBlocks(src, qScale, dest, [=](ScBlock *s, ScBlock *d, int scale) {
        ScBlockSanitize(s);
        // This test precedes the skip test, so an intracoded block is reconstructed even if a skip
        // flag is set.
        if (s->intracoded == 1) {
            DequantizeIntra(s, d, intraTable, scale);
            return;
        }
        // A skipped block writes nothing: dest keeps its earlier dc and AC list, not zeros.
        if (s->skipMB == 1 || s->skipBlock == 1)
            return;
        // Here dc goes through the matrix and the scale like any other level: dc 2, entry 16,
        // scale 4 gives 5 * 16 * 4 / 16 = 20, then 19.
        d->dc = NonIntraRecon(s->dc, QuantEntry(nonIntraTable, 0), scale);
        int n = s->numOfAC;
        for (int i = 0; i < n; i++) {
            d->index[i] = s->index[i];
            d->value[i] = NonIntraRecon(s->value[i], QuantEntry(nonIntraTable, s->index[i]), scale);
        }
        d->numOfAC = static_cast<int8_t>(n);
    });
}

/* ---- Arithmetic ------------------------------------------------------------------ */

void ScAdd(ScImage *src1, ScImage *src2, ScImage *dest) {
    int w = std::min({src1->width, src2->width, dest->width});
    int h = std::min({src1->height, src2->height, dest->height});
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++) {
            ScBlock *a = BlockAt(src1, c, r), *b = BlockAt(src2, c, r);
            ScBlockSanitize(a);
            ScBlockSanitize(b);
            /* Merged into a temporary: dest may be one of the sources. */
            ScBlock sum;
            // The flags come from src1 alone; those of src2 are ignored.
            sum.intracoded = a->intracoded;
            sum.skipMB = a->skipMB;
            sum.skipBlock = a->skipBlock;
            sum.dc = Clamp16(a->dc + b->dc);
            int i = 0, j = 0, n = 0;
            // Merges two ascending lists. 64 stands for an exhausted list, as it is above any
            // valid index. On equal indices both branches run and the values add up: 2, 5 merged
            // with 5, 9 gives 2, 5, 9. The indices stay distinct within 1..63, so n cannot pass
            // 63. Values that cancel to 0 stay listed.
            while (i < a->numOfAC || j < b->numOfAC) {
                int ia = i < a->numOfAC ? a->index[i] : 64;
                int ib = j < b->numOfAC ? b->index[j] : 64;
                int v = 0;
                if (ia <= ib)
                    v += a->value[i++];
                if (ib <= ia)
                    v += b->value[j++];
                sum.index[n] = static_cast<uint8_t>(std::min(ia, ib));
                sum.value[n++] = Clamp16(v);
            }
            sum.numOfAC = static_cast<int8_t>(n);
            ScBlock *d = BlockAt(dest, c, r);
            d->intracoded = sum.intracoded;
            d->skipMB = sum.skipMB;
            d->skipBlock = sum.skipBlock;
            CopyDcAc(&sum, d);
        }
    }
}

namespace {
/* v * k truncated toward zero and limited to 16 bits; NaN gives 0. */
inline int16_t Scale(int v, double k) {
    // Truncation makes -3 * 0.5 give -1. NaN, as from 0 times infinity, must be caught before the
    // cast, and the clamp must come first too, because converting a double outside the int16_t
    // range is undefined.
    double p = std::trunc(v * k);
    if (std::isnan(p))
        return 0;
    return static_cast<int16_t>(std::clamp(p, -32768.0, 32767.0));
}
} // namespace

// Scales dc and AC values and drops the AC entries that become 0; with k = 0.5 an entry of 1
// disappears.
void ScMultiply(ScImage *src, double k, ScImage *dest) {
    ForCommonBlocks(src, dest, [k](ScBlock *s, ScBlock *d) {
        ScBlockSanitize(s);
        d->intracoded = s->intracoded;
        d->skipMB = s->skipMB;
        d->skipBlock = s->skipBlock;
        d->dc = Scale(s->dc, k);
        // The count is saved before d is written, and n never runs ahead of i, so compacting the
        // list works when src and dest are the same image.
        int n = 0, count = s->numOfAC;
        for (int i = 0; i < count; i++) {
            int16_t v = Scale(s->value[i], k);
            if (v == 0)
                continue;
            d->index[n] = s->index[i];
            d->value[n++] = v;
        }
        d->numOfAC = static_cast<int8_t>(n);
    });
}
