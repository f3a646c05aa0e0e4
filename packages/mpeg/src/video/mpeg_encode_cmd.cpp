/*
 * mpeg_encode_cmd.cpp --
 *
 *	The Tcl commands of picture encoding: mpeg_pic_i_encode,
 *	mpeg_pic_p_encode and mpeg_pic_b_encode, and the slice-length list
 *	that the B-picture search shares with them.
 */
#include <vector>

#include "kiv/cmd.h"
#include "kiv/mpegenc.h"
#include "mpeg_encode_cmd.h"
#include "mpeg_hdr.h"

using namespace kiv;
using kiv::mpeg::MpegError;

bool kiv::mpeg::SliceLengthsArg(Cmd &c, std::vector<int> &lengths) {
    const char *text;
    if (!c.word(text))
        return false;
    int count;
    const char **elements;
    if (Tcl_SplitList(nullptr, text, &count, &elements) != TCL_OK)
        return c.fail("%s: expecting list of slice lengths", c.name());
    lengths.clear();
    bool ok = count > 0;
    for (int i = 0; ok && i < count; i++) {
        int n;
        ok = Tcl_GetInt(nullptr, elements[i], &n) == TCL_OK && n > 0;
        lengths.push_back(n);
    }
    Tcl_Free(reinterpret_cast<char *>(elements));
    if (!ok)
        return c.fail("%s: error in parsing %s", c.name(), text);
    return true;
}

namespace {

const char *const picLookup = "%s: no such mpeg picHdr %s";
const char *const scLookup = "%s: no such sc image %s";
const char *const vectorLookup = "%s: no such vector image %s";
const char *const byteLookup = "%s: no such byte image %s";
const char *const parserLookup = "%s: no such bitstream %s";

struct EncodeArgs {
    MpegPicHdr *pic = nullptr;
    ScImage *y = nullptr, *u = nullptr, *v = nullptr;
    VectorImage *fmv = nullptr, *bmv = nullptr;
    ByteImage *qScale = nullptr;
    std::vector<int> slices;
    BitParser *bp = nullptr;
    int argY = 2; /* argument positions, for the messages */
    int argFmv = 0, argBmv = 0, argScale = 0;
};

/* Refuses images smaller than the macroblock grid of the luminance image. */
bool CoversGrid(Cmd &c, const EncodeArgs &a) {
    int columns = a.y->width / 2, rows = a.y->height / 2;
    struct Area {
        int width, height, arg;
    } areas[] = {{a.u->width, a.u->height, 3},
                 {a.v->width, a.v->height, 4},
                 {a.fmv ? a.fmv->width : columns, a.fmv ? a.fmv->height : rows, a.argFmv},
                 {a.bmv ? a.bmv->width : columns, a.bmv ? a.bmv->height : rows, a.argBmv},
                 {a.qScale->width, a.qScale->height, a.argScale}};
    for (const Area &area : areas) {
        if (area.width < columns || area.height < rows)
            return MpegError(c, "SIZE", "%s: %s is smaller than the %dx%d macroblocks of %s",
                             c.name(), c.arg(area.arg), columns, rows, c.arg(2)),
                   false;
    }
    return true;
}

int EncodeResult(Cmd &c, const EncodeArgs &a, int result) {
    switch (result) {
    case MPEG_ENCODE_OK: return TCL_OK;
    case MPEG_ENCODE_ILLEGAL_TYPE:
        return MpegError(c, "ILLEGAL_TYPE", "%s: Illegal parameters for macroblock type.",
                         c.name());
    case MPEG_ENCODE_VECTOR_RANGE:
        return MpegError(c, "VECTOR_RANGE", "%s: Motion vector out of range.", c.name());
    case MPEG_ENCODE_NO_ROOM:
        return MpegError(c, "NO_ROOM", "%s: no room for the picture in bitstream %s", c.name(),
                         c.arg(c.argc() - 1));
    case MPEG_ENCODE_BAD_SCALE:
        return MpegError(c, "SCALE", "%s: quantiser scale outside 1..31 in %s", c.name(),
                         c.arg(a.argScale));
    case MPEG_ENCODE_TOO_TALL:
        return MpegError(c, "SIZE", "%s: pictures taller than 2800 lines cannot be coded (%s)",
                         c.name(), c.arg(a.argY));
    default:
        return MpegError(c, "SLICES", "%s: error in parsing slice lengths", c.name());
    }
}

bool TakePlanes(Cmd &c, EncodeArgs &a) {
    return c.handle(a.pic, picLookup) && c.handle(a.y, scLookup) && c.handle(a.u, scLookup) &&
           c.handle(a.v, scLookup);
}

} // namespace

int MpegPicIEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    EncodeArgs a;
    a.argScale = 5;
    if (!c.usage("<picHdr> <scY> <scU> <scV> <qScale> <sliceInfo> <bitparser>") ||
        !TakePlanes(c, a) || !c.handle(a.qScale, byteLookup) ||
        !mpeg::SliceLengthsArg(c, a.slices) || !c.handle(a.bp, parserLookup) || !CoversGrid(c, a))
        return TCL_ERROR;
    return EncodeResult(c, a,
                        MpegPicIEncode(a.pic, a.y, a.u, a.v, a.qScale, a.slices.data(),
                                       (int)a.slices.size(), a.bp));
}

int MpegPicPEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    EncodeArgs a;
    a.argFmv = 5;
    a.argScale = 7;
    if (!c.usage("<picHdr> <scY> <scU> <scV> <fmv> <sliceInfo> <qScale> <bitparser>") ||
        !TakePlanes(c, a) || !c.handle(a.fmv, vectorLookup) ||
        !mpeg::SliceLengthsArg(c, a.slices) || !c.handle(a.qScale, byteLookup) ||
        !c.handle(a.bp, parserLookup) || !CoversGrid(c, a))
        return TCL_ERROR;
    return EncodeResult(c, a,
                        MpegPicPEncode(a.pic, a.y, a.u, a.v, a.fmv, a.qScale, a.slices.data(),
                                       (int)a.slices.size(), a.bp));
}

int MpegPicBEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    EncodeArgs a;
    a.argFmv = 5;
    a.argBmv = 6;
    a.argScale = 8;
    if (!c.usage("<picHdr> <scY> <scU> <scV> <fmv> <bmv> <sliceInfo> <qScale> <bitparser>") ||
        !TakePlanes(c, a) || !c.handle(a.fmv, vectorLookup) || !c.handle(a.bmv, vectorLookup) ||
        !mpeg::SliceLengthsArg(c, a.slices) || !c.handle(a.qScale, byteLookup) ||
        !c.handle(a.bp, parserLookup) || !CoversGrid(c, a))
        return TCL_ERROR;
    return EncodeResult(c, a,
                        MpegPicBEncode(a.pic, a.y, a.u, a.v, a.fmv, a.bmv, a.qScale,
                                       a.slices.data(), (int)a.slices.size(), a.bp));
}
