/*
 * display_init.cpp --
 *
 *	Entry point of the package KivDisplay: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivdisplay_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivDisplay 1.0.
 */
KIV_EXPORT int Tclkivdisplay_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivDisplay", "Error loading kivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
