/*
 * avi_init.cpp --
 *
 *	Entry point of the package KivAvi: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivavi_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivAvi 1.0.
 */
KIV_EXPORT int Tclkivavi_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivAvi", "Error loading Tclkivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
