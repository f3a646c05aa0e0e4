/*
 * vision_init.cpp --
 *
 *	Entry point of the package KivVision: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivvision_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivVision 1.0.
 */
KIV_EXPORT int Tclkivvision_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivVision", "Error loading tclkivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
