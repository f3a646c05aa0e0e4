/*
 * mpeg_pichdr.cpp --
 *
 *	The picture header (temporal reference, coding type, VBV delay and the
 *	motion-vector range codes): parse, encode, and its 17 commands.
 *
 *	The record keeps each f-code as its r-size (f-code - 1, the bits of a
 *	motion-vector residual) and range factor f = 1 << r-size. A parse
 *	stops at the picture's first slice, and also at the next picture,
 *	sequence or GOP start code, so that a picture without slices never
 *	swallows the one after it.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/mpeg.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

bool HasForward(int type) { return type == MPEG_P_PICTURE || type == MPEG_B_PICTURE; }

/* 8 bytes, 9 for P and B pictures (their f-codes); the type sits in bits 5..3 of byte 5. */
ptrdiff_t PicFixedSize(const uint8_t *p, ptrdiff_t avail) {
    if (avail < 6)
        return -1;
    return HasForward((p[5] >> 3) & 7) ? 9 : 8;
}

bool PicStops(uint32_t code) {
    return IsSlice(code) || code == MPEG_PIC_START_CODE || code == MPEG_SEQ_START_CODE ||
           code == MPEG_GOP_START_CODE;
}

const HeaderKind picKind = {MPEG_PIC_START_CODE, PicFixedSize, PicStops};

bool IsPicStart(uint32_t code) { return code == MPEG_PIC_START_CODE; }

void SetFCode(uint8_t &rSize, uint8_t &f, int fCode) {
    rSize = static_cast<uint8_t>(fCode - 1);
    f = static_cast<uint8_t>(1u << (rSize & 7));
}

} // namespace

MpegPicHdr *MpegPicHdrNew(void) {
    return static_cast<MpegPicHdr *>(std::calloc(1, sizeof(MpegPicHdr)));
}

void MpegPicHdrFree(MpegPicHdr *hdr) { std::free(hdr); }

/* The cursor rests on an end code that stops the search; at the end of the data it stays put. */
int MpegPicHdrFind(BitParser *bp) { return FindHeader(bp, IsPicStart, true); }

int MpegPicHdrSkip(BitParser *bp) { return SkipHeader(bp, picKind); }

int MpegPicHdrDump(BitParser *in, BitParser *out) { return DumpHeader(in, out, picKind); }

/*
 * MpegPicHdrParse --
 *	Decodes the picture header under the cursor and leaves the cursor on
 *	the first slice start code. Answers the bytes advanced, or a negative
 *	result (MPEG_BAD_F_CODE for an f-code of 0) with cursor and record
 *	unchanged. An I or D picture leaves the forward and backward fields as
 *	they were; a P picture clears fullPelBackward.
 */
int MpegPicHdrParse(BitParser *bp, MpegPicHdr *hdr) {
    Extent e = Locate(bp, picKind);
    if (e.status < 0)
        return e.status;
    FieldReader r(bp, e);
    MpegPicHdr h = *hdr;
    h.temporalRef = static_cast<int16_t>(r.get(10));
    h.type = static_cast<uint8_t>(r.get(3));
    h.vbvDelay = static_cast<uint16_t>(r.get(16));
    if (HasForward(h.type)) {
        h.fullPelForward = static_cast<uint8_t>(r.get(1));
        int forward = static_cast<int>(r.get(3));
        if (forward == 0)
            return r.refuse(MPEG_BAD_F_CODE);
        SetFCode(h.forwardRSize, h.forwardF, forward);
        h.fullPelBackward = 0;
    }
    if (h.type == MPEG_B_PICTURE) {
        h.fullPelBackward = static_cast<uint8_t>(r.get(1));
        int backward = static_cast<int>(r.get(3));
        if (backward == 0)
            return r.refuse(MPEG_BAD_F_CODE);
        SetFCode(h.backwardRSize, h.backwardF, backward);
    }
    *hdr = h;
    return r.finish();
}

/*
 * MpegPicHdrEncode --
 *	8 bytes (9 for P and B) at the writer's cursor; the zero padding of
 *	the last byte is also the "no extra information" flag. MPEG_NO_ROOM,
 *	nothing written, when the buffer cannot hold it.
 */
int MpegPicHdrEncode(MpegPicHdr *hdr, BitParser *bp) {
    int size = HasForward(hdr->type) ? 9 : 8;
    if (RoomLeft(bp) < size)
        return MPEG_NO_ROOM;
    PutStartCode(bp, MPEG_PIC_START_CODE);
    Bp_PutBits(bp, 10, static_cast<uint32_t>(hdr->temporalRef));
    Bp_PutBits(bp, 3, hdr->type);
    Bp_PutBits(bp, 16, hdr->vbvDelay);
    if (HasForward(hdr->type)) {
        Bp_PutBits(bp, 1, hdr->fullPelForward);
        Bp_PutBits(bp, 3, hdr->forwardRSize + 1u);
    }
    if (hdr->type == MPEG_B_PICTURE) {
        Bp_PutBits(bp, 1, hdr->fullPelBackward);
        Bp_PutBits(bp, 3, hdr->backwardRSize + 1u);
    }
    Bp_OutByteAlign(bp);
    return size;
}

void MpegPicHdrSetForwardFCode(MpegPicHdr *hdr, int fCode) {
    SetFCode(hdr->forwardRSize, hdr->forwardF, fCode);
}

void MpegPicHdrSetBackwardFCode(MpegPicHdr *hdr, int fCode) {
    SetFCode(hdr->backwardRSize, hdr->backwardF, fCode);
}

void MpegPicHdrSet(MpegPicHdr *hdr, int temporalRef, int type, int, int fullPelForward,
                   int forwardFCode, int fullPelBackward, int backwardFCode) {
    hdr->temporalRef = static_cast<int16_t>(temporalRef);
    hdr->type = static_cast<uint8_t>(type);
    hdr->vbvDelay = 0xFFFF;
    if (HasForward(type)) {
        hdr->fullPelForward = static_cast<uint8_t>(fullPelForward);
        MpegPicHdrSetForwardFCode(hdr, forwardFCode);
    }
    if (type == MPEG_B_PICTURE) {
        hdr->fullPelBackward = static_cast<uint8_t>(fullPelBackward);
        MpegPicHdrSetBackwardFCode(hdr, backwardFCode);
    }
}

/* ---- Commands ---------------------------------------------------------------------- */

namespace {

constexpr const char *kNoBitParser = "%s: no such bitparser %s";
constexpr const char *kNoPicHdr = "%s: no such pic hdr %s";
constexpr const char *kNotAtCode = "%s: not at a valid picture header start code";
constexpr const char *kWhat = "picture header";

/* The spaced usage without "should be" that the free and get commands answer. */
bool SpacedUsage(Cmd &c) { return c.usageMessage(2, "wrong # args : %s picHdr"); }

template <class F> int Get(Tcl_Interp *interp, int argc, const char *argv[], F answer) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *hdr;
    if (!SpacedUsage(c) || !c.handle(hdr, "%s : no such pic header %s"))
        return TCL_ERROR;
    return answer(c, hdr);
}

template <class F>
int SetInteger(Tcl_Interp *interp, int argc, const char *argv[], const char *words, F store) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *hdr;
    int value;
    if (!c.usage(words) || !c.handle(hdr, "%s: no such picture header %s") || !c.integer(value))
        return TCL_ERROR;
    return store(c, hdr, value) ? c.ok() : TCL_ERROR;
}

} // namespace

int MpegPicHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegPicHdr *hdr = MpegPicHdrNew();
    if (!hdr)
        return c.error("%s: cannot allocate a picture header", c.name());
    return c.newHandle(hdr);
}

int MpegPicHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *hdr;
    if (!SpacedUsage(c) || !c.take(hdr, "%s : no such pic hdr %s"))
        return TCL_ERROR;
    MpegPicHdrFree(hdr);
    return c.ok();
}

int MpegPicHdrFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return c.resultf("%d", MpegPicHdrFind(bp));
}

int MpegPicHdrSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegPicHdrSkip(bp), kNotAtCode, kWhat);
}

int MpegPicHdrDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    if (!c.usage("inBitParser outBitParser") || !c.handle(in, kNoBitParser) ||
        !c.handle(out, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegPicHdrDump(in, out), kNotAtCode, kWhat);
}

int MpegPicHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegPicHdr *hdr;
    if (!c.usage("bitParser picHdr") || !c.handle(bp, kNoBitParser) || !c.handle(hdr, kNoPicHdr))
        return TCL_ERROR;
    return HeaderResult(c, MpegPicHdrParse(bp, hdr), kNotAtCode, kWhat);
}

int MpegPicHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *hdr;
    BitParser *bp;
    if (!c.usage("picHdr bitParser") || !c.handle(hdr, kNoPicHdr) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegPicHdrEncode(hdr, bp), kNotAtCode, kWhat);
}

/* "i", "p", "b", "d", or "unknown" for any other type value. */
int MpegPicHdrGetTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv, [](Cmd &c, MpegPicHdr *h) {
        static const char *const names[] = {"unknown", "i", "p", "b", "d"};
        return c.resultString(h->type <= MPEG_D_PICTURE ? names[h->type] : "unknown");
    });
}

int MpegPicHdrGetTemporalRefCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return Get(interp, argc, argv,
               [](Cmd &c, MpegPicHdr *h) { return c.resultf("%d", h->temporalRef); });
}

int MpegPicHdrSetTemporalRefCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr temporalRef", [](Cmd &, MpegPicHdr *h, int v) {
        h->temporalRef = static_cast<int16_t>(v);
        return true;
    });
}

/* The type word must be exactly i-frame, p-frame, b-frame or d-frame. */
int MpegPicHdrSetTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *hdr;
    const char *word;
    if (!c.usage("picHdr type") || !c.handle(hdr, "%s: no such picture header %s") || !c.word(word))
        return TCL_ERROR;
    static const char *const words[] = {"i-frame", "p-frame", "b-frame", "d-frame"};
    for (int t = 0; t < 4; t++) {
        if (std::strcmp(word, words[t]) == 0) {
            hdr->type = static_cast<uint8_t>(t + 1);
            return c.ok();
        }
    }
    return c.error("%s: Invalid frame type.", c.name());
}

int MpegPicHdrSetVbvDelayCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr vbvDelay", [](Cmd &, MpegPicHdr *h, int v) {
        h->vbvDelay = static_cast<uint16_t>(v);
        return true;
    });
}

int MpegPicHdrSetFullPelForwardCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr fullPelForward", [](Cmd &, MpegPicHdr *h, int v) {
        h->fullPelForward = static_cast<uint8_t>(v);
        return true;
    });
}

/* f-codes are 1..7: the record could not describe any other range. */
int MpegPicHdrSetForwardFCodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr forwardFCode", [](Cmd &c, MpegPicHdr *h, int v) {
        if (!InRange(c, v, 1, 7, "forward f-code"))
            return false;
        MpegPicHdrSetForwardFCode(h, v);
        return true;
    });
}

int MpegPicHdrSetFullPelBackwardCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr fullPelBackward",
                      [](Cmd &, MpegPicHdr *h, int v) {
                          h->fullPelBackward = static_cast<uint8_t>(v);
                          return true;
                      });
}

int MpegPicHdrSetBackwardFCodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetInteger(interp, argc, argv, "picHdr backwardFCode", [](Cmd &c, MpegPicHdr *h, int v) {
        if (!InRange(c, v, 1, 7, "backward f-code"))
            return false;
        MpegPicHdrSetBackwardFCode(h, v);
        return true;
    });
}

/* mpeg_pic_hdr_set: accepts any arguments and does nothing. */
int MpegPicHdrSetCmd(ClientData, Tcl_Interp *, int, const char *[]) { return TCL_OK; }
