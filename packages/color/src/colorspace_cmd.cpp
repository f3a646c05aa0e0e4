/*
 * colorspace_cmd.cpp --
 *
 *	The Tcl commands of the colour-space conversions: each takes byte
 *	image handles, converts, and leaves an empty result.
 */
#include "kiv/cmd.h"
#include "kiv/color.h"

namespace {

const char kLookup[] = "%s: no such byte image %s";

using Convert6 = void (*)(ByteImage *, ByteImage *, ByteImage *, ByteImage *, ByteImage *,
                          ByteImage *);

/*
 * Six planes in the order of the usage words, then the conversion. Answers
 * TCL_OK with an empty result, or TCL_ERROR with the usage or the lookup
 * message of the first argument that is not a byte image.
 */
int SixPlanes(Tcl_Interp *interp, int argc, const char *argv[], const char *usage, Convert6 fn) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *p[6];
    if (!c.usage(7, usage, kiv::Colon::Spaced))
        return TCL_ERROR;
    for (ByteImage *&plane : p)
        if (!c.handle(plane, kLookup))
            return TCL_ERROR;
    fn(p[0], p[1], p[2], p[3], p[4], p[5]);
    return c.ok();
}

const char kForward[] = "r g b y u v";
const char kInverse[] = "y u v r g b";

} // namespace

int RgbToYuv444Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kForward, RgbToYuv444);
}
int RgbToYuv422Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kForward, RgbToYuv422);
}
int RgbToYuv420Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kForward, RgbToYuv420);
}
int RgbToYuv411Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kForward, RgbToYuv411);
}
int YuvToRgb444Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kInverse, YuvToRgb444);
}
int YuvToRgb422Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kInverse, YuvToRgb422);
}
int YuvToRgb420Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kInverse, YuvToRgb420);
}
int YuvToRgb411Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SixPlanes(interp, argc, argv, kInverse, YuvToRgb411);
}

int RgbToYCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *r, *g, *b, *y;
    if (!c.usage("r g b y", kiv::Colon::Spaced) || !c.handle(r, kLookup) || !c.handle(g, kLookup) ||
        !c.handle(b, kLookup) || !c.handle(y, kLookup))
        return TCL_ERROR;
    RgbToY(r, g, b, y);
    return c.ok();
}
