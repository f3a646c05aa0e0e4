/*
 * threshold_cmd.cpp --
 *
 *	Tcl commands of the thresholding and bit-image operations. Handles are
 *	"kivByte__" and "kivBit___"; the commands without a fixed argument count
 *	take their arguments by position, ignore extra ones and refuse missing
 *	ones with a usage message.
 */
#include <string>

#include "kiv/cmd.h"
#include "kiv/kivvision.h"

namespace {

const char *const kNoByte = "%s: no such byte image %s.";
const char *const kNoBit = "%s: no such bit image %s.";
const char *const kLowVal = "%s: lowVal must equal 0 or 1.";
const char *const kThreshold = "%s: threshold must fall in the range 0 to 256.";
const char *const kNotAligned = "%s: the destination buffer must be byte alligned, and the src "
                                "buffer's width must be divisible by 8";
const char *const kBlocks = "%s: blocks must be at least 1 pixel and at most 100 to a side.";

/* For the commands without a count check: false with a usage message when arguments are missing. */
bool AtLeast(kiv::Cmd &c, int words, const char *usage) {
    if (c.argc() > words)
        return true;
    return c.fail("wrong # args: should be %s %s", c.name(), usage);
}

/* The next argument as an integer, refused with "expected int got ..." (not Tcl's own text). */
bool PlainInt(kiv::Cmd &c, int &out) {
    const char *a;
    if (!c.word(a))
        return false;
    if (Tcl_GetInt(nullptr, a, &out) == TCL_OK)
        return true;
    return c.fail("%s: expected int got %s.", c.name(), a);
}

/* Message of a thresholding failure code; TCL_OK for 0. */
int ThresholdResult(kiv::Cmd &c, int rc) {
    switch (rc) {
    case 0: return c.ok();
    case KIV_VISION_LOWVAL: return c.error(kLowVal, c.name());
    case KIV_VISION_THRESHOLD: return c.error(kThreshold, c.name());
    case KIV_VISION_NOT_ALIGNED: return c.error(kNotAligned, c.name());
    case KIV_VISION_SIZE: return c.error("%s: buffers must have the same width.", c.name());
    default: return c.error(kBlocks, c.name());
    }
}

/* bit_dilate_8 and bit_erode_8. */
int MorphologyCmd(Tcl_Interp *interp, int argc, const char *argv[],
                  int (*op)(BitImage *, BitImage *)) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *src, *dest;
    if (!c.usage("srcBuffer destBuffer") || !c.handle(src, kNoBit) || !c.handle(dest, kNoBit))
        return TCL_ERROR;
    switch (op(src, dest)) {
    case 0: return c.ok();
    case KIV_VISION_SCRATCH:
        return c.error("%s: constant SCRATCHSIZE in kivvision is too small.", c.name());
    case KIV_VISION_SHORT: return c.error("%s: buffers must have height of at least 2.", c.name());
    case KIV_VISION_SIZE: return c.error("%s: buffers must have the same dimensions.", c.name());
    default: return c.error("%s: buffers must be byte alligned.", c.name());
    }
}

} // namespace

/* byte_compute_threshold srcbuf percent: the threshold below which percent % of the pixels lie. */
int ByteComputeThresholdCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src;
    int percent;
    if (!c.usage("srcbuf percent") || !c.handle(src, kNoByte) || !c.integer(percent))
        return TCL_ERROR;
    int t = ByteComputeThreshold(src, percent);
    if (t == KIV_VISION_PERCENT)
        return c.error("%s: threshold must fall in the range 0 to 100.", c.name());
    return c.resultInt(t);
}

/* bit_make_from_threshold_8 srcbuf destbuf threshold lowVal: writes the mask into destbuf. */
int BitMakeFromThreshold8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src;
    BitImage *dest;
    int t, lowVal;
    if (!c.usage("srcbuf destbuf threshold lowVal") || !c.handle(src, kNoByte) ||
        !c.handle(dest, kNoBit) || !c.integer(t) || !c.integer(lowVal))
        return TCL_ERROR;
    return ThresholdResult(c, BitMakeFromThreshold8(src, dest, t, lowVal));
}

/* byte_make_from_threshold_8 srcbuf destbuf threshold lowVal: writes 0/1 samples into destbuf. */
int ByteMakeFromThreshold8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    int t, lowVal;
    if (!c.usage("srcbuf destbuf threshold lowVal") || !c.handle(src, kNoByte) ||
        !c.handle(dest, kNoByte) || !c.integer(t) || !c.integer(lowVal))
        return TCL_ERROR;
    return ThresholdResult(c, ByteMakeFromThreshold8(src, dest, t, lowVal));
}

/* bit_adaptive_threshold_8 ...: thresholds srcbuf block by block into destbuf. */
int BitAdaptiveThreshold8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src;
    BitImage *dest;
    int bw, bh, maxVariance, allWhite, lowVal;
    if (!c.usage("srcbuf destbuf block_width block_height maxVariance allWhite lowVal") ||
        !c.handle(src, kNoByte) || !c.handle(dest, kNoBit) || !c.integer(bw) || !c.integer(bh) ||
        !c.integer(maxVariance) || !c.integer(allWhite) || !c.integer(lowVal))
        return TCL_ERROR;
    return ThresholdResult(c,
                           BitAdaptiveThreshold8(src, dest, bw, bh, maxVariance, allWhite, lowVal));
}

/* bit_dilate_8 srcBuffer destBuffer: cross-shaped dilation into destBuffer. */
int BitDilate8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return MorphologyCmd(interp, argc, argv, BitDilate8);
}

/* bit_erode_8 srcBuffer destBuffer: cross-shaped erosion into destBuffer. */
int BitErode8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return MorphologyCmd(interp, argc, argv, BitErode8);
}

/* bit_count_overlap referenceBuffer inputBuffer: the overlap percentage (unaligned images). */
int BitCountOverlapCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *ref, *in;
    int result = 0;
    if (!c.usage("referenceBuffer inputBuffer") || !c.handle(ref, kNoBit) || !c.handle(in, kNoBit))
        return TCL_ERROR;
    if (BitCountOverlap(ref, in, &result) == KIV_VISION_ALIGNED)
        return c.error("%s: use %s_8", c.name(), c.name());
    return c.resultInt(result);
}

/* bit_count_overlap_8 referenceBuffer inputBuffer: the overlap percentage (aligned images). */
int BitCountOverlap8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *ref, *in;
    int result = 0;
    if (!c.usage("referenceBuffer inputBuffer") || !c.handle(ref, kNoBit) || !c.handle(in, kNoBit))
        return TCL_ERROR;
    switch (BitCountOverlap8(ref, in, &result)) {
    case 0: return c.resultInt(result);
    case KIV_VISION_SIZE: return c.error("%s: both buffers must be the same size.", c.name());
    default: return c.error("%s: use bit_count_overlap.", c.name());
    }
}

/* bit_compare bitImage bitImage: the similarity I / (U + 1) as "%f". */
int BitCompareCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *a, *b;
    if (!AtLeast(c, 2, "bitImage bitImage") || !c.handle(a, kNoBit) || !c.handle(b, kNoBit))
        return TCL_ERROR;
    double s = BitCompare(a, b);
    if (s < 0)
        return c.error("%s: both buffers must be the same size.", c.name());
    return c.resultf("%f", s);
}

/* Bound to no command name: srcbuf destbuf block_size, the mean block difference as "%d". */
int BitCompareBlocksCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *a, *b;
    int blockSize;
    if (!c.usage("srcbuf destbuf block_size") || !c.handle(a, kNoBit) || !c.handle(b, kNoBit) ||
        !c.integer(blockSize))
        return TCL_ERROR;
    int rc = BitCompareBlocks(a, b, blockSize);
    if (rc == KIV_VISION_BLOCK_SIZE)
        return c.error("%s: block size must be 8 or 16.", c.name());
    if (rc == KIV_VISION_SIZE)
        return c.error("%s: both buffers must be the same size.", c.name());
    return c.resultf("%d", rc);
}

/* bit_all_white bitImage: 1 when no pixel is set, else 0. */
int BitAllWhiteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *im;
    if (!AtLeast(c, 1, "bitImage") || !c.handle(im, kNoBit))
        return TCL_ERROR;
    return c.resultInt(BitAllWhite(im));
}

/* bit_find_centroid bitImage value: "x y" of the pixels equal to value. */
int BitFindCentroidCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *im;
    int value, x = 0, y = 0;
    if (!AtLeast(c, 2, "bitImage value") || !c.handle(im, kNoBit) || !c.integer(value))
        return TCL_ERROR;
    switch (BitFindCentroid(im, value, &x, &y)) {
    case 0: return c.resultf("%d %d", x, y);
    case KIV_VISION_VALUE: return c.error("%s: value must equal 0 or 1.", c.name());
    default: return c.error("%s: no pixel has the value %d.", c.name(), value);
    }
}

/* byte_make_from_bit_8 bitImage byteImage: 255 for set and 0 for clear pixels. */
int ByteMakeFromBit8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *bit;
    ByteImage *byte;
    if (!AtLeast(c, 2, "bitImage byteImage") || !c.handle(bit, kNoBit) || !c.handle(byte, kNoByte))
        return TCL_ERROR;
    ByteMakeFromBit8(bit, byte);
    return c.ok();
}

/* byte_make_from_bit_intersect red green blue bit1 bit2: paints the two masks. */
int ByteMakeFromBitIntersectCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *r, *g, *b;
    BitImage *bit1, *bit2;
    if (!c.usage("red green blue bit1 bit2") || !c.handle(r, kNoByte) || !c.handle(g, kNoByte) ||
        !c.handle(b, kNoByte) || !c.handle(bit1, kNoBit) || !c.handle(bit2, kNoBit))
        return TCL_ERROR;
    ByteMakeFromBitIntersect(r, g, b, bit1, bit2);
    return c.ok();
}

/* bit_count_vert_scan bitImage column: " first length " for each run down the column. */
int BitCountVertScanCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *im;
    int column;
    if (!AtLeast(c, 2, "bitImage column") || !c.handle(im, kNoBit) || !PlainInt(c, column))
        return TCL_ERROR;
    if (column < 0 || column >= im->width)
        return c.error("%s: scanline param %d out of range.", c.name(), column);
    std::string out;
    int start = -1;
    int bit = im->firstBit + column;
    const unsigned char *p = im->firstByte + (bit >> 3);
    unsigned mask = 0x80u >> (bit & 7);
    for (int y = 0; y < im->height; y++) {
        bool set = (p[(ptrdiff_t)y * im->parentWidth] & mask) != 0;
        if (set && start < 0) {
            start = y;
            out += kiv::Format(" %d ", y);
        } else if (!set && start >= 0) {
            out += kiv::Format(" %d ", y - start);
            start = -1;
        }
    }
    return c.resultString(out);
}

/*
 * bit_find_text_angle bit byte n: each byte pixel becomes 255 when its
 * group of n bit pixels has no set pixel, else 0.
 */
int BitFindTextAngleCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *bit;
    ByteImage *byte;
    int n;
    if (!AtLeast(c, 3, "bitImage byteImage n") || !c.handle(bit, kNoBit) ||
        !c.handle(byte, kNoByte) || !PlainInt(c, n))
        return TCL_ERROR;
    if (n != 2 && n != 4 && n != 8)
        return c.error("%s: bad value for n - %d.", c.name(), n);
    int cols = 8 * bit->byteWidth;
    if (bit->byteWidth < 0 || byte->width != cols || byte->height != bit->height)
        return c.error("%s: size mismatch.", c.name());
    for (int y = 0; y < bit->height; y++) {
        unsigned char *out = byte->firstByte + (ptrdiff_t)y * byte->parentWidth;
        for (int g = 0; g < cols; g += n) {
            bool any = false;
            for (int k = g; k < g + n; k++) {
                int b = bit->firstBit + k;
                any |= (bit->firstByte[(ptrdiff_t)y * bit->parentWidth + (b >> 3)] &
                        (0x80u >> (b & 7))) != 0;
            }
            for (int k = g; k < g + n; k++)
                out[k] = any ? 0 : 255;
        }
    }
    return c.ok();
}
