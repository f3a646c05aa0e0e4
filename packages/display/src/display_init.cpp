/*
 * display_init.cpp --
 *
 *	Entry point of the package KivDisplay: its command table and initialisation.
 */
#include "kiv/display.h"
#include "kiv/registry.h"

#ifdef KIV_HAVE_TK
#include <tk.h>
#endif

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
#ifdef KIV_HAVE_TK
    {"byte_to_photo", ByteToPhotoCmd, nullptr, nullptr},
    {"rgb_to_photo", RgbToPhotoCmd, nullptr, nullptr},
#endif
    {nullptr, nullptr, nullptr, nullptr},
};

static const char kLoadingError[] = "Error loading kivbasic package";

/*
 * Tclkivdisplay_Init --
 *	Requires KivBasic 1.0, then Tk 8.6 or later (Tk's stubs table, loading
 *	Tk into the interpreter if it is not there yet); registers the commands
 *	and provides KivDisplay 1.0. Without Tk the result is Tk's own message
 *	and nothing is registered.
 */
KIV_EXPORT int Tclkivdisplay_Init(Tcl_Interp *interp) {
    if (!KivInitStubs(interp))
        return TCL_ERROR;
    if (Tcl_PkgRequire(interp, "KivBasic", "1.0", 1) == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(kLoadingError, -1));
        return TCL_ERROR;
    }
#ifdef KIV_HAVE_TK
    if (Tk_InitStubs(interp, "8.6", 0) == nullptr)
        return TCL_ERROR;
#endif
    /* The table's last row only ends it. */
    return KivPackageInit(interp, "KivDisplay", kLoadingError, commands,
                          sizeof commands - sizeof(KivCmdEntry), 0);
}
