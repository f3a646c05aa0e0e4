/*
 * jpeg_scan_cmd.cpp --
 *
 *	Tcl commands that decode a scan into ScImages and encode one from them.
 */
#include <cstring>

#include "jpeg_cmds.h"

using namespace kiv;

namespace {

constexpr const char *kNoParser = "%s: no such bitparser %s";
constexpr const char *kNoHdr = "%s: no such JPEG header %s";
constexpr const char *kNoScanHdr = "%s: no such JPEG scan header %s";
constexpr const char *kNoTable = "%s: no such JPEG Huffman table %s";
constexpr const char *kNoImage = "%s: no such sc image %s";
constexpr const char *kTooManyImages = "too many args: possible too many sc images (at most 3)";

/* The messages of every negative result; hdrName is the JPEG header's handle. */
int ScanError(Cmd &c, int code, const char *hdrName, const JpegStatus &status) {
    switch (code) {
    case JPEG_BAD_COUNT:
        return c.error("%s: number of components passed in does not match what is specified in "
                       "JPEG header %s",
                       c.name(), hdrName);
    case JPEG_BAD_WIDTH:
        return c.error("%s: the width of SC images passed in does not match what is specified in "
                       "JPEG header %s",
                       c.name(), hdrName);
    case JPEG_BAD_HEIGHT:
        return c.error("%s: the height of SC images passed in does not match what is specified "
                       "in JPEG header %s",
                       c.name(), hdrName);
    case JPEG_SCAN_TRUNCATED:
        return c.errorCode("NOT_ENOUGH_DATA", "%s: not enough data: %s", c.name(), status.detail);
    case JPEG_BAD_SCAN_DATA:
        return c.errorCode("CORRUPT", "%s: corrupt JPEG scan data: %s", c.name(), status.detail);
    case JPEG_NO_ROOM: return c.errorCode("NO_ROOM", "%s: %s", c.name(), status.detail);
    case JPEG_BAD_PROGRESSION:
        return c.errorCode("CORRUPT", "%s: progressive scan out of order: %s", c.name(),
                           status.detail);
    case JPEG_STALE: return c.errorCode("HANDLE", "%s: %s", c.name(), status.detail);
    default:
        return c.errorCode(JpegErrorWord(code), "%s: cannot code the scan with JPEG header %s: %s",
                           c.name(), hdrName, status.detail);
    }
}

/* The arguments common to the decoders: parser, header, scan header (and howMany). */
struct DecodeArgs {
    BitParser *bp = nullptr;
    JpegHdr *hdr = nullptr;
    JpegScanHdr *scanHdr = nullptr;
    int howMany = 0;
    ScImage *images[3] = {nullptr, nullptr, nullptr};
    int count = 0;
};

/*
 * Takes "bitParser hdr scanHdr [howMany] sc1 .. sc3". With `lenient`, an
 * image argument that is not an image handle is a left-out component.
 */
bool TakeDecodeArgs(Cmd &c, const char *words, bool withHowMany, bool lenient, DecodeArgs &a) {
    int fixed = withHowMany ? 5 : 4;
    if (c.argc() < fixed + 1) {
        c.usage(-1, words);
        return false;
    }
    if (c.argc() > fixed + 3)
        return c.fail("%s", kTooManyImages);
    if (!c.handle(a.bp, kNoParser) || !c.handle(a.hdr, kNoHdr) || !c.handle(a.scanHdr, kNoScanHdr))
        return false;
    if (withHowMany) {
        const char *text;
        c.word(text);
        if (Tcl_GetInt(nullptr, text, &a.howMany) != TCL_OK)
            return c.fail("%s: expected integer got %s", c.name(), text);
    }
    a.count = c.argc() - fixed;
    for (int i = 0; i < a.count; i++) {
        if (lenient) {
            const char *text;
            c.word(text);
            a.images[i] = static_cast<ScImage *>(KivGetTyped(text, KivType<ScImage>::prefix));
        } else if (!c.handle(a.images[i], kNoImage)) {
            return false;
        }
    }
    return true;
}

} // namespace

/* jpeg_scan_parse bitParser hdr scanHdr sc1 ..: decodes the scan; the bytes read. */
int JpegScanParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitParser hdr scanHdr sc1 sc2 ..", false, false, a))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanParseEx(a.bp, a.hdr, a.scanHdr, a.images, a.count, false, &status);
    if (code < 0)
        return ScanError(c, code, argv[2], status);
    return c.resultInt(code);
}

/*
 * jpeg_scan_dc_parse bitParser hdr scanHdr sc1 ..: the DC-only decode for
 * thumbnails (every block its DC and no AC terms); the bytes read.
 */
int JpegScanDcParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitParser hdr scanHdr sc1 sc2 ..", false, false, a))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanParseDcEx(a.bp, a.hdr, a.scanHdr, a.images, a.count, &status);
    if (code < 0)
        return ScanError(c, code, argv[2], status);
    return c.resultInt(code);
}

/* jpeg_scan_selective_parse bitParser hdr scanHdr sc1 ..: decodes only the named components. */
int JpegScanSelectiveParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitParser hdr scanHdr sc1 sc2 ..", false, true, a))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanParseEx(a.bp, a.hdr, a.scanHdr, a.images, a.count, true, &status);
    if (code < 0)
        return ScanError(c, code, argv[2], status);
    return c.ok();
}

/* jpeg_scan_inc_parse_start bitParser hdr scanHdr sc1 ..: starts the decode; the MCU count. */
int JpegScanIncParseStartCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitParser hdr scanHdr sc1 sc2 ..", false, false, a))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanIncParseStartEx(a.bp, a.hdr, a.scanHdr, a.images, a.count, &status);
    if (code < 0)
        return ScanError(c, code, argv[2], status);
    return c.resultInt(code);
}

/* jpeg_scan_inc_parse bitParser hdr scanHdr howMany sc1 ..: up to howMany MCUs; the next index. */
int JpegScanIncParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitParser hdr scanHdr howMany sc1 ..", true, false, a))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanIncParseEx(a.bp, a.howMany, &status);
    if (code < 0)
        return ScanError(c, code, argv[2], status);
    return c.resultInt(code);
}

/* jpeg_scan_inc_parse_end bitparser hdr scanHdr sc1 ..: ends the incremental decode. */
int JpegScanIncParseEndCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    DecodeArgs a;
    if (!TakeDecodeArgs(c, "bitparser hdr scanHdr sc1 sc2 ..", false, false, a))
        return TCL_ERROR;
    JpegScanIncParseEnd(a.bp, a.hdr, a.scanHdr, a.images, a.count);
    return c.ok();
}

/* jpeg_scan_encode jpegHdr scanHdr huffTable sc1 .. bitParser: encodes the scan; bytes written. */
int JpegScanEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (argc < 6) {
        c.usage(-1, "jpegHdr scanHdr huffTable sc1 sc2 .. bitParser");
        return TCL_ERROR;
    }
    if (argc > 8)
        return c.error("wrong # args: possibly too many sc image. there can be at most three "
                       "components in an image.");
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    JpegHuffTable *table;
    ScImage *images[3] = {nullptr, nullptr, nullptr};
    BitParser *bp;
    int count = argc - 5;
    if (!c.handle(hdr, kNoHdr) || !c.handle(scanHdr, kNoScanHdr) || !c.handle(table, kNoTable))
        return TCL_ERROR;
    for (int i = 0; i < count; i++)
        if (!c.handle(images[i], kNoImage))
            return TCL_ERROR;
    if (!c.handle(bp, kNoParser))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanEncodeEx(hdr, scanHdr, table, images, count, bp, &status);
    if (code < 0)
        return ScanError(c, code, argv[1], status);
    return c.resultInt(code);
}

/* The four fixed-layout encoders; for the strip encoders Y may be "null". */
static int FixedEncoder(bool is420, bool incremental, Tcl_Interp *interp, int argc,
                        const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    JpegHuffTable *table;
    ScImage *y = nullptr, *u, *v;
    BitParser *bp;
    if (!c.usage("jpegHdr scanHdr huffTable scy scu scv bitParser") || !c.handle(hdr, kNoHdr) ||
        !c.handle(scanHdr, kNoScanHdr) || !c.handle(table, kNoTable))
        return TCL_ERROR;
    if (incremental && strcmp(argv[4], "null") == 0) {
        const char *taken;
        c.word(taken);
    } else if (!c.handle(y, kNoImage)) {
        return TCL_ERROR;
    }
    if (!c.handle(u, kNoImage) || !c.handle(v, kNoImage) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanEncodeFixedEx(is420, incremental, hdr, scanHdr, table, y, u, v, bp, &status);
    if (code < 0)
        return ScanError(c, code, argv[1], status);
    return c.resultInt(code);
}

/* jpeg_scan_encode_420 jpegHdr scanHdr huffTable scy scu scv bitParser: bytes written. */
int JpegScanEncode420Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FixedEncoder(true, false, interp, argc, argv);
}

/* jpeg_scan_encode_422 jpegHdr scanHdr huffTable scy scu scv bitParser: bytes written. */
int JpegScanEncode422Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FixedEncoder(false, false, interp, argc, argv);
}

/* jpeg_scan_inc_encode_420 ...: start (scy null), strip, or finish (scy null); bytes written. */
int JpegScanIncEncode420Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FixedEncoder(true, true, interp, argc, argv);
}

/* jpeg_scan_inc_encode_422 ...: as jpeg_scan_inc_encode_420 with 4:2:2 MCUs. */
int JpegScanIncEncode422Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FixedEncoder(false, true, interp, argc, argv);
}

/*
 * jpeg_hdr_optimize_tables jpegHdr scanHdr rounding sc1 ..: replaces the
 * Huffman tables the scan uses by the optimal ones for these images;
 * rounding is "truncate" (as jpeg_scan_encode quantises) or "nearest" (as
 * the fixed-layout and strip encoders do). A JpegHuffTable made before
 * must be initialised again.
 */
int JpegHdrOptimizeTablesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    static const char *words = "jpegHdr scanHdr rounding sc1 ..";
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    const char *rounding;
    if (c.argc() < 5 || c.argc() > 7) {
        c.usage(-1, words);
        return TCL_ERROR;
    }
    if (!c.handle(hdr, kNoHdr) || !c.handle(scanHdr, kNoScanHdr) || !c.word(rounding))
        return TCL_ERROR;
    bool nearest = strcmp(rounding, "nearest") == 0;
    if (!nearest && strcmp(rounding, "truncate") != 0)
        return c.error("%s: unknown rounding \"%s\": must be truncate or nearest", c.name(),
                       rounding);
    ScImage *images[3] = {nullptr, nullptr, nullptr};
    int count = c.argc() - 4;
    for (int i = 0; i < count; i++)
        if (!c.handle(images[i], kNoImage))
            return TCL_ERROR;
    JpegStatus status{};
    int code = JpegOptimizeTables(hdr, scanHdr, images, count, nearest, &status);
    if (code < 0)
        return ScanError(c, code, argv[1], status);
    return c.ok();
}

namespace {

constexpr const char *kNoByteImage = "%s: no such byte image %s";

/* The messages of the planes commands: sizes name byte images; the rest as ScanError. */
int PlanesError(Cmd &c, int code, const char *hdrName, const JpegStatus &status) {
    switch (code) {
    case JPEG_BAD_WIDTH:
        return c.errorCode("SIZE",
                           "%s: the width of byte images passed in is below what JPEG header %s "
                           "needs",
                           c.name(), hdrName);
    case JPEG_BAD_HEIGHT:
        return c.errorCode("SIZE",
                           "%s: the height of byte images passed in is below what JPEG header %s "
                           "needs",
                           c.name(), hdrName);
    default: return ScanError(c, code, hdrName, status);
    }
}

/* jpeg_scan_decode_planes and jpeg_scan_dc_decode_planes: bitParser hdr scanHdr byte1 .. */
int DecodePlanesCommand(Tcl_Interp *interp, int argc, const char *argv[], bool dcOnly) {
    Cmd c(interp, argc, argv);
    if (c.argc() < 5 || c.argc() > 7) {
        c.usage(-1, "bitParser hdr scanHdr byte1 ?byte2 byte3?");
        return TCL_ERROR;
    }
    BitParser *bp;
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    ByteImage *planes[3] = {nullptr, nullptr, nullptr};
    if (!c.handle(bp, kNoParser) || !c.handle(hdr, kNoHdr) || !c.handle(scanHdr, kNoScanHdr))
        return TCL_ERROR;
    int count = c.argc() - 4;
    for (int i = 0; i < count; i++)
        if (!c.handle(planes[i], kNoByteImage))
            return TCL_ERROR;
    JpegStatus status{};
    int code = dcOnly ? JpegScanDcDecodePlanesEx(bp, hdr, scanHdr, planes, count, &status)
                      : JpegScanDecodePlanesEx(bp, hdr, scanHdr, planes, count, &status);
    if (code < 0)
        return PlanesError(c, code, argv[2], status);
    return c.resultInt(code);
}

} // namespace

/*
 * jpeg_scan_decode_planes bitParser hdr scanHdr byte1 ..: decodes a
 * baseline scan straight into sample planes (8 per block of the scan's
 * grid, the accurate integer inverse DCT); the bytes read.
 */
int JpegScanDecodePlanesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodePlanesCommand(interp, argc, argv, false);
}

/*
 * jpeg_scan_dc_decode_planes bitParser hdr scanHdr byte1 ..: the DC-only
 * decode of a baseline scan straight into planes of one sample per block
 * (the block means); the bytes read.
 */
int JpegScanDcDecodePlanesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodePlanesCommand(interp, argc, argv, true);
}

/*
 * jpeg_scan_encode_planes jpegHdr scanHdr huffTable rounding byte1 ..
 * bitParser: encodes a scan straight from sample planes; rounding is
 * "truncate" (the bytes of byte_to_sc and jpeg_scan_encode) or "nearest"
 * (those of byte_to_sc and the fixed-layout encoders); the bytes written.
 */
int JpegScanEncodePlanesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (c.argc() < 7 || c.argc() > 9) {
        c.usage(-1, "jpegHdr scanHdr huffTable rounding byte1 ?byte2 byte3? bitParser");
        return TCL_ERROR;
    }
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    JpegHuffTable *table;
    const char *rounding;
    ByteImage *planes[3] = {nullptr, nullptr, nullptr};
    BitParser *bp;
    if (!c.handle(hdr, kNoHdr) || !c.handle(scanHdr, kNoScanHdr) || !c.handle(table, kNoTable) ||
        !c.word(rounding))
        return TCL_ERROR;
    bool nearest = strcmp(rounding, "nearest") == 0;
    if (!nearest && strcmp(rounding, "truncate") != 0)
        return c.error("%s: unknown rounding \"%s\": must be truncate or nearest", c.name(),
                       rounding);
    int count = c.argc() - 6;
    for (int i = 0; i < count; i++)
        if (!c.handle(planes[i], kNoByteImage))
            return TCL_ERROR;
    if (!c.handle(bp, kNoParser))
        return TCL_ERROR;
    JpegStatus status{};
    int code = JpegScanEncodePlanesEx(hdr, scanHdr, table, planes, count, nearest, bp, &status);
    if (code < 0)
        return PlanesError(c, code, argv[1], status);
    return c.resultInt(code);
}
