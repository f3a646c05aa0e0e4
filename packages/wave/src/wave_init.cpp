/*
 * wave_init.cpp --
 *
 *	Entry point of the package KivWave: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivwave_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivWave 1.0.
 */
KIV_EXPORT int Tclkivwave_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivWave", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
