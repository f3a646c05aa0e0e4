/*
 * vision_init.cpp --
 *
 *	Entry point of the package KivVision: its command table and initialisation.
 */
#include <vector>

#include "kiv/kivvision.h"
#include "kiv/registry.h"

/*
 * The package's whole command set, registered in this order: thresholding
 * and the bit-image operations, then smoothing, edges and region corners.
 */
static const std::vector<KivCmdEntry> commands = {
    {"byte_compute_threshold", ByteComputeThresholdCmd, nullptr, nullptr},
    {"bit_make_from_threshold_8", BitMakeFromThreshold8Cmd, nullptr, nullptr},
    {"byte_make_from_threshold_8", ByteMakeFromThreshold8Cmd, nullptr, nullptr},
    {"bit_adaptive_threshold_8", BitAdaptiveThreshold8Cmd, nullptr, nullptr},
    {"bit_dilate_8", BitDilate8Cmd, nullptr, nullptr},
    {"bit_erode_8", BitErode8Cmd, nullptr, nullptr},
    {"bit_count_overlap", BitCountOverlapCmd, nullptr, nullptr},
    {"bit_count_overlap_8", BitCountOverlap8Cmd, nullptr, nullptr},
    {"bit_compare", BitCompareCmd, nullptr, nullptr},
    {"bit_all_white", BitAllWhiteCmd, nullptr, nullptr},
    {"bit_find_centroid", BitFindCentroidCmd, nullptr, nullptr},
    {"byte_make_from_bit_8", ByteMakeFromBit8Cmd, nullptr, nullptr},
    {"byte_make_from_bit_intersect", ByteMakeFromBitIntersectCmd, nullptr, nullptr},
    {"bit_count_vert_scan", BitCountVertScanCmd, nullptr, nullptr},
    {"bit_find_text_angle", BitFindTextAngleCmd, nullptr, nullptr},
    {"byte_smooth", ByteSmoothCmd, nullptr, nullptr},
    {"byte_smooth_gaussian", ByteSmoothGaussianCmd, nullptr, nullptr},
    {"byte_edge_detect_sobel", ByteEdgeDetectSobelCmd, nullptr, nullptr},
    {"byte_edge_detect_canny", ByteEdgeDetectCannyCmd, nullptr, nullptr},
    {"byte_count_edges", ByteCountEdgesCmd, nullptr, nullptr},
    {"byte_find_bounding_box", ByteFindBoundingBoxCmd, nullptr, nullptr},
    {"byte_find_outer_corners", ByteFindOuterCornersCmd, nullptr, nullptr},
    {"byte_find_background_intensity", ByteFindBackgroundIntensityCmd, nullptr, nullptr},
};

/*
 * Tclkivvision_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivVision 1.0.
 */
KIV_EXPORT int Tclkivvision_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivVision", "Error loading tclkivbasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
