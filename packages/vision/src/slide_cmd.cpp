/*
 * slide_cmd.cpp --
 *
 *	Tcl commands of smoothing, edge detection and the region-corner
 *	searches (handles "kivByte__"). The commands without a fixed argument
 *	count take their arguments by position, ignore extra ones and refuse
 *	missing ones with a usage message.
 */
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "kiv/cmd.h"
#include "kiv/kivvision.h"

namespace {

const char *const kNoByte = "%s: no such byte image %s.";
const char *const kNoByteBare = "%s: no such byte image %s";

/* For the commands without a count check: false with a usage message when arguments are missing. */
bool AtLeast(kiv::Cmd &c, int words, const char *usage) {
    if (c.argc() > words)
        return true;
    return c.fail("wrong # args: should be %s %s", c.name(), usage);
}

/* Answers the eight corner coordinates as one string. */
int Corners(kiv::Cmd &c, const int v[8]) {
    return c.resultf("%d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

} // namespace

/* byte_smooth srcbuf destbuf passes: passes rounds of the 3 x 3 box filter into destbuf. */
int ByteSmoothCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    int passes;
    if (!c.usage("srcbuf destbuf passes") || !c.handle(src, kNoByte) || !c.handle(dest, kNoByte) ||
        !c.integer(passes))
        return TCL_ERROR;
    switch (ByteSmooth(src, dest, passes)) {
    case 0: return c.ok();
    case KIV_VISION_PASSES:
        return c.error("%s: number of passes but be a positive integer.", c.name());
    case KIV_VISION_SIZE:
        return c.error("%s: both byte images must have the same dimensions.", c.name());
    default: return c.error("%s: constant SCRATCHSIZE in kivvision is too small.", c.name());
    }
}

/* byte_smooth_gaussian srcbuf destbuf sigma: Gaussian smoothing into destbuf. */
int ByteSmoothGaussianCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    double sigma;
    if (!c.usage("srcbuf destbuf sigma") || !c.handle(src, kNoByte) || !c.handle(dest, kNoByte) ||
        !c.real(sigma))
        return TCL_ERROR;
    switch (ByteSmoothGaussian(src, dest, (float)sigma)) {
    case 0: return c.ok();
    case KIV_VISION_SIZE:
        return c.error("%s: both byte images must have the same dimensions.", c.name());
    default: return c.error("%s: alloc error.", c.name());
    }
}

/* byte_edge_detect_sobel srcbuf dest1buf dest2buf percent: "horizontal vertical" thresholds. */
int ByteEdgeDetectSobelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *d1, *d2;
    int percent, t1 = 0, t2 = 0;
    if (!c.usage("srcbuf dest1buf dest2buf percent") || !c.handle(src, kNoByte) ||
        !c.handle(d1, kNoByte) || !c.handle(d2, kNoByte) || !c.integer(percent))
        return TCL_ERROR;
    switch (ByteEdgeDetectSobel(src, d1, d2, percent, &t1, &t2)) {
    case 1: return c.resultf("%d %d", t1, t2);
    case KIV_VISION_PERCENT: return c.error("%s: percent must be between 0 and 100.", c.name());
    case KIV_VISION_ALLOC: return c.error("%s: alloc error.", c.name());
    default: return c.error("%s: both byte images must have the same dimensions.", c.name());
    }
}

/* byte_edge_detect_canny src dest t_low t_high: edge marks (255) into dest. */
int ByteEdgeDetectCannyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    int lo, hi;
    if (!c.usage("src dest t_low t_high") || !c.handle(src, kNoByteBare) ||
        !c.handle(dest, kNoByteBare) || !c.integer(lo) || !c.integer(hi))
        return TCL_ERROR;
    switch (ByteEdgeDetectCanny(src, dest, lo, hi)) {
    case 0: return c.ok();
    case KIV_VISION_SIZE:
        return c.error("%s: both images must have the same dimensions.", c.name());
    default: return c.error("%s: Memory allocation error.", c.name());
    }
}

/*
 * byte_count_edges src dest n: each pixel at least n from the border gets
 * the sum, modulo 256, of the (2n + 1) x (2n + 1) source window around it.
 * Summed through a prefix-sum table (kept modulo 2^32, which keeps the sum
 * modulo 256 exact), so dest may be src and the cost does not grow with n.
 */
int ByteCountEdgesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    const char *word;
    int n;
    if (!AtLeast(c, 3, "src dest n") || !c.handle(src, kNoByteBare) ||
        !c.handle(dest, kNoByteBare) || !c.word(word))
        return TCL_ERROR;
    if (Tcl_GetInt(nullptr, word, &n) != TCL_OK)
        return c.error("%s: expected int got %s", c.name(), word);
    if (src->width != dest->width || src->height != dest->height)
        return c.error("%s: size mismatch between src and dest image", c.name());
    if (n < 0)
        return c.error("%s: n must not be negative.", c.name());
    const long long w = src->width, h = src->height;
    if (2LL * n >= w || 2LL * n >= h)
        return c.ok();
    std::unique_ptr<uint32_t[]> sum(new (std::nothrow) uint32_t[(w + 1) * (h + 1)]());
    if (!sum)
        return c.error("%s: alloc error.", c.name());
    auto S = [&](long long x, long long y) -> uint32_t & { return sum[y * (w + 1) + x]; };
    for (long long y = 0; y < h; y++) {
        const unsigned char *s = src->firstByte + y * src->parentWidth;
        uint32_t run = 0;
        for (long long x = 0; x < w; x++) {
            run += s[x];
            S(x + 1, y + 1) = S(x + 1, y) + run;
        }
    }
    for (long long y = n; y < h - n; y++) {
        unsigned char *d = dest->firstByte + y * dest->parentWidth;
        for (long long x = n; x < w - n; x++)
            d[x] = (unsigned char)(S(x + n + 1, y + n + 1) - S(x - n, y + n + 1) -
                                   S(x + n + 1, y - n) + S(x - n, y - n));
    }
    return c.ok();
}

/* byte_find_bounding_box image x y: the four corners of the 255 region holding the seed. */
int ByteFindBoundingBoxCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *im;
    int x, y, out[8];
    if (!AtLeast(c, 3, "image x y") || !c.handle(im, kNoByte) || !c.integer(x) || !c.integer(y))
        return TCL_ERROR;
    ByteFindBoundingBox(im, x, y, out);
    return Corners(c, out);
}

/* byte_find_outer_corners image x1 y1 ... x4 y4: four corners walked from the four seeds. */
int ByteFindOuterCornersCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *im;
    int v[8], out[8];
    if (!AtLeast(c, 9, "image x1 y1 x2 y2 x3 y3 x4 y4") || !c.handle(im, kNoByte))
        return TCL_ERROR;
    for (int &a : v)
        if (!c.integer(a))
            return TCL_ERROR;
    ByteFindOuterCorners(im, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], out);
    return Corners(c, out);
}

/* byte_find_background_intensity image: the brightest sample. */
int ByteFindBackgroundIntensityCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *im;
    if (!AtLeast(c, 1, "image") || !c.handle(im, kNoByte))
        return TCL_ERROR;
    return c.resultf("%d", ByteFindBackgroundIntensity(im));
}
