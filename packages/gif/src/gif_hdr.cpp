/*
 * gif_hdr.cpp --
 *
 *	GIF headers, colour tables and navigation between images. Readers go
 *	through a Reader bounded by the stream's data end and only commit the
 *	parser position (and the record) when the whole header was there;
 *	writers assemble their bytes first and store them only when they fit.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/gif.h"

namespace {

/* A byte cursor over [offsetPtr, endDataPtr) of a parser's stream. */
struct Reader {
    const uint8_t *p;
    const uint8_t *end;
    explicit Reader(const BitParser *bp) : p(bp->offsetPtr), end(bp->bs->endDataPtr) {
        if (p > end)
            p = end;
    }
    bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    /* The next byte, or -1 at the end of the data (nothing consumed then). */
    int get() { return p < end ? *p++ : -1; }
    int peek(size_t ahead = 0) const { return has(ahead + 1) ? p[ahead] : -1; }
    /* A 16-bit little-endian number; the caller has checked has(2). */
    int get16() {
        int v = p[0] | (p[1] << 8);
        p += 2;
        return v;
    }
    bool skip(size_t n) {
        if (!has(n))
            return false;
        p += n;
        return true;
    }
    /*
     * Passes data sub-blocks through their zero-length terminator; false,
     * at the end of the data, when the data ends first.
     */
    bool skipSubBlocks() {
        for (;;) {
            int len = get();
            if (len == 0)
                return true;
            if (len < 0 || !skip(static_cast<size_t>(len))) {
                p = end;
                return false;
            }
        }
    }
    void commit(BitParser *bp) const { bp->offsetPtr = const_cast<uint8_t *>(p); }
};

/* Bytes assembled before they are stored; the longest header is 8 + 10 bytes. */
struct Writer {
    uint8_t bytes[32];
    size_t n = 0;
    void put(int b) { bytes[n++] = static_cast<uint8_t>(b); }
    void put16(int v) {
        put(v & 0xFF);
        put((v >> 8) & 0xFF);
    }
    void put(const char *s, size_t len) {
        std::memcpy(bytes + n, s, len);
        n += len;
    }
};

/*
 * Stores len bytes at offsetPtr, advances it and makes it the data end.
 * KIV_GIF_NO_ROOM, nothing stored, when they do not fit in the buffer.
 */
int Store(BitParser *bp, const uint8_t *bytes, size_t len) {
    BitStream *bs = bp->bs;
    if (bp->offsetPtr < bs->buffer || bp->offsetPtr > bs->endBufPtr ||
        static_cast<size_t>(bs->endBufPtr - bp->offsetPtr) < len)
        return KIV_GIF_NO_ROOM;
    if (len)
        std::memcpy(bp->offsetPtr, bytes, len);
    bp->offsetPtr += len;
    bs->endDataPtr = bp->offsetPtr;
    return KIV_GIF_OK;
}

int Store(BitParser *bp, const Writer &w) { return Store(bp, w.bytes, w.n); }

/* bits(n) for n = 0..256. */
struct CtBitsTable {
    uint8_t bits[257];
    constexpr CtBitsTable() : bits() {
        for (int n = 0; n <= 256; n++) {
            int b = 1;
            while ((1 << b) < n)
                b++;
            bits[n] = static_cast<uint8_t>(b);
        }
    }
};
constexpr CtBitsTable kCtBits;

/* Reads the packed colour-table fields shared by screen and image descriptors. */
template <class Hdr> void SetParsedTable(Hdr &h, int packed, int sortBit) {
    h.ctSorted = (packed >> sortBit) & 1;
    h.ctBits = (packed & 7) + 1;
    h.ctSize = 1 << h.ctBits;
}

} // namespace

GifSeqHdr *GifSeqHdrNew(void) {
    return static_cast<GifSeqHdr *>(std::calloc(1, sizeof(GifSeqHdr)));
}
GifImgHdr *GifImgHdrNew(void) {
    return static_cast<GifImgHdr *>(std::calloc(1, sizeof(GifImgHdr)));
}
void GifSeqHdrFree(GifSeqHdr *hdr) { std::free(hdr); }
void GifImgHdrFree(GifImgHdr *hdr) { std::free(hdr); }

int GifCtBits(int size) { return kCtBits.bits[size < 0 ? 0 : size > 256 ? 256 : size]; }

int GifSeqHdrSetCtSize(GifSeqHdr *hdr, int size) {
    hdr->ctSize = size;
    return hdr->ctBits = GifCtBits(size);
}

int GifImgHdrSetCtSize(GifImgHdr *hdr, int size) {
    hdr->ctSize = size;
    return hdr->ctBits = GifCtBits(size);
}

/*
 * GifSeqHdrParse --
 *	See gif.h. The looping extension is only looked for when no global
 *	table follows the screen: with a table, the bytes there are colours,
 *	whatever their values.
 */
int GifSeqHdrParse(BitParser *bp, GifSeqHdr *hdr) {
    Reader r(bp);
    size_t have = static_cast<size_t>(r.end - r.p);
    if (have && std::memcmp(r.p, "GIF", have < 3 ? have : 3) != 0)
        return KIV_GIF_NOT_GIF;
    if (have < 6)
        return KIV_GIF_NOT_ENOUGH_DATA;
    const uint8_t *version = r.p + 3;
    if (std::memcmp(version, "87a", 3) != 0 && std::memcmp(version, "89a", 3) != 0)
        return KIV_GIF_BAD_VERSION;
    if (!r.has(13))
        return KIV_GIF_NOT_ENOUGH_DATA;
    GifSeqHdr h = *hdr;
    std::memcpy(h.version, version, 3);
    h.version[3] = 0;
    r.skip(6);
    h.width = r.get16();
    h.height = r.get16();
    int packed = r.get();
    h.ctFlag = packed >> 7;
    h.resolution = ((packed >> 4) & 7) + 1;
    if (h.ctFlag)
        SetParsedTable(h, packed, 3);
    h.backgroundColor = r.get();
    h.aspectRatio = r.get();
    if (!h.ctFlag && r.peek(0) == 0x21 && r.peek(1) == 0xFF) {
        Reader ext = r;
        ext.skip(2);
        if (ext.skipSubBlocks())
            r = ext;
    }
    r.commit(bp);
    *hdr = h;
    return KIV_GIF_OK;
}

int GifSeqHdrEncode(GifSeqHdr *hdr, BitParser *bp) {
    Writer w;
    w.put("GIF", 3);
    char version[3];
    std::memcpy(version, hdr->version, 3);
    w.put(version, 3);
    w.put16(hdr->width);
    w.put16(hdr->height);
    /* The colour resolution is written whether or not a global table follows. */
    int packed = ((hdr->resolution - 1) & 7) << 4;
    if (hdr->ctFlag)
        packed |= 0x80 | (GifCtBits(hdr->ctSize) - 1);
    w.put(packed);
    w.put(hdr->backgroundColor);
    w.put(hdr->aspectRatio);
    return Store(bp, w);
}

int GifSeqLoopEncode(BitParser *bp) {
    static const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                     'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    return Store(bp, loop, sizeof loop);
}

int GifSeqTrailerEncode(BitParser *bp) {
    static const uint8_t trailer = 0x3B;
    return Store(bp, &trailer, 1);
}

int GifCtParse(BitParser *bp, int size, ImageMap *red, ImageMap *green, ImageMap *blue) {
    if (size < 0 || size > 256)
        return KIV_GIF_BAD_SIZE;
    Reader r(bp);
    if (!r.has(3 * static_cast<size_t>(size)))
        return KIV_GIF_NOT_ENOUGH_DATA;
    for (int i = 0; i < size; i++) {
        red->table[i] = static_cast<uint8_t>(r.get());
        green->table[i] = static_cast<uint8_t>(r.get());
        blue->table[i] = static_cast<uint8_t>(r.get());
    }
    r.commit(bp);
    return KIV_GIF_OK;
}

int GifCtEncode(int size, ImageMap *red, ImageMap *green, ImageMap *blue, BitParser *bp) {
    if (size < 0 || size > 256)
        return KIV_GIF_BAD_SIZE;
    uint8_t bytes[3 * 256];
    for (int i = 0; i < size; i++) {
        bytes[3 * i] = red->table[i];
        bytes[3 * i + 1] = green->table[i];
        bytes[3 * i + 2] = blue->table[i];
    }
    return Store(bp, bytes, 3 * static_cast<size_t>(size));
}

/*
 * Reads the body of a graphic control extension after its label (block
 * size, flags, delay, transparent index, terminator) into h. False when
 * the data ends first.
 */
static bool ParseGraphicControl(Reader &r, GifImgHdr &h) {
    if (!r.has(6))
        return false;
    h.graphicControlFlag = 1;
    r.skip(1);
    int flags = r.get();
    h.disposalMethod = (flags >> 2) & 7;
    h.userInputFlag = (flags >> 1) & 1;
    h.transparentColorFlag = flags & 1;
    h.delayTime = r.get16();
    h.transparentColorIndex = r.get();
    r.skip(1);
    return true;
}

/*
 * GifImgHdrParse --
 *	See gif.h. A graphic control extension is taken with or without its
 *	0x21 introducer (GifImgFind stops on the bare label); its fields are
 *	kept when none comes before the descriptor. Between the control
 *	extension and the image it controls, writers put other extensions (an
 *	animation's looping block, comments): those are passed through their
 *	sub-blocks, and a later control extension replaces the earlier fields.
 */
int GifImgHdrParse(BitParser *bp, GifImgHdr *hdr) {
    Reader r(bp);
    GifImgHdr h = *hdr;
    int c;
    while ((c = r.get()) == 0) {
    }
    if (c == 0x21)
        c = r.get();
    if (c == 0xF9) {
        if (!ParseGraphicControl(r, h))
            return KIV_GIF_NOT_ENOUGH_DATA;
        for (;;) {
            while ((c = r.get()) == 0) {
            }
            if (c != 0x21)
                break;
            int label = r.get();
            if (label < 0)
                return KIV_GIF_NOT_ENOUGH_DATA;
            bool whole = label == 0xF9 ? ParseGraphicControl(r, h) : r.skipSubBlocks();
            if (!whole)
                return KIV_GIF_NOT_ENOUGH_DATA;
        }
    }
    if (c < 0)
        return KIV_GIF_NOT_ENOUGH_DATA;
    if (c == 0x3B)
        return KIV_GIF_TRAILER;
    if (c != 0x2C)
        return KIV_GIF_NOT_IMAGE;
    if (!r.has(9))
        return KIV_GIF_NOT_ENOUGH_DATA;
    h.leftPosition = r.get16();
    h.topPosition = r.get16();
    h.width = r.get16();
    h.height = r.get16();
    int packed = r.get();
    h.ctFlag = packed >> 7;
    h.interlaced = (packed >> 6) & 1;
    if (h.ctFlag)
        SetParsedTable(h, packed, 5);
    r.commit(bp);
    *hdr = h;
    return KIV_GIF_OK;
}

int GifImgHdrEncode(GifImgHdr *hdr, BitParser *bp) {
    Writer w;
    if (hdr->graphicControlFlag) {
        w.put(0x21);
        w.put(0xF9);
        w.put(4);
        w.put(((hdr->disposalMethod & 7) << 2) | ((hdr->userInputFlag & 1) << 1) |
              (hdr->transparentColorFlag & 1));
        w.put16(hdr->delayTime);
        w.put(hdr->transparentColorIndex);
        w.put(0);
    }
    w.put(0x2C);
    w.put16(hdr->leftPosition);
    w.put16(hdr->topPosition);
    w.put16(hdr->width);
    w.put16(hdr->height);
    int packed = hdr->interlaced ? 0x40 : 0;
    if (hdr->ctFlag) {
        if (hdr->ctBits == 0)
            hdr->ctBits = GifCtBits(hdr->ctSize);
        packed |= 0x80 | (hdr->ctSorted ? 0x20 : 0) | ((hdr->ctBits - 1) & 7);
    }
    w.put(packed);
    return Store(bp, w);
}

/*
 * GifImgFind --
 *	See gif.h. Extensions are passed over through their sub-blocks, so a
 *	zero or 0x2C inside a comment or a loop count is never taken for a
 *	boundary.
 */
int GifImgFind(BitParser *bp) {
    Reader r(bp);
    for (;;) {
        int c = r.peek();
        if (c == 0x2C || c == 0xF9) {
            r.commit(bp);
            return KIV_GIF_OK;
        }
        if (c == 0x00) {
            r.skip(1);
        } else if (c == 0x21) {
            int label = r.peek(1);
            if (label == 0xF9 || label == 0x2C || label < 0) {
                r.skip(1);
                continue;
            }
            r.skip(2);
            if (!r.skipSubBlocks())
                break;
        } else if (c == 0xFE || c == 0xFF) {
            r.skip(1);
            if (!r.skipSubBlocks())
                break;
        } else {
            r.commit(bp);
            return KIV_GIF_TRAILER;
        }
    }
    /* The data ended inside an extension: no further image. */
    r.commit(bp);
    return KIV_GIF_TRAILER;
}

/*
 * GifImgSkip --
 *	See gif.h. Image data is the minimum code size byte followed by
 *	sub-blocks; any extension is passed over through its sub-blocks.
 */
int GifImgSkip(BitParser *bp) {
    Reader r(bp);
    for (;;) {
        int c;
        while ((c = r.get()) == 0) {
        }
        if (c < 0)
            return KIV_GIF_INVALID_DATA;
        if (c == 0x2C)
            break;
        if (c == 0x3B) {
            r.commit(bp);
            return KIV_GIF_TRAILER;
        }
        bool introduced = c == 0x21;
        if (introduced && (c = r.get()) < 0)
            return KIV_GIF_INVALID_DATA;
        if (!introduced && c != 0xF9 && c != 0xFE && c != 0xFF)
            return KIV_GIF_NOT_IMAGE;
        if (!r.skipSubBlocks())
            return KIV_GIF_INVALID_DATA;
    }
    if (!r.has(9))
        return KIV_GIF_INVALID_DATA;
    r.skip(8);
    int packed = r.get();
    if ((packed & 0x80) && !r.skip(3u << ((packed & 7) + 1)))
        return KIV_GIF_INVALID_DATA;
    if (!r.skip(1) || !r.skipSubBlocks())
        return KIV_GIF_INVALID_DATA;
    r.commit(bp);
    return KIV_GIF_OK;
}
