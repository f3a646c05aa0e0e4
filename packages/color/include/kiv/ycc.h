/*
 * ycc.h --
 *
 *	The colour picture of a decoded JPEG (or MPEG) frame as the common JPEG
 *	library forms it: chroma upsampling (smooth, triangle-weighted for
 *	factors 2x1, 1x2 and 2x2; sample replication for other integer factors)
 *	and its fixed-point YCbCr to RGB conversion (16 fraction bits, tables
 *	indexed by the chroma sample).
 */
#ifndef KIV_YCC_H
#define KIV_YCC_H

#include "kiv/export.h"
#include "kiv/image.h"

#ifdef __cplusplus
namespace kiv {
/*
 * Upsamples the top-left width x height samples of src by hFactor x
 * vFactor (1..4 each) into dest, as much of width * hFactor x height *
 * vFactor as dest holds. `smooth` selects the triangle filter where the
 * library uses it (2x1 and 2x2 with width above 2, and 1x2); samples past
 * the edges repeat the edge sample. Answers false for a size or factor out
 * of range (nothing written).
 */
KIV_API bool YccUpsample(const ByteImage *src, int width, int height, int hFactor, int vFactor,
                         bool smooth, ByteImage *dest);
/* Converts full-resolution Y, Cb, Cr over their common area with r, g, b. */
KIV_API void YccToRgb(const ByteImage *y, const ByteImage *cb, const ByteImage *cr, ByteImage *r,
                      ByteImage *g, ByteImage *b);
} // namespace kiv

KIV_DECLARE_CMD(YccUpsampleCmd);
KIV_DECLARE_CMD(YccToRgbCmd);
#endif

#endif /* KIV_YCC_H */
