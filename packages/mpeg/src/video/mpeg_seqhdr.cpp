/*
 * mpeg_seqhdr.cpp --
 *
 *	The video sequence header: its record, bit-exact parse and encode,
 *	the aspect-ratio and picture-rate tables, the default matrices, and
 *	its 27 commands.
 *
 *	Quantiser matrices travel in zig-zag order and are kept in natural
 *	(row-major) order: the i-th value in the stream is entry theZigZag[i].
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiv/mpeg.h"
#include "kiv/scimage.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

// Converts a sequence header between its packed bits and an MpegSeqHdr record, and lets Tcl
// scripts create, read, change and free such records by handle. Skip, dump and parse share one
// description of the header's extent, seqKind, while encoding works out the size from the record's
// matrix flags. Setters keep dependent state in step: a new size updates the macroblock counts,
// and a new matrix updates the flag that decides whether encoding writes it. Commands check their
// arguments first and only then call the plain functions or a small lambda on the record.
const double aspectRatios[16] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                 0.9375, 0.9815, 1.0255, 1.0695, 1.125,  1.1575, 1.2015, 0};
// Indexed by the 4-bit code. Codes 9 to 15 have no initialiser and are therefore 0, which CodeOf
// treats as unused.
const double pictureRates[16] = {0, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};

// All 18 bits of the bit rate field set. It is a marker, not a rate, so it must be tested for
// before any arithmetic on bitRate.
constexpr int kVariableBitRate = 0x3FFFF;
constexpr int kBufferUnit = 2048; /* bytes per unit of the 10-bit VBV field */

/* The fixed part: 12 bytes, plus 64 for each matrix whose load flag is set. */
ptrdiff_t SeqFixedSize(const uint8_t *p, ptrdiff_t avail) {
    // The flags cannot be read before their bytes are known to exist, hence a check ahead of each
    // read. The 32-bit start code and 64 bits of fields make 12 bytes, with the intra flag as the
    // second lowest bit of byte 11. A loaded intra matrix starts in the lowest bit of that byte
    // and so pushes the non-intra flag to the lowest bit of byte 75. Possible results are 12, 76
    // and 140. The last can exceed avail, since only the bytes holding flags are checked here.
    if (avail < 12)
        return -1;
    bool intra = p[11] & 0x02;
    if (intra && avail < 76)
        return -1;
    bool nonIntra = intra ? (p[75] & 0x01) : (p[11] & 0x01);
    return 12 + 64 * (intra + nonIntra);
}

// Extension and user data codes are not named here, so they count as part of the header and are
// passed over with it.
bool SeqStops(uint32_t code) { return code == MPEG_GOP_START_CODE || code == MPEG_PIC_START_CODE; }

// One shared description makes skip, dump and parse agree on where a header ends.
const HeaderKind seqKind = {MPEG_SEQ_START_CODE, SeqFixedSize, SeqStops};

// Rounds up, so a partly covered macroblock counts: 352 pixels give 22 and 360 give 23.
int16_t Macroblocks(int pixels) { return static_cast<int16_t>((pixels + 15) / 16); }

/* Both matrices in natural order, from the core's named tables. */
void DefaultMatrix(uint8_t out[64], const char *name) {
    const int *table = ScNamedQuantTable(name);
    for (int i = 0; i < 64; i++)
        out[i] = static_cast<uint8_t>(table[i]);
}

// Compares doubles exactly, so the value must be the table's own: 23.976 finds code 1, but
// 24000/1001 finds nothing. Code 0 and the zero entries never match, so asking for 0 answers -1.
int CodeOf(const double table[16], double value) {
    for (int code = 1; code < 16; code++)
        if (table[code] != 0 && table[code] == value)
            return code;
    return -1;
}

} // namespace

MpegSeqHdr *MpegSeqHdrNew(void) {
    // The zeroed matrices are not the default ones although both load flags are clear, so a new
    // record needs a parse or the setters before it describes a usable header. Release it with
    // MpegSeqHdrFree, which matches the calloc here.
    return static_cast<MpegSeqHdr *>(std::calloc(1, sizeof(MpegSeqHdr)));
}

void MpegSeqHdrFree(MpegSeqHdr *hdr) { std::free(hdr); }

static bool IsSeqStart(uint32_t code) { return code == MPEG_SEQ_START_CODE; }

int MpegSeqHdrFind(BitParser *bp) { return FindHeader(bp, IsSeqStart, false); }

int MpegSeqHdrSkip(BitParser *bp) { return SkipHeader(bp, seqKind); }

int MpegSeqHdrDump(BitParser *in, BitParser *out) { return DumpHeader(in, out, seqKind); }

/*
 * MpegSeqHdrParse --
 *	Decodes the header under the cursor into hdr and leaves the cursor on
 *	the GOP or picture start code (or end code, or end of data) after its
 *	extension and user data. Answers the bytes advanced, or
 *	MPEG_NO_START_CODE / MPEG_END_OF_DATA with cursor and record unchanged.
 */
int MpegSeqHdrParse(BitParser *bp, MpegSeqHdr *hdr) {
    // Settles the header's extent before any field is read, so a failure returns while cursor and
    // record are still untouched.
    Extent e = Locate(bp, seqKind);
    if (e.status < 0)
        return e.status;
    FieldReader r(bp, e);
    // Decoding goes into a local record, and the caller's is overwritten in one assignment at the
    // end.
    MpegSeqHdr h;
    h.width = static_cast<int16_t>(r.get(12));
    h.height = static_cast<int16_t>(r.get(12));
    h.mbWidth = Macroblocks(h.width);
    h.mbHeight = Macroblocks(h.height);
    h.aspectCode = static_cast<uint8_t>(r.get(4));
    h.picRateCode = static_cast<uint8_t>(r.get(4));
    // The 18-bit rate is read as its upper 16 bits and then its lower 2: 718 and 3 give 718 * 4 +
    // 3 = 2875, in units of 400 bit/s.
    h.bitRate = static_cast<int32_t>(r.get(16) << 2);
    h.bitRate |= static_cast<int32_t>(r.get(2));
    r.get(1); /* marker */
    int vbv = static_cast<int>(r.get(10));
    // A field of 0 is taken as 32 units, 65536 bytes; a field of 20 gives 40960. Encoding such a
    // header again therefore writes 32, not 0.
    h.bufferSize = vbv ? kBufferUnit * vbv : kBufferUnit * 32;
    h.constrained = static_cast<uint8_t>(r.get(1));
    h.matrixFlags = 0;
    // The flag is followed at once by its matrix, so the non-intra flag can be read only after all
    // 64 intra values are consumed.
    if (r.get(1)) {
        for (int i = 0; i < 64; i++)
            h.intraMatrix[theZigZag[i]] = static_cast<uint8_t>(r.get(8));
        h.matrixFlags |= MPEG_INTRA_LOADED;
    } else {
        // The record holds a usable matrix either way; matrixFlags alone tells whether it came
        // from the stream.
        DefaultMatrix(h.intraMatrix, "mpeg-intra");
    }
    if (r.get(1)) {
        for (int i = 0; i < 64; i++)
            h.nonIntraMatrix[theZigZag[i]] = static_cast<uint8_t>(r.get(8));
        h.matrixFlags |= MPEG_NON_INTRA_LOADED;
    } else {
        DefaultMatrix(h.nonIntraMatrix, "mpeg-non-intra");
    }
    *hdr = h;
    return r.finish();
}

/*
 * MpegSeqHdrEncode --
 *	Writes the header at the writer's cursor: 12 bytes plus 64 per loaded
 *	matrix, fields masked to their widths. MPEG_NO_ROOM, nothing written,
 *	when the stream's buffer cannot hold it.
 */
int MpegSeqHdrEncode(MpegSeqHdr *hdr, BitParser *bp) {
    bool intra = hdr->matrixFlags & MPEG_INTRA_LOADED;
    bool nonIntra = hdr->matrixFlags & MPEG_NON_INTRA_LOADED;
    int size = 12 + 64 * (intra + nonIntra);
    // Checked for the full size before the first bit goes out, so a refusal leaves no partial
    // header behind.
    if (RoomLeft(bp) < size)
        return MPEG_NO_ROOM;
    PutStartCode(bp, MPEG_SEQ_START_CODE);
    Bp_PutBits(bp, 12, static_cast<uint32_t>(hdr->width));
    Bp_PutBits(bp, 12, static_cast<uint32_t>(hdr->height));
    Bp_PutBits(bp, 4, hdr->aspectCode);
    Bp_PutBits(bp, 4, hdr->picRateCode);
    uint32_t bitRate = static_cast<uint32_t>(hdr->bitRate);
    // Splits the 18-bit rate as the parse joins it: 2875 goes out as 718, then its low two bits,
    // 3. The second call passes the whole value and relies on the masking to 2 bits.
    Bp_PutBits(bp, 16, bitRate >> 2);
    Bp_PutBits(bp, 2, bitRate);
    Bp_PutBits(bp, 1, 1); /* marker */
    // Whole units only, the remainder is dropped: 40960 bytes give 20, and 5000 give 2.
    Bp_PutBits(bp, 10, static_cast<uint32_t>(hdr->bufferSize / kBufferUnit));
    Bp_PutBits(bp, 1, hdr->constrained);
    Bp_PutBits(bp, 1, intra);
    if (intra)
        for (int i = 0; i < 64; i++)
            Bp_PutBits(bp, 8, hdr->intraMatrix[theZigZag[i]]);
    Bp_PutBits(bp, 1, nonIntra);
    if (nonIntra)
        for (int i = 0; i < 64; i++)
            Bp_PutBits(bp, 8, hdr->nonIntraMatrix[theZigZag[i]]);
    // The fields add up to whole bytes, 96 bits or 512 more per matrix, so no padding changes the
    // size returned.
    Bp_OutByteAlign(bp);
    return size;
}

// The mask keeps the index inside the 16 entries, because aspectCode is a full byte and
// MpegSeqHdrSet stores it without a range check.
double MpegSeqHdrGetAspectRatio(MpegSeqHdr *hdr) { return aspectRatios[hdr->aspectCode & 15]; }

double MpegSeqHdrGetPicRate(MpegSeqHdr *hdr) { return pictureRates[hdr->picRateCode & 15]; }

// A ratio that is not in the table leaves the old code in place, and nothing reports it. The table
// values survive the getter's %g, so a value read by a script can be given back.
void MpegSeqHdrSetAspectRatio(MpegSeqHdr *hdr, double ratio) {
    int code = CodeOf(aspectRatios, ratio);
    if (code > 0)
        hdr->aspectCode = static_cast<uint8_t>(code);
}

// Same rule as for the aspect ratio: 25.0 stores code 3, while 26.0 changes nothing.
void MpegSeqHdrSetPicRate(MpegSeqHdr *hdr, double rate) {
    int code = CodeOf(pictureRates, rate);
    if (code > 0)
        hdr->picRateCode = static_cast<uint8_t>(code);
}

// Takes values in natural order; the zig-zag order is applied only when encoding. Entries are cut
// to 8 bits here, so the range check belongs to the caller, as in MatrixArg. Setting the flag is
// what makes MpegSeqHdrEncode write the matrix.
void MpegSeqHdrSetIQT(MpegSeqHdr *hdr, int values[64]) {
    for (int i = 0; i < 64; i++)
        hdr->intraMatrix[i] = static_cast<uint8_t>(values[i]);
    hdr->matrixFlags |= MPEG_INTRA_LOADED;
}

void MpegSeqHdrSetNIQT(MpegSeqHdr *hdr, int values[64]) {
    for (int i = 0; i < 64; i++)
        hdr->nonIntraMatrix[i] = static_cast<uint8_t>(values[i]);
    hdr->matrixFlags |= MPEG_NON_INTRA_LOADED;
}

// Table and flag must change together: with the flag clear the matrix is not written, and a reader
// of the stream then uses the defaults, so the record has to hold the same values.
void MpegSeqHdrSetDefaultIQT(MpegSeqHdr *hdr) {
    DefaultMatrix(hdr->intraMatrix, "mpeg-intra");
    hdr->matrixFlags &= ~MPEG_INTRA_LOADED;
}

void MpegSeqHdrSetDefaultNIQT(MpegSeqHdr *hdr) {
    DefaultMatrix(hdr->nonIntraMatrix, "mpeg-non-intra");
    hdr->matrixFlags &= ~MPEG_NON_INTRA_LOADED;
}

// Stores codes and units as they are: bitRate in 400 bit/s units, bufferSize in bytes. A matrix
// pointer may be null when its load flag is 0; the matrix already in the record then stays,
// although its loaded flag is cleared. A caller that wants the defaults must set them afterwards,
// as MpegSeqHdrSetCmd does.
void MpegSeqHdrSet(MpegSeqHdr *hdr, int width, int height, int aspectCode, int picRateCode,
                   int bitRate, int bufferSize, int constrained, int loadIntra, int loadNonIntra,
                   const uint8_t intra[64], const uint8_t nonIntra[64]) {
    hdr->width = static_cast<int16_t>(width);
    hdr->height = static_cast<int16_t>(height);
    // Derived from the stored 16-bit size, not from the argument, so the two cannot disagree.
    hdr->mbWidth = Macroblocks(hdr->width);
    hdr->mbHeight = Macroblocks(hdr->height);
    hdr->aspectCode = static_cast<uint8_t>(aspectCode);
    hdr->picRateCode = static_cast<uint8_t>(picRateCode);
    hdr->bitRate = bitRate;
    hdr->bufferSize = bufferSize;
    hdr->constrained = static_cast<uint8_t>(constrained);
    hdr->matrixFlags = 0;
    if (loadIntra) {
        std::memcpy(hdr->intraMatrix, intra, 64);
        hdr->matrixFlags |= MPEG_INTRA_LOADED;
    }
    if (loadNonIntra) {
        std::memcpy(hdr->nonIntraMatrix, nonIntra, 64);
        hdr->matrixFlags |= MPEG_NON_INTRA_LOADED;
    }
}

/* ---- Commands ---------------------------------------------------------------------- */

namespace {

constexpr const char *kNoHeader = "%s: no such sequence header %s";
constexpr const char *kNotAtCode = "%s: not a valid sequence start code";
constexpr const char *kWhat = "sequence header";

/* The handle argument of a getter or setter. */
bool Header(Cmd &c, MpegSeqHdr *&hdr, const char *words) {
    // Takes the handle word, which leaves the next argument ready for the caller's own integer,
    // real or matrix step.
    return c.usage(words) && c.handle(hdr, kNoHeader);
}

/*
 * A matrix given as 8 rows of 8 integers, row r column c at entry 8r + c.
 * The whole list is checked before anything is stored; entries must be
 * 1..255 (a 0 would make every coefficient of its position vanish, and
 * the stream field is 8 bits).
 */
bool MatrixArg(Cmd &c, int values[64]) {
    // Fetched before c.list takes the argument and moves the position on; the messages below quote
    // it.
    const char *arg = c.arg(c.position());
    List rows;
    if (!c.list(rows))
        return false;
    if (rows.size() != 8)
        return c.fail("%s: %s should have 8 rows.", c.name(), arg);
    for (int r = 0; r < 8; r++) {
        const char **elems;
        int count;
        // Here the interpreter is passed, so Tcl's own message explains a malformed row.
        if (Tcl_SplitList(c.interp(), rows[r], &count, &elems) != TCL_OK)
            return false;
        bool ok = count == 8;
        // Only notes the failure, because the split row still has to be freed below.
        if (!ok)
            c.fail("%s: row %d of %s should have 8 elements.", c.name(), r, arg);
        for (int k = 0; ok && k < 8; k++) {
            int v;
            ok = Tcl_GetInt(c.interp(), elems[k], &v) == TCL_OK &&
                 InRange(c, v, 1, 255, "quantiser matrix entry");
            // Row 1, column 2 lands at entry 10. This is the caller's scratch array; the header is
            // changed only after the whole matrix has passed.
            values[8 * r + k] = v;
        }
        Tcl_Free(reinterpret_cast<char *>(elems));
        if (!ok)
            return false;
    }
    return true;
}

/* One command per 8-bit or 32-bit integer field, stored as given. */
template <class F>
int SetInteger(Tcl_Interp *interp, int argc, const char *argv[], const char *words, F store) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    int value;
    if (!Header(c, hdr, words) || !c.integer(value))
        return TCL_ERROR;
    store(hdr, value);
    return c.ok();
}

// Store returns nothing, so the command succeeds even when the value matches no table entry.
template <class F>
int SetReal(Tcl_Interp *interp, int argc, const char *argv[], const char *words, F store) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    double value;
    if (!Header(c, hdr, words) || !c.real(value))
        return TCL_ERROR;
    store(hdr, value);
    return c.ok();
}

// The answer callback sets the result and supplies the Tcl return code.
template <class F> int Get(Tcl_Interp *interp, int argc, const char *argv[], F answer) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    if (!Header(c, hdr, "seqHdr"))
        return TCL_ERROR;
    return answer(c, hdr);
}

// Gives a flat list of 64 numbers in natural order, while MatrixArg expects 8 rows of 8, so a
// script must regroup the list before setting it again.
int Matrix(Cmd &c, const uint8_t m[64]) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < 64; i++)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(m[i]));
    Tcl_SetObjResult(c.interp(), list);
    return TCL_OK;
}

} // namespace

/* mpeg_seq_hdr_new: a new zero-filled sequence header. */
int MpegSeqHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegSeqHdr *hdr = MpegSeqHdrNew();
    if (!hdr)
        return c.error("%s: cannot allocate a sequence header", c.name());
    return c.newHandle(hdr);
}

/* mpeg_seq_hdr_free seqHdr: removes the handle and frees the record. */
int MpegSeqHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    if (!c.usage("seqHdr") || !c.take(hdr, "%s: no such sequence hdr %s"))
        return TCL_ERROR;
    // The handle was removed by c.take beforehand, so no script can reach the record once it is
    // freed.
    MpegSeqHdrFree(hdr);
    return c.ok();
}

/* mpeg_seq_hdr_find bitParser: bytes before the next sequence header, or -1. */
int MpegSeqHdrFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, "%s: no such bitparser %s"))
        return TCL_ERROR;
    // The count goes out unchanged, so a script sees -1 as an ordinary result, not as a Tcl error.
    return c.resultf("%d", MpegSeqHdrFind(bp));
}

/* mpeg_seq_hdr_skip bitParser: passes over the header; the bytes advanced. */
int MpegSeqHdrSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, "%s: no such bitstream %s"))
        return TCL_ERROR;
    return HeaderResult(c, MpegSeqHdrSkip(bp), kNotAtCode, kWhat);
}

/* mpeg_seq_hdr_dump inBitParser outBitParser: copies the header; the bytes advanced. */
int MpegSeqHdrDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    if (!c.usage("inBitParser outBitParser") || !c.handle(in, "%s: no such bitparser %s") ||
        !c.handle(out, "%s: no such bitparser %s"))
        return TCL_ERROR;
    return HeaderResult(c, MpegSeqHdrDump(in, out), kNotAtCode, kWhat);
}

/* mpeg_seq_hdr_parse bitParser seqHdr: decodes the header; the bytes advanced. */
int MpegSeqHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegSeqHdr *hdr;
    if (!c.usage("bitParser seqHdr") || !c.handle(bp, "%s: no such bitstream %s") ||
        !c.handle(hdr, kNoHeader))
        return TCL_ERROR;
    return HeaderResult(c, MpegSeqHdrParse(bp, hdr), kNotAtCode, kWhat);
}

/* mpeg_seq_hdr_encode seqHdr bitParser: writes the header; the bytes written. */
int MpegSeqHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    BitParser *bp;
    if (!c.usage("seqHdr bitParser") || !c.handle(hdr, "%s: no such seq hdr %s") ||
        !c.handle(bp, "%s: no such bitstream %s"))
        return TCL_ERROR;
    return HeaderResult(c, MpegSeqHdrEncode(hdr, bp), kNotAtCode, kWhat);
}

int MpegSeqHdrGetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv, [](Cmd &c, MpegSeqHdr *h) { return c.resultf("%d", h->width); });
}

int MpegSeqHdrGetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegSeqHdr *h) { return c.resultf("%d", h->height); });
}

/* Codes outside the table answer 0. */
int MpegSeqHdrGetPicRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegSeqHdr *h) { return c.resultf("%g", MpegSeqHdrGetPicRate(h)); });
}

int MpegSeqHdrGetAspectRatioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegSeqHdr *h) { return c.resultf("%g", MpegSeqHdrGetAspectRatio(h)); });
}

/* "variable", or the rate in bit/s. */
int MpegSeqHdrGetBitRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv, [](Cmd &c, MpegSeqHdr *h) {
        // Must come before the multiplication, or the marker 262143 would be shown as a real rate.
        if (h->bitRate == kVariableBitRate)
            return c.resultString("variable");
        // %g keeps six significant digits, so 2875 units, 1150000 bit/s, come out as 1.15e+06.
        return c.resultf("%g", h->bitRate * 400.0);
    });
}

int MpegSeqHdrGetBufferSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegSeqHdr *h) { return c.resultf("%d", h->bufferSize); });
}

int MpegSeqHdrGetIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv, [](Cmd &c, MpegSeqHdr *h) { return Matrix(c, h->intraMatrix); });
}

int MpegSeqHdrGetNIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegSeqHdr *h) { return Matrix(c, h->nonIntraMatrix); });
}

int MpegSeqHdrSetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "seqHdr width", [](MpegSeqHdr *h, int v) {
        // The width is narrowed first and the count taken from the stored value: 720 gives 45
        // macroblocks.
        h->width = static_cast<int16_t>(v);
        h->mbWidth = Macroblocks(h->width);
    });
}

int MpegSeqHdrSetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "seqHdr height", [](MpegSeqHdr *h, int v) {
        h->height = static_cast<int16_t>(v);
        h->mbHeight = Macroblocks(h->height);
    });
}

int MpegSeqHdrSetAspectRatioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetReal(interp, argc, argv, "seqHdr aspectRatio", MpegSeqHdrSetAspectRatio);
}

int MpegSeqHdrSetPicRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetReal(interp, argc, argv, "seqHdr picRate", MpegSeqHdrSetPicRate);
}

/* bit/s, rounded up to 400 bit/s units; -1 is variable. */
int MpegSeqHdrSetBitRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "seqHdr bitRate", [](MpegSeqHdr *h, int v) {
        // The sum is done in long long because adding 399 to a value near the int limit would
        // overflow. 1000000 gives 2500 units and 1000001 gives 2501.
        h->bitRate = v == -1 ? kVariableBitRate
                             : static_cast<int32_t>((static_cast<long long>(v) + 399) / 400);
    });
}

int MpegSeqHdrSetBufferSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    // Kept in bytes exactly as given; rounding down to 2048-byte units happens only when encoding,
    // so the getter can show a size the stream does not carry.
    return SetInteger(interp, argc, argv, "seqHdr bufferSize",
                      [](MpegSeqHdr *h, int v) { h->bufferSize = v; });
}

int MpegSeqHdrSetConstrainedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    // The stream field is one bit, so use 0 or 1: a 2 is kept in the record but encodes as 0.
    return SetInteger(interp, argc, argv, "seqHdr constrained",
                      [](MpegSeqHdr *h, int v) { h->constrained = static_cast<uint8_t>(v); });
}

int MpegSeqHdrSetIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    int values[64];
    // The scratch array lets a bad entry anywhere in the table fail the command with the header's
    // old matrix and flag intact.
    if (!Header(c, hdr, "seqHdr qTable") || !MatrixArg(c, values))
        return TCL_ERROR;
    MpegSeqHdrSetIQT(hdr, values);
    return c.ok();
}

int MpegSeqHdrSetNIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    int values[64];
    if (!Header(c, hdr, "seqHdr qTable") || !MatrixArg(c, values))
        return TCL_ERROR;
    MpegSeqHdrSetNIQT(hdr, values);
    return c.ok();
}

int MpegSeqHdrSetDefaultIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    if (!Header(c, hdr, "seqHdr"))
        return TCL_ERROR;
    MpegSeqHdrSetDefaultIQT(hdr);
    return c.ok();
}

int MpegSeqHdrSetDefaultNIQTCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    if (!Header(c, hdr, "seqHdr"))
        return TCL_ERROR;
    MpegSeqHdrSetDefaultNIQT(hdr);
    return c.ok();
}

/*
 * mpeg_seq_hdr_set seqHdr w h: a header that encodes: the given size,
 * square pels, 30 pictures/s, variable bit rate, a 32 KiB (16 unit) VBV
 * buffer, not constrained, and the default matrices (a header whose
 * matrices are not loaded must carry the defaults).
 */
int MpegSeqHdrSetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSeqHdr *hdr;
    int width, height;
    if (!c.usage("seqHdr w h") || !c.handle(hdr, "%s: no such mpeg seq header %s") ||
        !c.integer(width) || !c.integer(height))
        return TCL_ERROR;
    // Code 1 is ratio 1.0 and code 5 is 30.0 in the tables above. Both load flags are 0, so the
    // null matrices are never read.
    MpegSeqHdrSet(hdr, width, height, 1, 5, kVariableBitRate, 16 * kBufferUnit, 0, 0, 0, nullptr,
                  nullptr);
    // Needed after the call above, which leaves the matrices alone: a new record would otherwise
    // keep its zeros, and a reused one its old custom tables.
    MpegSeqHdrSetDefaultIQT(hdr);
    MpegSeqHdrSetDefaultNIQT(hdr);
    return c.ok();
}
