/*
 * scimage_cmd.cpp --
 *
 *	Tcl commands of ScImages: the image family, copies, quantisation and
 *	dequantisation, addition and scaling, and the quantisation-table
 *	argument shared with the conversion and motion commands.
 */
#include <memory>

#include "commands.h"
#include "kiv/image_family.h"
#include "kiv/scimage.h"

using namespace kiv;

namespace {

// Both conversions are strings: the command name first, then the argument that did not resolve.
const char *const scLookup = "%s : no such sc image %s\n";
/* sc_add and sc_multiply spell their lookup message without the space and newline. */
const char *const scLookupTight = "%s: no such sc image %s";
const char *const scaleLookup = "%s : no such ByteImage %s\n";

// The wording the shared image commands use for ScImages: the lookup message, the colon style and
// the argument lists for usage errors.
const ImageTexts scTexts = {scLookup,
                            Colon::Spaced,
                            "scImage",
                            "scImage x y width height",
                            "scImage x y width height clipped",
                            "src dest",
                            "scImage"};

// Tcl_SplitList returns the pointer array and its strings as a single allocation, so one Tcl_Free
// of the array releases everything.
struct SplitFree {
    void operator()(const char **p) const { Tcl_Free(reinterpret_cast<char *>(p)); }
};

} // namespace

// Reads the next argument as a quantisation table, either a known name or a Tcl list of 64
// integers in row order. Returns false with an error left in the interpreter; table may then be
// partly filled and must not be used.
bool kiv::QuantTableArg(Cmd &c, int (&table)[64]) {
    const char *arg;
    if (!c.word(arg))
        return false;
    // Names are tried first, so a known name is never parsed as a list. The values are copied,
    // which gives the caller the same kind of array in both cases.
    if (const int *named = ScNamedQuantTable(arg)) {
        std::copy(named, named + 64, table);
        return true;
    }
    int count;
    const char **elems;
    // On failure Tcl has already set the message and allocated nothing, so ownership is taken only
    // after this check.
    if (Tcl_SplitList(c.interp(), arg, &count, &elems) != TCL_OK)
        return false;
    // From here the list is released on every return path, including the errors inside the loop.
    std::unique_ptr<const char *, SplitFree> hold(elems);
    if (count != 64)
        return c.fail("Error parsing quantization table -- expected list of 64 integers");
    for (int i = 0; i < 64; i++) {
        // Tcl_GetInt leaves its own message for a word that is not an integer; the range check
        // below adds one naming the value and its position, counted from 0.
        if (Tcl_GetInt(c.interp(), elems[i], &table[i]) != TCL_OK)
            return false;
        // The lower bound keeps zero out of the divisors, and a flat list of 1s is the finest
        // table accepted.
        if (table[i] < 1 || table[i] > 255)
            return c.fail("%s: quantization table entries must be 1 to 255, got %d at %d", c.name(),
                          table[i], i);
    }
    return true;
}

/* The message of a refused (de)quantisation. */
static int ScaleResult(Cmd &c, int code, const char *scaleArg) {
    // The scales are checked before any block is processed, so dest is unchanged when this error
    // is reported.
    if (code == SC_ZERO_SCALE)
        return c.error("%s: quantizer scale 0 in %s (scales must be 1 to 255)", c.name(), scaleArg);
    return TCL_OK;
}

// The commands from here to sc_reclip pass their arguments to the shared templates; only the type
// and scTexts are specific to ScImage.
int ScNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageNewCmd<ScImage>(scTexts, interp, argc, argv);
}
int ScFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageFreeCmd<ScImage>(scTexts, interp, argc, argv);
}
int ScClipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageClipCmd<ScImage>(scTexts, interp, argc, argv);
}
int ScReclipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageReclipCmd<ScImage>(scTexts, interp, argc, argv);
}

/* sc_copy and sc_copy_dc_ac: src dest. */
static int CopyLike(void (*op)(ScImage *, ScImage *), Tcl_Interp *interp, int argc,
                    const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *src, *dest;
    // The checks stop at the first failure, and the handles are taken in the order of the usage
    // text, so the two must be kept in step.
    if (!c.usage("src dest") || !c.handle(src, scLookup) || !c.handle(dest, scLookup))
        return TCL_ERROR;
    op(src, dest);
    return TCL_OK;
}
int ScCopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return CopyLike(ScCopy, interp, argc, argv);
}
int ScCopyDcAcCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return CopyLike(ScCopyDcAc, interp, argc, argv);
}

/* sc_quantize and sc_dequantize: src qScale qTable dest. */
static int QuantizeLike(int (*op)(ScImage *, ByteImage *, const int *, ScImage *),
                        Tcl_Interp *interp, int argc, const char *argv[]) {
    // Both operations have the same signature, so one parser serves them and op selects the
    // direction.
    Cmd c(interp, argc, argv);
    ScImage *src, *dest;
    ByteImage *scale;
    int table[64];
    // The arguments are consumed from left to right; the table must be read between the scale and
    // dest handles to match the usage text. The operation runs only once all four are valid.
    if (!c.usage("src qScale qTable dest", Colon::Spaced) || !c.handle(src, scLookup) ||
        !c.handle(scale, scaleLookup) || !QuantTableArg(c, table) || !c.handle(dest, scLookup))
        return TCL_ERROR;
    // argv[2] is the qScale word, passed on so that a zero scale is reported against the handle
    // the user typed.
    return ScaleResult(c, op(src, scale, table, dest), argv[2]);
}
int ScQuantizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return QuantizeLike(ScQuantize, interp, argc, argv);
}
int ScDequantizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return QuantizeLike(ScDequantize, interp, argc, argv);
}

// Parsed apart from QuantizeLike because it takes two tables. Both must be valid even if the image
// holds blocks of only one kind.
int ScNonIDequantizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *src, *dest;
    ByteImage *scale;
    int intra[64], nonIntra[64];
    if (!c.usage("src qScale qTable niqTable dest", Colon::Spaced) || !c.handle(src, scLookup) ||
        !c.handle(scale, scaleLookup) || !QuantTableArg(c, intra) || !QuantTableArg(c, nonIntra) ||
        !c.handle(dest, scLookup))
        return TCL_ERROR;
    return ScaleResult(c, ScNonIDequantize(src, scale, intra, nonIntra, dest), argv[2]);
}

// The same handle may be given for dest and a source, since ScAdd merges each block before storing
// it.
int ScAddCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *a, *b, *dest;
    if (!c.usage("src1 src2 dest") || !c.handle(a, scLookupTight) || !c.handle(b, scLookupTight) ||
        !c.handle(dest, scLookupTight))
        return TCL_ERROR;
    ScAdd(a, b, dest);
    return TCL_OK;
}

// The factor sits between the two handles and may be negative or fractional; ScMultiply truncates
// and limits the products.
int ScMultiplyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *src, *dest;
    double k;
    if (!c.usage("src k dest") || !c.handle(src, scLookupTight) || !c.real(k) ||
        !c.handle(dest, scLookupTight))
        return TCL_ERROR;
    ScMultiply(src, k, dest);
    return TCL_OK;
}

// The five getters differ only in the Field value that tells the shared template what to return.
int ScGetXCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageGetCmd<ScImage>(scTexts, Field::X, interp, argc, argv);
}
int ScGetYCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageGetCmd<ScImage>(scTexts, Field::Y, interp, argc, argv);
}
int ScGetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageGetCmd<ScImage>(scTexts, Field::Width, interp, argc, argv);
}
int ScGetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageGetCmd<ScImage>(scTexts, Field::Height, interp, argc, argv);
}
int ScGetVirtualCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageGetCmd<ScImage>(scTexts, Field::Virtual, interp, argc, argv);
}
int ScInfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ImageInfoCmd<ScImage>(scTexts, interp, argc, argv);
}

// Binds each script-level name to its procedure. The two null columns are the client data and the
// delete callback; the procedures leave their ClientData parameter unnamed, so they need neither.
// A new command needs a row here to be part of this table.
static const KivCmdEntry scRows[] = {
    {"sc_new", ScNewCmd, nullptr, nullptr},
    {"sc_free", ScFreeCmd, nullptr, nullptr},
    {"sc_clip", ScClipCmd, nullptr, nullptr},
    {"sc_reclip", ScReclipCmd, nullptr, nullptr},
    {"sc_copy", ScCopyCmd, nullptr, nullptr},
    {"sc_copy_dc_ac", ScCopyDcAcCmd, nullptr, nullptr},
    {"sc_quantize", ScQuantizeCmd, nullptr, nullptr},
    {"sc_dequantize", ScDequantizeCmd, nullptr, nullptr},
    {"sc_non_i_dequantize", ScNonIDequantizeCmd, nullptr, nullptr},
    {"sc_add", ScAddCmd, nullptr, nullptr},
    {"sc_multiply", ScMultiplyCmd, nullptr, nullptr},
    {"sc_get_x", ScGetXCmd, nullptr, nullptr},
    {"sc_get_y", ScGetYCmd, nullptr, nullptr},
    {"sc_get_width", ScGetWidthCmd, nullptr, nullptr},
    {"sc_get_height", ScGetHeightCmd, nullptr, nullptr},
    {"sc_get_virtual", ScGetVirtualCmd, nullptr, nullptr},
    {"sc_info", ScInfoCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivScCommands, scRows)
