/*
 * bytegeom_init.cpp --
 *
 *	Entry point of the package KivByteGeom: its command table and initialisation.
 */
#include <vector>

#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
};

/*
 * Tclkivbytegeom_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivByteGeom 1.0.
 */
KIV_EXPORT int Tclkivbytegeom_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivByteGeom", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
