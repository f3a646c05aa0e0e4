/*
 * kernel_init.cpp --
 *
 *	Entry point of the package KivKernel: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivkernel_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivKernel 1.0.
 */
KIV_EXPORT int Tclkivkernel_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivKernel", "Error loading kivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
