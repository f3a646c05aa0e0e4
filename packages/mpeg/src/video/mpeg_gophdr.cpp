/*
 * mpeg_gophdr.cpp --
 *
 *	The group-of-pictures header (time code, closed-GOP and broken-link
 *	flags): parse, encode, and its 17 commands.
 */
#include <cstdlib>

#include "kiv/mpeg.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

/* 27 bits after the start code: always 8 bytes. */
ptrdiff_t GopFixedSize(const uint8_t *, ptrdiff_t) { return 8; }

// Tells the shared header code where a GOP header ends. Other codes, such as user data, answer
// false and so do not count as the end.
bool GopStops(uint32_t code) { return code == MPEG_PIC_START_CODE; }

// Skip, dump and parse all work from this one description, so they agree on where the header
// starts and stops.
const HeaderKind gopKind = {MPEG_GOP_START_CODE, GopFixedSize, GopStops};

// The test that MpegGopHdrFind hands to the search.
bool IsGopStart(uint32_t code) { return code == MPEG_GOP_START_CODE; }

} // namespace

// Answers null when memory runs out, which callers must check. The record comes from calloc, so it
// has to go back through MpegGopHdrFree and not delete.
MpegGopHdr *MpegGopHdrNew(void) {
    return static_cast<MpegGopHdr *>(std::calloc(1, sizeof(MpegGopHdr)));
}

void MpegGopHdrFree(MpegGopHdr *hdr) { std::free(hdr); }

int MpegGopHdrFind(BitParser *bp) { return FindHeader(bp, IsGopStart, false); }

int MpegGopHdrSkip(BitParser *bp) { return SkipHeader(bp, gopKind); }

int MpegGopHdrDump(BitParser *in, BitParser *out) { return DumpHeader(in, out, gopKind); }

/*
 * MpegGopHdrParse --
 *	Decodes the GOP header under the cursor; the cursor ends on the next
 *	picture start code (or end code, or end of data). Answers the bytes
 *	advanced, or a negative result with cursor and record unchanged.
 */
int MpegGopHdrParse(BitParser *bp, MpegGopHdr *hdr) {
    // A negative status returns before any field is read, which leaves the caller's record as it
    // was.
    Extent e = Locate(bp, gopKind);
    if (e.status < 0)
        return e.status;
    FieldReader r(bp, e);
    // Fields are gathered in a local copy and reach hdr in one assignment after the last read. The
    // reads must keep this order, since each one takes the next bits of the stream.
    MpegGopHdr h;
    h.dropFrame = static_cast<uint8_t>(r.get(1));
    h.hours = static_cast<uint8_t>(r.get(5));
    h.minutes = static_cast<uint8_t>(r.get(6));
    // The bit is read only to step over it; without this call seconds would start one bit early.
    r.get(1); /* marker */
    h.seconds = static_cast<uint8_t>(r.get(6));
    h.pictures = static_cast<uint8_t>(r.get(6));
    h.closedGop = static_cast<uint8_t>(r.get(1));
    h.brokenLink = static_cast<uint8_t>(r.get(1));
    *hdr = h;
    return r.finish();
}

/* MpegGopHdrEncode -- 8 bytes at the writer's cursor, or MPEG_NO_ROOM with nothing written. */
int MpegGopHdrEncode(MpegGopHdr *hdr, BitParser *bp) {
    // Room for the whole header is checked before the first write, so a full buffer never receives
    // half a header.
    if (RoomLeft(bp) < 8)
        return MPEG_NO_ROOM;
    PutStartCode(bp, MPEG_GOP_START_CODE);
    Bp_PutBits(bp, 1, hdr->dropFrame);
    Bp_PutBits(bp, 5, hdr->hours);
    Bp_PutBits(bp, 6, hdr->minutes);
    // Start codes begin with 23 zero bits. In an all-zero header the other 26 field bits would
    // form one run of zeros; this 1 splits them into 12 and 14.
    Bp_PutBits(bp, 1, 1); /* marker */
    Bp_PutBits(bp, 6, hdr->seconds);
    Bp_PutBits(bp, 6, hdr->pictures);
    Bp_PutBits(bp, 1, hdr->closedGop);
    Bp_PutBits(bp, 1, hdr->brokenLink);
    // The 32-bit start code and 27 field bits make 59 bits; padding to 64 gives the 8 bytes
    // answered below.
    Bp_OutByteAlign(bp);
    return 8;
}

// The seven values are all int, so the compiler cannot catch two that are swapped. Each is cut to
// its low byte: 300 is stored as 44.
void MpegGopHdrSet(MpegGopHdr *hdr, int dropFrame, int hours, int minutes, int seconds,
                   int pictures, int closedGop, int brokenLink) {
    hdr->dropFrame = static_cast<uint8_t>(dropFrame);
    hdr->hours = static_cast<uint8_t>(hours);
    hdr->minutes = static_cast<uint8_t>(minutes);
    hdr->seconds = static_cast<uint8_t>(seconds);
    hdr->pictures = static_cast<uint8_t>(pictures);
    hdr->closedGop = static_cast<uint8_t>(closedGop);
    hdr->brokenLink = static_cast<uint8_t>(brokenLink);
}

/* ---- Commands ---------------------------------------------------------------------- */

namespace {

constexpr const char *kNoBitParser = "%s: no such bitparser %s";
constexpr const char *kNotAtCode = "%s: not a valid gop header start code";
constexpr const char *kWhat = "GOP header";

/* A flag getter: "%d" of one field. */
int GetField(Tcl_Interp *interp, int argc, const char *argv[], uint8_t MpegGopHdr::*field) {
    Cmd c(interp, argc, argv);
    MpegGopHdr *hdr;
    if (!c.usage("gopHdr") || !c.handle(hdr, "%s: no such mpeg gop header %s"))
        return TCL_ERROR;
    return c.resultf("%d", hdr->*field);
}

/* A field setter: the integer stored as its low byte (encode masks it to the field's width). */
int SetField(Tcl_Interp *interp, int argc, const char *argv[], const char *words,
             uint8_t MpegGopHdr::*field) {
    Cmd c(interp, argc, argv);
    MpegGopHdr *hdr;
    int value;
    // The checks run left to right and the field is written only after all of them pass, so a bad
    // integer leaves the header unchanged.
    if (!c.usage(words) || !c.handle(hdr, "%s: no such gop header %s") || !c.integer(value))
        return TCL_ERROR;
    // The cast wraps without an error: 256 is stored as 0 and -1 as 255.
    hdr->*field = static_cast<uint8_t>(value);
    return c.ok();
}

} // namespace

/* mpeg_gop_hdr_new: a new zero-filled GOP header. */
int MpegGopHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegGopHdr *hdr = MpegGopHdrNew();
    // Tested before a handle is made, so a failed allocation ends as a Tcl error and no handle is
    // created for a null pointer.
    if (!hdr)
        return c.error("%s : error allocating gop header.", c.name());
    return c.newHandle(hdr);
}

int MpegGopHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegGopHdr *hdr;
    // Uses take where the other commands use handle, because the record is released next and its
    // name must not be used afterwards.
    if (!c.usage("gopHdr") || !c.take(hdr, "%s: no such mpeg gop hdr %s"))
        return TCL_ERROR;
    MpegGopHdrFree(hdr);
    return c.ok();
}

int MpegGopHdrFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // The search result goes to the script as a plain number and does not pass through
    // HeaderResult, so the script has to examine the value itself.
    return c.resultf("%d", MpegGopHdrFind(bp));
}

int MpegGopHdrSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // HeaderResult receives both the byte count and the negative statuses, and builds the
    // command's result from them with the texts passed along.
    return HeaderResult(c, MpegGopHdrSkip(bp), kNotAtCode, kWhat);
}

int MpegGopHdrDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    if (!c.usage("inBitParser outBitParser") || !c.handle(in, kNoBitParser) ||
        !c.handle(out, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegGopHdrDump(in, out), kNotAtCode, kWhat);
}

int MpegGopHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegGopHdr *hdr;
    // The bitstream comes first here and the header second; mpeg_gop_hdr_encode takes them the
    // other way round.
    if (!c.usage("bitParser gopHdr") || !c.handle(bp, kNoBitParser) ||
        !c.handle(hdr, "%s: no such GOP header %s"))
        return TCL_ERROR;
    return HeaderResult(c, MpegGopHdrParse(bp, hdr), "%s: not at GOP start code", kWhat);
}

int MpegGopHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegGopHdr *hdr;
    BitParser *bp;
    if (!c.usage("gopHdr bitParser") || !c.handle(hdr, "%s: no such gop header %s") ||
        !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // MpegGopHdrEncode answers either 8 or MPEG_NO_ROOM, so of the failures only lack of room can
    // arise here.
    return HeaderResult(c, MpegGopHdrEncode(hdr, bp), kNotAtCode, kWhat);
}

// Reports the stored byte: 0 or 1 after a parse, but whatever low byte a setter left otherwise.
int MpegGopHdrGetBrokenLinkCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, &MpegGopHdr::brokenLink);
}

int MpegGopHdrGetClosedGopCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, &MpegGopHdr::closedGop);
}

// The flag is coded in one bit, so 0 and 1 are the values that fit.
int MpegGopHdrSetDropFrameFlagCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr dropFrame", &MpegGopHdr::dropFrame);
}

// Hours are coded in 5 bits, which hold 0 to 31; a time of day uses 0 to 23.
int MpegGopHdrSetHoursCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr hours", &MpegGopHdr::hours);
}

int MpegGopHdrSetMinutesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr minutes", &MpegGopHdr::minutes);
}

int MpegGopHdrSetSecondsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr seconds", &MpegGopHdr::seconds);
}

// The picture count within the second is coded in 6 bits, which hold 0 to 63.
int MpegGopHdrSetPicturesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr pictures", &MpegGopHdr::pictures);
}

int MpegGopHdrSetClosedGopCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr closedGop", &MpegGopHdr::closedGop);
}

int MpegGopHdrSetBrokenLinkCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField(interp, argc, argv, "gopHdr brokenLink", &MpegGopHdr::brokenLink);
}

/* mpeg_gop_hdr_set gopHdr dropFrame hours minutes seconds pictures closedGop brokenLink */
int MpegGopHdrSetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegGopHdr *hdr;
    int v[7];
    // Nine words are the command name, the header and seven values.
    if (!c.usage(9, "gopHdr") || !c.handle(hdr, "%s: no such mpeg gop header %s"))
        return TCL_ERROR;
    // All seven integers are read before the header is touched, so an error in the last one does
    // not leave it half changed.
    for (int &value : v)
        if (!c.integer(value))
            return TCL_ERROR;
    // The values follow the order of the words: 0 1 30 15 12 1 0 sets 01:30:15, picture 12, closed
    // GOP, link not broken.
    MpegGopHdrSet(hdr, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    return c.ok();
}
