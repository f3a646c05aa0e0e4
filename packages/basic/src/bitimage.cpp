/*
 * bitimage.cpp --
 *
 *	BitImage primitives: construction and clipping, the byte-aligned and
 *	general copy, set, union and intersect, the row-copy helpers shared
 *	with the PNM package, keying a byte image into a mask, the run scan and
 *	the masked copy and set of byte images.
 *
 *	Every general operation is built on one row writer: it merges the
 *	partial first and last destination bytes under their masks (so the
 *	parent's neighbouring pixels survive) and fills the whole bytes between
 *	them from a value source. Sources read bytes through RowReader, which
 *	lines a source row up with the destination's bit position and reads
 *	only the bytes that hold the row's own pixels; whole bytes go eight at a
 *	time as big-endian words where the row is long enough.
 *
 *	The masked byte operations walk the mask a byte at a time instead of
 *	through the run scan (the samples touched are exactly the runs' samples):
 *	on a busy mask the per-run cost would dominate.
 */
#include "kiv/bitimage.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/* 0xFF >> k: the bits from position k to the end of a byte. */
constexpr uint8_t kFromBit[8] = {255, 127, 63, 31, 15, 7, 3, 1};
/* Its complement: the first k bits of a byte. */
constexpr uint8_t kBeforeBit[8] = {0, 128, 192, 224, 240, 248, 252, 254};

inline uint64_t LoadBigEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(uint8_t *p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline uint8_t Merge(uint8_t old, uint8_t value, uint8_t mask) {
    return static_cast<uint8_t>((old & ~mask) | (value & mask));
}

inline unsigned char *Row(const BitImage *img, int r) {
    return img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth;
}

/* Pixels of a row described by its first bit, last bit and whole-byte count. */
inline int RowPixels(int firstBit, int lastBit, int byteWidth) {
    return 8 * byteWidth + lastBit + (firstBit ? 8 - firstBit : 0);
}

/* Writes the derived fields of a window of width pixels starting at bit firstBit. */
void SetRowShape(BitImage *img, int firstBit, int width) {
    int span = firstBit + width - 8;
    img->firstBit = static_cast<uint8_t>(firstBit);
    img->width = width;
    img->lastBit = static_cast<uint8_t>(span & 7);
    img->byteWidth = (span >> 3) + (firstBit == 0 ? 1 : 0);
}

/*
 * The bytes of a source row of n pixels starting at bit srcBit, shifted to
 * line up with destination bytes whose row starts at bit destBit: byte k of
 * the reader holds the source pixels that land in destination byte k.
 * edge() may be asked for any k of the destination row and reads only the
 * source bytes holding row pixels (others count as 0); inner() serves the
 * destination's whole bytes, for which every byte it reads is a row byte.
 */
struct RowReader {
    const uint8_t *src;
    int bytes;  /* source bytes holding row pixels */
    int offset; /* source byte index of destination byte 0, rounded down (-1 or 0) */
    int shift;  /* left shift from source to destination bit positions, 0..7 */

    RowReader(const uint8_t *s, int srcBit, int destBit, int n)
        : src(s), bytes((srcBit + n + 7) >> 3), offset((srcBit - destBit) >> 3),
          shift((srcBit - destBit) & 7) {}

    uint8_t edge(int k) const {
        int i = k + offset;
        unsigned hi = (i >= 0 && i < bytes) ? src[i] : 0;
        if (!shift)
            return static_cast<uint8_t>(hi);
        unsigned lo = (i + 1 >= 0 && i + 1 < bytes) ? src[i + 1] : 0;
        return static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
    }
    uint8_t inner(int k) const {
        int i = k + offset;
        if (!shift)
            return src[i];
        return static_cast<uint8_t>((src[i] << shift) | (src[i + 1] >> (8 - shift)));
    }
    /*
     * Eight inner bytes k..k+7 at once, as a big-endian word. Allowed while
     * hasWord(k): the nine source bytes it reads all hold row pixels.
     */
    bool hasWord(int k) const { return k + offset + 8 < bytes; }
    uint64_t word(int k) const {
        int i = k + offset;
        uint64_t w = LoadBigEndian64(src + i);
        if (!shift)
            return w;
        return (w << shift) | (src[i + 8] >> (8 - shift));
    }
};

/*
 * Writes one destination row of n > 0 pixels starting at bit destBit:
 * edge(k) gives the value of a partial byte (merged under its mask) and
 * inner(k0, k1) fills the whole bytes k0..k1-1. A row inside one byte is
 * merged once under the combined mask.
 */
template <class Edge, class Inner>
void WriteRow(uint8_t *d, int destBit, int n, Edge edge, Inner inner) {
    int bytes = (destBit + n + 7) >> 3;
    int end = (destBit + n) & 7;
    uint8_t first = kFromBit[destBit];
    uint8_t last = end ? kBeforeBit[end] : 0xFF;
    if (bytes == 1) {
        d[0] = Merge(d[0], edge(0), first & last);
        return;
    }
    int k0 = 0, k1 = bytes;
    if (first != 0xFF)
        d[k0] = Merge(d[k0], edge(k0), first), k0++;
    if (last != 0xFF)
        k1--, d[k1] = Merge(d[k1], edge(k1), last);
    inner(k0, k1);
}

/* Copies n pixels from (src, srcBit) to (dest, destBit); see CopyRowSrcOnTheLeft. */
void CopyBits(uint8_t *d, int destBit, const uint8_t *s, int srcBit, int n) {
    if (n <= 0)
        return;
    RowReader r(s, srcBit, destBit, n);
    auto edge = [&](int k) { return r.edge(k); };
    if (r.shift == 0) {
        WriteRow(d, destBit, n, edge, [&](int k0, int k1) {
            if (k1 > k0)
                std::memmove(d + k0, s + k0, static_cast<size_t>(k1 - k0));
        });
    } else {
        WriteRow(d, destBit, n, edge, [&](int k0, int k1) {
            int k = k0;
            for (; k + 8 <= k1 && r.hasWord(k); k += 8)
                StoreBigEndian64(d + k, r.word(k));
            for (; k < k1; k++)
                d[k] = r.inner(k);
        });
    }
}

/* Sets n pixels from (dest, destBit) to all ones (fill 0xFF) or all zeros. */
void SetBits(uint8_t *d, int destBit, int n, uint8_t fill) {
    if (n <= 0)
        return;
    WriteRow(
        d, destBit, n, [&](int) { return fill; },
        [&](int k0, int k1) {
            if (k1 > k0)
                std::memset(d + k0, fill, static_cast<size_t>(k1 - k0));
        });
}

/* dest = op(src1, src2) over n pixels, each row at its own bit position. */
template <class Op>
void CombineBits(uint8_t *d, int destBit, const uint8_t *s1, int bit1, const uint8_t *s2, int bit2,
                 int n, Op op) {
    if (n <= 0)
        return;
    RowReader a(s1, bit1, destBit, n), b(s2, bit2, destBit, n);
    WriteRow(
        d, destBit, n, [&](int k) { return static_cast<uint8_t>(op(a.edge(k), b.edge(k))); },
        [&](int k0, int k1) {
            int k = k0;
            for (; k + 8 <= k1 && a.hasWord(k) && b.hasWord(k); k += 8)
                StoreBigEndian64(d + k, op(a.word(k), b.word(k)));
            for (; k < k1; k++)
                d[k] = static_cast<uint8_t>(op(a.inner(k), b.inner(k)));
        });
}

struct Or {
    uint64_t operator()(uint64_t a, uint64_t b) const { return a | b; }
};
struct And {
    uint64_t operator()(uint64_t a, uint64_t b) const { return a & b; }
};

/* Common width and height of a set of images (bit or byte), never negative. */
template <class... I> void CommonArea(int &w, int &h, const I *...imgs) {
    w = std::max(0, std::min({imgs->width...}));
    h = std::max(0, std::min({imgs->height...}));
}

template <class Op> int Combine8(BitImage *s1, BitImage *s2, BitImage *d, Op op) {
    if (!BitIsAligned(s1) || !BitIsAligned(s2) || !BitIsAligned(d))
        return -2;
    int w, h;
    CommonArea(w, h, s1, s2, d);
    int bytes = w >> 3;
    for (int r = 0; r < h; r++) {
        const uint8_t *a = Row(s1, r), *b = Row(s2, r);
        uint8_t *o = Row(d, r);
        for (int k = 0; k < bytes; k++)
            o[k] = static_cast<uint8_t>(op(a[k], b[k]));
    }
    return 0;
}

template <class Op> int CombineGeneral(BitImage *s1, BitImage *s2, BitImage *d, Op op) {
    if (BitIsAligned(s1) && BitIsAligned(s2) && BitIsAligned(d))
        return -1;
    int w, h;
    CommonArea(w, h, s1, s2, d);
    for (int r = 0; r < h; r++)
        CombineBits(Row(d, r), d->firstBit, Row(s1, r), s1->firstBit, Row(s2, r), s2->firstBit, w,
                    op);
    return 0;
}

/* Writes into clip the window (x, y, width, height) of parent, cut to the parent. */
bool ClipInto(const BitImage *parent, int x, int y, int width, int height, BitImage *clip) {
    if (x < 0 || y < 0 || width < 0 || height < 0)
        return false;
    int cx = std::min(x, std::max(parent->width, 0));
    int cy = std::min(y, std::max(parent->height, 0));
    int w = std::min(width, parent->width - cx);
    int h = std::min(height, parent->height - cy);
    int bit = parent->firstBit + cx;
    unsigned char *first =
        parent->firstByte + static_cast<ptrdiff_t>(cy) * parent->parentWidth + (bit >> 3);
    int32_t stride = parent->parentWidth;
    KivBlock *block = KivBlockRetain(parent->block);
    KivBlockDrop(clip->block);
    clip->x = x;
    clip->y = y;
    clip->height = h;
    SetRowShape(clip, bit & 7, w);
    clip->parentWidth = stride;
    clip->isVirtual = 1;
    clip->firstByte = first;
    clip->block = block;
    return true;
}

} // namespace

/* ---- Construction --------------------------------------------------------- */

BitImage *BitNew(int width, int height) {
    if (width < 0 || height < 0)
        return nullptr;
    size_t stride = (static_cast<size_t>(width) + 7) / 8;
    BitImage *img = static_cast<BitImage *>(std::calloc(1, sizeof(BitImage)));
    if (!img)
        return nullptr;
    img->block = KivBlockNew(stride * static_cast<size_t>(height), 1);
    if (!img->block) {
        std::free(img);
        return nullptr;
    }
    img->height = height;
    img->width = width;
    img->byteWidth = width >> 3;
    img->lastBit = static_cast<uint8_t>(width & 7);
    img->firstBit = 0;
    img->parentWidth = static_cast<int32_t>(stride);
    img->isVirtual = 0;
    img->firstByte = img->block->data;
    return img;
}

void BitFree(BitImage *image) {
    if (!image)
        return;
    KivBlockDrop(image->block);
    std::free(image);
}

BitImage *BitClip(BitImage *parent, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width < 0 || height < 0)
        return nullptr;
    BitImage *clip = static_cast<BitImage *>(std::calloc(1, sizeof(BitImage)));
    if (!clip)
        return nullptr;
    ClipInto(parent, x, y, width, height, clip);
    return clip;
}

int BitReclip(BitImage *parent, int x, int y, int width, int height, BitImage *clip) {
    if (!clip->isVirtual)
        return -1;
    return ClipInto(parent, x, y, width, height, clip) ? 0 : -1;
}

int BitGetSize(BitImage *image) {
    /* 64-bit product: a tall image of long rows can span more than INT_MAX bytes. */
    int64_t perRow = int64_t{image->byteWidth} + (image->firstBit != 0) + (image->lastBit != 0);
    int64_t size = perRow * std::max(image->height, 0);
    return static_cast<int>(std::min<int64_t>(size, INT32_MAX));
}

/* ---- Byte-aligned operations ---------------------------------------------- */

int BitCopy8(BitImage *src, BitImage *dest) {
    if (!BitIsAligned(src) || !BitIsAligned(dest))
        return -2;
    int w, h;
    CommonArea(w, h, src, dest);
    size_t bytes = static_cast<size_t>(w / 8);
    if (bytes == 0)
        return 0;
    for (int r = 0; r < h; r++)
        std::memmove(Row(dest, r), Row(src, r), bytes);
    return 0;
}

int BitSet8(BitImage *image, int value) {
    if (!BitIsAligned(image))
        return -2;
    uint8_t fill = (value & 0xFF) ? 0xFF : 0;
    if (image->byteWidth <= 0)
        return 0;
    for (int r = 0; r < image->height; r++)
        std::memset(Row(image, r), fill, static_cast<size_t>(image->byteWidth));
    return 0;
}

int BitUnion8(BitImage *src1, BitImage *src2, BitImage *dest) {
    return Combine8(src1, src2, dest, Or{});
}

int BitIntersect8(BitImage *src1, BitImage *src2, BitImage *dest) {
    return Combine8(src1, src2, dest, And{});
}

/* ---- General operations --------------------------------------------------- */

int BitCopy(BitImage *src, BitImage *dest) {
    if (BitIsAligned(src) && BitIsAligned(dest))
        return -1;
    int w, h;
    CommonArea(w, h, src, dest);
    for (int r = 0; r < h; r++)
        CopyBits(Row(dest, r), dest->firstBit, Row(src, r), src->firstBit, w);
    return 0;
}

int BitSet(BitImage *image, int value) {
    if (BitIsAligned(image))
        return -1;
    uint8_t fill = (value & 0xFF) ? 0xFF : 0;
    int w, h;
    CommonArea(w, h, image);
    for (int r = 0; r < h; r++)
        SetBits(Row(image, r), image->firstBit, w, fill);
    return 0;
}

int BitUnion(BitImage *src1, BitImage *src2, BitImage *dest) {
    return CombineGeneral(src1, src2, dest, Or{});
}

int BitIntersect(BitImage *src1, BitImage *src2, BitImage *dest) {
    return CombineGeneral(src1, src2, dest, And{});
}

/* ---- Row copies shared with other packages -------------------------------- */

void CopyRowSrcOnTheLeft(unsigned char *dest, int destFirstBit, int destLastBit,
                         const unsigned char *src, int srcFirstBit, int, int destByteWidth) {
    CopyBits(dest, destFirstBit, src, srcFirstBit,
             RowPixels(destFirstBit, destLastBit, destByteWidth));
}

void CopyRowSrcOnTheRight(unsigned char *dest, int destFirstBit, int destLastBit,
                          const unsigned char *src, int srcFirstBit, int, int destByteWidth) {
    CopyBits(dest, destFirstBit, src, srcFirstBit,
             RowPixels(destFirstBit, destLastBit, destByteWidth));
}

void CopyRowEqual(unsigned char *dest, int destFirstBit, int destLastBit, const unsigned char *src,
                  int srcFirstBit, int, int destByteWidth) {
    CopyBits(dest, destFirstBit, src, srcFirstBit,
             RowPixels(destFirstBit, destLastBit, destByteWidth));
}

/* ---- Bit gathering -------------------------------------------------------- */

unsigned GetNextByte(const unsigned char *cursor, int bitPos) {
    if (bitPos == 0)
        return cursor[0];
    return ((cursor[0] << bitPos) | (cursor[1] >> (8 - bitPos))) & 0xFF;
}

unsigned GetNextNBitsPutEnd(const unsigned char **cursor, int *bitPos, int n) {
    if (n <= 0)
        return 0;
    int pos = *bitPos;
    /* Reads the second byte only when the n bits reach into it. */
    unsigned window = static_cast<unsigned>((*cursor)[0]) << 8;
    if (pos + n > 8)
        window |= (*cursor)[1];
    unsigned bits = (window >> (16 - pos - n)) & (0xFFu >> (8 - n));
    pos += n;
    *cursor += pos >> 3;
    *bitPos = pos & 7;
    return bits;
}

unsigned GetNextNBitsPutFront(const unsigned char **cursor, int *bitPos, int n) {
    if (n <= 0)
        return 0;
    return (GetNextNBitsPutEnd(cursor, bitPos, n) << (8 - n)) & 0xFF;
}

/* ---- Keying a byte image into a mask -------------------------------------- */

namespace {

/* Sixteen samples at a time through the compiler's portable vector types. */
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

/* f[t] = 1 when (uint8)(samples[t] - base) <= span, else 0, for t < n. */
void KeyFlags(const uint8_t *samples, uint8_t *f, int n, uint8_t base, uint8_t span) {
    int t = 0;
    Bytes16 vbase = base - Bytes16{}, vspan = span - Bytes16{}, one = 1 - Bytes16{};
    for (; t + 16 <= n; t += 16) {
        Bytes16 v;
        std::memcpy(&v, samples + t, 16);
        Bytes16 in = reinterpret_cast<Bytes16>((v - vbase) <= vspan) & one;
        std::memcpy(f + t, &in, 16);
    }
    for (; t < n; t++)
        f[t] = static_cast<uint8_t>(static_cast<uint8_t>(samples[t] - base) <= span);
}

} // namespace

void BitMakeFromKey(ByteImage *byteImage, int low, int high, BitImage *bitImage) {
    int w, h;
    CommonArea(w, h, byteImage, bitImage);
    if (w == 0)
        return;
    /*
     * A sample s is in the key when (uint8)(s - lo) <= span with lo and hi
     * the key cut to 0..255: the wrap-around puts samples below lo above
     * any span. An empty key (low > high, or outside 0..255) keys nothing.
     */
    int lo = std::max(low, 0), hi = std::min(high, 255);
    bool none = lo > hi;
    uint8_t base = static_cast<uint8_t>(none ? 0 : lo);
    uint8_t span = static_cast<uint8_t>(none ? 0 : hi - lo);
    std::vector<uint8_t> flags(static_cast<size_t>(w));
    int destBit = bitImage->firstBit;
    for (int r = 0; r < h; r++) {
        const unsigned char *samples =
            byteImage->firstByte + static_cast<ptrdiff_t>(r) * byteImage->parentWidth;
        /* One 0/1 flag per pixel first: a loop the compiler vectorises. */
        uint8_t *f = flags.data();
        KeyFlags(samples, f, w, base, span);
        if (none)
            std::memset(f, 0, flags.size());
        /* Destination byte k holds pixels 8k - destBit ... 8k - destBit + 7. */
        auto edge = [&](int k) {
            unsigned bits = 0;
            for (int j = 0; j < 8; j++) {
                int t = 8 * k + j - destBit;
                bits = (bits << 1) | ((t >= 0 && t < w) ? f[t] : 0u);
            }
            return static_cast<uint8_t>(bits);
        };
        uint8_t *d = Row(bitImage, r);
        WriteRow(d, destBit, w, edge, [&](int k0, int k1) {
            for (int k = k0; k < k1; k++) {
                /* Whole bytes start at pixel 0 or later: k >= 1 whenever destBit != 0. */
                uint64_t eight;
                std::memcpy(&eight, f + (8 * k - destBit), 8);
                /*
                 * Eight 0/1 bytes (flag j at byte j of a little-endian load)
                 * packed into one byte, flag 0 in the most significant bit:
                 * the product gathers flag j at bit 63 - j without carries.
                 */
                if constexpr (std::endian::native == std::endian::big)
                    eight = __builtin_bswap64(eight);
                d[k] = static_cast<uint8_t>((eight * 0x8040201008040201ULL) >> 56);
            }
        });
    }
}

/* ---- Run scan ------------------------------------------------------------- */

struct BitImageScan {
    const unsigned char *firstByte; /* NULL: no mask, every pixel set */
    int firstBit;
    int32_t stride;
    int width, height; /* scan area */
    int row, col;      /* next pixel to look at */
};

BitImageScan *BitImageOpenScan(BitImage *mask, int width, int height) {
    BitImageScan *scan = static_cast<BitImageScan *>(std::calloc(1, sizeof(BitImageScan)));
    if (!scan)
        return nullptr;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (mask) {
        scan->firstByte = mask->firstByte;
        scan->firstBit = mask->firstBit;
        scan->stride = mask->parentWidth;
        width = std::min(width, std::max(mask->width, 0));
        height = std::min(height, std::max(mask->height, 0));
    }
    scan->width = width;
    scan->height = height;
    return scan;
}

namespace {

/*
 * The first pixel at or after `from` (and before n) whose value is `set`,
 * or n. Works a byte at a time: the bits before the start position are
 * masked off and the first wanted bit is found by counting leading zeros.
 */
int FindPixel(const unsigned char *row, int firstBit, int from, int n, bool set) {
    int a = firstBit + from, end = firstBit + n;
    uint8_t flip = set ? 0x00 : 0xFF;
    while (a < end) {
        unsigned wanted = static_cast<uint8_t>(row[a >> 3] ^ flip) & kFromBit[a & 7];
        if (wanted) {
            a = (a & ~7) + std::countl_zero(static_cast<uint8_t>(wanted));
            break;
        }
        a = (a & ~7) + 8;
    }
    return std::min(a, end) - firstBit;
}

} // namespace

int BitImageGetNextExtent(BitImageScan *scan, int *x, int *length, int *y) {
    if (scan->width == 0)
        return 1;
    while (scan->row < scan->height) {
        if (!scan->firstByte) {
            *x = 0;
            *length = scan->width;
            *y = scan->row++;
            return 0;
        }
        const unsigned char *row =
            scan->firstByte + static_cast<ptrdiff_t>(scan->row) * scan->stride;
        int start = FindPixel(row, scan->firstBit, scan->col, scan->width, true);
        if (start < scan->width) {
            int stop = FindPixel(row, scan->firstBit, start + 1, scan->width, false);
            *x = start;
            *length = stop - start;
            *y = scan->row;
            scan->col = stop;
            return 0;
        }
        scan->row++;
        scan->col = 0;
    }
    return 1;
}

void BitImageCloseScan(BitImageScan *scan) { std::free(scan); }

/* ---- Masked byte-image operations ----------------------------------------- */

namespace {

/*
 * Calls apply(row, x, bits, whole) for every byte of the mask's rows within
 * the common w x h area that has set pixels there: x is the column of the
 * byte's most significant bit (negative for a partial first byte), bits the
 * byte's set pixels inside the area, and whole tells that all eight columns
 * x..x+7 lie inside the area. The result is the same as walking the runs of
 * the scan, without its per-run cost on busy masks.
 */
template <class Apply> void ForMaskBytes(const BitImage *mask, int w, int h, Apply apply) {
    if (w <= 0 || h <= 0)
        return;
    int firstBit = mask->firstBit;
    int bytes = (firstBit + w + 7) >> 3;
    int end = (firstBit + w) & 7;
    uint8_t first = kFromBit[firstBit];
    uint8_t last = end ? kBeforeBit[end] : 0xFF;
    for (int r = 0; r < h; r++) {
        const uint8_t *row = Row(mask, r);
        for (int k = 0; k < bytes; k++) {
            uint8_t bits = row[k];
            bool whole = true;
            if (k == 0 && first != 0xFF)
                bits &= first, whole = false;
            if (k == bytes - 1 && last != 0xFF)
                bits &= last, whole = false;
            if (bits)
                apply(r, 8 * k - firstBit, bits, whole);
        }
    }
}

/* Each mask byte widened to eight sample bytes: pixel j (0 = leftmost) gives byte j = 0xFF. */
struct ByteMaskTable {
    unsigned char bytes[256][8];
    constexpr ByteMaskTable() : bytes() {
        for (int b = 0; b < 256; b++)
            for (int j = 0; j < 8; j++)
                bytes[b][j] = ((b >> (7 - j)) & 1) ? 0xFF : 0;
    }
};
constexpr ByteMaskTable kByteMask;

/*
 * Writes value[j] into d[x + j] for the set bits j of bits: eight samples
 * blended through one word when all eight columns are inside the area,
 * else one sample per set bit.
 */
inline void BlendEight(unsigned char *d, int x, uint8_t bits, bool whole,
                       const unsigned char *value) {
    if (whole) {
        uint64_t m, v, o;
        std::memcpy(&m, kByteMask.bytes[bits], 8);
        std::memcpy(&v, value + x, 8);
        std::memcpy(&o, d + x, 8);
        o = (o & ~m) | (v & m);
        std::memcpy(d + x, &o, 8);
        return;
    }
    while (bits) {
        int j = std::countl_zero(bits);
        d[x + j] = value[x + j];
        bits = static_cast<uint8_t>(bits & ~(0x80u >> j));
    }
}

} // namespace

void ByteCopyWithMask(ByteImage *src, BitImage *mask, ByteImage *dest) {
    int w, h;
    CommonArea(w, h, src, mask, dest);
    ForMaskBytes(mask, w, h, [&](int y, int x, uint8_t bits, bool whole) {
        BlendEight(dest->firstByte + static_cast<ptrdiff_t>(y) * dest->parentWidth, x, bits, whole,
                   src->firstByte + static_cast<ptrdiff_t>(y) * src->parentWidth);
    });
}

void ByteSetWithMask(ByteImage *image, BitImage *mask, int value) {
    int w, h;
    CommonArea(w, h, image, mask);
    /* A row of the value, indexed like a source row (columns x..x+7 with x < w). */
    std::vector<unsigned char> fill(static_cast<size_t>(w) + 8,
                                    static_cast<unsigned char>(value & 0xFF));
    ForMaskBytes(mask, w, h, [&](int y, int x, uint8_t bits, bool whole) {
        BlendEight(image->firstByte + static_cast<ptrdiff_t>(y) * image->parentWidth, x, bits,
                   whole, fill.data());
    });
}
