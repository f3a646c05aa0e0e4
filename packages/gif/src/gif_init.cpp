/*
 * gif_init.cpp --
 *
 *	Entry point of the package KivGif: its command table and initialisation.
 */
#include "gif_cmds.h"
#include "kiv/registry.h"

/*
 * The package's whole command set, registered in this order: headers,
 * tables and navigation, then the field getters and setters. The image
 * data commands join the end of the table.
 */
#define KIV_GIF_ROW(name, proc) {#name, proc, nullptr, nullptr},
static const KivCmdEntry commands[] = {KIV_GIF_HDR_COMMANDS(KIV_GIF_ROW)
                                           KIV_GIF_LZW_COMMANDS(KIV_GIF_ROW)};
#undef KIV_GIF_ROW
static_assert(sizeof commands / sizeof commands[0] == 58 + 3,
              "the header commands are 58, the image data commands 3");

/*
 * Tclkivgif_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivGif 1.0.
 */
KIV_EXPORT int Tclkivgif_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivGif", "Error loading tclkivbasic package", commands,
                          sizeof commands, 0);
}
