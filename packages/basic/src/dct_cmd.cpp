/*
 * dct_cmd.cpp --
 *
 *	Tcl commands converting between ByteImages and ScImages.
 */
#include "commands.h"
#include "kiv/cmd.h"
#include "kiv/dct.h"
#include "kiv/image.h"

#include <algorithm>
#include <cstddef>

using namespace kiv;

namespace {
/* The lookup message of each image kind. */
template <class T> constexpr const char *kLookup = nullptr;
template <> constexpr const char *kLookup<ByteImage> = "%s : no such byte image %s\n";
template <> constexpr const char *kLookup<ScImage> = "%s : no such sc image %s\n";

/* A conversion of one image into another: usage "<from> <to>", the call, an empty result. */
template <class From, class To, void (*Convert)(From *, To *)>
int ConvertCmd(Tcl_Interp *interp, int argc, const char *argv[], const char *usage) {
    Cmd c(interp, argc, argv);
    From *from;
    To *to;
    if (!c.usage(usage, Colon::Spaced) || !c.handle(from, kLookup<From>) ||
        !c.handle(to, kLookup<To>))
        return TCL_ERROR;
    Convert(from, to);
    return TCL_OK;
}
} // namespace

int ByteToScCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ConvertCmd<ByteImage, ScImage, ByteToSc>(interp, argc, argv, "byteImage scImage");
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

/*
 * ScDcToByte --
 *	One sample per block of sc into img, over their common area: the
 *	block's mean, dc / 8 rounded to nearest (halves away from zero) and
 *	saturated to 0..255 -- what a DC-only block decodes to, without forming
 *	its 64 samples. This is the 1/8-size picture of a DCT-domain image.
 */
void ScDcToByte(ScImage *sc, ByteImage *img) {
    int w = std::min(sc->width, img->width);
    int h = std::min(sc->height, img->height);
    for (int r = 0; r < h; r++) {
        const ScBlock *block = sc->firstByte + static_cast<ptrdiff_t>(r) * sc->parentWidth;
        unsigned char *out = img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth;
        for (int c = 0; c < w; c++) {
            int dc = block[c].dc;
            int mean = dc >= 0 ? (dc + 4) >> 3 : -((4 - dc) >> 3);
            out[c] = KivSaturate(mean);
        }
    }
}

int ScDcToByteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ConvertCmd<ScImage, ByteImage, ScDcToByte>(interp, argc, argv, "scImage byteImage");
}

int ScIToByteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ConvertCmd<ScImage, ByteImage, ScIToByte>(interp, argc, argv, "scImage byteImage");
}

static const KivCmdEntry dctRows[] = {
    {"byte_to_sc", ByteToScCmd, nullptr, nullptr},
    {"byte_to_sc_i", ByteToScICmd, nullptr, nullptr},
    {"sc_i_to_byte", ScIToByteCmd, nullptr, nullptr},
    {"sc_dc_to_byte", ScDcToByteCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivDctCommands, dctRows)
