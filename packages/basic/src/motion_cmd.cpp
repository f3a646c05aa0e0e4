/*
 * motion_cmd.cpp --
 *
 *	Tcl commands of DCT-domain motion compensation: the four
 *	reconstructions of P and B planes and the four encoders.
 */
#include "commands.h"
#include "kiv/cmd.h"
#include "kiv/motion.h"

using namespace kiv;

namespace {

const char *const scLookup = "%s : no such sc image %s\n";
const char *const byteLookup = "%s : no such byte image %s\n";

/* sc_p_to_y and sc_p_to_uv differ in the vector image's lookup text and the plane. */
int DecodePCmd(void (*op)(ScImage *, VectorImage *, ByteImage *, ByteImage *),
               const char *vectorLookup, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *sc;
    VectorImage *v;
    ByteImage *prev, *dest;
    // handle is given no argument position, so the calls must follow the order of the usage words.
    // The chain stops at the first failure, and op runs only once every image has been found.
    if (!c.usage("scImage v prev dest") || !c.handle(sc, scLookup) || !c.handle(v, vectorLookup) ||
        !c.handle(prev, byteLookup) || !c.handle(dest, byteLookup))
        return TCL_ERROR;
    // The decoders return nothing, so the command succeeds even when blocks were left untouched.
    // The message about missing vectors in a B plane goes to stderr, not to the Tcl result.
    op(sc, v, prev, dest);
    return TCL_OK;
}

int DecodeBCmd(void (*op)(ScImage *, VectorImage *, VectorImage *, ByteImage *, ByteImage *,
                          ByteImage *),
               const char *words, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *vectorLookup = "%s : no such mv image %s\n";
    ScImage *sc;
    VectorImage *fwd, *bwd;
    ByteImage *past, *future, *dest;
    // The usage words come from the caller because the two B commands name their arguments
    // differently, but both must list them in this order: sc image, two vector images, then past,
    // future and destination.
    if (!c.usage(words) || !c.handle(sc, scLookup) || !c.handle(fwd, vectorLookup) ||
        !c.handle(bwd, vectorLookup) || !c.handle(past, byteLookup) ||
        !c.handle(future, byteLookup) || !c.handle(dest, byteLookup))
        return TCL_ERROR;
    op(sc, fwd, bwd, past, future, dest);
    return TCL_OK;
}

// Turns the encoder's code into a Tcl result. SC_ZERO_SCALE is the one code treated as an error;
// scaleArg is the scale image's name as the script wrote it, so that the message can point to it.
int ZeroScaleResult(Cmd &c, int code, const char *scaleArg) {
    if (code == SC_ZERO_SCALE)
        return c.error("%s: quantizer scale 0 in %s (scales must be 1 to 255)", c.name(), scaleArg);
    return TCL_OK;
}

int EncodePCmd(int (*op)(ByteImage *, ByteImage *, VectorImage *, ByteImage *, const int *,
                         const int *, ScImage *),
               Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *byteImageLookup = "%s : no such ByteImage %s\n";
    ByteImage *curr, *prev, *scale;
    VectorImage *vec;
    ScImage *sc;
    // Both tables live on the stack for the length of the command. They are filled by
    // QuantTableArg in the chain below, before op reads them.
    int intra[64], nonIntra[64];
    // The two table arguments stand between the scale image and the sc image, so QuantTableArg has
    // to be called at exactly that point in the chain, intra table first.
    if (!c.usage("currImage prevImage vecImage qScale qTable niqTable scImage", Colon::Spaced) ||
        !c.handle(curr, byteImageLookup) || !c.handle(prev, byteImageLookup) ||
        !c.handle(vec, "%s : no such VectorImage %s\n") || !c.handle(scale, byteImageLookup) ||
        !QuantTableArg(c, intra) || !QuantTableArg(c, nonIntra) ||
        !c.handle(sc, "%s : no such ScImage %s\n"))
        return TCL_ERROR;
    // With the command name in argv[0], the scale is word 4 after curr, prev and vec. This index
    // must follow any change to the argument order.
    return ZeroScaleResult(c, op(curr, prev, vec, scale, intra, nonIntra, sc), argv[4]);
}

int EncodeBCmd(int (*op)(ByteImage *, ByteImage *, ByteImage *, VectorImage *, VectorImage *,
                         ByteImage *, const int *, const int *, ScImage *),
               Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *vectorLookup = "%s : no such vector image %s\n";
    ByteImage *curr, *past, *future, *scale;
    VectorImage *fwd, *bwd;
    ScImage *sc;
    int intra[64], nonIntra[64];
    if (!c.usage("byteImage past future fmv bmv qScale qTable niqTable scImage", Colon::Spaced) ||
        !c.handle(curr, byteLookup) || !c.handle(past, byteLookup) ||
        !c.handle(future, byteLookup) || !c.handle(fwd, vectorLookup) ||
        !c.handle(bwd, vectorLookup) || !c.handle(scale, "%s : no such ByteImage %s\n") ||
        !QuantTableArg(c, intra) || !QuantTableArg(c, nonIntra) || !c.handle(sc, scLookup))
        return TCL_ERROR;
    // Here the scale is word 6, since a second reference image and a second vector image come
    // before it.
    return ZeroScaleResult(c, op(curr, past, future, fwd, bwd, scale, intra, nonIntra, sc),
                           argv[6]);
}

} // namespace

// This lookup text says "vector image" where sc_p_to_uv says "mv image"; passing it as a parameter
// keeps the two messages distinct.
int ScPToYCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodePCmd(ScPToY, "%s : no such vector image %s\n", interp, argc, argv);
}
int ScPToUVCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodePCmd(ScPToUV, "%s : no such mv image %s\n", interp, argc, argv);
}
int ScBToYCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodeBCmd(ScBToY, "scImage fwd bwd past future dest", interp, argc, argv);
}
int ScBToUVCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return DecodeBCmd(ScBToUV,
                      "scImg fwdVectorImg bwdVectorImg pastByteImg futureByteImg outByteImg",
                      interp, argc, argv);
}
// The luminance and chrominance encoders have the same signature, so each wrapper only selects the
// operation, and usage text and messages are shared.
int ByteYToScPCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodePCmd(ByteYToScP, interp, argc, argv);
}
int ByteUVToScPCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodePCmd(ByteUVToScP, interp, argc, argv);
}
int ByteYToScBCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodeBCmd(ByteYToScB, interp, argc, argv);
}
int ByteUVToScBCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodeBCmd(ByteUVToScB, interp, argc, argv);
}

// Each row ties a script-level command name to its handler, so a new command needs both a wrapper
// above and a row here.
static const KivCmdEntry motionRows[] = {
    {"sc_p_to_y", ScPToYCmd, nullptr, nullptr},
    {"sc_p_to_uv", ScPToUVCmd, nullptr, nullptr},
    {"sc_b_to_y", ScBToYCmd, nullptr, nullptr},
    {"sc_b_to_uv", ScBToUVCmd, nullptr, nullptr},
    {"byte_y_to_sc_p", ByteYToScPCmd, nullptr, nullptr},
    {"byte_uv_to_sc_p", ByteUVToScPCmd, nullptr, nullptr},
    {"byte_y_to_sc_b", ByteYToScBCmd, nullptr, nullptr},
    {"byte_uv_to_sc_b", ByteUVToScBCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivMotionCommands, motionRows)
