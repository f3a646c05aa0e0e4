/*
 * pnm_hdr.cpp --
 *
 *	The PNM header record: construction, copying, the header scanner and
 *	writer, the field commands, and the memory of bodies whose samples are
 *	two bytes wide.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kiv/cmd.h"
#include "kiv/pnm.h"
#include "pnm_internal.h"

namespace {

/* The names of the types 1 to 6, in order. */
const char *const kTypeNames[] = {"pbm-text", "pgm-text", "ppm-text",
                                  "pbm-bin",  "pgm-bin",  "ppm-bin"};

const char kNoHdr[] = "%s: no such pnm hdr %s";
const char kNoBitParser[] = "%s: no such bit parser %s";

/* The fixed whitespace set of the format (no locale involved). */
inline bool IsPnmSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

/* PBM headers carry no maxVal. */
inline bool IsBitmapType(int type) { return type == 1 || type == 4; }

/*
 * Skips whitespace and comments before a token. A comment runs from '#' to
 * the next newline, which is then skipped as whitespace. Answers false when
 * the data ends first; *p is then undefined.
 */
bool SkipToToken(const uint8_t *&p, const uint8_t *end) {
    while (p != end) {
        if (*p == '#') {
            do {
                // Data that ends inside a comment counts as cut short, because the newline closing
                // it may still follow.
                if (++p == end)
                    return false;
            } while (*p != '\n');
        } else if (IsPnmSpace(*p)) {
            p++;
        } else {
            return true;
        }
    }
    return false;
}

/*
 * Reads a decimal number at p that must end with a whitespace byte; leaves p
 * on that byte. Answers 0, KIV_PNM_INVALID_HEADER (no digit, another byte
 * inside the number, a value above INT_MAX) or KIV_PNM_NOT_ENOUGH_DATA.
 */
int ScanNumber(const uint8_t *&p, const uint8_t *end, int32_t &out) {
    // Reads *p without a bounds check, so p must be below end; SkipToToken answering true
    // guarantees that. A sign is not a digit, so "-5" is refused here and a stored value is at
    // least 0.
    if (!IsDigit(*p))
        return KIV_PNM_INVALID_HEADER;
    // 64 bits keep the step below from overflowing: value is at most INT_MAX before it, and ten
    // times that plus 9 still fits. For 2147483648 the first nine digits give 214748364, the last
    // makes 2147483648, and the INT_MAX test refuses it.
    int64_t value = 0;
    for (;;) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return KIV_PNM_INVALID_HEADER;
        // A number touching the data end is not accepted, since more digits may follow: "64" could
        // be the start of "640".
        if (++p == end)
            return KIV_PNM_NOT_ENOUGH_DATA;
        if (IsPnmSpace(*p))
            break;
        if (!IsDigit(*p))
            return KIV_PNM_INVALID_HEADER;
    }
    out = static_cast<int32_t>(value);
    return 0;
}

/* Where a body of two-byte samples starts, per parser. */
struct WideBody {
    // The stream, its buffer and the offset together identify the body. WideBodyAt compares all
    // three with the parser's present state, so an entry needs no update when the parser moves on.
    const BitStream *bs;
    const uint8_t *buffer;
    int64_t offset;
    int maxVal;
};
std::unordered_map<const BitParser *, WideBody> wideBodies;

} // namespace

namespace kiv::pnm {

// Call this only after offsetPtr has been moved to the first body byte, because the offset is
// taken from the parser's current position. With maxVal above 255 the parser must also have a
// stream.
void RememberBody(const BitParser *bp, int maxVal) {
    if (maxVal <= 255) {
        // Drops what an earlier wide header left for this parser. Bitmap headers come this way
        // too, as their callers pass 1.
        wideBodies.erase(bp);
        return;
    }
    // After parsing "P5 2 2 65535\n" from the buffer start, the offset stored is 13.
    wideBodies[bp] = WideBody{bp->bs, bp->bs->buffer, bp->offsetPtr - bp->bs->buffer, maxVal};
}

int WideBodyAt(const BitParser *bp) {
    if (wideBodies.empty())
        return 0;
    auto it = wideBodies.find(bp);
    if (it == wideBodies.end())
        return 0;
    const WideBody &w = it->second;
    // The stream pointers are compared before bp->bs is dereferenced, and a parser without a
    // stream answers 0. Reading even one byte of the body changes the offset and so ends the
    // match.
    if (w.bs != bp->bs || !bp->bs || w.buffer != bp->bs->buffer ||
        bp->offsetPtr - bp->bs->buffer != w.offset)
        return 0;
    return w.maxVal;
}

} // namespace kiv::pnm

/* ---- Record ----------------------------------------------------------------- */

PnmHdr *PnmHdrNew(void) { return static_cast<PnmHdr *>(std::calloc(1, sizeof(PnmHdr))); }

// A null hdr is allowed, as free ignores it.
void PnmHdrFree(PnmHdr *hdr) { std::free(hdr); }

void PnmHdrCopy(PnmHdr *src, PnmHdr *dest) { *dest = *src; }

/* ---- Scanner and writer -------------------------------------------------------- */

int PnmHdrParse(BitParser *bp, PnmHdr *hdr) {
    // BytesLeft is also 0 for a position past the data end, so the scan below never starts with
    // end at or before start.
    if (!bp->bs || kiv::pnm::BytesLeft(bp) == 0)
        return KIV_PNM_NOT_ENOUGH_DATA;
    const uint8_t *start = bp->offsetPtr;
    const uint8_t *end = start + kiv::pnm::BytesLeft(bp);
    // The scan moves only this local pointer. On failure the parser keeps its position and the
    // call can be repeated with more data, but hdr may already hold the new type and some of the
    // numbers.
    const uint8_t *p = start;

    if (!SkipToToken(p, end))
        return KIV_PNM_NOT_ENOUGH_DATA;
    if (*p != 'P')
        return KIV_PNM_INVALID_HEADER;
    if (++p == end)
        return KIV_PNM_NOT_ENOUGH_DATA;
    if (!IsDigit(*p))
        return KIV_PNM_INVALID_HEADER;
    hdr->type = *p++ - '0';
    int32_t *fields[] = {&hdr->width, &hdr->height, &hdr->maxVal};
    int numbers = 3;
    if (IsBitmapType(hdr->type)) {
        // The text has no third number for a bitmap, so maxVal is filled in here and only the
        // first two fields are scanned.
        hdr->maxVal = 1;
        numbers = 2;
    }
    for (int i = 0; i < numbers; i++) {
        if (!SkipToToken(p, end))
            return KIV_PNM_NOT_ENOUGH_DATA;
        if (int rc = ScanNumber(p, end, *fields[i]))
            return rc;
    }
    /* p stands on the whitespace byte ending the last number: it belongs to the header. */
    p++;
    // The parser moves only now that the whole header is accepted, and before RememberBody, which
    // records this position. The length returned includes leading whitespace and comments; "P5 2 2
    // 255\n" gives 11.
    bp->offsetPtr = const_cast<uint8_t *>(p);
    kiv::pnm::RememberBody(bp, IsBitmapType(hdr->type) ? 1 : hdr->maxVal);
    return static_cast<int>(p - start);
}

int PnmHdrEncode(PnmHdr *hdr, BitParser *bp) {
    // Large enough for any field values: four numbers of at most 11 characters, the P, three
    // spaces, the newline and the terminating null make 50.
    char text[64];
    int length =
        IsBitmapType(hdr->type)
            ? std::snprintf(text, sizeof text, "P%d %d %d\n", hdr->type, hdr->width, hdr->height)
            : std::snprintf(text, sizeof text, "P%d %d %d %d\n", hdr->type, hdr->width, hdr->height,
                            hdr->maxVal);
    // Room is measured to the buffer end, not the data end, so a header can be written to an empty
    // stream. Testing before the copy means a refused encode changes nothing.
    if (!bp->bs || kiv::pnm::RoomLeft(bp) < length)
        return KIV_PNM_NOT_ENOUGH_DATA;
    std::memcpy(bp->offsetPtr, text, static_cast<size_t>(length));
    // The data end moves too, so data that lay beyond the new header is no longer part of the
    // stream. RememberBody must come after this to see the body's start.
    kiv::pnm::EndWriteAt(bp, bp->offsetPtr + length);
    kiv::pnm::RememberBody(bp, IsBitmapType(hdr->type) ? 1 : hdr->maxVal);
    return length;
}

/* ---- Commands ------------------------------------------------------------------ */

int PnmHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    PnmHdr *hdr = PnmHdrNew();
    if (!hdr)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(hdr);
}

int PnmHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    if (!c.usage("pnmHdr") || !c.take(hdr, kNoHdr))
        return TCL_ERROR;
    PnmHdrFree(hdr);
    return TCL_OK;
}

int PnmHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitParser *bp;
    PnmHdr *hdr;
    if (!c.usage("bitParser pnmHdr") || !c.handle(bp, kNoBitParser) || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    int rc = PnmHdrParse(bp, hdr);
    // Two error codes let a script tell a malformed header from one that is merely incomplete.
    if (rc == KIV_PNM_INVALID_HEADER)
        return c.errorCode("INVALID_HEADER", "invalid header encountered when parsing with %s",
                           c.arg(1));
    if (rc == KIV_PNM_NOT_ENOUGH_DATA)
        return c.errorCode("NOT_ENOUGH_DATA", "not enough data when parsing with %s", c.arg(1));
    return c.resultf("%d", rc);
}

int PnmHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    BitParser *bp;
    if (!c.usage("pnmHdr bitParser") || !c.handle(hdr, kNoHdr) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    int rc = PnmHdrEncode(hdr, bp);
    if (rc < 0)
        return c.errorCode("NOT_ENOUGH_DATA", "not enough room when encoding with %s", c.arg(2));
    return c.resultf("%d", rc);
}

int PnmHdrCopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *src, *dest;
    if (!c.usage("srcPnmHdr destPnmHdr") || !c.handle(src, kNoHdr) || !c.handle(dest, kNoHdr))
        return TCL_ERROR;
    PnmHdrCopy(src, dest);
    return TCL_OK;
}

namespace {

/* The four integer fields, one getter and one setter wrapper each. */
template <int32_t PnmHdr::*Field> int GetField(Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    if (!c.usage("pnmHdr") || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    return c.resultf("%d", hdr->*Field);
}

template <int32_t PnmHdr::*Field>
int SetField(const char *usage, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    int value;
    // The field is written only when every argument has converted, so a bad integer leaves the
    // record as it was.
    if (!c.usage(usage) || !c.handle(hdr, kNoHdr) || !c.integer(value))
        return TCL_ERROR;
    hdr->*Field = value;
    return TCL_OK;
}

} // namespace

int PnmHdrGetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&PnmHdr::width>(interp, argc, argv);
}
int PnmHdrGetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&PnmHdr::height>(interp, argc, argv);
}
int PnmHdrGetMaxvalCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&PnmHdr::maxVal>(interp, argc, argv);
}

int PnmHdrGetTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    if (!c.usage("pnmHdr") || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    // Guards the table index. A new record has type 0 and the scanner accepts any digit, so values
    // outside 1 to 6 do occur; type 5 picks entry 4, "pgm-bin".
    bool known = hdr->type >= 1 && hdr->type <= 6;
    return c.resultString(known ? kTypeNames[hdr->type - 1] : "unknown");
}

int PnmHdrSetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField<&PnmHdr::width>("pnmHdr width", interp, argc, argv);
}
int PnmHdrSetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField<&PnmHdr::height>("pnmHdr height", interp, argc, argv);
}
/* The usage text names the value "type"; that is the interface as published. */
int PnmHdrSetMaxvalCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField<&PnmHdr::maxVal>("pnmHdr type", interp, argc, argv);
}

int PnmHdrSetTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    PnmHdr *hdr;
    const char *name;
    if (!c.usage("pnmHdr type") || !c.handle(hdr, kNoHdr) || !c.word(name))
        return TCL_ERROR;
    for (int i = 0; i < 6; i++) {
        if (std::strcmp(name, kTypeNames[i]) == 0) {
            // The reverse of PnmHdrGetTypeCmd: "ppm-bin" is entry 5 and becomes type 6. maxVal is
            // left alone even for a bitmap type, where the encoder does not write it.
            hdr->type = i + 1;
            return TCL_OK;
        }
    }
    return c.error("unknown type. valid types are\n"
                   "pbm-text, pgm-text, ppm-text, pbm-bin, pgm-bin and ppm-bin.");
}
