/*
 * bytegeom.h --
 *
 *	Geometry of 8-bit images (the package KivByteGeom): fixed-factor
 *	shrinking by averaging and expanding by replication, bilinear scaling,
 *	rotation by quarter turns and by any angle, and affine and projective
 *	warps with bilinear interpolation in 14-bit fixed point.
 *
 *	Every operation reads a source image and writes into a destination the
 *	caller made; both may be clips (rows are walked by parentWidth). An
 *	operation writes only destination pixels that lie inside the
 *	destination and reads only source pixels that lie inside the source,
 *	whatever the sizes and numbers given: images are worked on over their
 *	common area, and pixels not written keep their values.
 */
#ifndef KIV_BYTEGEOM_H
#define KIV_BYTEGEOM_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"

/* An axis-aligned rectangle in destination pixels. */
typedef struct ByteRegion {
    int x, y, width, height;
} ByteRegion;

/*
 * Shrinks and expands. Each stores the full result size (which may be larger
 * than dst) in *resultWidth and *resultHeight and writes the part of the
 * result that overlaps dst. The expand by 4x4 writes only whole 4x4 groups.
 */
KIV_EXPORT void ByteShrink4x4(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteShrink2x2(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteShrink1x2(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteShrink2x1(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteExpand4x4(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteExpand2x2(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteExpand1x2(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);
KIV_EXPORT void ByteExpand2x1(ByteImage *src, ByteImage *dst, int64_t *resultWidth,
                              int64_t *resultHeight);

/*
 * Bilinear scaling of src to newWidth x newHeight into the top-left corner
 * of dst. Answers 0; -1 when dst is narrower than newWidth or lower than
 * newHeight; -3 when a size is negative (nothing is written then).
 */
KIV_EXPORT int ByteScaleBilinear(ByteImage *src, ByteImage *dst, int newWidth, int newHeight);

/* Quarter turns: anticlockwise (90a) and clockwise (90c). */
KIV_EXPORT void ByteRotate90a(ByteImage *src, ByteImage *dst);
KIV_EXPORT void ByteRotate90c(ByteImage *src, ByteImage *dst);

/*
 * Rotation by theta degrees (two shear passes, nearest neighbour) about the
 * top-left corner or about (x0, y0). Answers 0, or -1 when the intermediate
 * image cannot be allocated.
 */
KIV_EXPORT int ByteRotateOrig(ByteImage *src, ByteImage *dst, double theta);
KIV_EXPORT int ByteRotate(ByteImage *src, ByteImage *dst, double theta, int x0, int y0);

/* Warps from source to destination coordinates (see doc/bytegeom.md for the maps). */
KIV_EXPORT void ByteAffine(ByteImage *src, ByteImage *dst, double a, double b, double c, double d,
                           double e, double f);
KIV_EXPORT void ByteHomo(ByteImage *src, ByteImage *dst, double a, double b, double c, double d,
                         double e, double f, double m, double n, double p);

/*
 * Destination bounding box of the source's four corner pixels under a warp.
 * Answers 0, or -1 when a mapped corner is not finite or the box does not
 * fit in int (out is left alone then).
 */
KIV_EXPORT int ByteAffineRectRegion(ByteRegion *out, ByteImage *src, double a, double b, double c,
                                    double d, double e, double f);
KIV_EXPORT int ByteHomoRectRegion(ByteRegion *out, ByteImage *src, double a, double b, double c,
                                  double d, double e, double f, double m, double n, double p);

/*
 * The projective map sending (0,0), (w,0), (w,h), (0,h) to (0,0), (x1,y1),
 * (x2,y2), (x3,y3). Answers 0, or -2 when there is none (degenerate corners,
 * a zero w or h, or a result that is not finite).
 */
KIV_EXPORT int ByteHomoComputeMatrix(double w, double h, double x1, double y1, double x2, double y2,
                                     double x3, double y3, double *a, double *b, double *c,
                                     double *d, double *m, double *n);
/* Inverse of x' = a x + c y + e, y' = b x + d y + f. Answers 0, or -2 when singular. */
KIV_EXPORT int ByteHomoInvertMatrix(double a, double b, double c, double d, double e, double f,
                                    double *a2, double *b2, double *c2, double *d2, double *e2,
                                    double *f2);

/* The command procedures. */
#define KIV_GEOM_CMD(name) KIV_EXPORT int name(ClientData, Tcl_Interp *, int, const char *[])
KIV_GEOM_CMD(ByteShrink4x4Cmd);
KIV_GEOM_CMD(ByteShrink2x2Cmd);
KIV_GEOM_CMD(ByteShrink1x2Cmd);
KIV_GEOM_CMD(ByteShrink2x1Cmd);
KIV_GEOM_CMD(ByteExpand4x4Cmd);
KIV_GEOM_CMD(ByteExpand2x2Cmd);
KIV_GEOM_CMD(ByteExpand1x2Cmd);
KIV_GEOM_CMD(ByteExpand2x1Cmd);
KIV_GEOM_CMD(ByteScaleBilinearCmd);
KIV_GEOM_CMD(ByteRotate90aCmd);
KIV_GEOM_CMD(ByteRotate90cCmd);
KIV_GEOM_CMD(ByteRotateOrigCmd);
KIV_GEOM_CMD(ByteRotateCmd);
KIV_GEOM_CMD(ByteAffineCmd);
KIV_GEOM_CMD(ByteAffineRectRegionCmd);
KIV_GEOM_CMD(ByteHomoComputeMatrixCmd);
KIV_GEOM_CMD(ByteHomoInvertMatrixCmd);
KIV_GEOM_CMD(ByteHomoCmd);
KIV_GEOM_CMD(ByteHomoRectRegionCmd);
#undef KIV_GEOM_CMD

#endif /* KIV_BYTEGEOM_H */
