/*
 * jpeg_scan.cpp --
 *
 *	The entropy-coded data of a baseline scan: decoding into ScImages
 *	(whole, selective and incremental) and encoding from them (any sampling,
 *	fixed 4:2:0 and 4:2:2 layouts, and strip by strip).
 *
 *	Block contract. A block's `dc` holds the dequantised DC coefficient plus
 *	1024 (the level shift of 128 for 8x8 samples), `index` the zig-zag
 *	positions 1..63 of the non-zero AC terms in increasing order and `value`
 *	their dequantised values; the three flags are neither read nor written.
 *
 *	Reading. Bytes come from [offsetPtr, endDataPtr) only. A stuffed 0x00
 *	after 0xFF is dropped; any other marker, and the end of the data, stop
 *	the loading and zero bits are supplied instead, so the parser is never
 *	moved past a marker. Consuming such zero bits is a truncated scan: the
 *	decode goes on to the last MCU (the rest of the picture decodes as zero
 *	bits) and then reports it. Restart markers are expected after every
 *	restartInterval MCUs; the DC predictors are reset there.
 *
 *	Writing. Bytes go to [offsetPtr, endBufPtr) only; an encode that does
 *	not fit answers JPEG_NO_ROOM. Every 0xFF is followed by a stuffed 0x00,
 *	the last byte of a scan (and of each restart interval) is padded with
 *	1 bits, and restart markers are written when the header's interval is
 *	not 0.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "jpeg_quantise_avx2.h"
#include "jpeg_quantise_avx512.h"
#include "kiv/dct.h"
#include "kiv/jpeg.h"
#include "kiv/registry.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace kiv;

namespace {

__attribute__((format(printf, 3, 4))) int Fail(JpegStatus *status, int code, const char *fmt, ...) {
    if (status) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(status->detail, sizeof status->detail, fmt, ap);
        va_end(ap);
    }
    return code;
}

inline int16_t Clamp16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

/* DC predictors are kept within this range so that corrupt data cannot overflow them. */
constexpr int kPredictorLimit = 1 << 16;

/* ---- Layout of a scan ----------------------------------------------------------------- */

struct Component {
    int h = 1, v = 1;                   /* blocks per MCU across and down */
    int blocksWide = 0, blocksHigh = 0; /* the required image size in blocks */
    int q[64];                          /* quantiser of each zig-zag position */
    uint8_t natural[64]; /* the natural position of each zig-zag position (theZigZag, at hand) */
    const struct DecodeTable *dcTable = nullptr, *acTable = nullptr; /* decoding tables */
    int dcId = 0, acId = 0;
    int predictor = 0;
    ScImage *image = nullptr;
};

struct Layout {
    int count = 0;
    int mcusAcross = 0, mcusDown = 0;
    int restartInterval = 0;
    Component comp[3];
    long total() const { return static_cast<long>(mcusAcross) * mcusDown; }
};

inline int CeilDiv(int a, int b) { return (a + b - 1) / b; }

/*
 * Fills the layout of a scan from the headers: sampling, grid, quantisers
 * (natural order read through the zig-zag for decoding; stored order for
 * encoding) and the required image sizes, then checks the images
 * (null ones are skipped when `allowNull`). Answers 0 or a negative code.
 */
int SetUpLayout(const JpegHdr *hdr, const JpegScanHdr *scanHdr, ScImage **images, int count,
                bool decoding, bool allowNull, Layout &layout, JpegStatus *status) {
    if (count != scanHdr->numOfComponents)
        return JPEG_BAD_COUNT;
    if (count < 1 || count > 3)
        return Fail(status, JPEG_BAD_TABLES, "a scan of %d components", count);
    layout.count = count;
    layout.restartInterval = static_cast<uint16_t>(hdr->restartInterval);
    const int width = static_cast<uint16_t>(hdr->width),
              height = static_cast<uint16_t>(hdr->height);
    const int hMax = hdr->maxBlockWidth, vMax = hdr->maxBlockHeight;
    for (int i = 0; i < count; i++) {
        Component &c = layout.comp[i];
        int f = scanHdr->scanId[i];
        if (f >= hdr->numOfComponents || f > 2)
            return Fail(status, JPEG_BAD_TABLES, "scan component %d names frame component %d of %d",
                        i, f, hdr->numOfComponents);
        c.h = hdr->blockWidth[f];
        c.v = hdr->blockHeight[f];
        if (c.h < 1 || c.v < 1 || c.h > hMax || c.v > vMax || hMax > 4 || vMax > 4)
            return Fail(status, JPEG_BAD_TABLES, "sampling factors %d x %d of %d x %d", c.h, c.v,
                        hMax, vMax);
        int qt = hdr->qtId[f];
        if (qt > 3)
            return Fail(status, JPEG_BAD_TABLES, "quantisation table %d", qt);
        for (int k = 0; k < 64; k++) {
            int value = decoding ? hdr->qt[qt].values[theZigZag[k]] : hdr->qt[qt].values[k];
            c.q[k] = decoding ? value : std::max(value, 1);
            c.natural[k] = static_cast<uint8_t>(theZigZag[k]);
        }
        c.dcId = scanHdr->dcId[i];
        c.acId = scanHdr->acId[i];
        if (c.dcId > 3 || c.acId > 3)
            return Fail(status, JPEG_BAD_TABLES, "Huffman tables %d and %d", c.dcId, c.acId);
        c.predictor = 0;
        c.image = images ? images[i] : nullptr;
    }
    if (count == 1) {
        /* A one-component scan codes that component's own block grid, one block per MCU. */
        Component &c = layout.comp[0];
        int samplesWide = CeilDiv(width * c.h, hMax), samplesHigh = CeilDiv(height * c.v, vMax);
        layout.mcusAcross = CeilDiv(samplesWide, 8);
        layout.mcusDown = CeilDiv(samplesHigh, 8);
        c.h = c.v = 1;
    } else {
        layout.mcusAcross = CeilDiv(width, 8 * hMax);
        layout.mcusDown = CeilDiv(height, 8 * vMax);
    }
    for (int i = 0; i < count; i++) {
        Component &c = layout.comp[i];
        c.blocksWide = layout.mcusAcross * c.h;
        c.blocksHigh = layout.mcusDown * c.v;
    }
    for (int i = 0; i < count; i++) {
        const Component &c = layout.comp[i];
        if (!c.image) {
            if (allowNull)
                continue;
            return Fail(status, JPEG_BAD_COUNT, "no image for scan component %d", i);
        }
        int wide = c.blocksWide, high = c.blocksHigh;
        if (decoding && hdr->progressive)
            JpegFrameImageSize(hdr, scanHdr->scanId[i], &wide, &high);
        if (c.image->width != wide)
            return JPEG_BAD_WIDTH;
        if (c.image->height != high)
            return JPEG_BAD_HEIGHT;
    }
    return 0;
}

inline ScBlock *BlockAt(const ScImage *image, int column, int row) {
    return image->firstByte + static_cast<ptrdiff_t>(row) * image->parentWidth + column;
}

/* ---- Decoding tables ----------------------------------------------------------------------- */

/*
 * The decoding table of one code set. `fast` serves the common case in one
 * look-up of kFastBits bits: when a code and its additional bits fit in
 * them, the entry holds the bits to consume, the symbol and the signed value
 * already extended; otherwise its length is 0 and the canonical search
 * decides: the codes of each length are consecutive numbers, minCode[len]
 * to maxCode[len] (maxCode -1 when there are none), and code c of length
 * len is values[valueOffset[len] + c]. The search on a 16-bit look-ahead
 * gives what a table of all 65536 look-aheads would, at a few hundred bytes
 * to build instead of 128 KiB: small pictures and many scans are decoded
 * without filling tables larger than their data.
 */
constexpr int kFastBits = 11;
struct FastEntry {
    int16_t value;
    uint8_t length;
    uint8_t symbol;
};
/*
 * For reading past AC codes without their values (the DC-only decode): for
 * each kSkipBits look-ahead, the whole symbols (codes and additional bits)
 * it holds, as the bits they take, the zig-zag positions they advance and
 * whether the last is the end of the block. bits 0: no whole symbol.
 */
constexpr int kSkipBits = 12;
struct SkipEntry {
    uint8_t bits;
    uint8_t advance;
    uint8_t endOfBlock;
};
struct DecodeTable {
    int32_t maxCode[17];
    int32_t valueOffset[17];
    uint8_t values[256];
    FastEntry fast[1 << kFastBits];
    uint16_t shortCode[1 << kFastBits]; /* entry of each code of at most kFastBits bits, or 0 */

    /* Builds the search from a valid code set (see JpegCodeSetValid). */
    explicit DecodeTable(const JpegCodeSet &codeSet) : shortCode() {
        int32_t code = 0, n = 0;
        maxCode[0] = -1;
        valueOffset[0] = 0;
        for (int len = 1; len <= 16; len++) {
            int count = std::min<int>(codeSet.bits[len - 1], 256 - n);
            valueOffset[len] = n - code;
            maxCode[len] = count ? code + count - 1 : -1;
            for (int i = 0; i < count; i++) {
                values[n + i] = codeSet.values[n + i];
                if (len <= kFastBits) {
                    int spread = kFastBits - len;
                    uint32_t first = static_cast<uint32_t>(code + i) << spread;
                    std::fill(shortCode + first, shortCode + first + (1u << spread),
                              static_cast<uint16_t>((len << 8) | values[n + i]));
                }
            }
            n += count;
            code = (code + count) << 1;
        }
    }
    /*
     * The entry (length << 8 | symbol) of a 16-bit look-ahead: the code it
     * starts with, or 0 (no bits, symbol 0) when it starts with none.
     * Always inlined: the table fills call it for every entry.
     */
    __attribute__((always_inline)) uint32_t lookup(uint32_t ahead16) const {
        if (uint32_t entry = shortCode[ahead16 >> (16 - kFastBits)])
            return entry;
        for (int len = kFastBits + 1; len <= 16; len++) {
            int32_t code = static_cast<int32_t>(ahead16 >> (16 - len));
            if (code <= maxCode[len])
                return static_cast<uint32_t>(len << 8) | values[valueOffset[len] + code];
        }
        return 0;
    }
    SkipEntry skip[1 << kSkipBits];
};

/* Fills the skip entries of an AC table (symbols of size above 10 or no code end a run). */
void BuildSkipEntries(DecodeTable &t) {
    constexpr uint32_t mask = (1u << kSkipBits) - 1;
    for (uint32_t index = 0; index <= mask; index++) {
        int used = 0, advance = 0;
        bool end = false;
        while (used < kSkipBits && !end && advance <= 63) {
            uint32_t window = (index << used) & mask;
            uint32_t entry = t.lookup(window << (16 - kSkipBits));
            int length = entry >> 8, symbol = entry & 0xFF;
            int size = symbol & 15, run = symbol >> 4;
            if (length == 0 || size > 10 || used + length + size > kSkipBits)
                break;
            used += length + size;
            if (size)
                advance += run + 1;
            else if (run == 15)
                advance += 16;
            else
                end = true;
        }
        t.skip[index] = SkipEntry{static_cast<uint8_t>(used), static_cast<uint8_t>(advance),
                                  static_cast<uint8_t>(end)};
    }
}

/* Whether the decoders take the one-look-up fast path (tests compare both). */
bool fastPaths = !ScalarForced();

/* The signed value of s additional bits (s >= 1). */
inline int Extend(uint32_t bits, int s) {
    return bits < (1u << (s - 1)) ? static_cast<int>(bits) - (1 << s) + 1 : static_cast<int>(bits);
}

/* Fills the fast entries; sizes are the low four bits of AC symbols, the whole DC symbol. */
void BuildFastEntries(DecodeTable &t, bool ac) {
    for (uint32_t index = 0; index < (1u << kFastBits); index++) {
        FastEntry &e = t.fast[index];
        e = FastEntry{0, 0, 0};
        uint32_t entry = t.lookup(index << (16 - kFastBits));
        int length = entry >> 8, symbol = entry & 0xFF;
        int size = ac ? symbol & 15 : symbol;
        if (length == 0 || (!ac && size > 11) || length + size > kFastBits)
            continue;
        int value = 0;
        if (size) {
            uint32_t extra = (index >> (kFastBits - length - size)) & ((1u << size) - 1);
            value = Extend(extra, size);
        }
        e = FastEntry{static_cast<int16_t>(value), static_cast<uint8_t>(length + size),
                      static_cast<uint8_t>(symbol)};
    }
}

/* The tables of one decode, built once per distinct table of the scan. */
struct DecodeTables {
    std::unique_ptr<DecodeTable> table[8]; /* DC 0..3, AC 0..3 */

    /* The skip entries are built only for the DC-only decode (`skip`). */
    const DecodeTable *get(const JpegHdr *hdr, bool ac, int id, bool skip, bool &valid) {
        std::unique_ptr<DecodeTable> &t = table[(ac ? 4 : 0) + id];
        if (!t) {
            const JpegCodeSet &codeSet = ac ? hdr->huffTables[id].ac : hdr->huffTables[id].dc;
            /* An invalid code set fails the decode before any symbol is read. */
            bool setValid = JpegCodeSetValid(codeSet.bits);
            valid = setValid && valid;
            t.reset(new DecodeTable(setValid ? codeSet : JpegCodeSet{}));
            BuildFastEntries(*t, ac);
            if (ac && skip)
                BuildSkipEntries(*t);
        }
        return t.get();
    }
};

int BuildDecodeTables(const JpegHdr *hdr, Layout &layout, DecodeTables &tables, JpegStatus *status,
                      bool skip = false) {
    bool valid = true;
    for (int i = 0; i < layout.count; i++) {
        Component &c = layout.comp[i];
        c.dcTable = tables.get(hdr, false, c.dcId, false, valid);
        c.acTable = tables.get(hdr, true, c.acId, skip, valid);
    }
    if (!valid)
        return Fail(status, JPEG_BAD_TABLES, "a Huffman table of the scan is not a code set");
    return 0;
}

/* ---- Bit reader ------------------------------------------------------------------------------ */

struct Reader {
    const uint8_t *p;     /* next byte to load */
    const uint8_t *end;   /* end of the data */
    const uint8_t *floor; /* first byte of the scan data (bound of walking back) */
    uint64_t acc = 0;     /* the low `bits` bits are the next bits */
    int bits = 0;
    int padBits = 0; /* zero bits appended at a marker or the end of the data */

    /*
     * Loads bytes until more than 56 bits are held. Eight bytes without a
     * 0xFF among them go in at once; the rest byte by byte.
     */
    inline __attribute__((always_inline)) void fill() {
        if (end - p >= 8) {
            uint64_t word;
            memcpy(&word, p, 8);
            word = __builtin_bswap64(word);
            uint64_t inverted = ~word;
            /* Nonzero when some byte of word is 0xFF (some byte of inverted is 0). */
            if (!((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull)) {
                int n = (63 - bits) >> 3;
                acc = (acc << (n * 8)) | (word >> (64 - n * 8));
                p += n;
                bits += n * 8;
                return;
            }
        }
        while (bits <= 56) {
            uint32_t b = 0;
            if (p < end) {
                b = *p;
                if (b != 0xFF) {
                    p++;
                } else if (p + 1 < end && p[1] == 0x00) {
                    p += 2;
                } else {
                    b = 0;
                    padBits += 8;
                }
            } else {
                padBits += 8;
            }
            acc = (acc << 8) | b;
            bits += 8;
        }
    }
    uint32_t peek16() const { return static_cast<uint32_t>(acc >> (bits - 16)) & 0xFFFF; }
    uint32_t take(int n) {
        bits -= n;
        return static_cast<uint32_t>(acc >> bits) & ((1u << n) - 1);
    }
    /* True once some of the bits consumed were padding. */
    bool overrun() const { return padBits > bits; }
    /* Whole data bytes loaded but not consumed. */
    int unreadBytes() const { return bits > padBits ? (bits - padBits) >> 3 : 0; }
    /* Unread bits of the partly consumed byte (0..7). */
    int unreadPartialBits() const { return bits > padBits ? (bits - padBits) & 7 : 0; }

    /* The position `n` data bytes before p, stepping over stuffed zero bytes. */
    const uint8_t *back(int n) const {
        const uint8_t *q = p;
        while (n-- > 0 && q > floor) {
            q--;
            if (*q == 0x00 && q > floor && q[-1] == 0xFF)
                q--;
        }
        return q;
    }
    void restartAt(const uint8_t *q) {
        p = q;
        acc = 0;
        bits = padBits = 0;
    }
};

/*
 * Decodes one block of component c into `block` (null: read and drop).
 * Answers 0, or JPEG_BAD_SCAN_DATA with the reason.
 */
/*
 * Decodes one symbol. The fast path needs only kFastBits bits in the
 * reader; a symbol it cannot serve (and every symbol of the reference path)
 * first makes sure 32 bits are held: a code of up to 16 bits and up to 16
 * additional bits. Answers the symbol, with bit 8 set when `value` already
 * holds the extended additional bits.
 */
template <bool Fast> inline uint32_t DecodeSymbol(Reader &r, const DecodeTable *t, int &value) {
    if constexpr (Fast) {
        if (r.bits < kFastBits)
            r.fill();
        const FastEntry &e = t->fast[(r.acc >> (r.bits - kFastBits)) & ((1u << kFastBits) - 1)];
        if (e.length) {
            r.bits -= e.length;
            value = e.value;
            return e.symbol | 0x100u;
        }
    }
    if (r.bits < 32)
        r.fill();
    uint32_t entry = t->lookup(r.peek16());
    r.bits -= entry >> 8;
    return entry & 0xFF;
}

/*
 * DecodeSymbol with the refills counted instead of tested: `credit` is the
 * number of fast look-ups that may still run without one. A fill leaves at
 * least 56 bits and a fast symbol takes at most kFastBits, so after a fill
 * (56 - kFastBits) / kFastBits more look-ups are safe; a symbol of the
 * search path (which fills for itself) and anything read past the
 * look-ups set the credit to 0. Periodic refills are predicted where a test
 * of the bits left, which depends on every code length, is not.
 */
template <bool Fast>
inline uint32_t DecodeSymbolCounted(Reader &r, const DecodeTable *t, int &value, int &credit) {
    if constexpr (Fast) {
        if (--credit < 0) {
            if (r.bits < 56)
                r.fill();
            credit = (r.bits - kFastBits) / kFastBits;
        }
        const FastEntry &e = t->fast[(r.acc >> (r.bits - kFastBits)) & ((1u << kFastBits) - 1)];
        if (e.length) {
            r.bits -= e.length;
            value = e.value;
            return e.symbol | 0x100u;
        }
        credit = 0;
    }
    if (r.bits < 32)
        r.fill();
    uint32_t entry = t->lookup(r.peek16());
    r.bits -= entry >> 8;
    return entry & 0xFF;
}

/*
 * Decodes one block. With StoreAc false only the DC is stored (numOfAC 0):
 * the AC codes are read past without forming their values.
 */
template <bool Fast, bool StoreAc = true>
inline int DecodeBlock(Reader &r, Component &c, ScBlock *block, JpegStatus *status) {
    int value = 0;
    uint32_t symbol = DecodeSymbol<Fast>(r, c.dcTable, value);
    if (symbol & 0x100u) {
        c.predictor = std::clamp(c.predictor + value, -kPredictorLimit, kPredictorLimit);
    } else if (int s = static_cast<int>(symbol)) {
        if (s > 11)
            return Fail(status, JPEG_BAD_SCAN_DATA, "DC difference of size %d", s);
        c.predictor =
            std::clamp(c.predictor + Extend(r.take(s), s), -kPredictorLimit, kPredictorLimit);
    }
    int n = 0;
    int k = 1;
    while (k < 64) {
        if constexpr (Fast && !StoreAc) {
            /* Several symbols at once while they stay inside the block. */
            if (r.bits < kSkipBits)
                r.fill();
            const SkipEntry &e =
                c.acTable->skip[(r.acc >> (r.bits - kSkipBits)) & ((1u << kSkipBits) - 1)];
            if (e.bits && k + e.advance <= 63) {
                r.bits -= e.bits;
                k += e.advance;
                if (e.endOfBlock)
                    break;
                continue;
            }
        }
        symbol = DecodeSymbol<Fast>(r, c.acTable, value);
        int run = (symbol >> 4) & 15;
        int s = symbol & 15;
        if (s) {
            k += run;
            if (k > 63)
                return Fail(status, JPEG_BAD_SCAN_DATA, "AC run past position 63");
            if (!(symbol & 0x100u)) {
                if (s > 10)
                    return Fail(status, JPEG_BAD_SCAN_DATA, "AC value of size %d", s);
                if constexpr (StoreAc)
                    value = Extend(r.take(s), s);
                else
                    r.bits -= s;
            }
            if (StoreAc && block) {
                block->index[n] = static_cast<uint8_t>(k);
                /* |value| < 2^10 and q < 2^15: the product fits 32 bits. */
                block->value[n] = static_cast<int16_t>(std::clamp(value * c.q[k], -32768, 32767));
            }
            n++;
            k++;
        } else if (run == 15) {
            k += 16;
            if (k > 64)
                return Fail(status, JPEG_BAD_SCAN_DATA, "zero run past position 63");
        } else {
            break;
        }
    }
    if (block) {
        block->dc = Clamp16(static_cast<int64_t>(c.predictor) * c.q[0] + 1024);
        block->numOfAC = static_cast<int8_t>(StoreAc ? n : 0);
    }
    return 0;
}

/*
 * Decodes one block into 64 coefficients in natural order (zero on entry)
 * exactly as DecodeBlock stores them in an ScBlock: coef[0] the dc field,
 * each AC term its dequantised value limited to 16 bits. Answers the number
 * of AC terms, or JPEG_BAD_SCAN_DATA.
 */
template <bool Fast>
inline int DecodeBlockDense(Reader &r, Component &c, int16_t *coef, JpegStatus *status) {
    int value = 0;
    uint32_t symbol = DecodeSymbol<Fast>(r, c.dcTable, value);
    if (symbol & 0x100u) {
        c.predictor = std::clamp(c.predictor + value, -kPredictorLimit, kPredictorLimit);
    } else if (int s = static_cast<int>(symbol)) {
        if (s > 11)
            return Fail(status, JPEG_BAD_SCAN_DATA, "DC difference of size %d", s);
        c.predictor =
            std::clamp(c.predictor + Extend(r.take(s), s), -kPredictorLimit, kPredictorLimit);
    }
    coef[0] = Clamp16(static_cast<int64_t>(c.predictor) * c.q[0] + 1024);
    int n = 0;
    int k = 1;
    int credit = 0;
    while (k < 64) {
        symbol = DecodeSymbolCounted<Fast>(r, c.acTable, value, credit);
        int run = (symbol >> 4) & 15;
        int s = symbol & 15;
        if (s) {
            k += run;
            if (k > 63)
                return Fail(status, JPEG_BAD_SCAN_DATA, "AC run past position 63");
            if (!(symbol & 0x100u)) {
                if (s > 10)
                    return Fail(status, JPEG_BAD_SCAN_DATA, "AC value of size %d", s);
                value = Extend(r.take(s), s);
            }
            coef[c.natural[k]] = static_cast<int16_t>(std::clamp(value * c.q[k], -32768, 32767));
            n++;
            k++;
        } else if (run == 15) {
            k += 16;
            if (k > 64)
                return Fail(status, JPEG_BAD_SCAN_DATA, "zero run past position 63");
        } else {
            break;
        }
    }
    return n;
}

/*
 * The pixels of decoded blocks, as ScIToByteIslow forms them. A block with
 * AC terms is transformed one block late: its coefficients were written a
 * term at a time, and a vector load of them right away would wait for
 * those stores to drain; by the time the next block is decoded they have.
 * A block with the DC alone is stored at once.
 */
class BlockPixels {
  public:
    explicit BlockPixels(bool scalar) : scalar_(scalar) {}
    /* The buffer the next block is decoded into (zero but for what the decode writes). */
    int16_t *coefficients() { return coef_[current_]; }
    /* Takes the block just decoded into coefficients(), with `terms` AC terms. */
    inline void store(int terms, unsigned char *dest, int stride) {
        int16_t *coef = coef_[current_];
        if (terms == 0) {
            /* A lone DC: (dc + 4) >> 3 in every sample. */
            int v = std::clamp((coef[0] + 4) >> 3, 0, 255);
            for (int i = 0; i < 8; i++)
                memset(dest + static_cast<ptrdiff_t>(i) * stride, v, 8);
            coef[0] = 0;
            return;
        }
        flush();
        pendingDest_ = dest;
        pendingStride_ = stride;
        current_ ^= 1;
    }
    /* Transforms the block still pending, if any. */
    inline void flush() {
        if (!pendingDest_)
            return;
        int16_t *coef = coef_[current_ ^ 1];
        if (scalar_)
            IslowToByteScalar16(coef, pendingDest_, pendingStride_);
        else
            IslowToByteFast16(coef, pendingDest_, pendingStride_);
        /* Cleared a vector at a time (a string store is slow for 128 bytes). */
        typedef int16_t Rows __attribute__((vector_size(32)));
        for (int k = 0; k < 4; k++)
            reinterpret_cast<Rows *>(coef)[k] = Rows{};
        pendingDest_ = nullptr;
    }

  private:
    alignas(32) int16_t coef_[2][64] = {};
    int current_ = 0;
    unsigned char *pendingDest_ = nullptr;
    int pendingStride_ = 0;
    bool scalar_;
};

/*
 * Re-synchronises on the restart marker expected before MCU `mcu`: drops
 * the padding bits of the interval, skips anything up to the next marker
 * and that marker when it is RSTn; resets the predictors. At the end of the
 * data the decode goes on with zero bits (a truncated scan).
 */
int Restart(Reader &r, Layout &layout, JpegStatus *status) {
    const uint8_t *q = r.back(r.unreadBytes());
    while (q < r.end && !(q[0] == 0xFF && q + 1 < r.end && q[1] != 0x00 && q[1] != 0xFF))
        q++;
    if (q + 1 < r.end) {
        if (q[1] < 0xD0 || q[1] > 0xD7)
            return Fail(status, JPEG_BAD_SCAN_DATA, "marker 0x%02X where a restart marker belongs",
                        q[1]);
        q += 2;
    }
    r.restartAt(q);
    for (int i = 0; i < layout.count; i++)
        layout.comp[i].predictor = 0;
    return 0;
}

/*
 * Walks MCUs [from, to) of the layout in coded order: the restart markers
 * between intervals, then every block of every component, handed to
 * `block(r, c, i, column, row)` (the reader, the component and its index,
 * the block's position in the component's block grid), which decodes it
 * and answers its code. Answers 0 or a negative code: a block's failure is
 * reported with its MCU. `firstOverrun` receives the first MCU whose bits
 * ran past the data. The walk is inlined into each decoder (Block is a
 * lambda), so the per-block work stays as direct as a loop of its own.
 */
template <typename Block>
inline int WalkMcus(Reader &in, Layout &layout, long from, long to, long &firstOverrun,
                    JpegStatus *status, Block &&block) {
    /* A local copy, whose address never escapes, keeps the reader in registers (the
     * coefficients and samples stored could otherwise alias it). */
    Reader r = in;
    for (long m = from; m < to; m++) {
        if (layout.restartInterval && m > 0 && m % layout.restartInterval == 0) {
            if (r.overrun() && firstOverrun < 0)
                firstOverrun = m - 1;
            in = r;
            int code = Restart(in, layout, status);
            r = in;
            if (code < 0)
                return code;
        }
        int mx = static_cast<int>(m % layout.mcusAcross),
            my = static_cast<int>(m / layout.mcusAcross);
        for (int i = 0; i < layout.count; i++) {
            Component &c = layout.comp[i];
            for (int y = 0; y < c.v; y++)
                for (int x = 0; x < c.h; x++) {
                    int code = block(r, c, i, c.h * mx + x, c.v * my + y);
                    if (code < 0) {
                        char reason[sizeof status->detail];
                        snprintf(reason, sizeof reason, "%s", status ? status->detail : "");
                        in = r;
                        return Fail(status, JPEG_BAD_SCAN_DATA, "MCU %ld: %s", m, reason);
                    }
                }
        }
        if (firstOverrun < 0 && r.overrun())
            firstOverrun = m;
    }
    in = r;
    return 0;
}

/*
 * Decodes MCUs [from, to) of the layout into its DCT-domain images. Answers
 * 0 or a negative code; `firstOverrun` receives the first MCU whose bits
 * ran past the data.
 */
template <bool StoreAc = true>
int DecodeMcus(Reader &in, Layout &layout, long from, long to, long &firstOverrun,
               JpegStatus *status) {
    return WalkMcus(in, layout, from, to, firstOverrun, status,
                    [status](Reader &r, Component &c, int, int column, int row) {
                        ScBlock *block = c.image ? BlockAt(c.image, column, row) : nullptr;
                        return fastPaths ? DecodeBlock<true, StoreAc>(r, c, block, status)
                                         : DecodeBlock<false, StoreAc>(r, c, block, status);
                    });
}

/*
 * Decodes every MCU of a baseline scan straight into pixel planes, one
 * block at a time (no ScImage in between). Answers 0 or a negative code.
 */
int DecodeMcusToPixels(Reader &in, Layout &layout, ByteImage **planes, long &firstOverrun,
                       JpegStatus *status) {
    BlockPixels pixels(ScalarForced());
    int code = WalkMcus(in, layout, 0, layout.total(), firstOverrun, status,
                        [&](Reader &r, Component &c, int i, int column, int row) {
                            int16_t *coef = pixels.coefficients();
                            int terms = fastPaths ? DecodeBlockDense<true>(r, c, coef, status)
                                                  : DecodeBlockDense<false>(r, c, coef, status);
                            if (terms < 0)
                                return terms;
                            const ByteImage *plane = planes[i];
                            unsigned char *dest =
                                plane->firstByte +
                                static_cast<ptrdiff_t>(8 * row) * plane->parentWidth + 8 * column;
                            pixels.store(terms, dest, plane->parentWidth);
                            return 0;
                        });
    /* The blocks before a failing one are stored, as when each is stored at once. */
    pixels.flush();
    return code;
}

/*
 * Decodes every MCU of a baseline scan for the DC terms alone, straight
 * into one sample per block: its mean, round(dc / 8) with halves away from
 * zero, saturated (what ScDcToByte makes of the DC-only decode). Answers 0
 * or a negative code.
 */
int DecodeMcusDcToPixels(Reader &in, Layout &layout, ByteImage **planes, long &firstOverrun,
                         JpegStatus *status) {
    return WalkMcus(
        in, layout, 0, layout.total(), firstOverrun, status,
        [planes, status](Reader &r, Component &c, int i, int column, int row) {
            ScBlock block;
            block.dc = 0;
            int code = fastPaths ? DecodeBlock<true, false>(r, c, &block, status)
                                 : DecodeBlock<false, false>(r, c, &block, status);
            if (code < 0)
                return code;
            const ByteImage *plane = planes[i];
            int dc = block.dc;
            int mean = dc >= 0 ? (dc + 4) >> 3 : -((4 - dc) >> 3);
            plane->firstByte[static_cast<ptrdiff_t>(row) * plane->parentWidth + column] =
                static_cast<unsigned char>(std::clamp(mean, 0, 255));
            return 0;
        });
}

Reader ReaderAt(BitParser *bp) {
    Reader r;
    const uint8_t *start = bp->offsetPtr, *end = bp->bs->endDataPtr;
    if (start > end)
        start = end;
    r.p = r.floor = start;
    r.end = end;
    return r;
}

int TruncatedScan(long firstOverrun, long total, JpegStatus *status) {
    return Fail(status, JPEG_SCAN_TRUNCATED,
                "the scan data ends in MCU %ld of %ld (the rest was decoded as zero bits)",
                firstOverrun, total);
}

/* ---- The incremental decode ------------------------------------------------------------------ */

struct IncrementalDecode {
    bool started = false;
    Layout layout;
    DecodeTables tables;
    int imageIds[3] = {-1, -1, -1}; /* registry ids; -1 for a C caller's own image */
    long next = 0;
    int skipBits = 0; /* bits of the byte at the parser's position already consumed */
    long firstOverrun = -1;
};
IncrementalDecode incDecode;

/* ---- Bit writer ---------------------------------------------------------------------------------
 */

struct Writer {
    uint8_t *p, *end, *start;
    uint64_t acc = 0; /* the low `bits` bits are pending */
    int bits = 0;
    bool full = false;
    bool missingCode = false;

    explicit Writer(BitParser *bp) {
        start = p = bp->offsetPtr;
        end = bp->bs->endBufPtr;
        if (p > end)
            start = p = end;
        /* Pending bits of a strip encode carried in the parser, left-aligned. */
        if (bp->bitCount > 0 && bp->bitCount < 32) {
            bits = bp->bitCount;
            acc = bp->currentBits >> (32 - bits);
        }
    }
    inline __attribute__((always_inline)) void emit(uint32_t b) {
        if (p < end)
            *p++ = static_cast<uint8_t>(b);
        else
            full = true;
    }
    /*
     * Writes the 64 bits of word: in one store when none of its bytes is
     * 0xFF and there is room, else byte by byte with a 0x00 after each 0xFF.
     */
    inline __attribute__((always_inline)) void flushWord(uint64_t word) {
        uint64_t inverted = ~word;
        /* Zero when no byte of word is 0xFF (no byte of inverted is 0). */
        bool hasFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
        if (__builtin_expect(!hasFF && end - p >= 8, 1)) {
            word = __builtin_bswap64(word);
            memcpy(p, &word, 8);
            p += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            uint32_t b = static_cast<uint32_t>(word >> shift) & 0xFF;
            emit(b);
            if (b == 0xFF)
                emit(0);
        }
    }
    /*
     * Appends n (0..32) bits (code below 2^n). The low `bits` bits of acc
     * are pending (the bits above them are stale); when the 64 bits fill,
     * they go out as one word and the rest of the code stays.
     */
    inline __attribute__((always_inline)) void put(uint32_t code, int n) {
        int room = 64 - bits;
        if (__builtin_expect(n < room, 1)) {
            acc = (acc << n) | code;
            bits += n;
            return;
        }
        int over = n - room; /* room >= 1, and room <= n < 64 here */
        flushWord((acc << room) | (static_cast<uint64_t>(code) >> over));
        acc = code;
        bits = over;
    }
    /* put for n (0..63) bits of a 64-bit code: two code words with their bits at once. */
    inline __attribute__((always_inline)) void put64(uint64_t code, int n) {
        int room = 64 - bits;
        if (__builtin_expect(n < room, 1)) {
            acc = (acc << n) | code;
            bits += n;
            return;
        }
        int over = n - room;
        flushWord((acc << room) | (code >> over));
        acc = code;
        bits = over;
    }
    void flushWholeBytes() {
        while (bits >= 8) {
            bits -= 8;
            uint32_t b = static_cast<uint32_t>(acc >> bits) & 0xFF;
            emit(b);
            if (b == 0xFF)
                emit(0);
        }
    }
    /* Pads the last byte with 1 bits and writes everything out. */
    void padAndFlush() {
        if (bits & 7)
            put((1u << (8 - (bits & 7))) - 1, 8 - (bits & 7));
        flushWholeBytes();
    }
    void marker(int code) {
        emit(0xFF);
        emit(static_cast<uint32_t>(code));
    }
    /* Stores the state back into the parser: pending bits (fewer than 8) left-aligned. */
    void finish(BitParser *bp, bool endOfScan) {
        if (endOfScan)
            padAndFlush();
        else
            flushWholeBytes();
        bp->offsetPtr = p;
        bp->bs->endDataPtr = p;
        bp->bitCount = bits;
        bp->currentBits = bits ? static_cast<uint32_t>(acc << (32 - bits)) : 0;
    }
    int written() const { return static_cast<int>(p - start); }
};

/* Code words of one scan component, pointing into a JpegHuffTable or a copy of one slot. */
struct Codes {
    const uint32_t *dcWords;
    const uint16_t *dcLengths;
    const uint16_t *acCodes;
    const uint16_t *acLengths;
    const uint8_t *categories;
};

Codes SlotCodes(const JpegHuffTable *t, int slot) {
    return {t->dcWords + 4096 * slot, t->dcLengths + 4096 * slot, t->acCodes + 256 * slot,
            t->acLengths + 256 * slot, t->categories + 1024 * slot};
}

/* An owned copy of one slot, for the strip encoders (the script may free the table). */
struct CodesCopy {
    uint32_t dcWords[4096];
    uint16_t dcLengths[4096];
    uint16_t acCodes[256];
    uint16_t acLengths[256];
    uint8_t categories[1024];
    void copyFrom(const Codes &c) {
        memcpy(dcWords, c.dcWords, sizeof dcWords);
        memcpy(dcLengths, c.dcLengths, sizeof dcLengths);
        memcpy(acCodes, c.acCodes, sizeof acCodes);
        memcpy(acLengths, c.acLengths, sizeof acLengths);
        memcpy(categories, c.categories, sizeof categories);
    }
    Codes codes() const { return {dcWords, dcLengths, acCodes, acLengths, categories}; }
};

enum class Rounding { TowardZero, Nearest };

struct EncodeComponent {
    Codes codes;
    int q[64]; /* quantiser of each zig-zag position, at least 1 */
    /* For the vector quantiser (JpegQuantiseZigZag*), in zig-zag order: q limited to 16
     * bits, what rounding adds, and 1.0f / q16z. */
    alignas(64) int16_t q16z[64], half16z[64];
    alignas(64) float reciprocal16z[64];
    /* The same in natural order (JpegQuantiseZigZagMask*). */
    alignas(64) int16_t q16n[64], half16n[64], threshold16n[64]; /* threshold: q - half */
    alignas(64) float reciprocal16n[64];
    /* For each AC symbol (run << 4 | size): (code << size) << 5 | (length + size), room made
     * for the additional bits, or 0 where the table has no code. */
    uint32_t acWords[256];
    void setPixelTerms(bool nearest) {
        for (int k = 0; k < 64; k++) {
            int limited = std::min(q[k], 32767);
            q16z[k] = static_cast<int16_t>(limited);
            half16z[k] = static_cast<int16_t>(nearest ? limited / 2 : 0);
            reciprocal16z[k] = 1.0f / static_cast<float>(limited);
            q16n[theZigZag[k]] = q16z[k];
            half16n[theZigZag[k]] = half16z[k];
            threshold16n[theZigZag[k]] = static_cast<int16_t>(q16z[k] - half16z[k]);
            reciprocal16n[theZigZag[k]] = reciprocal16z[k];
        }
        for (int symbol = 0; symbol < 256; symbol++) {
            uint32_t size = symbol & 15, length = codes.acLengths[symbol] & 31;
            /* Sizes above 10 never occur (magnitudes are limited to 1023); 0 marks a missing code.
             */
            acWords[symbol] =
                length && size <= 10
                    ? (static_cast<uint32_t>(codes.acCodes[symbol]) << size) << 5 | (length + size)
                    : 0;
        }
    }
    /*
     * True when the tables hold every code the encoder from pixels can ask
     * for: each DC difference of levels in [-1024, 1023], and every run of
     * 0..15 zeros with a size of 1..10, the end of block and the run of 16.
     */
    bool hasEveryCode() const {
        for (int d = 0; d < 4095; d++)
            if (!codes.dcLengths[d])
                return false;
        if (!codes.acLengths[0] || !codes.acLengths[0xF0])
            return false;
        for (int run = 0; run < 16; run++)
            for (int size = 1; size <= 10; size++)
                if (!codes.acLengths[run * 16 + size])
                    return false;
        return true;
    }
    uint64_t recip[64]; /* ceil(2^40 / q): n / q is (n * recip) >> 40 for n < 2^24 */
    int predictor = 0;
    void setReciprocals() {
        for (int k = 0; k < 64; k++)
            recip[k] = ((uint64_t{1} << 40) + static_cast<uint64_t>(q[k]) - 1) /
                       static_cast<uint64_t>(q[k]);
    }
};

/*
 * Encodes one block. The block is read as the transforms read it: numOfAC
 * limited to 0..63 (above 63 counts as none for the whole-scan encoder,
 * which also stores 0 there), the list cut at the first index that is not
 * above its predecessor or lies outside 1..63. Quantised DC levels are
 * limited to [-1024, 1023] and AC
 * magnitudes to 1023, the ranges the baseline code tables cover.
 */
template <Rounding R>
inline void EncodeBlock(Writer &w, EncodeComponent &c, ScBlock *block, bool zeroLongLists) {
    /* dc is not limited before the division: a white block's level-shifted DC of up to
     * 2047 + 1024 (q = 1) must code back exactly; the level is what the tables bound. */
    int dc = block->dc;
    int level = std::clamp((dc - 1024) / c.q[0], -1024, 1023);
    int diff = level - c.predictor;
    c.predictor = level;
    uint32_t len = c.codes.dcLengths[diff + 2047];
    if (!len)
        w.missingCode = true;
    w.put(c.codes.dcWords[diff + 2047], static_cast<int>(len));

    int count = block->numOfAC;
    if (count > 63) {
        count = 0;
        if (zeroLongLists)
            block->numOfAC = 0;
    }
    int next = 1, previous = 0;
    for (int i = 0; i < count; i++) {
        int p = block->index[i];
        if (p <= previous || p > 63)
            break;
        previous = p;
        int v = block->value[i];
        uint32_t numerator = static_cast<uint32_t>(v < 0 ? -v : v);
        if constexpr (R == Rounding::Nearest)
            numerator += static_cast<uint32_t>(c.q[p] / 2);
        /* Most terms quantise to 0: below q there is no quotient to form. */
        if (numerator < static_cast<uint32_t>(c.q[p]))
            continue;
        /* Magnitudes are below 2^17, so the reciprocal gives the exact quotient. */
        int magnitude = static_cast<int>((numerator * c.recip[p]) >> 40);
        magnitude = std::min(magnitude, 1023);
        int quantised = v < 0 ? -magnitude : magnitude;
        int run = p - next;
        next = p + 1;
        while (run > 15) {
            if (!c.codes.acLengths[0xF0])
                w.missingCode = true;
            w.put(c.codes.acCodes[0xF0], c.codes.acLengths[0xF0]);
            run -= 16;
        }
        int s = c.codes.categories[magnitude];
        int symbol = run * 16 + s;
        if (!c.codes.acLengths[symbol])
            w.missingCode = true;
        w.put(c.codes.acCodes[symbol], c.codes.acLengths[symbol]);
        w.put(static_cast<uint32_t>(quantised > 0 ? quantised : quantised - 1) & ((1u << s) - 1),
              s);
    }
    if (next != 64) {
        if (!c.codes.acLengths[0])
            w.missingCode = true;
        w.put(c.codes.acCodes[0], c.codes.acLengths[0]);
    }
}

/*
 * The AC codes of a block from its quantised terms in zig-zag order (the
 * answer of JpegQuantiseZigZag*): each code word and its additional bits
 * in one put, runs of 16 zeros and the end of block as needed. Sets
 * missing for a code the tables lack when CheckCodes, and then the
 * writer's missingCode.
 */
template <bool CheckCodes, bool Natural = false>
inline __attribute__((always_inline)) void PutTerms(Writer &w, const EncodeComponent &c,
                                                    uint64_t present, const uint32_t *terms,
                                                    bool missing) {
    /* Natural: terms are in natural order (JpegQuantiseZigZagMask*), the mask in zig-zag order. */
    auto termAt = [terms](int z) {
        return terms[Natural ? internal::naturalOfZigZag.n[z] : z];
    };
    int next = 1;
    while (present) {
        int p = __builtin_ctzll(present);
        present &= present - 1;
        uint32_t term = termAt(p);
        int run = p - next;
        next = p + 1;
        while (__builtin_expect(run > 15, 0)) {
            if constexpr (CheckCodes)
                missing |= c.codes.acLengths[0xF0] == 0;
            w.put(c.codes.acCodes[0xF0], c.codes.acLengths[0xF0]);
            run -= 16;
        }
        uint32_t word = c.acWords[run * 16 + (term >> 16)];
        if constexpr (CheckCodes)
            missing |= word == 0;
        uint64_t code = (word >> 5) | (term & 0xFFFF);
        int length = static_cast<int>(word & 31);
        /* The next term joins this one in one put when no run of 16 comes between. */
        if (present) {
            int q = __builtin_ctzll(present);
            int secondRun = q - next;
            if (secondRun <= 15) {
                present &= present - 1;
                next = q + 1;
                uint32_t second = termAt(q);
                uint32_t secondWord = c.acWords[secondRun * 16 + (second >> 16)];
                if constexpr (CheckCodes)
                    missing |= secondWord == 0;
                int secondLength = static_cast<int>(secondWord & 31);
                code = code << secondLength | ((secondWord >> 5) | (second & 0xFFFF));
                length += secondLength;
            }
        }
        w.put64(code, length);
    }
    if (next != 64) {
        if constexpr (CheckCodes)
            missing |= c.codes.acLengths[0] == 0;
        w.put(c.codes.acCodes[0], c.codes.acLengths[0]);
    }
    if (missing)
        w.missingCode = true;
}

/*
 * Encodes one block from its forward-DCT coefficients (natural order): the
 * quantisation of every AC term at once, in zig-zag order
 * (JpegQuantiseZigZag*: the terms that stay, with their size categories
 * and additional bits), then the codes of those terms, each code word and
 * its additional bits in one put. The DC level is the quotient truncated
 * toward zero, as EncodeBlock forms it. Without CheckCodes the tables must
 * hold every code the block can need (EncodeComponent::hasEveryCode).
 */
template <bool CheckCodes, class Quantise>
inline __attribute__((always_inline)) void
EncodeCoefficientBlock(Writer &w, EncodeComponent &c, const short *block, Quantise quantise) {
    /* |dc - 1024| < 2^24: the reciprocal gives the exact quotient. */
    int dcDelta = block[0] - 1024;
    int dcLevel = static_cast<int>(
        (static_cast<uint64_t>(dcDelta < 0 ? -dcDelta : dcDelta) * c.recip[0]) >> 40);
    int level = std::clamp(dcDelta < 0 ? -dcLevel : dcLevel, -1024, 1023);
    int diff = level - c.predictor;
    c.predictor = level;
    uint32_t len = c.codes.dcLengths[diff + 2047];
    bool missing = CheckCodes && len == 0;
    w.put(c.codes.dcWords[diff + 2047], static_cast<int>(len));

    alignas(64) uint32_t terms[64];
    uint64_t present = quantise(c, block, terms);
    PutTerms<CheckCodes, Quantise::kNatural>(w, c, present, terms, missing);
}

/*
 * EncodeBlock by the quantiser of the encoder from pixels: the list read as
 * EncodeBlock reads it and scattered into a block in zig-zag order, then
 * every term quantised at once (with EncodeComponent::setPixelTerms made
 * for the rounding R) and coded by PutTerms. The same bits as EncodeBlock.
 */
using ListBlockFn = void (*)(Writer &, EncodeComponent &, ScBlock *, bool);
#if defined(__x86_64__)
template <Rounding R>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2"), flatten)) void
EncodeListBlockAvx512(Writer &w, EncodeComponent &c, ScBlock *block, bool zeroLongLists) {
    int dc = block->dc;
    int level = std::clamp((dc - 1024) / c.q[0], -1024, 1023);
    int diff = level - c.predictor;
    c.predictor = level;
    uint32_t len = c.codes.dcLengths[diff + 2047];
    bool missing = len == 0;
    w.put(c.codes.dcWords[diff + 2047], static_cast<int>(len));

    int count = block->numOfAC;
    if (count > 63) {
        count = 0;
        if (zeroLongLists)
            block->numOfAC = 0;
    }
    alignas(64) int16_t coef[64] = {};
    int previous = 0;
    for (int i = 0; i < count; i++) {
        int p = block->index[i];
        if (p <= previous || p > 63)
            break;
        previous = p;
        coef[p] = block->value[i];
    }
    alignas(64) uint32_t terms[64];
    uint64_t present =
        internal::QuantiseZigZagAvx512Body<false>(coef, c.q16z, c.half16z, c.reciprocal16z, terms);
    PutTerms<true>(w, c, present, terms, missing);
}
#endif
/* The list encoder for rounding R, or null where EncodeBlock itself is to be used. */
template <Rounding R> ListBlockFn PickListBlock() {
#if defined(__x86_64__)
    if (fastPaths && !ScalarForced() && SimdAllows(Simd::Avx512))
        return EncodeListBlockAvx512<R>;
#endif
    return nullptr;
}

/* Writes the restart marker due before MCU m (m > 0) and resets the predictors. */
inline void MaybeRestart(Writer &w, int interval, long m, EncodeComponent *comps, int count) {
    if (interval && m > 0 && m % interval == 0) {
        w.padAndFlush();
        w.marker(0xD0 + static_cast<int>((m / interval - 1) & 7));
        for (int i = 0; i < count; i++)
            comps[i].predictor = 0;
    }
}

int WriterResult(Writer &w, JpegStatus *status) {
    if (w.full)
        return Fail(status, JPEG_NO_ROOM, "the output bitstream is too small");
    if (w.missingCode)
        return Fail(status, JPEG_BAD_TABLES, "the Huffman table lacks a code the data needs");
    return w.written();
}

/* Sets up the encoder's view of component i from the layout and table slot i. */
/* Scan component i's quantiser (divisors of at least 1) and a reset predictor: 0, or the error. */
int SetUpQuant(const JpegHdr *hdr, const JpegScanHdr *scanHdr, int i, EncodeComponent &c,
               JpegStatus *status) {
    int f = scanHdr->scanId[i];
    if (f > 2 || hdr->qtId[f] > 3)
        return Fail(status, JPEG_BAD_TABLES, "scan component %d has no quantisation table", i);
    const JpegQuantTable &qt = hdr->qt[hdr->qtId[f]];
    for (int k = 0; k < 64; k++)
        c.q[k] = std::max<int>(qt.values[k], 1);
    c.setReciprocals();
    c.predictor = 0;
    return 0;
}

int SetUpEncodeComponent(const JpegHdr *hdr, const JpegScanHdr *scanHdr, const JpegHuffTable *t,
                         int i, EncodeComponent &c, JpegStatus *status) {
    if (!t || i >= t->count)
        return Fail(status, JPEG_BAD_TABLES, "the Huffman table has no slot %d", i);
    if (int code = SetUpQuant(hdr, scanHdr, i, c, status))
        return code;
    c.codes = SlotCodes(t, i);
    return 0;
}

/* The fixed layouts: Y blocks per MCU across (2) and down (2 for 4:2:0, 1 for 4:2:2). */
template <int YDown> int CheckFixedLayout(const ScImage *y, const ScImage *u, const ScImage *v) {
    if (!y || !u || !v)
        return JPEG_BAD_COUNT;
    if (y->width < 2 * u->width || v->width < u->width)
        return JPEG_BAD_WIDTH;
    if (y->height < YDown * u->height || v->height < u->height)
        return JPEG_BAD_HEIGHT;
    return 0;
}

/* Encodes the MCUs of a fixed-layout strip; mcuBase is the index of its first MCU in the scan. */
template <int YDown>
void EncodeFixedStrip(Writer &w, EncodeComponent *comps, int interval, long mcuBase, ScImage *y,
                      ScImage *u, ScImage *v) {
    long m = mcuBase;
    ListBlockFn listBlock = PickListBlock<Rounding::Nearest>();
    auto encode = [&](EncodeComponent &c, ScBlock *block) {
        if (listBlock)
            listBlock(w, c, block, false);
        else
            EncodeBlock<Rounding::Nearest>(w, c, block, false);
    };
    for (int my = 0; my < u->height; my++)
        for (int mx = 0; mx < u->width; mx++, m++) {
            MaybeRestart(w, interval, m, comps, 3);
            for (int by = 0; by < YDown; by++)
                for (int bx = 0; bx < 2; bx++)
                    encode(comps[0], BlockAt(y, 2 * mx + bx, YDown * my + by));
            encode(comps[1], BlockAt(u, mx, my));
            encode(comps[2], BlockAt(v, mx, my));
        }
}

template <int YDown>
int EncodeFixed(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t, ScImage *y, ScImage *u,
                ScImage *v, BitParser *bp, JpegStatus *status) {
    int code = CheckFixedLayout<YDown>(y, u, v);
    if (code < 0)
        return code;
    EncodeComponent comps[3];
    for (int i = 0; i < 3; i++) {
        if ((code = SetUpEncodeComponent(hdr, scanHdr, t, i, comps[i], status)) < 0)
            return code;
        comps[i].setPixelTerms(true);
    }
    Writer w(bp);
    EncodeFixedStrip<YDown>(w, comps, static_cast<uint16_t>(hdr->restartInterval), 0, y, u, v);
    w.finish(bp, true);
    return WriterResult(w, status);
}

/* The state of one strip encoder. */
struct IncrementalEncode {
    bool started = false;
    EncodeComponent comps[3];
    std::unique_ptr<CodesCopy> copies[3];
    int interval = 0;
    long mcus = 0; /* MCUs written so far */
};
IncrementalEncode incEncode420, incEncode422;

template <int YDown>
int EncodeIncremental(IncrementalEncode &state, JpegHdr *hdr, JpegScanHdr *scanHdr,
                      JpegHuffTable *t, ScImage *y, ScImage *u, ScImage *v, BitParser *bp,
                      JpegStatus *status) {
    if (!y) {
        if (!state.started) {
            int code;
            for (int i = 0; i < 3; i++) {
                if ((code = SetUpEncodeComponent(hdr, scanHdr, t, i, state.comps[i], status)) < 0)
                    return code;
                if (!state.copies[i])
                    state.copies[i].reset(new CodesCopy);
                state.copies[i]->copyFrom(state.comps[i].codes);
                state.comps[i].codes = state.copies[i]->codes();
                state.comps[i].setPixelTerms(true);
            }
            state.interval = static_cast<uint16_t>(hdr->restartInterval);
            state.mcus = 0;
            state.started = true;
            return 0;
        }
        state.started = false;
        Writer w(bp);
        w.finish(bp, true);
        return WriterResult(w, status);
    }
    if (!state.started)
        return 0;
    int code = CheckFixedLayout<YDown>(y, u, v);
    if (code < 0)
        return code;
    Writer w(bp);
    EncodeFixedStrip<YDown>(w, state.comps, state.interval, state.mcus, y, u, v);
    state.mcus += static_cast<long>(u->width) * u->height;
    w.finish(bp, false);
    return WriterResult(w, status);
}

/* ---- Progressive scans -------------------------------------------------------------------------
 *
 * A progressive frame codes each component's coefficients in several scans:
 * DC scans (position 0, any set of components) and AC scans (a band
 * Ss..Se of one component), each either a first scan of its positions
 * (the values shifted left by Al) or a refinement adding bit Al. The
 * images hold the coefficients decoded so far, dequantised as after a
 * baseline scan, so that between and after scans every DCT-domain
 * operation applies. A refinement works on the quantised values, which the
 * dequantised ones give back exactly (division by the quantiser).
 */

enum class ScanKind { DcFirst, DcRefine, AcFirst, AcRefine };

ScanKind KindOf(const JpegScanHdr *s) {
    if (s->ss == 0)
        return s->ah ? ScanKind::DcRefine : ScanKind::DcFirst;
    return s->ah ? ScanKind::AcRefine : ScanKind::AcFirst;
}

/*
 * Checks that the scan continues the progression of every component it
 * codes (first scans of positions not coded yet, refinements of the next
 * bit down, AC only after the component's DC) and records it. Nothing is
 * recorded when the scan is refused.
 */
int AdvanceProgression(JpegHdr *hdr, const JpegScanHdr *s, JpegStatus *status) {
    for (int i = 0; i < s->numOfComponents; i++) {
        int f = s->scanId[i];
        const int8_t *bits = hdr->coefBits[f];
        if (s->ss > 0 && bits[0] < 0)
            return Fail(status, JPEG_BAD_PROGRESSION,
                        "an AC scan of component %d comes before its first DC scan", f);
        for (int k = s->ss; k <= s->se; k++) {
            if (s->ah == 0 && bits[k] >= 0)
                return Fail(status, JPEG_BAD_PROGRESSION,
                            "a first scan of component %d overlaps an earlier scan at position %d",
                            f, k);
            if (s->ah != 0 && bits[k] < 0)
                return Fail(status, JPEG_BAD_PROGRESSION,
                            "a refinement of component %d at position %d comes before its first "
                            "scan",
                            f, k);
            if (s->ah != 0 && bits[k] != s->ah)
                return Fail(status, JPEG_BAD_PROGRESSION,
                            "a refinement of bit %d of component %d at position %d follows bit %d",
                            s->al, f, k, bits[k]);
        }
    }
    for (int i = 0; i < s->numOfComponents; i++)
        for (int k = s->ss; k <= s->se; k++)
            hdr->coefBits[s->scanId[i]][k] = static_cast<int8_t>(s->al);
    return 0;
}

/* Sets every block of an image to all-zero coefficients (before a component's first scan). */
void ClearCoefficients(ScImage *image) {
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) {
            ScBlock *b = BlockAt(image, x, y);
            b->dc = 1024;
            b->numOfAC = 0;
        }
}

/* The quantised AC coefficients of a block by zig-zag position (the list read as sanitised). */
void ExpandAc(const ScBlock *b, const int *q, int32_t *coef) {
    /* Cleared a vector at a time (a string store is slow for 256 bytes). */
    typedef int32_t Lanes __attribute__((vector_size(16), aligned(4)));
    for (int k = 0; k < 64; k += 4)
        *reinterpret_cast<Lanes *>(coef + k) = Lanes{};
    int count = std::clamp<int>(b->numOfAC, 0, 63), previous = 0;
    for (int i = 0; i < count; i++) {
        int k = b->index[i];
        if (k <= previous || k > 63)
            break;
        previous = k;
        coef[k] = b->value[i] / q[k];
    }
}

/* Bit k set when coef[k] is not 0. */
inline uint64_t NonzeroPositions(const int32_t *coef) {
    uint64_t mask = 0;
#if defined(__x86_64__)
    /* Eight at a time: compared with 0, packed to bytes, their top bits gathered. */
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) {
        __m128i a =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + k)), zero);
        __m128i b =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + k + 4)), zero);
        unsigned zeros =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), zero)));
        mask |= static_cast<uint64_t>(~zeros & 0xFF) << k;
    }
#else
    for (int k = 0; k < 64; k++)
        mask |= static_cast<uint64_t>(coef[k] != 0) << k;
#endif
    return mask;
}

/* Stores quantised AC coefficients back as the block's dequantised list. */
void PackAc(ScBlock *b, const int *q, const int32_t *coef) {
    int n = 0;
    /* The nonzero positions 1..63 in increasing order, without a branch per position. */
    for (uint64_t terms = NonzeroPositions(coef) & ~uint64_t{1}; terms; terms &= terms - 1) {
        int k = __builtin_ctzll(terms);
        b->index[n] = static_cast<uint8_t>(k);
        b->value[n] = Clamp16(static_cast<int64_t>(coef[k]) * q[k]);
        n++;
    }
    b->numOfAC = static_cast<int8_t>(n);
}

inline uint32_t GetBits(Reader &r, int n) {
    if (n == 0)
        return 0;
    if (r.bits < n)
        r.fill();
    return r.take(n);
}

struct ProgressiveState {
    ScanKind kind;
    int ss, se, al;
    long eobRun = 0;
};

template <bool Fast>
int DecodeProgressiveBlock(Reader &r, Component &c, ProgressiveState &ps, ScBlock *block,
                           JpegStatus *status) {
    int value = 0;
    switch (ps.kind) {
    case ScanKind::DcFirst: {
        uint32_t symbol = DecodeSymbol<Fast>(r, c.dcTable, value);
        if (!(symbol & 0x100u) && symbol) {
            int s = static_cast<int>(symbol);
            if (s > 11)
                return Fail(status, JPEG_BAD_SCAN_DATA, "DC difference of size %d", s);
            value = Extend(GetBits(r, s), s);
        } else if (!(symbol & 0x100u)) {
            value = 0;
        }
        c.predictor = std::clamp(c.predictor + value, -kPredictorLimit, kPredictorLimit);
        if (block)
            block->dc =
                Clamp16(static_cast<int64_t>(c.predictor) * (int64_t{1} << ps.al) * c.q[0] + 1024);
        return 0;
    }
    case ScanKind::DcRefine: {
        if (GetBits(r, 1) && block) {
            int32_t coef = (block->dc - 1024) / c.q[0];
            coef |= 1 << ps.al;
            block->dc = Clamp16(static_cast<int64_t>(coef) * c.q[0] + 1024);
        }
        return 0;
    }
    case ScanKind::AcFirst: {
        if (ps.eobRun > 0) {
            ps.eobRun--;
            return 0;
        }
        int32_t coef[64];
        ExpandAc(block, c.q, coef);
        for (int k = ps.ss; k <= ps.se; k++) {
            uint32_t symbol = DecodeSymbol<Fast>(r, c.acTable, value);
            int run = (symbol >> 4) & 15, s = symbol & 15;
            if (s) {
                k += run;
                if (k > ps.se)
                    return Fail(status, JPEG_BAD_SCAN_DATA, "AC run past the end of the band");
                if (!(symbol & 0x100u))
                    value = Extend(GetBits(r, s), s);
                coef[k] = value * (1 << ps.al);
            } else if (run == 15) {
                k += 15;
            } else {
                ps.eobRun = (1L << run) - 1;
                if (run)
                    ps.eobRun += GetBits(r, run);
                break;
            }
        }
        PackAc(block, c.q, coef);
        return 0;
    }
    case ScanKind::AcRefine: {
        const int p1 = 1 << ps.al, m1 = -p1;
        int32_t coef[64];
        ExpandAc(block, c.q, coef);
        int k = ps.ss;
        /* A nonzero coefficient met on the way gets its correction bit. */
        auto refine = [&](int32_t &x) {
            if (GetBits(r, 1) && (x & p1) == 0)
                x += x >= 0 ? p1 : m1;
        };
        if (ps.eobRun == 0) {
            for (; k <= ps.se; k++) {
                uint32_t symbol = DecodeSymbol<Fast>(r, c.acTable, value);
                int run = (symbol >> 4) & 15, s = symbol & 15;
                int newValue = 0;
                if (s) {
                    if (s != 1)
                        return Fail(status, JPEG_BAD_SCAN_DATA,
                                    "a refinement coefficient of size %d", s);
                    if (!(symbol & 0x100u))
                        value = GetBits(r, 1) ? 1 : -1;
                    newValue = value > 0 ? p1 : m1;
                } else if (run != 15) {
                    ps.eobRun = 1L << run;
                    if (run)
                        ps.eobRun += GetBits(r, run);
                    break;
                }
                /* Skip `run` zero coefficients, refining the nonzero ones passed. */
                for (; k <= ps.se; k++) {
                    if (coef[k])
                        refine(coef[k]);
                    else if (--run < 0)
                        break;
                }
                if (newValue) {
                    if (k > ps.se)
                        return Fail(status, JPEG_BAD_SCAN_DATA,
                                    "a refinement coefficient past the end of the band");
                    coef[k] = newValue;
                }
            }
        }
        if (ps.eobRun > 0) {
            /* The nonzero coefficients of positions k..se, in increasing order (refining
             * changes no coefficient to or from 0). */
            if (k <= ps.se) {
                uint64_t band = (~uint64_t{0} << k) & (~uint64_t{0} >> (63 - ps.se));
                for (uint64_t terms = NonzeroPositions(coef) & band; terms; terms &= terms - 1)
                    refine(coef[__builtin_ctzll(terms)]);
            }
            ps.eobRun--;
        }
        PackAc(block, c.q, coef);
        return 0;
    }
    }
    return 0;
}

/*
 * Decodes the MCUs of a progressive scan. The decode stops after the first
 * MCU whose bits ran past the data (`firstOverrun`): the blocks after it keep
 * what the earlier scans gave them.
 */
int DecodeProgressiveMcus(Reader &r, Layout &layout, ProgressiveState &ps, long &firstOverrun,
                          JpegStatus *status) {
    long total = layout.total();
    for (long m = 0; m < total; m++) {
        if (layout.restartInterval && m > 0 && m % layout.restartInterval == 0) {
            int code = Restart(r, layout, status);
            if (code < 0)
                return code;
            ps.eobRun = 0;
        }
        int mx = static_cast<int>(m % layout.mcusAcross),
            my = static_cast<int>(m / layout.mcusAcross);
        for (int i = 0; i < layout.count; i++) {
            Component &c = layout.comp[i];
            for (int y = 0; y < c.v; y++)
                for (int x = 0; x < c.h; x++) {
                    ScBlock *block =
                        c.image ? BlockAt(c.image, c.h * mx + x, c.v * my + y) : nullptr;
                    int code = fastPaths ? DecodeProgressiveBlock<true>(r, c, ps, block, status)
                                         : DecodeProgressiveBlock<false>(r, c, ps, block, status);
                    if (code < 0 && r.overrun()) {
                        /* Zero bits past the end of the data are no code: the data ran out. */
                        firstOverrun = m;
                        return 0;
                    }
                    if (code < 0) {
                        char reason[sizeof status->detail];
                        snprintf(reason, sizeof reason, "%s", status ? status->detail : "");
                        return Fail(status, JPEG_BAD_SCAN_DATA, "MCU %ld: %s", m, reason);
                    }
                }
        }
        if (r.overrun()) {
            firstOverrun = m;
            return 0;
        }
    }
    return 0;
}

/* The position of the next marker other than RSTn at or after p (or end). */
const uint8_t *NextMarker(const uint8_t *p, const uint8_t *end) {
    while (p + 1 < end &&
           !(p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF && (p[1] < 0xD0 || p[1] > 0xD7)))
        p++;
    return p + 1 < end ? p : end;
}

int ParseProgressive(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images, int count,
                     bool selective, bool dcOnly, JpegStatus *status) {
    Layout layout;
    int code = SetUpLayout(hdr, scanHdr, images, count, true, selective, layout, status);
    if (code < 0)
        return code;
    for (int i = 0; i < layout.count; i++)
        for (int k = 0; k < 64; k++)
            layout.comp[i].q[k] = std::max(layout.comp[i].q[k], 1);
    ProgressiveState ps{KindOf(scanHdr), scanHdr->ss, scanHdr->se, scanHdr->al};
    /* An AC scan whose one component is left out is skipped whole: it cannot be parsed without
     * the coefficients a refinement continues. */
    bool skip = ps.kind != ScanKind::DcFirst && ps.kind != ScanKind::DcRefine &&
                (dcOnly || !layout.comp[0].image);
    DecodeTables tables;
    if (!skip && (code = BuildDecodeTables(hdr, layout, tables, status)) < 0)
        return code;
    if ((code = AdvanceProgression(hdr, scanHdr, status)) < 0)
        return code;
    Reader r = ReaderAt(bp);
    if (skip) {
        const uint8_t *at = NextMarker(r.floor, r.end);
        bp->offsetPtr = const_cast<uint8_t *>(at);
        bp->bitCount = 0;
        bp->currentBits = 0;
        return static_cast<int>(at - r.floor);
    }
    if (ps.kind == ScanKind::DcFirst)
        for (int i = 0; i < layout.count; i++)
            if (layout.comp[i].image)
                ClearCoefficients(layout.comp[i].image);
    long firstOverrun = -1;
    code = DecodeProgressiveMcus(r, layout, ps, firstOverrun, status);
    const uint8_t *at = r.back(r.unreadBytes());
    int consumed = static_cast<int>(at - r.floor);
    bp->offsetPtr = const_cast<uint8_t *>(at);
    bp->bitCount = 0;
    bp->currentBits = 0;
    if (code < 0)
        return code;
    if (firstOverrun >= 0)
        return Fail(status, JPEG_SCAN_TRUNCATED,
                    "the scan data ends in MCU %ld of %ld (the rest of the scan is not decoded)",
                    firstOverrun, layout.total());
    return consumed;
}

/* ---- Optimised Huffman tables ---------------------------------------------------------------- */

/* Symbol counts of one scan: DC categories and AC symbols per table identifier. */
struct SymbolCounts {
    long dc[4][257] = {};
    long ac[4][257] = {};
};

inline int BitLength(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

/* Counts the symbols EncodeBlock<R> writes for a block (same reading and quantisation). */
template <Rounding R>
inline void CountBlock(EncodeComponent &c, const ScBlock *block, long *dcCounts, long *acCounts) {
    int level = std::clamp((block->dc - 1024) / c.q[0], -1024, 1023);
    int diff = level - c.predictor;
    c.predictor = level;
    dcCounts[BitLength(static_cast<uint32_t>(diff < 0 ? -diff : diff))]++;
    int count = block->numOfAC;
    if (count > 63)
        count = 0;
    int next = 1, previous = 0;
    for (int i = 0; i < count; i++) {
        int p = block->index[i];
        if (p <= previous || p > 63)
            break;
        previous = p;
        int v = block->value[i];
        uint32_t numerator = static_cast<uint32_t>(v < 0 ? -v : v);
        if constexpr (R == Rounding::Nearest)
            numerator += static_cast<uint32_t>(c.q[p] / 2);
        if (numerator < static_cast<uint32_t>(c.q[p]))
            continue;
        int magnitude = std::min(static_cast<int>((numerator * c.recip[p]) >> 40), 1023);
        int run = p - next;
        next = p + 1;
        while (run > 15) {
            acCounts[0xF0]++;
            run -= 16;
        }
        acCounts[run * 16 + BitLength(static_cast<uint32_t>(magnitude))]++;
    }
    if (next != 64)
        acCounts[0]++;
}

/*
 * The code set of least total length for the counts, with no code of all
 * 1 bits and none longer than 16 bits: Huffman's construction taking, of
 * equal counts, the higher symbol first, then lengths above 16 folded into
 * shorter ones, and symbols listed by length, then value. `freq` is used up.
 */
void BuildOptimalCodeSet(long *freq, JpegCodeSet &out) {
    constexpr int kMaxLength = 32;
    int bits[kMaxLength + 1] = {};
    int codeSize[257] = {}, others[257];
    for (int &o : others)
        o = -1;
    freq[256] = 1; /* a reserved symbol keeps every real code from being all 1 bits */
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1000000000L;
        for (int i = 0; i <= 256; i++)
            if (freq[i] && freq[i] <= v) {
                v = freq[i];
                c1 = i;
            }
        v = 1000000000L;
        for (int i = 0; i <= 256; i++)
            if (freq[i] && freq[i] <= v && i != c1) {
                v = freq[i];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        codeSize[c1]++;
        while (others[c1] >= 0) {
            c1 = others[c1];
            codeSize[c1]++;
        }
        others[c1] = c2;
        codeSize[c2]++;
        while (others[c2] >= 0) {
            c2 = others[c2];
            codeSize[c2]++;
        }
    }
    for (int i = 0; i <= 256; i++)
        if (codeSize[i])
            bits[std::min(codeSize[i], kMaxLength)]++;
    int i = kMaxLength;
    for (; i > 16; i--)
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                j--;
            bits[i] -= 2;
            bits[i - 1]++;
            bits[j + 1] += 2;
            bits[j]--;
        }
    while (bits[i] == 0)
        i--;
    bits[i]--; /* the reserved symbol's code goes */
    for (int k = 1; k <= 16; k++)
        out.bits[k - 1] = static_cast<uint8_t>(bits[k]);
    memset(out.values, 0, sizeof out.values);
    int p = 0;
    for (int length = 1; length <= kMaxLength; length++)
        for (int s = 0; s <= 255; s++)
            if (codeSize[s] == length)
                out.values[p++] = static_cast<uint8_t>(s);
}

template <Rounding R>
void CountScan(const Layout &layout, EncodeComponent *comps, SymbolCounts &counts,
               const JpegScanHdr *scanHdr) {
    long total = layout.total();
    for (long m = 0; m < total; m++) {
        if (layout.restartInterval && m > 0 && m % layout.restartInterval == 0)
            for (int i = 0; i < layout.count; i++)
                comps[i].predictor = 0;
        int mx = static_cast<int>(m % layout.mcusAcross),
            my = static_cast<int>(m / layout.mcusAcross);
        for (int i = 0; i < layout.count; i++) {
            const Component &c = layout.comp[i];
            for (int y = 0; y < c.v; y++)
                for (int x = 0; x < c.h; x++)
                    CountBlock<R>(comps[i], BlockAt(c.image, c.h * mx + x, c.v * my + y),
                                  counts.dc[scanHdr->dcId[i]], counts.ac[scanHdr->acId[i]]);
        }
    }
}

} // namespace

int kiv::JpegOptimizeTables(JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images, int count,
                            bool nearest, JpegStatus *status) {
    Layout layout;
    int code = SetUpLayout(hdr, scanHdr, images, count, false, false, layout, status);
    if (code < 0)
        return code;
    EncodeComponent comps[3];
    for (int i = 0; i < count; i++)
        if ((code = SetUpQuant(hdr, scanHdr, i, comps[i], status)) < 0)
            return code;
    std::unique_ptr<SymbolCounts> counts(new SymbolCounts);
    if (nearest)
        CountScan<Rounding::Nearest>(layout, comps, *counts, scanHdr);
    else
        CountScan<Rounding::TowardZero>(layout, comps, *counts, scanHdr);
    bool dcDone[4] = {}, acDone[4] = {};
    /* The header then writes exactly this scan's tables. */
    for (JpegHuffPair &pair : hdr->huffTables)
        pair.htFlags = 0;
    for (int i = 0; i < count; i++) {
        int d = scanHdr->dcId[i], a = scanHdr->acId[i];
        if (!dcDone[d]) {
            BuildOptimalCodeSet(counts->dc[d], hdr->huffTables[d].dc);
            hdr->huffTables[d].htFlags |= 1;
            dcDone[d] = true;
        }
        if (!acDone[a]) {
            BuildOptimalCodeSet(counts->ac[a], hdr->huffTables[a].ac);
            hdr->huffTables[a].htFlags |= 2;
            acDone[a] = true;
        }
    }
    return 0;
}

void kiv::JpegFrameImageSize(const JpegHdr *hdr, int c, int *width, int *height) {
    const int w = static_cast<uint16_t>(hdr->width), h = static_cast<uint16_t>(hdr->height);
    const int hMax = std::max<int>(hdr->maxBlockWidth, 1),
              vMax = std::max<int>(hdr->maxBlockHeight, 1);
    const int hi = c >= 0 && c < 3 ? hdr->blockWidth[c] : 1,
              vi = c >= 0 && c < 3 ? hdr->blockHeight[c] : 1;
    if (hdr->numOfComponents == 1) {
        *width = CeilDiv(CeilDiv(w * hi, hMax), 8);
        *height = CeilDiv(CeilDiv(h * vi, vMax), 8);
    } else {
        *width = CeilDiv(w, 8 * hMax) * hi;
        *height = CeilDiv(h, 8 * vMax) * vi;
    }
}

/* ---- Decoding
 * ------------------------------------------------------------------------------------ */

namespace {
/* The whole-scan decode; with dcOnly the blocks get their DC alone (see JpegScanParseDcEx). */
int ParseScan(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images, int count,
              bool selective, bool dcOnly, JpegStatus *status) {
    if (hdr->progressive)
        return ParseProgressive(bp, hdr, scanHdr, images, count, selective, dcOnly, status);
    Layout layout;
    int code = SetUpLayout(hdr, scanHdr, images, count, true, selective, layout, status);
    if (code < 0)
        return code;
    DecodeTables tables;
    if ((code = BuildDecodeTables(hdr, layout, tables, status, dcOnly)) < 0)
        return code;
    Reader r = ReaderAt(bp);
    long firstOverrun = -1;
    code = dcOnly ? DecodeMcus<false>(r, layout, 0, layout.total(), firstOverrun, status)
                  : DecodeMcus<true>(r, layout, 0, layout.total(), firstOverrun, status);
    /* Whole unread bytes go back; the padding bits of the last byte are dropped. */
    const uint8_t *at = r.back(r.unreadBytes());
    int consumed = static_cast<int>(at - r.floor);
    bp->offsetPtr = const_cast<uint8_t *>(at);
    bp->bitCount = 0;
    bp->currentBits = 0;
    if (code < 0)
        return code;
    if (firstOverrun >= 0)
        return TruncatedScan(firstOverrun, layout.total(), status);
    return consumed;
}
} // namespace

int kiv::JpegScanParseEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                         int count, bool selective, JpegStatus *status) {
    return ParseScan(bp, hdr, scanHdr, images, count, selective, false, status);
}

namespace {
/*
 * Checks the sample planes of a scan decoded to or encoded from pixels:
 * one per component, each at least scale samples per block of the
 * component both ways. 0, or the count, width or height error.
 */
int CheckPlanes(const Layout &layout, ByteImage *const *planes, int count, int scale) {
    for (int i = 0; i < count; i++) {
        const Component &c = layout.comp[i];
        if (!planes[i])
            return JPEG_BAD_COUNT;
        if (planes[i]->width < scale * c.blocksWide)
            return JPEG_BAD_WIDTH;
        if (planes[i]->height < scale * c.blocksHigh)
            return JPEG_BAD_HEIGHT;
    }
    return 0;
}

/* The decodes of a baseline scan into planes: samples (8 per block) or block means (1). */
int DecodePlanes(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ByteImage **planes, int count,
                 bool dcOnly, JpegStatus *status) {
    if (hdr->progressive)
        return Fail(status, JPEG_UNSUPPORTED,
                    "a progressive scan adds to coefficients: decode it into ScImages");
    Layout layout;
    ScImage *none[3] = {nullptr, nullptr, nullptr};
    int code = SetUpLayout(hdr, scanHdr, none, count, true, true, layout, status);
    if (code < 0)
        return code;
    if ((code = CheckPlanes(layout, planes, count, dcOnly ? 1 : 8)) < 0)
        return code;
    DecodeTables tables;
    if ((code = BuildDecodeTables(hdr, layout, tables, status, dcOnly)) < 0)
        return code;
    Reader r = ReaderAt(bp);
    long firstOverrun = -1;
    code = dcOnly ? DecodeMcusDcToPixels(r, layout, planes, firstOverrun, status)
                  : DecodeMcusToPixels(r, layout, planes, firstOverrun, status);
    const uint8_t *at = r.back(r.unreadBytes());
    int consumed = static_cast<int>(at - r.floor);
    bp->offsetPtr = const_cast<uint8_t *>(at);
    bp->bitCount = 0;
    bp->currentBits = 0;
    if (code < 0)
        return code;
    if (firstOverrun >= 0)
        return TruncatedScan(firstOverrun, layout.total(), status);
    return consumed;
}
} // namespace

int kiv::JpegScanDecodePlanesEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                ByteImage **planes, int count, JpegStatus *status) {
    return DecodePlanes(bp, hdr, scanHdr, planes, count, false, status);
}

int kiv::JpegScanDcDecodePlanesEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                  ByteImage **planes, int count, JpegStatus *status) {
    return DecodePlanes(bp, hdr, scanHdr, planes, count, true, status);
}

int kiv::JpegScanParseDcEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                           int count, JpegStatus *status) {
    return ParseScan(bp, hdr, scanHdr, images, count, false, true, status);
}

int JpegScanParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images, int count) {
    return JpegScanParseEx(bp, hdr, scanHdr, images, count, false, nullptr);
}

int JpegScanSelectiveParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                           int count) {
    return JpegScanParseEx(bp, hdr, scanHdr, images, count, true, nullptr);
}

namespace kiv {
void JpegSetFastPaths(bool fast) { fastPaths = fast; }

int JpegScanIncParseStartEx(BitParser *, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                            int count, JpegStatus *status) {
    IncrementalDecode &s = incDecode;
    s.started = false;
    if (hdr->progressive)
        return Fail(status, JPEG_UNSUPPORTED,
                    "progressive scans are decoded whole, not incrementally");
    s.tables = DecodeTables();
    s.layout = Layout();
    int code = SetUpLayout(hdr, scanHdr, images, count, true, false, s.layout, status);
    if (code < 0)
        return code;
    if ((code = BuildDecodeTables(hdr, s.layout, s.tables, status)) < 0)
        return code;
    for (int i = 0; i < count; i++)
        s.imageIds[i] = KivIdOf(images[i]);
    s.next = 0;
    s.skipBits = 0;
    s.firstOverrun = -1;
    s.started = true;
    long total = s.layout.total();
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

int JpegScanIncParseEx(BitParser *bp, int howMany, JpegStatus *status) {
    IncrementalDecode &s = incDecode;
    if (!s.started)
        return 0;
    /* The images are looked up again: the script may have freed or reclipped one. */
    for (int i = 0; i < s.layout.count; i++) {
        Component &c = s.layout.comp[i];
        if (s.imageIds[i] >= 0) {
            c.image = static_cast<ScImage *>(KivGetTypedByNum(s.imageIds[i], "kivSC____"));
            if (!c.image)
                return Fail(status, JPEG_STALE, "the image of scan component %d has been freed", i);
        }
        if (c.image->width != c.blocksWide || c.image->height != c.blocksHigh)
            return Fail(status, JPEG_STALE, "the image of scan component %d has changed size", i);
    }
    long total = s.layout.total();
    long to = howMany > 0 ? std::min(total, s.next + howMany) : s.next;
    Reader r = ReaderAt(bp);
    if (s.skipBits) {
        r.fill();
        r.take(s.skipBits);
    }
    int code = DecodeMcus(r, s.layout, s.next, to, s.firstOverrun, status);
    s.next = to;
    /* Whole unread bytes go back to the stream; a partly read byte stays under the position. */
    int partial = to < total ? r.unreadPartialBits() : 0;
    const uint8_t *at = r.back(r.unreadBytes() + (partial ? 1 : 0));
    s.skipBits = partial ? 8 - partial : 0;
    bp->offsetPtr = const_cast<uint8_t *>(at);
    bp->bitCount = 0;
    bp->currentBits = 0;
    if (code < 0) {
        s.started = false;
        return code;
    }
    if (to == total && s.firstOverrun >= 0)
        return TruncatedScan(s.firstOverrun, total, status);
    return static_cast<int>(std::min<long>(to, INT32_MAX));
}
} // namespace kiv

int JpegScanIncParseStart(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                          int count) {
    return JpegScanIncParseStartEx(bp, hdr, scanHdr, images, count, nullptr);
}

int JpegScanIncParse(BitParser *bp, JpegHdr *, JpegScanHdr *, ScImage **, int, int howMany) {
    return JpegScanIncParseEx(bp, howMany, nullptr);
}

int JpegScanIncParseEnd(BitParser *, JpegHdr *, JpegScanHdr *, ScImage **, int) {
    incDecode.started = false;
    incDecode.tables = DecodeTables();
    return 0;
}

/* ---- Encoding
 * ---------------------------------------------------------------------------------------- */

int kiv::JpegScanEncodeEx(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                          ScImage **images, int count, BitParser *bp, JpegStatus *status) {
    Layout layout;
    int code = SetUpLayout(hdr, scanHdr, images, count, false, false, layout, status);
    if (code < 0)
        return code;
    EncodeComponent comps[3];
    for (int i = 0; i < count; i++)
        if ((code = SetUpEncodeComponent(hdr, scanHdr, table, i, comps[i], status)) < 0)
            return code;
    for (int i = 0; i < count; i++)
        comps[i].setPixelTerms(false);
    ListBlockFn listBlock = PickListBlock<Rounding::TowardZero>();
    Writer w(bp);
    long total = layout.total();
    for (long m = 0; m < total; m++) {
        MaybeRestart(w, layout.restartInterval, m, comps, count);
        int mx = static_cast<int>(m % layout.mcusAcross),
            my = static_cast<int>(m / layout.mcusAcross);
        for (int i = 0; i < count; i++) {
            const Component &c = layout.comp[i];
            for (int y = 0; y < c.v; y++)
                for (int x = 0; x < c.h; x++) {
                    ScBlock *block = BlockAt(c.image, c.h * mx + x, c.v * my + y);
                    if (listBlock)
                        listBlock(w, comps[i], block, true);
                    else
                        EncodeBlock<Rounding::TowardZero>(w, comps[i], block, true);
                }
        }
    }
    w.finish(bp, true);
    return WriterResult(w, status);
}

namespace {
/* Blocks transformed ahead of their coding, at most this many at a time. */
constexpr int kTransformedBlocks = 96;

/*
 * Every MCU of a scan from pixel planes. The MCUs of a row are taken in
 * runs: the blocks of each component row of the run are transformed in one
 * call (kiv::ForwardDctPixels: neighbouring blocks four or two at a time
 * where the processor allows), then quantised and coded MCU by MCU in scan
 * order (EncodeCoefficientBlock).
 */
template <bool CheckCodes, class Quantise>
inline __attribute__((always_inline)) void
EncodePlaneMcusBody(Writer &out, const Layout &layout, EncodeComponent *comps, ByteImage **planes,
                    Quantise quantise) {
    /* The writer is a local whose address never escapes, so that its state stays in
     * registers: the bytes it stores could otherwise alias it. */
    Writer w = out;
    int blocksPerMcu = 0;
    for (int i = 0; i < layout.count; i++)
        blocksPerMcu += layout.comp[i].h * layout.comp[i].v;
    const int run = std::max(1, kTransformedBlocks / blocksPerMcu);
    alignas(64) short coef[64 * std::max(kTransformedBlocks, 48)];
    for (int my = 0; my < layout.mcusDown; my++) {
        for (int mx0 = 0; mx0 < layout.mcusAcross; mx0 += run) {
            const int n = std::min(run, layout.mcusAcross - mx0);
            /* Component i, block row y of the run: n * h blocks from rowStart[i][y]. */
            short *rowStart[3][4];
            short *at = coef;
            for (int i = 0; i < layout.count; i++) {
                const Component &c = layout.comp[i];
                const ByteImage *plane = planes[i];
                for (int y = 0; y < c.v; y++) {
                    const unsigned char *pixels =
                        plane->firstByte +
                        static_cast<ptrdiff_t>(8 * (c.v * my + y)) * plane->parentWidth +
                        8 * c.h * mx0;
                    ForwardDctPixels(pixels, plane->parentWidth, n * c.h, at);
                    rowStart[i][y] = at;
                    at += 64 * n * c.h;
                }
            }
            /* The samples of the next run are fetched into the cache while this one is coded. */
            int nextX = mx0 + run, nextY = my;
            if (nextX >= layout.mcusAcross)
                nextX = 0, nextY++;
            if (nextY < layout.mcusDown) {
                int nextN = std::min(run, layout.mcusAcross - nextX);
                for (int i = 0; i < layout.count; i++) {
                    const Component &c = layout.comp[i];
                    const ByteImage *plane = planes[i];
                    for (int r = 0; r < 8 * c.v; r++) {
                        const unsigned char *from =
                            plane->firstByte +
                            static_cast<ptrdiff_t>(8 * c.v * nextY + r) * plane->parentWidth +
                            8 * c.h * nextX;
                        for (int b = 0; b < 8 * c.h * nextN; b += 64)
                            __builtin_prefetch(from + b);
                        __builtin_prefetch(from + 8 * c.h * nextN - 1);
                    }
                }
            }
            for (int k = 0; k < n; k++) {
                long m = static_cast<long>(my) * layout.mcusAcross + mx0 + k;
                if (layout.restartInterval && m > 0 && m % layout.restartInterval == 0) {
                    out = w;
                    MaybeRestart(out, layout.restartInterval, m, comps, layout.count);
                    w = out;
                }
                for (int i = 0; i < layout.count; i++) {
                    const Component &c = layout.comp[i];
                    for (int y = 0; y < c.v; y++)
                        for (int x = 0; x < c.h; x++)
                            EncodeCoefficientBlock<CheckCodes>(
                                w, comps[i], rowStart[i][y] + 64 * (c.h * k + x), quantise);
                }
            }
        }
    }
    out = w;
}

/*
 * The coding loop compiled for each instruction set and chosen once at
 * load: for AVX-512 with its quantiser inlined, for processors with the
 * bit-manipulation extensions (shifts by a register without flag updates,
 * trailing-zero counts) and for plain x86-64; each with and without the
 * check for codes missing from the tables. Same result.
 */
using EncodePlaneMcusFn = void (*)(Writer &, const Layout &, EncodeComponent *, ByteImage **,
                                   JpegQuantiseFn);
struct EncodePlaneMcusFns {
    EncodePlaneMcusFn checked, unchecked;
};
/* A quantiser into zig-zag order called through its pointer. */
struct CallQuantise {
    static constexpr bool kNatural = false;
    JpegQuantiseFn f;
    uint64_t operator()(const EncodeComponent &c, const int16_t *coef, uint32_t *terms) const {
        return f(coef, c.q16z, c.half16z, c.reciprocal16z, terms);
    }
};
#if defined(__x86_64__)
/* The AVX-512 quantiser, inlined into the loop below (which is flattened for that). */
struct InlineQuantiseAvx512 {
    static constexpr bool kNatural = false;
    __attribute__((target("avx512f,avx512bw,avx512vl"))) uint64_t
    operator()(const EncodeComponent &c, const int16_t *coef, uint32_t *terms) const {
        return internal::QuantiseZigZagAvx512Body(coef, c.q16z, c.half16z, c.reciprocal16z, terms);
    }
};
/* The AVX2 quantiser, inlined likewise: terms in natural order, the mask in zig-zag order. */
struct InlineQuantiseAvx2 {
    static constexpr bool kNatural = true;
    __attribute__((target("avx2"))) uint64_t operator()(const EncodeComponent &c,
                                                        const int16_t *coef,
                                                        uint32_t *terms) const {
        return internal::QuantiseZigZagMaskAvx2Body<false, true>(coef, c.threshold16n, c.half16n,
                                                                 c.reciprocal16n, terms);
    }
};
template <bool CheckCodes>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2"), flatten)) void
EncodePlaneMcusAvx512(Writer &w, const Layout &layout, EncodeComponent *comps, ByteImage **planes,
                      JpegQuantiseFn) {
    EncodePlaneMcusBody<CheckCodes>(w, layout, comps, planes, InlineQuantiseAvx512{});
}
template <bool CheckCodes>
__attribute__((target("avx2,bmi,bmi2"), flatten)) void
EncodePlaneMcusAvx2(Writer &w, const Layout &layout, EncodeComponent *comps, ByteImage **planes,
                    JpegQuantiseFn) {
    EncodePlaneMcusBody<CheckCodes>(w, layout, comps, planes, InlineQuantiseAvx2{});
}
template <bool CheckCodes>
__attribute__((target("avx2,bmi,bmi2"))) void
EncodePlaneMcusBmi(Writer &w, const Layout &layout, EncodeComponent *comps, ByteImage **planes,
                   JpegQuantiseFn quantise) {
    EncodePlaneMcusBody<CheckCodes>(w, layout, comps, planes, CallQuantise{quantise});
}
#endif
template <bool CheckCodes>
void EncodePlaneMcusPlain(Writer &w, const Layout &layout, EncodeComponent *comps,
                          ByteImage **planes, JpegQuantiseFn quantise) {
    EncodePlaneMcusBody<CheckCodes>(w, layout, comps, planes, CallQuantise{quantise});
}
/*
 * The loops of the fast paths (their quantiser inlined at the AVX-512 and
 * AVX2 levels) or of the reference quantiser. Chosen by a flag, not by
 * comparing with JpegQuantiseZigZagFast: that pointer is set when its own
 * file initialises, in no fixed order with this one.
 */
EncodePlaneMcusFns PickEncodePlaneMcus(bool fastQuantiser) {
#if defined(__x86_64__)
    if (fastQuantiser && kiv::SimdAllows(kiv::Simd::Avx512))
        return {EncodePlaneMcusAvx512<true>, EncodePlaneMcusAvx512<false>};
    if (fastQuantiser && kiv::SimdAllows(kiv::Simd::Avx2))
        return {EncodePlaneMcusAvx2<true>, EncodePlaneMcusAvx2<false>};
    if (kiv::SimdAllows(kiv::Simd::Avx2)) /* the level includes BMI1 and BMI2 */
        return {EncodePlaneMcusBmi<true>, EncodePlaneMcusBmi<false>};
#endif
    (void)fastQuantiser;
    return {EncodePlaneMcusPlain<true>, EncodePlaneMcusPlain<false>};
}
const EncodePlaneMcusFns encodePlaneMcusFast = PickEncodePlaneMcus(true);
const EncodePlaneMcusFns encodePlaneMcusScalar = PickEncodePlaneMcus(false);
} // namespace

int kiv::JpegScanEncodePlanesEx(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                ByteImage **planes, int count, bool nearest, BitParser *bp,
                                JpegStatus *status) {
    /* The layout is the one of the ScImages ByteToSc would fill: checked against the planes. */
    Layout layout;
    ScImage *none[3] = {nullptr, nullptr, nullptr};
    int code = SetUpLayout(hdr, scanHdr, none, count, false, true, layout, status);
    if (code < 0)
        return code;
    if ((code = CheckPlanes(layout, planes, count, 8)) < 0)
        return code;
    EncodeComponent comps[3];
    for (int i = 0; i < count; i++) {
        if ((code = SetUpEncodeComponent(hdr, scanHdr, table, i, comps[i], status)) < 0)
            return code;
        comps[i].setPixelTerms(nearest);
    }
    bool fast = fastPaths && !ScalarForced();
    JpegQuantiseFn quantise = fast ? JpegQuantiseZigZagFast : JpegQuantiseZigZagScalar;
    const EncodePlaneMcusFns &loops = fast ? encodePlaneMcusFast : encodePlaneMcusScalar;
    bool everyCode = true;
    for (int i = 0; i < count; i++)
        everyCode = everyCode && comps[i].hasEveryCode();
    Writer w(bp);
    (everyCode ? loops.unchecked : loops.checked)(w, layout, comps, planes, quantise);
    w.finish(bp, true);
    return WriterResult(w, status);
}

namespace kiv {
int JpegScanEncodeFixedEx(bool is420, bool incremental, JpegHdr *hdr, JpegScanHdr *scanHdr,
                          JpegHuffTable *t, ScImage *y, ScImage *u, ScImage *v, BitParser *bp,
                          JpegStatus *status) {
    if (incremental)
        return is420 ? EncodeIncremental<2>(incEncode420, hdr, scanHdr, t, y, u, v, bp, status)
                     : EncodeIncremental<1>(incEncode422, hdr, scanHdr, t, y, u, v, bp, status);
    return is420 ? EncodeFixed<2>(hdr, scanHdr, t, y, u, v, bp, status)
                 : EncodeFixed<1>(hdr, scanHdr, t, y, u, v, bp, status);
}
} // namespace kiv

int JpegScanEncode(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table, ScImage **images,
                   int count, BitParser *bp) {
    return JpegScanEncodeEx(hdr, scanHdr, table, images, count, bp, nullptr);
}
int JpegScanEncode420(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t, ScImage *y, ScImage *u,
                      ScImage *v, BitParser *bp) {
    return JpegScanEncodeFixedEx(true, false, hdr, scanHdr, t, y, u, v, bp, nullptr);
}
int JpegScanEncode422(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t, ScImage *y, ScImage *u,
                      ScImage *v, BitParser *bp) {
    return JpegScanEncodeFixedEx(false, false, hdr, scanHdr, t, y, u, v, bp, nullptr);
}
int JpegScanIncEncode420(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t, ScImage *y,
                         ScImage *u, ScImage *v, BitParser *bp) {
    return JpegScanEncodeFixedEx(true, true, hdr, scanHdr, t, y, u, v, bp, nullptr);
}
int JpegScanIncEncode422(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t, ScImage *y,
                         ScImage *u, ScImage *v, BitParser *bp) {
    return JpegScanEncodeFixedEx(false, true, hdr, scanHdr, t, y, u, v, bp, nullptr);
}
