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

// Consumes one argument and refills lengths from it. The contents of lengths count only when the
// answer is true, because a list refused halfway leaves its earlier elements in the vector.
bool kiv::mpeg::SliceLengthsArg(Cmd &c, std::vector<int> &lengths) {
    const char *text;
    if (!c.word(text))
        return false;
    int count;
    const char **elements;
    // The null interpreter keeps Tcl's own message out of the result, so the script sees just the
    // wording given here.
    if (Tcl_SplitList(nullptr, text, &count, &elements) != TCL_OK)
        return c.fail("%s: expecting list of slice lengths", c.name());
    lengths.clear();
    // An empty list splits without error into zero elements, so it has to be refused here.
    bool ok = count > 0;
    for (int i = 0; ok && i < count; i++) {
        int n;
        ok = Tcl_GetInt(nullptr, elements[i], &n) == TCL_OK && n > 0;
        lengths.push_back(n);
    }
    // Tcl_SplitList puts the pointer array and the strings in one block, so one free releases
    // both. It happens before the verdict so that the failing path releases the block too; the
    // message below quotes text, not the elements.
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
    // Positions count the command name as 0, so picHdr is 1 and scY is 2 in all three commands.
    // The positions that differ are set by each command before parsing.
    int argY = 2; /* argument positions, for the messages */
    int argFmv = 0, argBmv = 0, argScale = 0;
};

/* Refuses images smaller than the macroblock grid of the luminance image. */
bool CoversGrid(Cmd &c, const EncodeArgs &a) {
    // A macroblock spans two luminance blocks each way. A scY of 44x30 blocks gives 22x15
    // macroblocks; with a width of 45 the odd last column is left out.
    int columns = a.y->width / 2, rows = a.y->height / 2;
    // A missing vector image is entered with the grid's own size, so it passes the test and its
    // argument position 0 is never quoted. The other images are dereferenced unchecked, which is
    // why the commands call this last.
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

// Turns the encoder's status into the Tcl result. For bad input found while coding, the message
// quotes the argument to blame by its position.
int EncodeResult(Cmd &c, const EncodeArgs &a, int result) {
    switch (result) {
    case MPEG_ENCODE_OK: return TCL_OK;
    case MPEG_ENCODE_ILLEGAL_TYPE:
        return MpegError(c, "ILLEGAL_TYPE", "%s: Illegal parameters for macroblock type.",
                         c.name());
    case MPEG_ENCODE_VECTOR_RANGE:
        return MpegError(c, "VECTOR_RANGE", "%s: Motion vector out of range.", c.name());
    // The bitstream is the last word of all three commands, so argc - 1 finds it whatever the
    // picture type.
    case MPEG_ENCODE_NO_ROOM:
        return MpegError(c, "NO_ROOM", "%s: no room for the picture in bitstream %s", c.name(),
                         c.arg(c.argc() - 1));
    case MPEG_ENCODE_BAD_SCALE:
        return MpegError(c, "SCALE", "%s: quantiser scale outside 1..31 in %s", c.name(),
                         c.arg(a.argScale));
    // Slice start codes number macroblock rows from 1 to 175, and 175 rows of 16 lines make 2800.
    case MPEG_ENCODE_TOO_TALL:
        return MpegError(c, "SIZE", "%s: pictures taller than 2800 lines cannot be coded (%s)",
                         c.name(), c.arg(a.argY));
    default: return MpegError(c, "SLICES", "%s: error in parsing slice lengths", c.name());
    }
}

// Reads the four words that open all three commands. Each call takes the next argument, so the
// order here must match the usage strings.
bool TakePlanes(Cmd &c, EncodeArgs &a) {
    return c.handle(a.pic, picLookup) && c.handle(a.y, scLookup) && c.handle(a.u, scLookup) &&
           c.handle(a.v, scLookup);
}

} // namespace

int MpegPicIEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    EncodeArgs a;
    a.argScale = 5;
    // The chain stops at the first failure, and CoversGrid comes last because it needs every
    // handle resolved.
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
    // The script gives sliceInfo before qScale, while MpegPicPEncode takes qScale before the
    // slices. Parsing follows the script's order.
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
    // The second vector image moves sliceInfo to 7 and qScale to 8, one further than in the P
    // command.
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

/*
 * MpegPicEncodeModesCmd --
 *	mpeg_pic_encode_modes scY fmv ?bmv?: turns the vector images of a
 *	decoded P picture (fmv) or B picture (fmv and bmv) into the macroblock
 *	modes the encoders take, from the block flags the parser left: a
 *	skipped P macroblock becomes the zero vector (1, 0, 0), a skipped B
 *	macroblock exists 2 in both images; intra and predicted macroblocks
 *	keep what the parser wrote. For re-encoding a stream with its own
 *	vectors.
 */
int MpegPicEncodeModesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *y;
    VectorImage *fmv, *bmv = nullptr;
    // Any count other than three words is checked against the longer form, so past this test argc
    // is 3 or 4, and bmv is null exactly when it is 3.
    if (!(argc == 3 ? c.usage("scY fmv") : c.usage("scY fmv bmv")) ||
        !c.handle(y, "%s: no such sc image %s") || !c.handle(fmv, "%s: no such vector image %s") ||
        (argc == 4 && !c.handle(bmv, "%s: no such vector image %s")))
        return TCL_ERROR;
    int columns = y->width / 2, rows = y->height / 2;
    // Images of different sizes are not refused here, unlike in CoversGrid; the loop covers their
    // common area. With a 22x15 grid and an fmv of 22x14, the last row is left out.
    for (const VectorImage *mv : {fmv, bmv}) {
        if (mv) {
            columns = mv->width < columns ? mv->width : columns;
            rows = mv->height < rows ? mv->height : rows;
        }
    }
    for (int r = 0; r < rows; r++) {
        for (int col = 0; col < columns; col++) {
            // The flag is read from the top left block of the macroblock: macroblock (3, 5) looks
            // at block row 6, column 10. Rows step by parentWidth, not width, so an image that is
            // a clip of a larger one is addressed correctly.
            const ScBlock *b = y->firstByte + (ptrdiff_t)(2 * r) * y->parentWidth + 2 * col;
            Vector *f = fmv->firstByte + (ptrdiff_t)r * fmv->parentWidth + col;
            if (!b->skipMB)
                continue;
            // The presence of bmv alone decides between B and P treatment. For B the mode is
            // overwritten whatever it was, and the vector's other members are left alone.
            if (bmv) {
                f->exists = 2;
                bmv->firstByte[(ptrdiff_t)r * bmv->parentWidth + col].exists = 2;
            } else if (f->exists == 0) {
                *f = Vector{1, 0, 0};
            }
        }
    }
    return TCL_OK;
}
