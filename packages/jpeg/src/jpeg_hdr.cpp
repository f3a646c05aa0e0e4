/*
 * jpeg_hdr.cpp --
 *
 *	JPEG marker segments: the frame and scan header readers (with the
 *	tables and restart interval met on the way), the segment writers, the
 *	example tables, and the encoder's prepared code words.
 *
 *	Readers take bytes from [offsetPtr, endDataPtr) of the parser's stream
 *	and never beyond; every length, count, identifier and sampling factor is
 *	checked against the data before it is used. A failed read leaves the
 *	position inside the data and keeps the tables read so far.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiv/jpeg.h"

using namespace kiv;

namespace {

/* Sets the reason of a failure (when a status is wanted) and answers code. */
__attribute__((format(printf, 3, 4))) int Fail(JpegStatus *status, int code, const char *fmt, ...) {
    // A null status skips the text, so callers need no check of their own before Fail. vsnprintf
    // cuts a message that is too long to the size of detail and still ends it with a zero byte.
    if (status) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(status->detail, sizeof status->detail, fmt, ap);
        va_end(ap);
    }
    return code;
}

/* A bounded byte reader over the parser's data. */
struct SegmentReader {
    // The parser's own offsetPtr is the read position, so whatever a segment reader consumes is
    // already visible to the caller, on failure too.
    BitParser *bp;
    const uint8_t *start;

    explicit SegmentReader(BitParser *p) : bp(p), start(p->offsetPtr) {}
    ptrdiff_t left() const {
        // The position may stand past endDataPtr, which gives a negative difference. It is
        // answered as 0, so has(1) fails instead of reading on.
        ptrdiff_t n = bp->bs->endDataPtr - bp->offsetPtr;
        return n > 0 ? n : 0;
    }
    bool has(ptrdiff_t n) const { return left() >= n; }
    // Neither byte() nor word() checks the bounds. The caller must have established the room
    // first, through has() or through the payload length that SegmentLength has verified.
    int byte() { return *bp->offsetPtr++; }
    int word() {
        // The high byte comes first: the bytes 0x01 0x02 give 258.
        int v = (bp->offsetPtr[0] << 8) | bp->offsetPtr[1];
        bp->offsetPtr += 2;
        return v;
    }
    void skip(ptrdiff_t n) { bp->offsetPtr += n; }
    /* Bytes consumed: the change of the parser's position, capped at the stream's size. */
    int consumed() const {
        ptrdiff_t at = std::min<ptrdiff_t>(bp->offsetPtr - bp->bs->buffer, bp->bs->size);
        ptrdiff_t from = std::min<ptrdiff_t>(start - bp->bs->buffer, bp->bs->size);
        return static_cast<int>(at - from);
    }
};

// Gives names for the failure texts. Apart from COM, a marker without its own case is called APP,
// which fits because SkipSegment passes just APP0..APP15 and COM.
const char *SegmentName(int marker) {
    switch (marker) {
    case 0xDB: return "DQT";
    case 0xC4: return "DHT";
    case 0xDD: return "DRI";
    case 0xC0: return "SOF0";
    case 0xC1: return "SOF1";
    case 0xDA: return "SOS";
    default: return marker == 0xFE ? "COM" : "APP";
    }
}

/*
 * Reads the two-byte length of a segment and checks that the whole segment
 * is there and at least `minimum` long. Answers the payload length (after
 * the length field) or a negative code.
 */
int SegmentLength(SegmentReader &r, int marker, int minimum, JpegStatus *status) {
    // The length field itself may be cut off, so its two bytes are tested before word() reads
    // them.
    if (!r.has(2))
        return Fail(status, JPEG_TRUNCATED, "not enough data: the file ends in a %s segment",
                    SegmentName(marker));
    int length = r.word();
    // The length counts its own two bytes. Callers pass a minimum of at least 2, so the payload
    // length answered is never negative and cannot be mistaken for a failure code.
    if (length < minimum)
        return Fail(status, JPEG_CORRUPT, "corrupt %s segment: length %d is below %d",
                    SegmentName(marker), length, minimum);
    // The length field is already consumed here, so just the payload has to fit in what is left.
    // Once this passes, a caller may read that many bytes without further tests.
    if (!r.has(length - 2))
        return Fail(status, JPEG_TRUNCATED,
                    "not enough data: the %s segment of %d bytes runs past the end of the data",
                    SegmentName(marker), length);
    return length - 2;
}

// One segment may carry several tables, and a later table with the same identifier replaces the
// earlier one. A length of 2 means no tables and is accepted. numOfQts is left as it was.
int ReadDqt(SegmentReader &r, JpegHdr *hdr, JpegStatus *status) {
    int remaining = SegmentLength(r, 0xDB, 2, status);
    if (remaining < 0)
        return remaining;
    while (remaining > 0) {
        int pqtq = r.byte();
        // The low four bits select the table and the high four the precision: 0x11 is table 1 with
        // 16-bit values.
        int id = pqtq & 15, wide = pqtq >> 4;
        if (id > 3 || wide > 1)
            return Fail(status, JPEG_CORRUPT, "corrupt DQT segment: table %d of precision code %d",
                        id, wide);
        // The leading identifier byte is counted too, so a table takes 65 or 129 bytes of the
        // payload. Testing this against remaining keeps a table from reading into the next
        // segment.
        int need = 1 + (wide ? 128 : 64);
        if (remaining < need)
            return Fail(status, JPEG_CORRUPT, "corrupt DQT segment: table %d runs past its segment",
                        id);
        // The values are gathered here first, so a bad value in the middle of a table leaves the
        // stored table with that identifier untouched.
        int values[64];
        for (int k = 0; k < 64; k++) {
            int v = wide ? r.word() : r.byte();
            // Zero is refused as a quantiser, and the upper bound is what the int16_t entries of
            // the table can hold.
            if (v < 1 || v > 32767)
                return Fail(status, JPEG_CORRUPT, "corrupt DQT segment: quantiser value %d", v);
            values[k] = v;
        }
        JpegQuantTable &t = hdr->qt[id];
        t.precision = wide ? 16 : 8;
        // The k-th value of the segment goes to index theZigZag[k], so a table that was read is
        // not stored in the order of the file.
        for (int k = 0; k < 64; k++)
            t.values[theZigZag[k]] = static_cast<int16_t>(values[k]);
        remaining -= need;
    }
    return 0;
}

// Reads one or more code tables from a segment. Each table is checked in local copies of its
// counts and is stored after its symbols are known to be present, so a failure keeps the earlier
// tables and leaves the current one as it was.
int ReadDht(SegmentReader &r, JpegHdr *hdr, JpegStatus *status) {
    int remaining = SegmentLength(r, 0xC4, 2, status);
    if (remaining < 0)
        return remaining;
    while (remaining > 0) {
        // A table has at least 17 bytes, the class and identifier byte and the 16 counts. Its
        // symbols are tested separately below, once their number is known.
        if (remaining < 17)
            return Fail(status, JPEG_CORRUPT, "corrupt DHT segment: a table runs past its segment");
        int tcth = r.byte();
        int id = tcth & 15, tableClass = tcth >> 4;
        if (id > 3 || tableClass > 1)
            return Fail(status, JPEG_CORRUPT, "corrupt DHT segment: table class %d identifier %d",
                        tableClass, id);
        uint8_t bits[16];
        int n = 0;
        // bits[i] is the number of codes of length i + 1, and n becomes the number of symbols that
        // follow the counts.
        for (int i = 0; i < 16; i++)
            n += bits[i] = static_cast<uint8_t>(r.byte());
        // This must precede the copying of symbols, since n is what bounds the writes into values.
        // Sixteen counts of up to 255 could otherwise ask for 4080 symbols.
        if (n > 256 || !JpegCodeSetValid(bits))
            return Fail(status, JPEG_CORRUPT,
                        "corrupt DHT segment: the code counts (%d codes) "
                        "do not form a code set",
                        n);
        if (remaining < 17 + n)
            return Fail(status, JPEG_CORRUPT, "corrupt DHT segment: a table runs past its segment");
        JpegCodeSet &codeSet = tableClass ? hdr->huffTables[id].ac : hdr->huffTables[id].dc;
        memcpy(codeSet.bits, bits, 16);
        // Clears the symbols of the previous table, so entries from n on are zero and do not
        // depend on what was read before.
        memset(codeSet.values, 0, sizeof codeSet.values);
        for (int i = 0; i < n; i++)
            codeSet.values[i] = static_cast<uint8_t>(r.byte());
        remaining -= 17 + n;
    }
    return 0;
}

int ReadDri(SegmentReader &r, JpegHdr *hdr, JpegStatus *status) {
    int remaining = SegmentLength(r, 0xDD, 4, status);
    if (remaining < 0)
        return remaining;
    // SegmentLength has refused lengths below 4, so this catches the longer ones.
    if (remaining != 2)
        return Fail(status, JPEG_CORRUPT, "corrupt DRI segment: length %d is not 4", remaining + 2);
    // Intervals above 32767 turn negative in the field. The bits are kept, and JpegScanHdrEncode
    // casts back to uint16_t: 40000 is stored as -25536 and written as 40000 again.
    hdr->restartInterval = static_cast<int16_t>(r.word());
    return 0;
}

int SkipSegment(SegmentReader &r, int marker, JpegStatus *status) {
    int remaining = SegmentLength(r, marker, 2, status);
    if (remaining < 0)
        return remaining;
    // The skip cannot leave the data, because SegmentLength has found the whole payload present.
    r.skip(remaining);
    return 0;
}

// Reads the frame header for the three markers ParseSegments passes on. The minimum length of 8
// guarantees the six payload bytes that are read before the component count can be compared with
// the length.
int ReadSof(SegmentReader &r, JpegHdr *hdr, bool progressive, JpegStatus *status) {
    int remaining = SegmentLength(r, 0xC0, 8, status);
    if (remaining < 0)
        return remaining;
    int precision = r.byte();
    int height = r.word();
    int width = r.word();
    int count = r.byte();
    if (precision != 8)
        return Fail(status, JPEG_UNSUPPORTED, "%d-bit samples are unsupported", precision);
    // Tested ahead of the general range check, so that four components are reported as unsupported
    // and not as corrupt.
    if (count == 4)
        return Fail(status, JPEG_UNSUPPORTED, "4 components (CMYK) are unsupported");
    if (count < 1 || count > 3)
        return Fail(status, JPEG_CORRUPT, "corrupt frame header: %d components", count);
    // The length must match exactly: three components need 6 + 9 = 15 payload bytes, a length of
    // 17. This also covers the unchecked byte() calls of the component loop.
    if (remaining != 6 + 3 * count)
        return Fail(status, JPEG_CORRUPT, "corrupt frame header: length %d for %d components",
                    remaining + 2, count);
    if (height == 0 || width == 0)
        return Fail(status, JPEG_UNSUPPORTED, "a frame of %d x %d samples is unsupported", width,
                    height);
    // From here on hdr is changed directly. A failure in the component loop therefore leaves the
    // new dimensions in place with some components not yet filled in.
    hdr->precision = static_cast<uint8_t>(precision);
    hdr->progressive = progressive ? 1 : 0;
    // Sets each byte to 0xFF, which reads as -1 in signed entries of whatever width. This wipes
    // what an earlier frame left in the array.
    memset(hdr->coefBits, -1, sizeof hdr->coefBits);
    // Dimensions above 32767 become negative in these fields. Whoever needs the number must cast
    // to uint16_t first, as JpegHdrEncode does.
    hdr->height = static_cast<int16_t>(height);
    hdr->width = static_cast<int16_t>(width);
    hdr->numOfComponents = static_cast<uint8_t>(count);
    // The maxima restart at zero for each frame. Since each factor is at least 1, both are at
    // least 1 after a successful read.
    hdr->maxBlockWidth = 0;
    hdr->maxBlockHeight = 0;
    for (int i = 0; i < count; i++) {
        int id = r.byte(), sampling = r.byte(), tq = r.byte();
        // The horizontal factor is in the high four bits: 0x21 is 2 across and 1 down.
        int h = sampling >> 4, v = sampling & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return Fail(status, JPEG_CORRUPT, "corrupt frame header: sampling factors %d x %d", h,
                        v);
        if (tq > 3)
            return Fail(status, JPEG_CORRUPT, "corrupt frame header: quantisation table %d", tq);
        hdr->componentId[i] = static_cast<uint8_t>(id);
        hdr->blockWidth[i] = static_cast<uint8_t>(h);
        hdr->blockHeight[i] = static_cast<uint8_t>(v);
        hdr->qtId[i] = static_cast<uint8_t>(tq);
        hdr->maxBlockWidth = std::max<uint8_t>(hdr->maxBlockWidth, h);
        hdr->maxBlockHeight = std::max<uint8_t>(hdr->maxBlockHeight, v);
    }
    return 0;
}

// Resolves the components of a scan against the frame, so the frame header must have been read
// into hdr before. With no frame components, no identifier can match and the scan is refused.
int ReadSos(SegmentReader &r, JpegHdr *hdr, JpegScanHdr *scanHdr, JpegStatus *status) {
    int remaining = SegmentLength(r, 0xDA, 6, status);
    if (remaining < 0)
        return remaining;
    int count = r.byte();
    // The payload is the count, two bytes per component and three closing parameter bytes. Three
    // components make 10, a length of 12.
    if (count < 1 || count > 3 || remaining != 4 + 2 * count)
        return Fail(status, JPEG_CORRUPT, "corrupt scan header: %d components in %d bytes", count,
                    remaining + 2);
    // Works on a copy that is stored after the last check, so a refused scan header leaves the
    // caller's record unchanged. Fields that are not read from the segment keep their old values
    // through the copy.
    JpegScanHdr parsed = *scanHdr;
    parsed.numOfComponents = count;
    for (int i = 0; i < count; i++) {
        int id = r.byte(), tables = r.byte();
        int j = 0;
        // Finds the first frame component with this identifier. The bound of 3 holds the search
        // inside the component arrays even when numOfComponents is larger.
        while (j < hdr->numOfComponents && j < 3 && hdr->componentId[j] != id)
            j++;
        if (j >= hdr->numOfComponents || j >= 3)
            return Fail(status, JPEG_CORRUPT,
                        "corrupt scan header: component id %d is not in the "
                        "frame",
                        id);
        if ((tables >> 4) > 3 || (tables & 15) > 3)
            return Fail(status, JPEG_CORRUPT, "corrupt scan header: Huffman tables %d and %d",
                        tables >> 4, tables & 15);
        // scanId holds the index of the component in the frame, not the identifier from the file.
        // With file identifiers 1, 2, 3 the second component gives 1.
        parsed.scanId[i] = static_cast<uint8_t>(j);
        parsed.dcId[i] = static_cast<uint8_t>(tables >> 4);
        parsed.acId[i] = static_cast<uint8_t>(tables & 15);
    }
    int ss = r.byte(), se = r.byte(), ahal = r.byte();
    int ah = ahal >> 4, al = ahal & 15;
    // A sequential frame must send the complete range 0..63 in one pass at full precision, the
    // same three values that JpegScanHdrEncode writes.
    if (!hdr->progressive) {
        if (ss != 0 || se != 63 || ahal != 0)
            return Fail(status, JPEG_UNSUPPORTED,
                        "a scan of spectral range %d..%d with successive "
                        "approximation %d is unsupported",
                        ss, se, ahal);
    } else {
        /* A DC scan codes position 0 alone; a band of AC positions belongs to one component. */
        bool bad = ss == 0 ? se != 0 : (ss > se || se > 63 || count != 1);
        // A refining pass adds exactly one bit, so with Ah = 2 just Al = 1 is accepted. A first
        // pass has Ah = 0 and may start at any Al up to 13.
        if ((ah != 0 && al != ah - 1) || al > 13)
            bad = true;
        if (bad)
            return Fail(status, JPEG_CORRUPT,
                        "corrupt scan header: invalid progressive parameters Ss=%d Se=%d Ah=%d "
                        "Al=%d",
                        ss, se, ah, al);
    }
    parsed.ss = static_cast<uint8_t>(ss);
    parsed.se = static_cast<uint8_t>(se);
    parsed.ah = static_cast<uint8_t>(ah);
    parsed.al = static_cast<uint8_t>(al);
    *scanHdr = parsed;
    return 0;
}

/*
 * The marker loop of both readers: segments until the frame header (scan
 * header null) or the scan header. Fill bytes 0xFF before a marker are
 * skipped; APP0..APP15 and COM are skipped by their length.
 */
int ParseSegments(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, JpegStatus *status) {
    // The reader remembers the position at entry, so the count answered on success includes the
    // tables and skipped segments met before the header.
    SegmentReader r(bp);
    // The mode decides which markers are legal: the start code and frame headers belong to the
    // frame read, the scan header to the scan read. Table segments are taken in both, so tables
    // sent between scans replace the earlier ones.
    const bool frame = scanHdr == nullptr;
    for (;;) {
        if (!r.has(2))
            return Fail(status, JPEG_TRUNCATED, "not enough data: the file ends before the %s",
                        frame ? "frame header" : "scan header");
        if (r.byte() != 0xFF) {
            // Steps back so that the position rests on the byte that is not a marker, where the
            // caller can look at it.
            r.bp->offsetPtr--;
            return Fail(status, JPEG_INVALID_MARKER, "invalid marker");
        }
        int marker = r.byte();
        // When the data ends inside the fill bytes, marker stays 0xFF, matches no branch and is
        // reported as invalid.
        while (marker == 0xFF && r.has(1))
            marker = r.byte();
        int code = 0;
        // The start code has no length field, so nothing more is read. It is accepted but not
        // required, which lets a read begin at a later segment.
        if (marker == 0xD8) {
            if (!frame)
                return Fail(status, JPEG_INVALID_MARKER, "invalid marker");
        } else if (marker == 0xDB) {
            code = ReadDqt(r, hdr, status);
        } else if (marker == 0xC4) {
            code = ReadDht(r, hdr, status);
        } else if (marker == 0xDD) {
            code = ReadDri(r, hdr, status);
        } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            code = SkipSegment(r, marker, status);
        } else if (marker == 0xCC) {
            return Fail(status, JPEG_ARITHMETIC, "arithmetic coding is unsupported");
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (!frame)
                return Fail(status, JPEG_INVALID_MARKER, "invalid marker");
            code = ReadSof(r, hdr, marker == 0xC2, status);
            // Stops right behind the frame header. A following scan header read can thus go on
            // from the current position without any adjustment.
            if (code == 0)
                return r.consumed();
        } else if (marker >= 0xC9 && marker <= 0xCF && marker != 0xCC) {
            // The range begins at 0xC9, so 0xC8 is not reported as arithmetic coding but falls
            // through to the invalid markers.
            return Fail(status, JPEG_ARITHMETIC, "arithmetic coding is unsupported");
        } else if (marker == 0xC6) {
            return Fail(status, JPEG_UNSUPPORTED,
                        "invalid marker: differential progressive coding is unsupported");
        } else if (marker == 0xC3 || marker == 0xC7) {
            return Fail(status, JPEG_UNSUPPORTED, "invalid marker: lossless coding is unsupported");
        } else if (marker == 0xC5) {
            return Fail(status, JPEG_UNSUPPORTED,
                        "invalid marker: hierarchical coding is "
                        "unsupported");
        } else if (marker == 0xDA) {
            if (frame)
                return Fail(status, JPEG_INVALID_MARKER, "invalid marker");
            code = ReadSos(r, hdr, scanHdr, status);
            // The position is now directly behind the scan header, at the start of the scan's
            // coded data.
            if (code == 0)
                return r.consumed();
        } else {
            return Fail(status, JPEG_INVALID_MARKER, "invalid marker");
        }
        // A table or skipped segment that was read well leaves code at 0, and the loop goes on to
        // the next marker.
        if (code < 0)
            return code;
    }
}

/* ---- Writing ------------------------------------------------------------------------ */

/* A bounded byte writer; endDataPtr follows every byte. */
struct SegmentWriter {
    BitParser *bp;
    const uint8_t *start;
    // Set by the first byte that does not fit. The position stops moving then, so later bytes fail
    // as well, and a caller can write a whole segment and ask result() once at the end.
    bool full = false;

    explicit SegmentWriter(BitParser *p) : bp(p), start(p->offsetPtr) {}
    void byte(int b) {
        // The room is tested for each byte, so a segment that does not fit is written up to the
        // end of the buffer and stays there, with endDataPtr behind it.
        if (bp->bs->endBufPtr - bp->offsetPtr >= 1) {
            *bp->offsetPtr++ = static_cast<uint8_t>(b);
            bp->bs->endDataPtr = bp->offsetPtr;
        } else {
            full = true;
        }
    }
    void word(int w) {
        byte(w >> 8);
        byte(w & 0xFF);
    }
    // Answers the bytes written since construction, or JPEG_NO_ROOM. The position is not put back
    // on failure, so a caller who wants to try again must restore it.
    int result() const {
        if (full)
            return JPEG_NO_ROOM;
        return static_cast<int>(bp->offsetPtr - start);
    }
};

int CodeCount(const JpegCodeSet &codeSet) {
    int n = 0;
    for (int i = 0; i < 16; i++)
        n += codeSet.bits[i];
    // The cap keeps WriteDht from indexing past 256 symbols when the counts were filled in by hand
    // and add up to more.
    return std::min(n, 256);
}

void WriteDht(SegmentWriter &w, const JpegCodeSet &codeSet, int classAndId) {
    int n = CodeCount(codeSet);
    w.byte(0xFF);
    w.byte(0xC4);
    // The length is 2 for itself, 1 for class and identifier, 16 for the counts and n symbols: 12
    // symbols give 31.
    w.word(19 + n);
    w.byte(classAndId);
    for (int i = 0; i < 16; i++)
        w.byte(codeSet.bits[i]);
    for (int i = 0; i < n; i++)
        w.byte(codeSet.values[i]);
}

/* ---- The example tables ---------------------------------------------------------------- */

const uint8_t kDcLumBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kAcLumBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcChromBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
// The symbols stand in the order of their codes, shortest first. The counts in kAcLumBits must add
// up to the 162 entries here, since the counts decide how many symbols belong to each length.
const uint8_t kAcLumValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Holds the sets as DC and AC of the first table, then DC and AC of the second. JpegStdCodeSet
// exposes these indices and JpegHdrStdHtInit relies on them.
struct ExampleCodeSets {
    JpegCodeSet codeSet[4];
    ExampleCodeSets() {
        memset(codeSet, 0, sizeof codeSet);
        memcpy(codeSet[0].bits, kDcLumBits, 16);
        memcpy(codeSet[2].bits, kDcChromBits, 16);
        // Both DC sets code the twelve categories 0..11 in rising order and differ just in their
        // counts.
        for (int i = 0; i < 12; i++)
            codeSet[0].values[i] = codeSet[2].values[i] = static_cast<uint8_t>(i);
        memcpy(codeSet[1].bits, kAcLumBits, 16);
        memcpy(codeSet[1].values, kAcLumValues, sizeof kAcLumValues);
        memcpy(codeSet[3].bits, kAcChromBits, 16);
        memcpy(codeSet[3].values, kAcChromValues, sizeof kAcChromValues);
    }
};
// Built during static initialisation. A static initialiser in another source file may run earlier,
// so it must not depend on these sets.
const ExampleCodeSets exampleCodeSets;

/* Canonical code assignment: codes[i], lengths[i] of the i-th symbol. Answers the count. */
int CanonicalCodes(const JpegCodeSet &codeSet, uint16_t *codes, uint8_t *lengths) {
    // Needs counts that JpegCodeSetValid accepts, otherwise codes could outgrow their length, and
    // room for 256 entries in both arrays.
    int n = 0;
    unsigned code = 0;
    // Codes of one length are consecutive, and the next length starts at the following code
    // doubled. Counts 0, 1, 5 give 00 for two bits and then 010, 011, 100, 101, 110 for three, and
    // a four-bit code would start at 1110.
    for (int len = 1; len <= 16; len++) {
        for (int i = 0; i < codeSet.bits[len - 1] && n < 256; i++) {
            codes[n] = static_cast<uint16_t>(code++);
            lengths[n++] = static_cast<uint8_t>(len);
        }
        code <<= 1;
    }
    return n;
}

} // namespace

/* ---- Records ------------------------------------------------------------------------------ */

JpegHdr *JpegHdrNew(void) { return static_cast<JpegHdr *>(calloc(1, sizeof(JpegHdr))); }
void JpegHdrFree(JpegHdr *hdr) { free(hdr); }
JpegScanHdr *JpegScanHdrNew(void) {
    // The zeroed record matters because ReadSos copies the old contents before it fills in its
    // fields.
    return static_cast<JpegScanHdr *>(calloc(1, sizeof(JpegScanHdr)));
}
void JpegScanHdrFree(JpegScanHdr *scanHdr) { free(scanHdr); }

/* ---- Readers ------------------------------------------------------------------------------- */

int kiv::JpegHdrParseEx(BitParser *bp, JpegHdr *hdr, JpegStatus *status) {
    // The null scan header is what tells ParseSegments to stop at the frame header.
    return ParseSegments(bp, hdr, nullptr, status);
}
int kiv::JpegScanHdrParseEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, JpegStatus *status) {
    // scanHdr must not be null here, since ParseSegments would then take the call for a frame
    // header read.
    return ParseSegments(bp, hdr, scanHdr, status);
}
int JpegHdrParse(BitParser *bp, JpegHdr *hdr) { return JpegHdrParseEx(bp, hdr, nullptr); }
int JpegScanHdrParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr) {
    return JpegScanHdrParseEx(bp, hdr, scanHdr, nullptr);
}

/* ---- Writers -------------------------------------------------------------------------------- */

int JpegStartCodeEncode(BitParser *bp) {
    SegmentWriter w(bp);
    w.byte(0xFF);
    w.byte(0xD8);
    return w.result();
}

int JpegEndCodeEncode(BitParser *bp) {
    SegmentWriter w(bp);
    w.byte(0xFF);
    w.byte(0xD9);
    return w.result();
}

int JpegHdrEncode(JpegHdr *hdr, int baseline, BitParser *bp) {
    SegmentWriter w(bp);
    // The header arrays are read for at most three components, whatever the field says.
    int count = std::min<int>(hdr->numOfComponents, 3);
    w.byte(0xFF);
    // Both markers announce sequential coding. The progressive flag of hdr is not consulted.
    w.byte(baseline ? 0xC0 : 0xC1);
    w.word(8 + 3 * count);
    w.byte(hdr->precision);
    w.word(static_cast<uint16_t>(hdr->height));
    w.word(static_cast<uint16_t>(hdr->width));
    w.byte(count);
    for (int i = 0; i < count; i++) {
        // Components are numbered by their index, and componentId is not used. This agrees with
        // JpegScanHdrEncode, which writes the index in scanId as the identifier.
        w.byte(i);
        w.byte((hdr->blockWidth[i] << 4) + (hdr->blockHeight[i] & 15));
        w.byte(hdr->qtId[i]);
    }
    return w.result();
}

int JpegHdrQtEncode(JpegHdr *hdr, BitParser *bp) {
    SegmentWriter w(bp);
    int count = std::clamp<int>(hdr->numOfQts, 0, 4);
    for (int t = 0; t < count; t++) {
        const JpegQuantTable &q = hdr->qt[t];
        bool wide = q.precision == 16;
        w.byte(0xFF);
        w.byte(0xDB);
        // Each table gets a segment of its own: 2 length bytes, 1 identifier byte and 64 values of
        // one or two bytes.
        w.word(wide ? 131 : 67);
        w.byte((wide ? 16 : 0) + t);
        // The values go out in index order without a permutation, so they must already be in the
        // order of the file, as JpegHdrStdQtInit arranges them.
        for (int k = 0; k < 64; k++) {
            if (wide)
                w.word(static_cast<uint16_t>(q.values[k]));
            else
                w.byte(q.values[k] & 0xFF);
        }
    }
    return w.result();
}

int JpegHdrHtEncode(JpegHdr *hdr, BitParser *bp) {
    SegmentWriter w(bp);
    for (int t = 0; t < 4; t++) {
        const JpegHuffPair &pair = hdr->huffTables[t];
        // Bit 0 of htFlags asks for the DC set and bit 1 for the AC set. The 16 added below puts
        // class 1 into the high four bits of the identifier byte.
        if (pair.htFlags & 1)
            WriteDht(w, pair.dc, t);
        if (pair.htFlags & 2)
            WriteDht(w, pair.ac, 16 + t);
    }
    return w.result();
}

int JpegScanHdrEncode(JpegHdr *hdr, JpegScanHdr *scanHdr, BitParser *bp) {
    SegmentWriter w(bp);
    int count = std::clamp<int>(scanHdr->numOfComponents, 0, 3);
    // The restart interval has to precede the scan it applies to. An interval of zero writes no
    // segment.
    if (hdr->restartInterval != 0) {
        w.byte(0xFF);
        w.byte(0xDD);
        w.word(4);
        w.word(static_cast<uint16_t>(hdr->restartInterval));
    }
    w.byte(0xFF);
    w.byte(0xDA);
    w.word(6 + 2 * count);
    w.byte(count);
    for (int i = 0; i < count; i++) {
        w.byte(scanHdr->scanId[i]);
        w.byte((scanHdr->dcId[i] << 4) + (scanHdr->acId[i] & 15));
    }
    // Spectral range 0..63 without successive approximation. The ss, se, ah and al fields of
    // scanHdr are not used for it.
    w.byte(0);
    w.byte(63);
    w.byte(0);
    return w.result();
}

/* ---- Table setters -----------------------------------------------------------------------------
 */

void JpegHdrStdQtInit(JpegHdr *hdr) {
    const int *luminance = ScNamedQuantTable("jpeg-y");
    const int *chrominance = ScNamedQuantTable("jpeg-uv");
    for (int k = 0; k < 64; k++) {
        // Places the named table's entry theZigZag[k] at position k, the order in which
        // JpegHdrQtEncode sends the values.
        hdr->qt[0].values[k] = static_cast<int16_t>(luminance[theZigZag[k]]);
        hdr->qt[1].values[k] = static_cast<int16_t>(chrominance[theZigZag[k]]);
    }
    hdr->qt[0].precision = hdr->qt[1].precision = 8;
    hdr->numOfQts = 2;
}

void JpegHdrStdHtInit(JpegHdr *hdr) {
    hdr->huffTables[0].dc = exampleCodeSets.codeSet[0];
    hdr->huffTables[0].ac = exampleCodeSets.codeSet[1];
    hdr->huffTables[1].dc = exampleCodeSets.codeSet[2];
    hdr->huffTables[1].ac = exampleCodeSets.codeSet[3];
    // Marks DC and AC of tables 0 and 1 for JpegHdrHtEncode. Tables 2 and 3 keep their contents
    // but are no longer written.
    hdr->huffTables[0].htFlags = hdr->huffTables[1].htFlags = 3;
    hdr->huffTables[2].htFlags = hdr->huffTables[3].htFlags = 0;
}

const JpegCodeSet *kiv::JpegStdCodeSet(int which) {
    return which >= 0 && which < 4 ? &exampleCodeSets.codeSet[which] : nullptr;
}

// Answers -1 for a bad identifier, -2 for a bad precision and -3 for a value out of range. The
// values are stored at the indices given, and numOfQts is not raised, so a table beyond it is not
// written by JpegHdrQtEncode.
int JpegHdrSetQt(JpegHdr *hdr, int id, int precision, const int *values) {
    if (id < 0 || id > 3)
        return -1;
    if (precision != 8 && precision != 16)
        return -2;
    int limit = precision == 8 ? 255 : 32767;
    // The whole table is checked before the first store, so a refused call changes nothing. The
    // limit of 255 guarantees that 8-bit values fit the single byte they are written in.
    for (int k = 0; k < 64; k++)
        if (values[k] < 1 || values[k] > limit)
            return -3;
    hdr->qt[id].precision = static_cast<uint8_t>(precision);
    for (int k = 0; k < 64; k++)
        hdr->qt[id].values[k] = static_cast<int16_t>(values[k]);
    return 0;
}

int JpegHdrSetBlockWidths(JpegHdr *hdr, const int *values, int count) {
    int largest = 1;
    for (int i = 0; i < count && i < 3; i++) {
        hdr->blockWidth[i] = static_cast<uint8_t>(values[i]);
        // Compares the stored byte and not the argument, so the maximum agrees with the field even
        // if the cast has shortened the value.
        largest = std::max<int>(largest, hdr->blockWidth[i]);
    }
    // The maximum covers just the values passed in this call. Components beyond count keep their
    // width without being considered.
    hdr->maxBlockWidth = static_cast<uint8_t>(largest);
    return 0;
}

int JpegHdrSetBlockHeights(JpegHdr *hdr, const int *values, int count) {
    int largest = 0;
    for (int i = 0; i < count && i < 3; i++) {
        hdr->blockHeight[i] = static_cast<uint8_t>(values[i]);
        largest = std::max<int>(largest, hdr->blockHeight[i]);
    }
    hdr->maxBlockHeight = static_cast<uint8_t>(largest);
    return 0;
}

int JpegHdrSetQtIds(JpegHdr *hdr, const int *values, int count) {
    for (int i = 0; i < count && i < 3; i++)
        hdr->qtId[i] = static_cast<uint8_t>(values[i]);
    return 0;
}

/* ---- Code sets
 * ------------------------------------------------------------------------------------- */

bool kiv::JpegCodeSetValid(const uint8_t *bits) {
    // After adding the counts of a length, code is the number of patterns of that length already
    // taken, including those covered by shorter codes. It may reach 1 << len but not exceed it:
    // three one-bit codes give 3 > 2 and fail, while two fill the set exactly and leave no room
    // for longer ones.
    unsigned code = 0;
    int n = 0;
    for (int len = 1; len <= 16; len++) {
        code += bits[len - 1];
        n += bits[len - 1];
        if (code > (1u << len))
            return false;
        code <<= 1;
    }
    // Symbols are bytes and the arrays for codes hold 256 entries. An empty set passes as well.
    return n <= 256;
}

bool kiv::JpegBuildDecodeTable(const JpegCodeSet *codeSet, uint16_t *table) {
    // The table must have 65536 entries, one for each pattern of 16 bits. It is cleared before the
    // check, so a refused set leaves zeros; an entry of 0 means no code, as real entries have a
    // length of at least 1 in the high byte.
    memset(table, 0, 65536 * sizeof(uint16_t));
    if (!JpegCodeSetValid(codeSet->bits))
        return false;
    uint16_t codes[256];
    uint8_t lengths[256];
    int n = CanonicalCodes(*codeSet, codes, lengths);
    for (int i = 0; i < n; i++) {
        int shift = 16 - lengths[i];
        uint16_t entry = static_cast<uint16_t>((lengths[i] << 8) | codeSet->values[i]);
        // A code covers all patterns that begin with it. The three-bit code 010 has shift 13, so
        // it fills the 8192 entries from 16384 to 24575. The validity check ensures that the runs
        // neither overlap nor pass the end.
        uint32_t first = static_cast<uint32_t>(codes[i]) << shift;
        std::fill(table + first, table + first + (1u << shift), entry);
    }
    return true;
}

/* ---- The encoder's code words
 * ------------------------------------------------------------------------ */

JpegHuffTable *JpegHuffTableNew(int count) {
    count = std::clamp(count, 0, 3);
    JpegHuffTable *t = static_cast<JpegHuffTable *>(calloc(1, sizeof(JpegHuffTable)));
    t->count = count;
    // At least one slot is allocated, so the arrays have a nonzero size even for a count of 0.
    size_t slots = static_cast<size_t>(std::max(count, 1));
    // DC arrays have 4096 entries per slot and are indexed by the difference plus 2047, which
    // covers -2047..2047. AC arrays are indexed directly by the symbol byte.
    t->dcCodes = static_cast<uint16_t *>(calloc(4096 * slots, sizeof(uint16_t)));
    t->dcLengths = static_cast<uint16_t *>(calloc(4096 * slots, sizeof(uint16_t)));
    t->acCodes = static_cast<uint16_t *>(calloc(256 * slots, sizeof(uint16_t)));
    t->acLengths = static_cast<uint16_t *>(calloc(256 * slots, sizeof(uint16_t)));
    t->categories = static_cast<uint8_t *>(calloc(1024 * slots, 1));
    t->dcWords = static_cast<uint32_t *>(calloc(4096 * slots, sizeof(uint32_t)));
    return t;
}

void JpegHuffTableFree(JpegHuffTable *t) {
    if (!t)
        return;
    free(t->dcCodes);
    free(t->dcLengths);
    free(t->acCodes);
    free(t->acLengths);
    free(t->categories);
    free(t->dcWords);
    free(t);
}

// Prepares one slot per scan component from the tables the scan header assigns to it. A slot with
// unusable tables makes the answer JPEG_BAD_TABLES, but the remaining slots are still prepared.
int JpegHuffTableInit(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *t) {
    int result = 0;
    for (int slot = 0; slot < t->count && slot < 3; slot++) {
        uint16_t *dcCodes = t->dcCodes + 4096 * slot, *dcLengths = t->dcLengths + 4096 * slot;
        uint16_t *acCodes = t->acCodes + 256 * slot, *acLengths = t->acLengths + 256 * slot;
        uint8_t *categories = t->categories + 1024 * slot;
        uint32_t *dcWords = t->dcWords + 4096 * slot;
        // Clearing comes before the checks, so a rejected slot holds no words of an earlier call,
        // and a value without a code is recognisable by its length of 0.
        memset(dcCodes, 0, 4096 * sizeof *dcCodes);
        memset(dcLengths, 0, 4096 * sizeof *dcLengths);
        memset(dcWords, 0, 4096 * sizeof *dcWords);
        memset(acCodes, 0, 256 * sizeof *acCodes);
        memset(acLengths, 0, 256 * sizeof *acLengths);
        // The category is the number of bits in v: 5 gives 32 - 29 = 3. Zero is handled apart
        // because __builtin_clz is undefined for it.
        for (int v = 0; v < 1024; v++)
            categories[v] = static_cast<uint8_t>(v == 0 ? 0 : 32 - __builtin_clz(v));

        int dcId = scanHdr->dcId[slot], acId = scanHdr->acId[slot];
        if (dcId > 3 || acId > 3) {
            result = JPEG_BAD_TABLES;
            continue;
        }
        const JpegCodeSet &dc = hdr->huffTables[dcId].dc, &ac = hdr->huffTables[acId].ac;
        uint16_t codes[256];
        uint8_t lengths[256];
        // Checked before CanonicalCodes, which relies on valid counts. A set with no codes passes
        // and leaves the slot's lengths at zero.
        if (!JpegCodeSetValid(dc.bits) || !JpegCodeSetValid(ac.bits)) {
            result = JPEG_BAD_TABLES;
            continue;
        }
        /* DC: per category s, the code followed by s additional bits. */
        int n = CanonicalCodes(dc, codes, lengths);
        for (int i = 0; i < n; i++) {
            int s = dc.values[i];
            // Category 11 reaches the largest difference of 2047, so higher categories have no
            // place in the arrays.
            if (s > 11)
                continue;
            // Category 0 has no additional bits. Its code alone stands for a difference of zero,
            // at index 2047.
            if (s == 0) {
                dcWords[2047] = codes[i];
                dcLengths[2047] = lengths[i];
                continue;
            }
            for (int magnitude = 1 << (s - 1); magnitude < (1 << s) && magnitude <= 2047;
                 magnitude++) {
                for (int d : {magnitude, -magnitude}) {
                    // A negative difference is sent as the low s bits of d - 1. For d = -5 in
                    // category 3 that is -6 & 7 = 2, the bits 010; with the code 100 the word is
                    // (4 << 3) | 2 = 34, of length 3 + 3 = 6, at index 2042.
                    uint32_t extra = static_cast<uint32_t>(d > 0 ? d : d - 1) & ((1u << s) - 1);
                    dcWords[d + 2047] = (static_cast<uint32_t>(codes[i]) << s) | extra;
                    dcLengths[d + 2047] = static_cast<uint16_t>(lengths[i] + s);
                }
            }
        }
        // A DC word can reach 16 + 11 = 27 bits, so dcCodes holds just its low 16 bits. For
        // lengths above 16 the complete word is in dcWords.
        for (int i = 0; i < 4096; i++)
            dcCodes[i] = static_cast<uint16_t>(dcWords[i]);
        n = CanonicalCodes(ac, codes, lengths);
        for (int i = 0; i < n; i++) {
            // Indexed by the symbol and not by code order, so the word for a symbol is found
            // without a search. Symbols missing from the set keep length 0.
            acCodes[ac.values[i]] = codes[i];
            acLengths[ac.values[i]] = lengths[i];
        }
    }
    return result;
}
