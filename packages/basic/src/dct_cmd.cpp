/*
 * dct_cmd.cpp --
 *
 *	Tcl commands converting between ByteImages and ScImages.
 */
#include "commands.h"
#include "kiv/cmd.h"
#include "kiv/dct.h"

using namespace kiv;

namespace {
// Both formats take the command name first and the argument that failed second. Their closing
// newline is part of the message text; byte_to_sc_i spells its own formats without one.
const char *const byteLookup = "%s : no such byte image %s\n";
const char *const scLookup = "%s : no such sc image %s\n";
} // namespace

int ByteToScCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *img;
    ScImage *sc;
    if (!c.usage("byteImage scImage", Colon::Spaced) || !c.handle(img, byteLookup) ||
        !c.handle(sc, scLookup))
        return TCL_ERROR;
    ByteToSc(img, sc);
    return TCL_OK;
}

int ByteToScICmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *img, *scale;
    ScImage *sc;
    int table[64];
    // The || chain runs left to right and has to follow the order in the usage text, because the
    // arguments are consumed one after another: image, scale, table, then sc. A failure ends the
    // chain before the later variables are set, so they may be used only once the whole test has
    // passed.
    if (!c.usage("byteImage qScale qTable scImage", Colon::Spaced) ||
        !c.handle(img, "%s : no such ByteImage %s\n") ||
        !c.handle(scale, "%s : no such ByteImage %s\n") || !QuantTableArg(c, table) ||
        !c.handle(sc, "%s : no such ScImage %s\n"))
        return TCL_ERROR;
    // argv[0] is the command itself, so argv[2] is the qScale argument and the message names the
    // image that holds the zero.
    if (ByteToScI(img, scale, table, sc) == SC_ZERO_SCALE)
        return c.error("%s: quantizer scale 0 in %s (scales must be 1 to 255)", c.name(), argv[2]);
    return TCL_OK;
}

int ScIToByteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *sc;
    ByteImage *img;
    if (!c.usage("scImage byteImage", Colon::Spaced) || !c.handle(sc, scLookup) ||
        !c.handle(img, byteLookup))
        return TCL_ERROR;
    ScIToByte(sc, img);
    return TCL_OK;
}

static const KivCmdEntry dctRows[] = {
    {"byte_to_sc", ByteToScCmd, nullptr, nullptr},
    {"byte_to_sc_i", ByteToScICmd, nullptr, nullptr},
    {"sc_i_to_byte", ScIToByteCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivDctCommands, dctRows)
