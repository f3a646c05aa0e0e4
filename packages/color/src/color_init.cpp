/*
 * color_init.cpp --
 *
 *	Entry point of the package KivColor: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivcolor_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivColor 1.0.
 */
KIV_EXPORT int Tclkivcolor_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivColor", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 1);
}
