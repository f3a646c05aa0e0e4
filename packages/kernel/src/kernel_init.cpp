/*
 * kernel_init.cpp --
 *
 *	Entry point of the package KivKernel: its command table and initialisation.
 */
#include "kiv/kernel.h"
#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    {"kernel_new", KernelNewCmd, nullptr, nullptr},
    {"kernel_free", KernelFreeCmd, nullptr, nullptr},
    {"kernel_set_values", KernelSetValuesCmd, nullptr, nullptr},
    {"kernel_set_div_factor", KernelSetDivFactorCmd, nullptr, nullptr},
    {"kernel_set_offset", KernelSetOffsetCmd, nullptr, nullptr},
    {"kernel_get_width", KernelGetWidthCmd, nullptr, nullptr},
    {"kernel_get_height", KernelGetHeightCmd, nullptr, nullptr},
    {"kernel_get_values", KernelGetValuesCmd, nullptr, nullptr},
    {"kernel_get_div_factor", KernelGetDivFactorCmd, nullptr, nullptr},
    {"kernel_get_offset", KernelGetOffsetCmd, nullptr, nullptr},
    {"kernel_apply", KernelApplyCmd, nullptr, nullptr},
    {"kernel_compose", KernelComposeCmd, nullptr, nullptr},
};

/*
 * Tclkivkernel_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivKernel 1.0.
 */
KIV_EXPORT int Tclkivkernel_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivKernel", "Error loading kivbasic package", commands,
                          sizeof commands, 0);
}
