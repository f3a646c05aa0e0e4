/*
 * jpeg_init.cpp --
 *
 *	Entry point of the package KivJpeg: its command table and initialisation.
 */
#include "jpeg_cmds.h"
#include "kiv/registry.h"

/* The package's whole command set, registered in this order: headers and tables, then scans. */
#define KIV_JPEG_ROW(name, proc) {#name, proc, nullptr, nullptr},
static const KivCmdEntry commands[] = {KIV_JPEG_HDR_COMMANDS(KIV_JPEG_ROW)
                                           KIV_JPEG_SCAN_COMMANDS(KIV_JPEG_ROW)};
#undef KIV_JPEG_ROW
static_assert(sizeof commands / sizeof commands[0] == 73, "the package has 73 commands");

/*
 * Tclkivjpeg_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivJpeg 1.0.
 */
KIV_EXPORT int Tclkivjpeg_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivJpeg", "Error loading kivbasic package", commands,
                          sizeof commands, 0);
}
