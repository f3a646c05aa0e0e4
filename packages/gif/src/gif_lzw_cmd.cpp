/*
 * gif_lzw_cmd.cpp --
 *
 *	Tcl commands of the GIF image data: the two decoders and the encoder.
 */
#include "gif_cmds.h"
#include "kiv/cmd.h"
#include "kiv/gif.h"
#include "kiv/image.h"

using namespace kiv;

namespace {

constexpr const char *kNoParser = "%s: no such bitparser %s";
constexpr const char *kNoSeq = "%s: no such GIF seq header %s";
constexpr const char *kNoImg = "%s: no such GIF img header %s";
constexpr const char *kNoByte = "%s: no such byte image %s";

/* Exact argument count with the package's "wrong # of args" usage text. */
bool Usage(Cmd &c, const char *words) {
    if (c.argc() == UsageArgc(words))
        return true;
    c.errorCode("USAGE", "wrong # of args: should be %s %s", c.name(), words);
    return false;
}

/* The decoders' command: empty result, or "Invalid image data" for any failure. */
template <int (*Parse)(BitParser *, GifSeqHdr *, GifImgHdr *, ByteImage *)>
int ParseCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    GifSeqHdr *seq;
    GifImgHdr *hdr;
    ByteImage *img;
    if (!Usage(c, "bitParser seqHdr imgHdr byteImage") || !c.handle(bp, kNoParser) ||
        !c.handle(seq, kNoSeq) || !c.handle(hdr, kNoImg) || !c.handle(img, kNoByte))
        return TCL_ERROR;
    if (Parse(bp, seq, hdr, img) != KIV_GIF_OK)
        return c.errorCode("CORRUPT", "%s: Invalid image data", c.name());
    return c.ok();
}

} // namespace

/* gif_img_interlaced_parse bitParser seqHdr imgHdr byteImage: decodes an interlaced image. */
int GifImgInterlacedParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParseCmd<GifImgInterlacedParse>(interp, argc, argv);
}

/* gif_img_non_interlaced_parse bitParser seqHdr imgHdr byteImage: decodes a sequential image. */
int GifImgNonInterlacedParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParseCmd<GifImgNonInterlacedParse>(interp, argc, argv);
}

/* gif_img_encode seqHdr imgHdr byte bitParser: writes the image data of the byte image. */
int GifImgEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    GifSeqHdr *seq;
    GifImgHdr *hdr;
    ByteImage *img;
    BitParser *bp;
    if (!Usage(c, "seqHdr imgHdr byte bitParser") || !c.handle(seq, kNoSeq) ||
        !c.handle(hdr, kNoImg) || !c.handle(img, kNoByte) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    switch (GifImgEncode(seq, hdr, img, bp)) {
    case KIV_GIF_OK: return c.ok();
    case KIV_GIF_BAD_IMAGE:
        return c.error("%s: byte image is smaller than the image header's size", c.name());
    case KIV_GIF_BAD_INDEX:
        return c.error("%s: a colour index does not fit the code size", c.name());
    default:
        return c.errorCode("NO_ROOM", "%s: the bitstream is too small for the bytes", c.name());
    }
}
