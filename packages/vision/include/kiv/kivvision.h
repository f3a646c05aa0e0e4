/*
 * kivvision.h --
 *
 *	The vision package: thresholding of grey byte images into 1-bit masks
 *	and the operations on those masks (cross-shaped dilation and erosion,
 *	overlap and similarity, centroid, run scans, masks back to byte images).
 *
 *	A set pixel has the value 1; an image without set pixels is white.
 *	Operations with the suffix 8 work on whole bytes and need byte-aligned
 *	bit images (and, reading a byte image into a bit image, a source width
 *	divisible by 8). Every image is walked through its own parentWidth, and
 *	every operation stays inside the common area of the images it is given.
 */
#ifndef KIV_KIVVISION_H
#define KIV_KIVVISION_H

#include "kiv/bitimage.h"
#include "kiv/export.h"
#include "kiv/image.h"

/* Bytes of the row scratch area: operations keeping three rows need 3 * byteWidth <= this. */
#define SCRATCHSIZE 10000

/* Error codes answered by the primitives (0 is success). */
enum {
    KIV_VISION_NOT_ALIGNED = -1, /* not byte-aligned, or source width not divisible by 8 */
    KIV_VISION_SIZE = -2,        /* sizes differ */
    KIV_VISION_SHORT = -3,       /* height below 2 */
    KIV_VISION_ALLOC = -4,       /* working memory cannot be allocated */
    KIV_VISION_ALIGNED = -5,     /* both images byte-aligned: use the 8 variant */
    KIV_VISION_BLOCK_SIZE = -6,  /* block size neither 8 nor 16 */
    KIV_VISION_THRESHOLD = -7,   /* threshold outside 0..256 */
    KIV_VISION_PASSES = -8,      /* smoothing passes below 1 */
    KIV_VISION_PERCENT = -9,     /* percent outside 0..100 */
    KIV_VISION_SCRATCH = -10,    /* rows do not fit in SCRATCHSIZE */
    KIV_VISION_LOWVAL = -11,     /* lowVal neither 0 nor 1 */
    KIV_VISION_BLOCKS = -12,     /* adaptive block size below 1, or more than 100 blocks a side */
    KIV_VISION_EMPTY = -13,      /* centroid of a class without pixels */
    KIV_VISION_VALUE = -14,      /* pixel value neither 0 nor 1 */
};

/* Threshold below which percent % of the pixels lie (0 for an empty share); -9 for a bad percent.
 */
KIV_EXPORT int ByteComputeThreshold(ByteImage *image, int percent);
/* Packs lowVal for samples below t and 1 - lowVal for the others into dest; 0, -7, -1 or -11. */
KIV_EXPORT int BitMakeFromThreshold8(ByteImage *src, BitImage *dest, int t, int lowVal);
/* The same table written as byte samples 0 or 1 over the common area; 0, -7 or -11. */
KIV_EXPORT int ByteMakeFromThreshold8(ByteImage *src, ByteImage *dest, int t, int lowVal);
/* Block-by-block intermeans threshold; 0, -1, -11, -2 (widths differ) or -12 (block grid). */
KIV_EXPORT int BitAdaptiveThreshold8(ByteImage *src, BitImage *dest, int blockWidth,
                                     int blockHeight, int maxVariance, int allWhite, int lowVal);
/* Cross-shaped dilation (OR) and erosion (AND); dest may be src. 0, -1, -2, -3 or -10. */
KIV_EXPORT int BitDilate8(BitImage *src, BitImage *dest);
KIV_EXPORT int BitErode8(BitImage *src, BitImage *dest);
/*
 * Percentage (rounded) of the reference's set pixels also set in the input,
 * in *result (0 for a blank reference). The 8 variant: 0, -1 or -2; the
 * general one: 0 or -5 when both images are byte-aligned.
 */
KIV_EXPORT int BitCountOverlap8(BitImage *ref, BitImage *in, int *result);
KIV_EXPORT int BitCountOverlap(BitImage *ref, BitImage *in, int *result);
/* I / (U + 1) over pixels set in both (I) and in either (U); -1.0 when the sizes differ. */
KIV_EXPORT double BitCompare(BitImage *a, BitImage *b);
/* Mean absolute difference of set-pixel counts per block; -6 bad block size, -2 b too small. */
KIV_EXPORT int BitCompareBlocks(BitImage *a, BitImage *b, int blockSize);
/* 1 when no pixel is set, else 0. */
KIV_EXPORT int BitAllWhite(BitImage *image);
/* Centroid of the pixels equal to value into *x, *y (truncated); 0, -14 or -13 (no such pixel). */
KIV_EXPORT int BitFindCentroid(BitImage *image, int value, int *x, int *y);
/* 255 for set and 0 for clear pixels, over the common area. Answers 0. */
KIV_EXPORT int ByteMakeFromBit8(BitImage *bit, ByteImage *byte);
/* Paints the two masks into r, g, b over the common area of all five images. */
KIV_EXPORT void ByteMakeFromBitIntersect(ByteImage *r, ByteImage *g, ByteImage *b, BitImage *bit1,
                                         BitImage *bit2);

/* Widest Gaussian radius accepted (ceil(4 sigma)); wider kernels answer -4. */
#define KIV_GAUSS_MAX_RADIUS 4096

/* passes rounds of a 3 x 3 box filter; border copied from src; dest may be src. 0, -8, -2, -10. */
KIV_EXPORT int ByteSmooth(ByteImage *src, ByteImage *dest, int passes);
/* Separable Gaussian (negative sigma counts as 1, 0 copies); 0, -2 or -4. dest may be src. */
KIV_EXPORT int ByteSmoothGaussian(ByteImage *src, ByteImage *dest, float sigma);
/* Central differences into d1, d2 and their percentile levels; 1, -2, -9 (-4: no copy memory). */
KIV_EXPORT int ByteEdgeDetectSobel(ByteImage *src, ByteImage *d1, ByteImage *d2, int percent,
                                   int *t1, int *t2);
/* Non-maximum suppressed gradient edges with hysteresis into dest; 0, -2 or -4. */
KIV_EXPORT int ByteEdgeDetectCanny(ByteImage *src, ByteImage *dest, int tLow, int tHigh);
/* Corners of the 255 region holding the seed: top-left, top-right, bottom-right, bottom-left. */
KIV_EXPORT void ByteFindBoundingBox(ByteImage *image, int x, int y, int out[8]);
/* Four corners walked from four seeds through zero samples: X1 Y1 ... X4 Y4. */
KIV_EXPORT void ByteFindOuterCorners(ByteImage *image, int x1, int y1, int x2, int y2, int x3,
                                     int y3, int x4, int y4, int out[8]);
/* The largest sample of the image (0 for an image of zeros). */
KIV_EXPORT int ByteFindBackgroundIntensity(ByteImage *image);

KIV_DECLARE_CMD(ByteComputeThresholdCmd);
KIV_DECLARE_CMD(BitMakeFromThreshold8Cmd);
KIV_DECLARE_CMD(ByteMakeFromThreshold8Cmd);
KIV_DECLARE_CMD(BitAdaptiveThreshold8Cmd);
KIV_DECLARE_CMD(BitDilate8Cmd);
KIV_DECLARE_CMD(BitErode8Cmd);
KIV_DECLARE_CMD(BitCountOverlapCmd);
KIV_DECLARE_CMD(BitCountOverlap8Cmd);
KIV_DECLARE_CMD(BitCompareCmd);
KIV_DECLARE_CMD(BitCompareBlocksCmd);
KIV_DECLARE_CMD(BitAllWhiteCmd);
KIV_DECLARE_CMD(BitFindCentroidCmd);
KIV_DECLARE_CMD(ByteMakeFromBit8Cmd);
KIV_DECLARE_CMD(ByteMakeFromBitIntersectCmd);
KIV_DECLARE_CMD(BitCountVertScanCmd);
KIV_DECLARE_CMD(BitFindTextAngleCmd);
KIV_DECLARE_CMD(ByteSmoothCmd);
KIV_DECLARE_CMD(ByteSmoothGaussianCmd);
KIV_DECLARE_CMD(ByteEdgeDetectSobelCmd);
KIV_DECLARE_CMD(ByteEdgeDetectCannyCmd);
KIV_DECLARE_CMD(ByteCountEdgesCmd);
KIV_DECLARE_CMD(ByteFindBoundingBoxCmd);
KIV_DECLARE_CMD(ByteFindOuterCornersCmd);
KIV_DECLARE_CMD(ByteFindBackgroundIntensityCmd);

#ifdef __cplusplus
namespace kiv::vision {
/*
 * BitMakeFromThreshold8 with an explicit loop: the table-driven reference
 * (fast false) or the packed compare-and-multiply loop the exported
 * operation uses (fast true). Both give identical bits.
 */
KIV_API int MakeFromThreshold8(ByteImage *src, BitImage *dest, int t, int lowVal, bool fast);
} // namespace kiv::vision
#endif

#endif /* KIV_KIVVISION_H */
