/*
 * imap_init.cpp --
 *
 *	Entry point of the package KivImap: its command table and initialisation.
 */
#include "kiv/imagemap.h"
#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    {"imagemap_new", ImageMapNewCmd, nullptr, nullptr},
    {"imagemap_free", ImageMapFreeCmd, nullptr, nullptr},
    {"imagemap_copy", ImageMapCopyCmd, nullptr, nullptr},
    {"imagemap_init", ImageMapInitCmd, nullptr, nullptr},
    {"imagemap_init_identity", ImageMapInitIdentityCmd, nullptr, nullptr},
    {"imagemap_init_inverse", ImageMapInitInverseCmd, nullptr, nullptr},
    {"imagemap_init_histo_equal", ImageMapInitHistoEqualCmd, nullptr, nullptr},
    {"imagemap_compose", ImageMapComposeCmd, nullptr, nullptr},
    {"imagemap_apply", ImageMapApplyCmd, nullptr, nullptr},
    {"imagemap_get_values", ImageMapGetValuesCmd, nullptr, nullptr},
};

/*
 * Tclkivimap_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivImap 1.0.
 */
KIV_EXPORT int Tclkivimap_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivImap", "Error loading tclKivBasic package", commands,
                          sizeof commands, 0);
}
