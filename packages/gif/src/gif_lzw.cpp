/*
 * gif_lzw.cpp --
 *
 *	GIF image data: variable-length-code LZW with clear and end codes,
 *	codes of up to 12 bits packed least significant bit first into data
 *	sub-blocks. The decoder reads through a cursor bounded by the stream's
 *	data end and commits the parser only on success; the encoder builds the
 *	whole data in memory and stores it only when it fits.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/gif.h"
#include "kiv/image.h"

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits;

/* Codes from the sub-blocks at [p, end), least significant bit first. */
struct CodeReader {
    const uint8_t *p;
    const uint8_t *end;
    uint32_t acc = 0;   /* pending bits, the next one at bit 0 */
    int bits = 0;       /* number of pending bits */
    int blockLeft = 0;  /* bytes left in the current sub-block */
    bool ended = false; /* the terminator (or the data end) was met */

    /* The next n-bit code, or -1 when the data or the sub-blocks end first. */
    int read(int n) {
        while (bits < n) {
            if (blockLeft == 0) {
                if (ended || p >= end) {
                    ended = true;
                    return -1;
                }
                blockLeft = *p++;
                if (blockLeft == 0) {
                    ended = true;
                    return -1;
                }
            }
            if (p >= end) {
                ended = true;
                return -1;
            }
            acc |= static_cast<uint32_t>(*p++) << bits;
            bits += 8;
            blockLeft--;
        }
        int code = static_cast<int>(acc & ((1u << n) - 1));
        acc >>= n;
        bits -= n;
        return code;
    }

    /* Passes the rest of the sub-blocks through the terminator, or to the data end. */
    void drain() {
        if (ended)
            return;
        for (;;) {
            size_t have = static_cast<size_t>(end - p);
            if (static_cast<size_t>(blockLeft) >= have) {
                p = end;
                break;
            }
            p += blockLeft;
            blockLeft = *p++;
            if (blockLeft == 0)
                break;
        }
        ended = true;
    }
};

/* Row order of an image: sequential, or the four interlace passes. */
struct RowOrder {
    int height;
    bool interlaced;
    int pass = 0;
    int row = 0;
    RowOrder(int h, bool il) : height(h), interlaced(il) {}
    /* Moves to the next row; false after the last one. */
    bool next() {
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        if (!interlaced)
            return ++row < height;
        row += kStep[pass];
        while (row >= height) {
            if (++pass == 4)
                return false;
            row = kStart[pass];
        }
        return true;
    }
    /* The first row; false for an empty image. */
    bool first() {
        row = 0;
        pass = 0;
        return height > 0;
    }
};

/* String table of the decoder: each entry is (prefix code, last pixel). */
struct DecodeTable {
    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t stack[kTableSize + 1];
};

/*
 * Decodes width x height pixels into img in the given row order. See the
 * contract in gif.h. Every chain of the string table ends below the clear
 * code because an entry's prefix is always an older code, so the pixel
 * stack never holds more than the table's size plus one.
 */
int Decode(BitParser *bp, ByteImage *img, int width, int height, bool interlaced) {
    if (!bp->bs)
        return KIV_GIF_INVALID_DATA;
    const uint8_t *start = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    if (!start || start < bp->bs->buffer || start >= end)
        return KIV_GIF_INVALID_DATA;
    int minCodeSize = *start;
    if (minCodeSize < 1 || minCodeSize > kMaxBits - 1)
        return KIV_GIF_INVALID_DATA;
    CodeReader in{start + 1, end};
    auto t = std::make_unique<DecodeTable>();
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    for (int i = 0; i < clearCode; i++) {
        t->prefix[i] = 0;
        t->suffix[i] = static_cast<uint8_t>(i);
    }
    int codeSize = minCodeSize + 1;
    int nextCode = clearCode + 2;
    int maxCodeSize = 2 * clearCode;
    int oldCode = -1, firstCode = 0;

    RowOrder rows(height, interlaced);
    bool more = width > 0 && rows.first();
    int col = 0;
    unsigned char *line =
        more ? img->firstByte + static_cast<ptrdiff_t>(rows.row) * img->parentWidth : nullptr;
    while (more) {
        int code = in.read(codeSize);
        if (code < 0 || code == endCode)
            return KIV_GIF_INVALID_DATA;
        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            nextCode = clearCode + 2;
            maxCodeSize = 2 * clearCode;
            oldCode = -1;
            continue;
        }
        int sp = 0;
        if (oldCode < 0) {
            if (code >= clearCode)
                return KIV_GIF_INVALID_DATA;
            firstCode = code;
            t->stack[sp++] = static_cast<uint8_t>(code);
        } else {
            if (code > nextCode)
                return KIV_GIF_INVALID_DATA;
            int inCode = code;
            if (code == nextCode) {
                t->stack[sp++] = static_cast<uint8_t>(firstCode);
                code = oldCode;
            }
            while (code >= clearCode) {
                t->stack[sp++] = t->suffix[code];
                code = t->prefix[code];
            }
            firstCode = t->suffix[code];
            t->stack[sp++] = static_cast<uint8_t>(firstCode);
            if (nextCode < kTableSize) {
                t->prefix[nextCode] = static_cast<uint16_t>(oldCode);
                t->suffix[nextCode] = static_cast<uint8_t>(firstCode);
                nextCode++;
                if (nextCode >= maxCodeSize && maxCodeSize < kTableSize) {
                    maxCodeSize *= 2;
                    codeSize++;
                }
            }
            code = inCode;
        }
        oldCode = code;
        /* The string's pixels, first to last; pixels past the image are dropped. */
        while (sp > 0 && more) {
            line[col++] = t->stack[--sp];
            if (col == width) {
                col = 0;
                more = rows.next();
                if (more)
                    line = img->firstByte + static_cast<ptrdiff_t>(rows.row) * img->parentWidth;
            }
        }
    }
    in.drain();
    bp->offsetPtr = const_cast<uint8_t *>(in.p);
    return KIV_GIF_OK;
}

/* Packs codes least significant bit first into sub-blocks of at most 254 bytes. */
struct CodeWriter {
    std::vector<uint8_t> &out;
    uint8_t packet[254];
    int packetLen = 0;
    uint32_t acc = 0;
    int bits = 0;
    explicit CodeWriter(std::vector<uint8_t> &o) : out(o) {}
    void flushPacket() {
        if (!packetLen)
            return;
        out.push_back(static_cast<uint8_t>(packetLen));
        out.insert(out.end(), packet, packet + packetLen);
        packetLen = 0;
    }
    void byte(uint8_t b) {
        packet[packetLen++] = b;
        if (packetLen == 254)
            flushPacket();
    }
    void put(int code, int nBits) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += nBits;
        while (bits >= 8) {
            byte(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    void finish() {
        if (bits > 0)
            byte(static_cast<uint8_t>(acc));
        acc = 0;
        bits = 0;
        flushPacket();
    }
};

constexpr int kHashSize = 5003;

/* Encoder state: the open-addressed string table keyed by pixel * 4096 + prefix code. */
struct EncodeTable {
    int32_t keys[kHashSize];
    uint16_t codes[kHashSize];
    void clear() { std::memset(keys, 0xFF, sizeof keys); }
};

/*
 * Compresses width x height pixels of img (rows in the given order) with
 * codes starting initBits wide, appending the sub-blocks to out.
 */
void Compress(int initBits, const ByteImage *img, int width, int height, bool interlaced,
              std::vector<uint8_t> &out) {
    auto t = std::make_unique<EncodeTable>();
    t->clear();
    CodeWriter w(out);
    const int clearCode = 1 << (initBits - 1);
    const int endCode = clearCode + 1;
    int freeEnt = clearCode + 2;
    int nBits = initBits;
    int maxCode = (1 << nBits) - 1;
    bool clearFlag = false;
    /* Writes one code, then widens the codes or returns them to the initial width. */
    auto output = [&](int code) {
        w.put(code, nBits);
        if (freeEnt > maxCode || clearFlag) {
            if (clearFlag) {
                nBits = initBits;
                maxCode = (1 << nBits) - 1;
                clearFlag = false;
            } else {
                nBits++;
                maxCode = nBits == kMaxBits ? kTableSize : (1 << nBits) - 1;
            }
        }
    };

    output(clearCode);
    RowOrder rows(height, interlaced);
    int ent = -1;
    if (width > 0 && rows.first()) {
        do {
            const unsigned char *line =
                img->firstByte + static_cast<ptrdiff_t>(rows.row) * img->parentWidth;
            for (int x = 0; x < width; x++) {
                int c = line[x];
                if (ent < 0) {
                    ent = c;
                    continue;
                }
                int32_t key = (c << kMaxBits) + ent;
                int i = (c << 4) ^ ent;
                if (t->keys[i] == key) {
                    ent = t->codes[i];
                    continue;
                }
                if (t->keys[i] >= 0) {
                    int step = i == 0 ? 1 : kHashSize - i;
                    bool found = false;
                    do {
                        if ((i -= step) < 0)
                            i += kHashSize;
                        if (t->keys[i] == key) {
                            found = true;
                            break;
                        }
                    } while (t->keys[i] >= 0);
                    if (found) {
                        ent = t->codes[i];
                        continue;
                    }
                }
                output(ent);
                if (freeEnt < kTableSize) {
                    t->codes[i] = static_cast<uint16_t>(freeEnt++);
                    t->keys[i] = key;
                } else {
                    t->clear();
                    freeEnt = clearCode + 2;
                    clearFlag = true;
                    output(clearCode);
                }
                ent = c;
            }
        } while (rows.next());
    }
    if (ent >= 0)
        output(ent);
    output(endCode);
    w.finish();
}

} // namespace

int ReadInterlacedGifImage(BitParser *bp, GifImgHdr *, ByteImage *img) {
    return Decode(bp, img, img->width, img->height, true);
}

int ReadNonInterlacedGifImage(BitParser *bp, GifImgHdr *hdr, ByteImage *img) {
    if (img->width != hdr->width)
        return KIV_GIF_WIDTH_MISMATCH;
    if (img->height != hdr->height)
        return KIV_GIF_HEIGHT_MISMATCH;
    return Decode(bp, img, img->width, img->height, false);
}

int GifImgInterlacedParse(BitParser *bp, GifSeqHdr *, GifImgHdr *hdr, ByteImage *img) {
    if (!hdr->interlaced)
        return KIV_GIF_NOT_INTERLACED;
    return ReadInterlacedGifImage(bp, hdr, img);
}

int GifImgNonInterlacedParse(BitParser *bp, GifSeqHdr *, GifImgHdr *hdr, ByteImage *img) {
    if (hdr->interlaced)
        return KIV_GIF_IS_INTERLACED;
    return ReadNonInterlacedGifImage(bp, hdr, img);
}

int IgnoreGifImage(BitParser *bp) {
    if (!bp->bs)
        return KIV_GIF_INVALID_DATA;
    const uint8_t *p = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    if (!p || p < bp->bs->buffer || p >= end)
        return KIV_GIF_INVALID_DATA;
    p++;
    for (;;) {
        if (p >= end)
            return KIV_GIF_INVALID_DATA;
        size_t len = *p++;
        if (len == 0)
            break;
        if (static_cast<size_t>(end - p) < len)
            return KIV_GIF_INVALID_DATA;
        p += len;
    }
    bp->offsetPtr = const_cast<uint8_t *>(p);
    return KIV_GIF_OK;
}

/*
 * GifImgEncode --
 *	See gif.h. A table flag with ctBits 0 (a record filled by hand) takes
 *	the bits of its ctSize, as the header writer does.
 */
int GifImgEncode(GifSeqHdr *seq, GifImgHdr *hdr, ByteImage *img, BitParser *bp) {
    int bits = hdr->ctFlag ? hdr->ctBits : seq->ctBits;
    if (bits <= 0)
        bits = GifCtBits(hdr->ctFlag ? hdr->ctSize : seq->ctSize);
    if (bits > 8)
        bits = 8;
    int codeSize = bits < 2 ? 2 : bits;
    int width = hdr->width, height = hdr->height;
    if (width < 0 || height < 0 || img->width < width || img->height < height)
        return KIV_GIF_BAD_IMAGE;
    for (int y = 0; y < height; y++) {
        const unsigned char *line = img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
        for (int x = 0; x < width; x++)
            if (line[x] >> codeSize)
                return KIV_GIF_BAD_INDEX;
    }
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(codeSize));
    Compress(codeSize + 1, img, width, height, hdr->interlaced != 0, out);
    out.push_back(0);
    BitStream *bs = bp->bs;
    if (!bs || !bs->buffer || bp->offsetPtr < bs->buffer || bp->offsetPtr > bs->endBufPtr ||
        static_cast<size_t>(bs->endBufPtr - bp->offsetPtr) < out.size())
        return KIV_GIF_NO_ROOM;
    std::memcpy(bp->offsetPtr, out.data(), out.size());
    bp->offsetPtr += out.size();
    bs->endDataPtr = bp->offsetPtr;
    return KIV_GIF_OK;
}
