/*
 * pnm_body.cpp --
 *
 *	Binary PGM, PPM and PBM bodies between a bit parser and byte or bit
 *	images, and their commands.
 *
 *	Every operation first checks that the byte count the image implies
 *	fits: against the data left before endDataPtr for a parse, against the
 *	room left before endBufPtr for an encode. When it does not, nothing is
 *	read, written or moved and the answer is KIV_PNM_NOT_ENOUGH_DATA.
 *
 *	The byte copies are memmove: an image may be a cast view of the very
 *	stream it is parsed from or encoded into.
 */
#include <algorithm>
#include <cstring>

#include "kiv/cmd.h"
#include "kiv/pnm.h"
#include "kiv/pnm_rgb.h"
#include "pnm_internal.h"

namespace {

using kiv::pnm::BytesLeft;
using kiv::pnm::RoomLeft;

inline unsigned char *Row(ByteImage *image, int r) {
    return image->firstByte + static_cast<ptrdiff_t>(r) * image->parentWidth;
}
inline unsigned char *Row(BitImage *image, int r) {
    return image->firstByte + static_cast<ptrdiff_t>(r) * image->parentWidth;
}

/* Sizes taken from an image record; negative ones (never made by the core) count as 0. */
inline int64_t Dim(int32_t v) { return v > 0 ? v : 0; }

/* Bytes of one PBM file row: ceil(width / 8). */
inline int64_t PbmRowBytes(const BitImage *image) { return (Dim(image->width) + 7) / 8; }

/* The common first step of the PGM and PPM bodies: wide samples and the byte count. */
int CheckBytes(const BitParser *bp, int64_t count, bool encode) {
    if (!bp->bs)
        return KIV_PNM_NOT_ENOUGH_DATA;
    if (kiv::pnm::WideBodyAt(bp))
        return KIV_PNM_WIDE_SAMPLES;
    if (count > (encode ? RoomLeft(bp) : BytesLeft(bp)))
        return KIV_PNM_NOT_ENOUGH_DATA;
    return 0;
}

/*
 * PBM file rows one after another, moved by rowCopy(fileRow, imageRow) for
 * each image row; the shared frame of the four PBM operations. Answers the
 * byte count or KIV_PNM_NOT_ENOUGH_DATA.
 */
template <class RowCopy>
int PbmBody(BitParser *bp, BitImage *image, int64_t rowBytes, bool encode, RowCopy rowCopy) {
    int64_t count = rowBytes * Dim(image->height);
    if (!bp->bs || count > (encode ? RoomLeft(bp) : BytesLeft(bp)))
        return KIV_PNM_NOT_ENOUGH_DATA;
    uint8_t *file = bp->offsetPtr;
    if (rowBytes > 0)
        for (int r = 0; r < image->height; r++)
            rowCopy(file + r * rowBytes, Row(image, r));
    if (encode)
        kiv::pnm::EndWriteAt(bp, file + count);
    else
        bp->offsetPtr = file + count;
    return static_cast<int>(count);
}

} // namespace

/* ---- PGM ----------------------------------------------------------------------- */

int PgmParse(BitParser *bp, ByteImage *image) {
    int64_t w = Dim(image->width), h = Dim(image->height);
    if (int rc = CheckBytes(bp, w * h, false))
        return rc;
    const uint8_t *src = bp->offsetPtr;
    if (w > 0)
        for (int r = 0; r < h; r++)
            std::memmove(Row(image, r), src + r * w, static_cast<size_t>(w));
    bp->offsetPtr += w * h;
    return static_cast<int>(w * h);
}

int PgmEncode(ByteImage *image, BitParser *bp) {
    int64_t w = Dim(image->width), h = Dim(image->height);
    if (int rc = CheckBytes(bp, w * h, true))
        return rc;
    uint8_t *dest = bp->offsetPtr;
    if (w > 0)
        for (int r = 0; r < h; r++)
            std::memmove(dest + r * w, Row(image, r), static_cast<size_t>(w));
    kiv::pnm::EndWriteAt(bp, dest + w * h);
    return static_cast<int>(w * h);
}

/* ---- PPM ----------------------------------------------------------------------- */

int PpmParse(BitParser *bp, ByteImage *r, ByteImage *g, ByteImage *b) {
    int64_t w = Dim(std::min({r->width, g->width, b->width}));
    int64_t h = Dim(std::min({r->height, g->height, b->height}));
    if (int rc = CheckBytes(bp, 3 * w * h, false))
        return rc;
    const uint8_t *src = bp->offsetPtr;
    kiv::pnm::Path path = kiv::pnm::DefaultPath();
    for (int row = 0; row < h; row++)
        kiv::pnm::SplitRgbRow(src + 3 * w * row, Row(r, row), Row(g, row), Row(b, row),
                              static_cast<size_t>(w), path);
    bp->offsetPtr += 3 * w * h;
    return static_cast<int>(3 * w * h);
}

int PpmEncode(ByteImage *r, ByteImage *g, ByteImage *b, BitParser *bp) {
    int64_t w = Dim(std::min({r->width, g->width, b->width}));
    int64_t h = Dim(std::min({r->height, g->height, b->height}));
    if (int rc = CheckBytes(bp, 3 * w * h, true))
        return rc;
    uint8_t *dest = bp->offsetPtr;
    kiv::pnm::Path path = kiv::pnm::DefaultPath();
    for (int row = 0; row < h; row++)
        kiv::pnm::MergeRgbRow(Row(r, row), Row(g, row), Row(b, row), dest + 3 * w * row,
                              static_cast<size_t>(w), path);
    kiv::pnm::EndWriteAt(bp, dest + 3 * w * h);
    return static_cast<int>(3 * w * h);
}

/* ---- PBM ----------------------------------------------------------------------- */

/*
 * The byte-aligned forms copy whole bytes: byteWidth a row on both sides
 * (which is ceil(width / 8) for an aligned image).
 */
int PbmParse8(BitParser *bp, BitImage *image) {
    if (!BitIsAligned(image))
        return KIV_PNM_NOT_BYTE_ALIGNED;
    int64_t rowBytes = Dim(image->byteWidth);
    return PbmBody(bp, image, rowBytes, false, [rowBytes](const uint8_t *file, uint8_t *row) {
        std::memmove(row, file, static_cast<size_t>(rowBytes));
    });
}

int PbmEncode8(BitImage *image, BitParser *bp) {
    if (!BitIsAligned(image))
        return KIV_PNM_NOT_BYTE_ALIGNED;
    int64_t rowBytes = Dim(image->byteWidth);
    return PbmBody(bp, image, rowBytes, true, [rowBytes](uint8_t *file, const uint8_t *row) {
        std::memmove(file, row, static_cast<size_t>(rowBytes));
    });
}

/*
 * The general forms copy bit-exactly between a file row starting at bit 0
 * and an image row starting at its firstBit. A parse leaves the image bits
 * outside the window as they were; an encode writes zero padding bits after
 * the last pixel of each row.
 */
int PbmParse(BitParser *bp, BitImage *image) {
    if (BitIsAligned(image))
        return KIV_PNM_BYTE_ALIGNED;
    int fileLastBit = static_cast<int>(Dim(image->width) & 7);
    return PbmBody(bp, image, PbmRowBytes(image), false,
                   [image, fileLastBit](const uint8_t *file, uint8_t *row) {
                       CopyRowSrcOnTheLeft(row, image->firstBit, image->lastBit, file, 0,
                                           fileLastBit, image->byteWidth);
                   });
}

int PbmEncode(BitImage *image, BitParser *bp) {
    if (BitIsAligned(image))
        return KIV_PNM_BYTE_ALIGNED;
    int64_t rowBytes = PbmRowBytes(image);
    int fileLastBit = static_cast<int>(Dim(image->width) & 7);
    int fileByteWidth = static_cast<int>(Dim(image->width) >> 3);
    return PbmBody(bp, image, rowBytes, true, [&](uint8_t *file, const uint8_t *row) {
        file[rowBytes - 1] = 0; /* the padding bits, which the copy leaves alone */
        if (image->firstBit != 0)
            CopyRowSrcOnTheRight(file, 0, fileLastBit, row, image->firstBit, image->lastBit,
                                 fileByteWidth);
        else
            CopyRowEqual(file, 0, fileLastBit, row, 0, image->lastBit, fileByteWidth);
    });
}

/* ---- Commands ------------------------------------------------------------------ */

namespace {

const char kNoBitParser[] = "%s: no such bit parser %s";
const char kNoBitparser[] = "%s: no such bitparser %s";
const char kNoByteImage[] = "%s: no such byte image %s";
const char kNoBitImage[] = "%s: no such bit image %s";

/*
 * The answer of a body command: the byte count, or the message of a
 * failure code. parserArg and imageArg are the handles as given.
 */
int BodyResult(kiv::Cmd &c, int rc, bool encode, const BitParser *bp, const char *parserArg,
               const char *imageArg) {
    switch (rc) {
    case KIV_PNM_NOT_ENOUGH_DATA:
        if (encode)
            return c.errorCode("NOT_ENOUGH_DATA", "not enough room when encoding with %s",
                               parserArg);
        return c.errorCode("NOT_ENOUGH_DATA", "not enough data when parsing with %s", parserArg);
    case KIV_PNM_WIDE_SAMPLES:
        return c.errorCode("UNSUPPORTED",
                           "%s: the body at %s has two bytes a sample (maxval %d); only bodies "
                           "of one byte a sample are supported",
                           c.name(), parserArg, kiv::pnm::WideBodyAt(bp));
    case KIV_PNM_BYTE_ALIGNED:
        return c.error("%s: bit image %s is byte-aligned. Use %s instead", c.name(), imageArg,
                       encode ? "pbm_encode_8" : "pbm_parse_8");
    case KIV_PNM_NOT_BYTE_ALIGNED:
        return c.error("%s: bit image %s is not byte-aligned. Use %s instead.", c.name(), imageArg,
                       encode ? "pbm_encode" : "pbm_parse");
    default: return c.resultf("%d", rc);
    }
}

} // namespace

int PpmParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitParser *bp;
    ByteImage *r, *g, *b;
    if (!c.usage("bitParser r g b") || !c.handle(bp, kNoBitParser) || !c.handle(r, kNoByteImage) ||
        !c.handle(g, kNoByteImage) || !c.handle(b, kNoByteImage))
        return TCL_ERROR;
    return BodyResult(c, PpmParse(bp, r, g, b), false, bp, argv[1], nullptr);
}

int PpmEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *r, *g, *b;
    BitParser *bp;
    if (!c.usage("r g b bitParser") || !c.handle(r, kNoByteImage) || !c.handle(g, kNoByteImage) ||
        !c.handle(b, kNoByteImage) || !c.handle(bp, kNoBitparser))
        return TCL_ERROR;
    return BodyResult(c, PpmEncode(r, g, b, bp), true, bp, argv[4], nullptr);
}

int PgmParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitParser *bp;
    ByteImage *image;
    if (!c.usage("bitParser byteImage") || !c.handle(bp, kNoBitparser) ||
        !c.handle(image, kNoByteImage))
        return TCL_ERROR;
    return BodyResult(c, PgmParse(bp, image), false, bp, argv[1], argv[2]);
}

int PgmEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *image;
    BitParser *bp;
    if (!c.usage("byteImage bitParser") || !c.handle(image, kNoByteImage) ||
        !c.handle(bp, kNoBitparser))
        return TCL_ERROR;
    return BodyResult(c, PgmEncode(image, bp), true, bp, argv[2], argv[1]);
}

namespace {

/* The four PBM commands: parser and bit image in the order the usage names them. */
using PbmParseFn = int(BitParser *, BitImage *);
using PbmEncodeFn = int(BitImage *, BitParser *);

int PbmParseLike(PbmParseFn *fn, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitParser *bp;
    BitImage *image;
    if (!c.usage("bitParser bitImage") || !c.handle(bp, kNoBitparser) ||
        !c.handle(image, kNoBitImage))
        return TCL_ERROR;
    return BodyResult(c, fn(bp, image), false, bp, argv[1], argv[2]);
}

int PbmEncodeLike(PbmEncodeFn *fn, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *image;
    BitParser *bp;
    if (!c.usage("bitImage bitParser") || !c.handle(image, kNoBitImage) ||
        !c.handle(bp, kNoBitparser))
        return TCL_ERROR;
    return BodyResult(c, fn(image, bp), true, bp, argv[2], argv[1]);
}

} // namespace

int PbmParse8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PbmParseLike(PbmParse8, interp, argc, argv);
}
int PbmParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PbmParseLike(PbmParse, interp, argc, argv);
}
int PbmEncode8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PbmEncodeLike(PbmEncode8, interp, argc, argv);
}
int PbmEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PbmEncodeLike(PbmEncode, interp, argc, argv);
}
