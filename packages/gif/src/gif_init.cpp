/*
 * gif_init.cpp --
 *
 *	Entry point of the package KivGif: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivgif_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivGif 1.0.
 */
KIV_EXPORT int Tclkivgif_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivGif", "Error loading tclkivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
