/*
 * bytegeom_cmd.cpp --
 *
 *	The Tcl commands of the byte image geometry: thin wrappers that take
 *	their arguments through the command layer, call one primitive and
 *	format its result.
 */
#include "kiv/bytegeom.h"
#include "kiv/cmd.h"

namespace {

// Runs each Tcl command the same way: build a kiv::Cmd, check usage, take the arguments in the
// order of the usage string, call one primitive, turn its status or numbers into the result. Each
// condition chain stops at its first failure, so the primitive runs only with every argument
// converted. This lookup message serves all the image arguments.
const char kLookup[] = "%s: no such byte image %s";

using Resize = void (*)(ByteImage *, ByteImage *, int64_t *, int64_t *);

/* src dest, then the shrink or expand; the result is the full result size "%d %d". */
int ResizeCommand(Tcl_Interp *interp, int argc, const char *argv[], Resize fn) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    if (!c.usage("src dest") || !c.handle(src, kLookup) || !c.handle(dst, kLookup))
        return TCL_ERROR;
    int64_t w, h;
    // w and h are the full result size even when dst is smaller and receives only the overlap:
    // halving a 10x10 source into a 3x3 image still reports "5 5". They are 64-bit because an
    // expand multiplies an int width by up to 4.
    fn(src, dst, &w, &h);
    return c.resultf("%lld %lld", static_cast<long long>(w), static_cast<long long>(h));
}

/* Takes n reals in order; false (with Tcl's message) at the first that is not a number. */
bool Reals(kiv::Cmd &c, double *out, int n) {
    for (int i = 0; i < n; i++)
        if (!c.real(out[i]))
            return false;
    return true;
}

/* "%f" of six numbers, a negative zero printed as zero. */
int SixReals(kiv::Cmd &c, const double v[6]) {
    double z[6];
    // Adding 0.0 turns -0.0 into +0.0 and changes no other value. ByteHomoInvertMatrix yields -0.0
    // from -b / t when b is 0 and t is positive, which "%f" would print as "-0.000000".
    for (int i = 0; i < 6; i++)
        z[i] = v[i] + 0.0;
    return c.resultf("%f %f %f %f %f %f", z[0], z[1], z[2], z[3], z[4], z[5]);
}

/* The "%d %d %d %d" of a region, or an error when the box does not fit. */
int RegionResult(kiv::Cmd &c, int status, const ByteRegion &r) {
    // The status must be tested before r is read, because CornerRegion fills the region only on
    // success.
    if (status != 0)
        return c.error("%s: region is not finite or out of range", c.name());
    return c.resultf("%d %d %d %d", r.x, r.y, r.width, r.height);
}

} // namespace

// The macro parameter names both the primitive and, with Cmd appended, its command; the
// primitive's signature must match Resize.
#define KIV_RESIZE_CMD(Name)                                                                       \
    int Name##Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {                  \
        return ResizeCommand(interp, argc, argv, Name);                                            \
    }
KIV_RESIZE_CMD(ByteShrink4x4)
KIV_RESIZE_CMD(ByteShrink2x2)
KIV_RESIZE_CMD(ByteShrink1x2)
KIV_RESIZE_CMD(ByteShrink2x1)
KIV_RESIZE_CMD(ByteExpand4x4)
KIV_RESIZE_CMD(ByteExpand2x2)
KIV_RESIZE_CMD(ByteExpand1x2)
KIV_RESIZE_CMD(ByteExpand2x1)
#undef KIV_RESIZE_CMD

int ByteScaleBilinearCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    int w, h;
    if (!c.usage("src dest newWidth newHeight") || !c.handle(src, kLookup) ||
        !c.handle(dst, kLookup) || !c.integer(w) || !c.integer(h))
        return TCL_ERROR;
    // Status 0 has no case and reaches ok(); it also covers a zero size or an empty source, where
    // nothing is written.
    switch (ByteScaleBilinear(src, dst, w, h)) {
    case -1:
        return c.error("%s: destination image %s is too small.  Minimum size is %d by %d", c.name(),
                       c.arg(2), w, h);
    case -3: return c.error("%s: newWidth and newHeight must not be negative", c.name());
    }
    return c.ok();
}

// A 3x2 source fills 2 columns by 3 rows, its top right pixel landing at (0, 0). A smaller
// destination clips the result without an error.
int ByteRotate90aCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    if (!c.usage("src dest") || !c.handle(src, kLookup) || !c.handle(dst, kLookup))
        return TCL_ERROR;
    ByteRotate90a(src, dst);
    return c.ok();
}

// The opposite turn to ByteRotate90a: the source's (0, 0) lands in column h - 1 of row 0.
int ByteRotate90cCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    if (!c.usage("src dest") || !c.handle(src, kLookup) || !c.handle(dst, kLookup))
        return TCL_ERROR;
    ByteRotate90c(src, dst);
    return c.ok();
}

// Positive theta turns the picture counterclockwise, with y growing downward: at 90 degrees the
// trigonometry takes what lies below the corner to its right.
int ByteRotateOrigCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    double theta;
    if (!c.usage("src dest theta") || !c.handle(src, kLookup) || !c.handle(dst, kLookup) ||
        !c.real(theta))
        return TCL_ERROR;
    if (ByteRotateOrig(src, dst, theta) != 0)
        return c.error("%s: not enough memory", c.name());
    return c.ok();
}

int ByteRotateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    double theta;
    int x, y;
    if (!c.usage("src dest theta x y") || !c.handle(src, kLookup) || !c.handle(dst, kLookup) ||
        !c.real(theta) || !c.integer(x) || !c.integer(y))
        return TCL_ERROR;
    // Failure here means the intermediate image could not be allocated, before any destination
    // pixel was written.
    if (ByteRotate(src, dst, theta, x, y) != 0)
        return c.error("%s: not enough memory", c.name());
    return c.ok();
}

int ByteAffineCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    double k[6];
    if (!c.usage("src dest a b c d e f") || !c.handle(src, kLookup) || !c.handle(dst, kLookup) ||
        !Reals(c, k, 6))
        return TCL_ERROR;
    // The order is x' = a x + b y + c, y' = d x + e y + f, so "1 0 5 0 1 7" shifts by (5, 7). A
    // singular map leaves dst unchanged and still succeeds.
    ByteAffine(src, dst, k[0], k[1], k[2], k[3], k[4], k[5]);
    return c.ok();
}

int ByteAffineRectRegionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src;
    double k[6];
    if (!c.usage("src a b c d e f") || !c.handle(src, kLookup) || !Reals(c, k, 6))
        return TCL_ERROR;
    ByteRegion r{};
    // RegionResult takes r by reference, so it sees the filled region whichever argument is
    // evaluated first.
    return RegionResult(c, ByteAffineRectRegion(&r, src, k[0], k[1], k[2], k[3], k[4], k[5]), r);
}

int ByteHomoComputeMatrixCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    double k[8], r[6];
    if (!c.usage("w h x1 y1 x2 y2 x3 y3") || !Reals(c, k, 8))
        return TCL_ERROR;
    // Maps (0, 0) to itself, (w, 0) to point 1, (w, h) to point 2 and (0, h) to point 3. The six
    // results a b c d m n fit ByteHomo as a b 0 c d 0 m n 1.
    if (ByteHomoComputeMatrix(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], &r[0], &r[1], &r[2],
                              &r[3], &r[4], &r[5]) != 0)
        return c.error("%s: not a projective transform", c.name());
    return SixReals(c, r);
}

int ByteHomoInvertMatrixCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    double k[6], r[6];
    if (!c.usage("x1 y1 x2 y2 x3 y3") || !Reals(c, k, 6))
        return TCL_ERROR;
    // Offsets come last here, unlike in ByteAffine: x' = a x + c y + e, y' = b x + d y + f. For "2
    // 0 0 2 6 4", t is 4 and the inverse is 0.5 0 0 0.5 -3 -2.
    if (ByteHomoInvertMatrix(k[0], k[1], k[2], k[3], k[4], k[5], &r[0], &r[1], &r[2], &r[3], &r[4],
                             &r[5]) != 0)
        return c.error("%s: matrix is singular", c.name());
    return SixReals(c, r);
}

int ByteHomoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src, *dst;
    double k[9];
    if (!c.usage("src dest a b c d e f m n p") || !c.handle(src, kLookup) ||
        !c.handle(dst, kLookup) || !Reals(c, k, 9))
        return TCL_ERROR;
    ByteHomo(src, dst, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]);
    return c.ok();
}

int ByteHomoRectRegionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *src;
    double k[9];
    if (!c.usage("src a b c d e f m n p") || !c.handle(src, kLookup) || !Reals(c, k, 9))
        return TCL_ERROR;
    ByteRegion r{};
    // A corner whose denominator is zero gives a non-finite coordinate and so the error result.
    return RegionResult(
        c, ByteHomoRectRegion(&r, src, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]), r);
}
