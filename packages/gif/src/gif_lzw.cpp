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

#include "kiv/dct.h"
#include "kiv/gif.h"
#include "kiv/image.h"

namespace {

constexpr int kMaxBits = 12;
constexpr int kTableSize = 1 << kMaxBits;

/* Codes from the sub-blocks at [p, end), least significant bit first. */
struct CodeReader {
    const uint8_t *p;
    const uint8_t *end;
    uint64_t acc = 0;   /* pending bits, the next one at bit 0 */
    int bits = 0;       /* number of pending bits */
    int blockLeft = 0;  /* bytes left in the current sub-block */
    bool ended = false; /* the terminator (or the data end) was met */

    /* The next n-bit code, or -1 when the data or the sub-blocks end first. */
    int read(int n) {
        if (bits < n && blockLeft >= 8 && end - p >= 8) {
            /* Inside a sub-block: as many whole bytes as the accumulator takes, at once. */
            uint64_t word;
            std::memcpy(&word, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            int take = (63 - bits) >> 3;
            acc |= (word & ((uint64_t(1) << (8 * take)) - 1)) << bits;
            p += take;
            blockLeft -= take;
            bits += 8 * take;
        }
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
            acc |= static_cast<uint64_t>(*p++) << bits;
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

/*
 * Opens the coded data of an image at bp's cursor: in reads the sub-blocks
 * after the minimum code size byte. Answers that size, or 0 when it is out
 * of range or the cursor is not on a byte of the stream's data.
 */
int OpenCodes(const BitParser *bp, CodeReader &in) {
    const uint8_t *start = bp->bs ? bp->offsetPtr : nullptr;
    if (!start || start < bp->bs->buffer || start >= bp->bs->endDataPtr)
        return 0;
    int minCodeSize = *start;
    if (minCodeSize < 1 || minCodeSize > kMaxBits - 1)
        return 0;
    in = CodeReader{start + 1, bp->bs->endDataPtr};
    return minCodeSize;
}

/*
 * The code widths of a decode: codes start one bit wider than the minimum
 * code size, and each entry defined past the last code of the current
 * width widens them by a bit, up to 12 bits, where the table is full and
 * stays so until the next clear code.
 */
struct CodeWidths {
    const int minCodeSize, clearCode;
    int codeSize, nextCode, maxCodeSize;
    explicit CodeWidths(int minimum) : minCodeSize(minimum), clearCode(1 << minimum) { clear(); }
    /* The state at the start and after a clear code. */
    void clear() {
        codeSize = minCodeSize + 1;
        nextCode = clearCode + 2;
        maxCodeSize = 2 * clearCode;
    }
    /* After the entry at nextCode (below the table's size) was defined. */
    void defined() {
        nextCode++;
        if (nextCode >= maxCodeSize && maxCodeSize < kTableSize) {
            maxCodeSize *= 2;
            codeSize++;
        }
    }
};

/* String table of the decoder: each entry is (prefix code, last pixel). */
struct DecodeTable {
    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t stack[kTableSize + 1];
};

/*
 * The plain decoder (the reference): decodes width x height pixels into
 * img in the given row order. See the contract in gif.h. Every chain of the
 * string table ends below the clear code because an entry's prefix is
 * always an older code, so the pixel stack never holds more than the
 * table's size plus one.
 */
int DecodeScalar(BitParser *bp, ByteImage *img, int width, int height, bool interlaced) {
    CodeReader in{nullptr, nullptr};
    int minCodeSize = OpenCodes(bp, in);
    if (!minCodeSize)
        return KIV_GIF_INVALID_DATA;
    auto t = std::make_unique<DecodeTable>();
    CodeWidths w(minCodeSize);
    const int clearCode = w.clearCode;
    const int endCode = clearCode + 1;
    for (int i = 0; i < clearCode; i++) {
        t->prefix[i] = 0;
        t->suffix[i] = static_cast<uint8_t>(i);
    }
    int oldCode = -1, firstCode = 0;

    RowOrder rows(height, interlaced);
    bool more = width > 0 && rows.first();
    int col = 0;
    unsigned char *line =
        more ? img->firstByte + static_cast<ptrdiff_t>(rows.row) * img->parentWidth : nullptr;
    while (more) {
        int code = in.read(w.codeSize);
        if (code < 0 || code == endCode)
            return KIV_GIF_INVALID_DATA;
        if (code == clearCode) {
            w.clear();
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
            if (code > w.nextCode)
                return KIV_GIF_INVALID_DATA;
            int inCode = code;
            if (code == w.nextCode) {
                t->stack[sp++] = static_cast<uint8_t>(firstCode);
                code = oldCode;
            }
            while (code >= clearCode) {
                t->stack[sp++] = t->suffix[code];
                code = t->prefix[code];
            }
            firstCode = t->suffix[code];
            t->stack[sp++] = static_cast<uint8_t>(firstCode);
            if (w.nextCode < kTableSize) {
                t->prefix[w.nextCode] = static_cast<uint16_t>(oldCode);
                t->suffix[w.nextCode] = static_cast<uint8_t>(firstCode);
                w.defined();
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

/*
 * Copies len bytes from src to dst, which do not overlap, without touching
 * any byte past dst + len (a damaged picture must leave the pixels after
 * the last one decoded as they were): two words that may overlap each
 * other cover any length from 2 to 16.
 */
inline void CopyExact(uint8_t *dst, const uint8_t *src, size_t len) {
    if (len >= 8) {
        if (len > 16) {
            std::memcpy(dst, src, len);
            return;
        }
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + len - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + len - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + len - 4, &b, 4);
    } else if (len) {
        dst[0] = src[0];
        dst[len / 2] = src[len / 2];
        dst[len - 1] = src[len - 1];
    }
}

/*
 * The fast decoder: the same codes, results and parser position as
 * DecodeScalar, written forward into one contiguous picture. Each table
 * entry is the string (previous string, first pixel of the next), and that
 * string already stands in the output where the previous string was
 * written, followed by that pixel: an entry is kept as a pointer to its
 * first occurrence and its length, and decoding a code copies those bytes
 * instead of walking the prefix chain pixel by pixel onto a stack. The
 * single-pixel codes point into a table of the 256 byte values, so every
 * code below the next free one takes the same copy. A source string always
 * ends at or before the position written, so source and destination never
 * overlap.
 * Sequential pictures whose rows are contiguous are decoded in place;
 * others into a buffer whose rows are then put in their order.
 */
int DecodeFast(BitParser *bp, ByteImage *img, int width, int height, bool interlaced) {
    CodeReader in{nullptr, nullptr};
    int minCodeSize = OpenCodes(bp, in);
    if (!minCodeSize)
        return KIV_GIF_INVALID_DATA;
    CodeWidths w(minCodeSize);
    const int clearCode = w.clearCode;

    size_t total = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
    bool inPlace = !interlaced && (img->parentWidth == width || height == 1);
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t *out = img->firstByte;
    if (!inPlace && total)
        out = (buffer = std::make_unique<uint8_t[]>(total)).get();
    /* The byte values: the strings of the single-pixel codes. */
    static const struct Literals {
        uint8_t byte[256];
        Literals() : byte() {
            for (int i = 0; i < 256; i++)
                byte[i] = static_cast<uint8_t>(i);
        }
    } literals;
    auto from = std::make_unique<const uint8_t *[]>(kTableSize);
    auto len = std::make_unique<uint32_t[]>(kTableSize);
    for (int i = 0; i < clearCode; i++) {
        from[i] = literals.byte + (i & 255); /* a pixel is the code's low byte */
        len[i] = 1;
    }

    int status = KIV_GIF_OK;
    size_t p = 0;                     /* pixels written */
    const uint8_t *oldFrom = nullptr; /* the previous string in the output */
    size_t oldLen = 0;
    while (p < total) {
        int code = in.read(w.codeSize);
        if (static_cast<unsigned>(code - clearCode) <= 1 || code < 0) {
            if (code != clearCode) {
                status = KIV_GIF_INVALID_DATA; /* end code, or the data ended */
                break;
            }
            w.clear();
            oldFrom = nullptr;
            continue;
        }
        if (!oldFrom) {
            /* The first code of the data or after a clear is a pixel and defines nothing. */
            if (code >= clearCode) {
                status = KIV_GIF_INVALID_DATA;
                break;
            }
            out[p] = static_cast<uint8_t>(code);
            oldFrom = out + p;
            oldLen = 1;
            p++;
            continue;
        }
        size_t room = total - p;
        size_t curLen;
        if (code < w.nextCode) {
            curLen = len[code];
            const uint8_t *src = from[code];
            CopyExact(out + p, src, std::min(curLen, room));
        } else if (code == w.nextCode) {
            /* The string being defined: the previous one and its own first pixel. */
            curLen = oldLen + 1;
            std::memcpy(out + p, oldFrom, std::min(oldLen, room));
            if (oldLen < room)
                out[p + oldLen] = oldFrom[0];
        } else {
            status = KIV_GIF_INVALID_DATA;
            break;
        }
        if (w.nextCode < kTableSize) {
            from[w.nextCode] = oldFrom;
            len[w.nextCode] = static_cast<uint32_t>(oldLen + 1);
            w.defined();
        }
        oldFrom = out + p;
        oldLen = curLen;
        p += std::min(curLen, room);
    }
    if (!inPlace && p) {
        /* The decoded rows, whole or the first part of one, in their order. */
        RowOrder rows(height, interlaced);
        rows.first();
        for (size_t done = 0; done < p; done += static_cast<size_t>(width), rows.next()) {
            size_t n = std::min(static_cast<size_t>(width), p - done);
            std::memcpy(img->firstByte + static_cast<ptrdiff_t>(rows.row) * img->parentWidth,
                        out + done, n);
        }
    }
    if (status != KIV_GIF_OK)
        return status;
    in.drain();
    bp->offsetPtr = const_cast<uint8_t *>(in.p);
    return KIV_GIF_OK;
}

/* The decoder chosen for this process (KIV_SCALAR=1 forces the plain one). */
int Decode(BitParser *bp, ByteImage *img, int width, int height, bool interlaced) {
    return kiv::ScalarForced() ? DecodeScalar(bp, img, width, height, interlaced)
                               : DecodeFast(bp, img, width, height, interlaced);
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
