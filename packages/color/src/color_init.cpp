/*
 * color_init.cpp --
 *
 *	Entry point of the package KivColor: its command table and initialisation.
 */
#include <vector>

#include "kiv/color.h"
#include "kiv/quant.h"
#include "kiv/registry.h"
#include "kiv/ycc.h"

/*
 * The package's whole command set, registered in this order: the colour
 * space conversions, then the colour quantiser's commands.
 */
static const std::vector<KivCmdEntry> commands = {
    {"rgb_to_yuv_444", RgbToYuv444Cmd, nullptr, nullptr},
    {"rgb_to_yuv_422", RgbToYuv422Cmd, nullptr, nullptr},
    {"rgb_to_yuv_420", RgbToYuv420Cmd, nullptr, nullptr},
    {"rgb_to_yuv_411", RgbToYuv411Cmd, nullptr, nullptr},
    {"yuv_to_rgb_444", YuvToRgb444Cmd, nullptr, nullptr},
    {"yuv_to_rgb_422", YuvToRgb422Cmd, nullptr, nullptr},
    {"yuv_to_rgb_420", YuvToRgb420Cmd, nullptr, nullptr},
    {"yuv_to_rgb_411", YuvToRgb411Cmd, nullptr, nullptr},
    {"rgb_to_y", RgbToYCmd, nullptr, nullptr},
    {"ycc_upsample", YccUpsampleCmd, nullptr, nullptr},
    {"ycc_to_rgb", YccToRgbCmd, nullptr, nullptr},
    {"color_hash_table_new", ColorHashTableNewCmd, nullptr, nullptr},
    {"color_hash_table_clear", ColorHashTableClearCmd, nullptr, nullptr},
    {"color_hash_table_free", ColorHashTableFreeCmd, nullptr, nullptr},
    {"color_hash_table_get_size", ColorHashTableGetSizeCmd, nullptr, nullptr},
    {"color_hash_table_get_num_of_entry", ColorHashTableGetNumOfEntryCmd, nullptr, nullptr},
    {"rgb_to_256", RgbTo256Cmd, nullptr, nullptr},
    {"rgb_quant_with_hash_table", RgbQuantWithHashTableCmd, nullptr, nullptr},
    {"rgb_quant_with_vp_tree", RgbQuantWithVpTreeCmd, nullptr, nullptr},
    {"vp_tree_new", VpTreeNewCmd, nullptr, nullptr},
    {"vp_tree_init", VpTreeInitCmd, nullptr, nullptr},
    {"vp_tree_free", VpTreeFreeCmd, nullptr, nullptr},
};

/*
 * Tclkivcolor_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivColor 1.0.
 */
KIV_EXPORT int Tclkivcolor_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivColor", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 1);
}
