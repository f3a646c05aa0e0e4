/*
 * bytegeom_init.cpp --
 *
 *	Entry point of the package KivByteGeom: its command table and initialisation.
 */
#include <vector>

#include "kiv/bytegeom.h"
#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const std::vector<KivCmdEntry> commands = {
    {"byte_shrink_4x4", ByteShrink4x4Cmd, nullptr, nullptr},
    {"byte_shrink_2x2", ByteShrink2x2Cmd, nullptr, nullptr},
    {"byte_shrink_1x2", ByteShrink1x2Cmd, nullptr, nullptr},
    {"byte_shrink_2x1", ByteShrink2x1Cmd, nullptr, nullptr},
    {"byte_expand_4x4", ByteExpand4x4Cmd, nullptr, nullptr},
    {"byte_expand_2x2", ByteExpand2x2Cmd, nullptr, nullptr},
    {"byte_expand_1x2", ByteExpand1x2Cmd, nullptr, nullptr},
    {"byte_expand_2x1", ByteExpand2x1Cmd, nullptr, nullptr},
    {"byte_scale_bilinear", ByteScaleBilinearCmd, nullptr, nullptr},
    {"byte_rotate_90a", ByteRotate90aCmd, nullptr, nullptr},
    {"byte_rotate_90c", ByteRotate90cCmd, nullptr, nullptr},
    {"byte_rotate_orig", ByteRotateOrigCmd, nullptr, nullptr},
    {"byte_rotate", ByteRotateCmd, nullptr, nullptr},
    {"byte_affine", ByteAffineCmd, nullptr, nullptr},
    {"byte_affine_rect_region", ByteAffineRectRegionCmd, nullptr, nullptr},
    {"byte_homo_compute_matrix", ByteHomoComputeMatrixCmd, nullptr, nullptr},
    {"byte_homo_invert_matrix", ByteHomoInvertMatrixCmd, nullptr, nullptr},
    {"byte_homo", ByteHomoCmd, nullptr, nullptr},
    {"byte_homo_rect_region", ByteHomoRectRegionCmd, nullptr, nullptr},
};

/*
 * Tclkivbytegeom_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivByteGeom 1.0.
 */
KIV_EXPORT int Tclkivbytegeom_Init(Tcl_Interp *interp) {
    // The fifth argument is a length in bytes, not a number of entries, so the table needs no
    // closing empty row: its 19 entries go in as 19 * sizeof(KivCmdEntry). A new command therefore
    // needs only its row in the table. The table has static storage, so the pointer handed over
    // here stays valid after this call returns. The result goes straight back to Tcl as the status
    // of the load. Tcl's load command finds the function by name, so keep its capitalisation: one
    // capital, then lower case up to _Init.
    return KivPackageInit(interp, "KivByteGeom", "Error loading tclKivBasic package",
                          commands.data(), commands.size() * sizeof(KivCmdEntry), 0);
}
