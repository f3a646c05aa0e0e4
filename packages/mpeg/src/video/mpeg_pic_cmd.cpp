/*
 * mpeg_pic_cmd.cpp --
 *
 *	The exported picture parsers (on the header records) and the Tcl
 *	commands of picture decoding, skipping and copying.
 */
#include "kiv/cmd.h"
#include "kiv/mpegpic.h"
#include "mpeg_hdr.h"
#include "mpeg_pictures.h"

using namespace kiv;
using kiv::mpeg::MpegError;
using kiv::mpeg::PictureCoding;

/* What the parsers read of the two headers. */
static PictureCoding CodingOf(const MpegSeqHdr *seq, const MpegPicHdr *pic) {
    return PictureCoding{seq->mbWidth,        seq->intraMatrix,    seq->nonIntraMatrix,
                         pic->forwardRSize,   pic->fullPelForward, pic->backwardRSize,
                         pic->fullPelBackward};
}

int MpegPicIParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y, ScImage *u,
                  ScImage *v) {
    return mpeg::DecodeIPicture(bp, CodingOf(seq, pic), y, u, v);
}

int MpegPicPParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y, ScImage *u,
                  ScImage *v, VectorImage *fmv) {
    return mpeg::DecodePPicture(bp, CodingOf(seq, pic), y, u, v, fmv);
}

int MpegPicBParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y, ScImage *u,
                  ScImage *v, VectorImage *fmv, VectorImage *bmv) {
    return mpeg::DecodeBPicture(bp, CodingOf(seq, pic), y, u, v, fmv, bmv);
}

namespace {

const char *const parserLookup = "%s: no such bitstream %s";
const char *const seqLookup = "%s: no such mpeg hdr %s";
const char *const picLookup = "%s: no such mpeg pic hdr %s";
const char *const scLookup = "%s: no such sc image %s";
const char *const vectorLookup = "%s: no such vector image %s";

/* The arguments every picture parse takes: parser, headers, three planes. */
struct PictureArgs {
    BitParser *bp;
    MpegSeqHdr *seq;
    MpegPicHdr *pic;
    ScImage *y, *u, *v;

    bool take(Cmd &c) {
        return c.handle(bp, parserLookup) && c.handle(seq, seqLookup) && c.handle(pic, picLookup) &&
               c.handle(y, scLookup) && c.handle(u, scLookup) && c.handle(v, scLookup);
    }
};

/*
 * Refuses planes or vector images smaller than the macroblock grid of the
 * luminance image, which the picture would otherwise be cut to.
 */
bool CoversGrid(Cmd &c, const PictureArgs &a, const VectorImage *fmv, const VectorImage *bmv) {
    int columns = a.y->width / 2, rows = a.y->height / 2;
    struct Area {
        int width, height, arg;
    } areas[] = {{a.u->width, a.u->height, 5},
                 {a.v->width, a.v->height, 6},
                 {fmv ? fmv->width : columns, fmv ? fmv->height : rows, 7},
                 {bmv ? bmv->width : columns, bmv ? bmv->height : rows, 8}};
    for (const Area &area : areas) {
        if (area.width < columns || area.height < rows)
            return MpegError(c, "SIZE", "%s: %s is smaller than the %dx%d macroblocks of %s",
                             c.name(), c.arg(area.arg), columns, rows, c.arg(4)),
                   false;
    }
    return true;
}

/* The command result of a picture parse. */
int PictureResult(Cmd &c, int result) {
    if (result == MPEG_PICTURE_OK)
        return TCL_OK;
    return MpegError(c, "NOT_ENOUGH_DATA",
                     "%s: Unexpected end of data while reading from bitstream %s", c.name(),
                     c.arg(1));
}

/* The exported macroblock-header readers on the picture parsers' one reader. */
void ParsePMacroBlockHdrWith(BitParser *bp, const std::array<mpeg::VlcEntry, 64> &types,
                             int *mbAddress, int *newAddress, int *mbType, int *quantScale) {
    mpeg::MacroblockHeaderFields h = mpeg::ReadMacroblockHeader(bp, types);
    *mbAddress += h.increment ? h.increment : 1;
    *newAddress = *mbAddress;
    *mbType = h.rawType;
    if (h.quant >= 0)
        *quantScale = h.quant;
}

/* The exact-count check of the P and B commands, whose usage texts break the line. */
bool UsageText(Cmd &c, int expectedArgc, const char *text) {
    return c.usageMessage(expectedArgc, text);
}

} // namespace

int MpegPicIParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    PictureArgs a;
    if (!c.usage(7, "<bitparser> <seq hdr> <pic hdr> <y sc> <u sc> <v sc>") || !a.take(c) ||
        !CoversGrid(c, a, nullptr, nullptr))
        return TCL_ERROR;
    return PictureResult(c, MpegPicIParse(a.bp, a.seq, a.pic, a.y, a.u, a.v));
}

int MpegPicPParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    PictureArgs a;
    VectorImage *fmv;
    if (!UsageText(c, 8,
                   "wrong # args: should be\n %s <bitparser> <seq hdr> <pic hdr> <y sc> <u sc> "
                   "<v sc> <y mv>") ||
        !a.take(c) || !c.handle(fmv, vectorLookup) || !CoversGrid(c, a, fmv, nullptr))
        return TCL_ERROR;
    return PictureResult(c, MpegPicPParse(a.bp, a.seq, a.pic, a.y, a.u, a.v, fmv));
}

int MpegPicBParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    PictureArgs a;
    VectorImage *fmv, *bmv;
    if (!UsageText(c, 9,
                   "wrong # args: should be\n%s <bitparser> <seq_hdr> <pic_hdr> <y sc> <u sc> "
                   "<v sc> <fwd mv> <bwd mv>") ||
        !a.take(c) || !c.handle(fmv, vectorLookup) || !c.handle(bmv, vectorLookup) ||
        !CoversGrid(c, a, fmv, bmv))
        return TCL_ERROR;
    return PictureResult(c, MpegPicBParse(a.bp, a.seq, a.pic, a.y, a.u, a.v, fmv, bmv));
}

int MpegPicSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitStream") || !c.handle(bp, parserLookup))
        return TCL_ERROR;
    return c.resultf("%d", MpegPicSkip(bp));
}

int MpegPicDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    if (!c.usage(3, "<in bitstream> <out bitstream>") || !c.handle(in, parserLookup) ||
        !c.handle(out, parserLookup))
        return TCL_ERROR;
    int result = MpegPicDump(in, out);
    if (result == MPEG_NO_ROOM)
        return MpegError(c, "NO_ROOM", "%s: the output bitstream has no room for the picture",
                         c.name());
    return c.resultf("%d", result);
}

/*
 * Inspection of decoded pictures, for analysis tools: what the parsers
 * wrote into the block flags and the vector images, as Tcl values.
 */

/*
 * mpeg_pic_mb_counts scY: the number of skipped, intra and predicted
 * macroblocks of the grid of scY, read from the flags of each
 * macroblock's first luminance block ("%d %d %d"). A macroblock counts as
 * skipped when its skipMB flag is set (skipped, or in P pictures motion
 * compensated without coded blocks); meaningful after a P or B parse.
 */
int MpegPicMbCountsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *y;
    if (!c.usage("scY") || !c.handle(y, scLookup))
        return TCL_ERROR;
    long long skipped = 0, intra = 0, predicted = 0;
    for (int r = 0; r < y->height / 2; r++) {
        for (int col = 0; col < y->width / 2; col++) {
            const ScBlock &b = y->firstByte[(ptrdiff_t)(2 * r) * y->parentWidth + 2 * col];
            if (b.skipMB)
                skipped++;
            else if (b.intracoded)
                intra++;
            else
                predicted++;
        }
    }
    return c.resultf("%lld %lld %lld", skipped, intra, predicted);
}

/*
 * mpeg_pic_vectors vectorImage: the vectors as a list of {row column
 * exists down right}, one element per macroblock, rows top to bottom.
 */
int MpegPicVectorsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    VectorImage *mv;
    if (!c.usage("vectorImage") || !c.handle(mv, vectorLookup))
        return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int r = 0; r < mv->height; r++) {
        for (int col = 0; col < mv->width; col++) {
            const Vector &v = mv->firstByte[(ptrdiff_t)r * mv->parentWidth + col];
            Tcl_Obj *e[5] = {Tcl_NewIntObj(r), Tcl_NewIntObj(col), Tcl_NewIntObj(v.exists),
                             Tcl_NewIntObj(v.down), Tcl_NewIntObj(v.right)};
            Tcl_ListObjAppendElement(interp, list, Tcl_NewListObj(5, e));
        }
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/*
 * ParseIMacroBlockHdr --
 *	Reads an I-picture macroblock header: the address increment (stuffing
 *	and escapes included; an invalid code counts as 1) is added to
 *	*mbAddress, which is also stored in *newAddress; a type with a
 *	quantiser reads the new scale into *quantScale. The same reader as the
 *	picture parsers' (an invalid type pattern consumes 6 bits).
 */
void ParseIMacroBlockHdr(BitParser *bp, int *mbAddress, int *newAddress, int *quantScale) {
    int mbType;
    ParsePMacroBlockHdrWith(bp, mpeg::mbTypeIPeek6Table, mbAddress, newAddress, &mbType,
                            quantScale);
}

/*
 * ParsePMacroBlockHdr --
 *	The same for a P picture: *mbType receives the raw 6 bits the type was
 *	looked up with; the code's length is consumed (6 bits for an invalid
 *	pattern).
 */
void ParsePMacroBlockHdr(BitParser *bp, int *mbAddress, int *newAddress, int *mbType,
                         int *quantScale) {
    ParsePMacroBlockHdrWith(bp, mpeg::mbTypePTable, mbAddress, newAddress, mbType, quantScale);
}
