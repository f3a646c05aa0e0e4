/*
 * pnm_init.cpp --
 *
 *	Entry point of the package KivPnm: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivpnm_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivPnm 1.0.
 */
KIV_EXPORT int Tclkivpnm_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivPnm", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 1);
}
