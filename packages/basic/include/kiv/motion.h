/*
 * motion.h --
 *
 *	DCT-domain motion compensation: rebuilding P and B picture planes from
 *	ScImages, vectors and reference ByteImages, and encoding planes
 *	against their motion-compensated prediction.
 *
 *	Geometry. Block (c, r) of a plane covers pixels from (8c, 8r). A
 *	luminance block takes its vector from element (c / 2, r / 2) of the
 *	VectorImage and its quantiser scale from the same element of the scale
 *	image; a chrominance block from element (c, r). Vector components are
 *	in half samples of the luminance plane; chrominance uses m / 2
 *	(rounded toward zero) in the decoders and the encoders alike. A
 *	component m splits into the whole-sample offset m >> 1 and the
 *	half-sample flag m & 1.
 *
 *	Bounds. The walks cover only the blocks that every image involved
 *	covers. A prediction that lies inside its reference is read directly;
 *	one that reaches outside reads the reference with coordinates clamped
 *	to it, and an empty reference predicts 0. Nothing reads or writes
 *	outside an image.
 */
#ifndef KIV_MOTION_H
#define KIV_MOTION_H

#include "kiv/image.h"
#include "kiv/scimage.h"

/* Decoding: every reconstructed sample is saturated to 0..255. */
KIV_EXPORT void ScPToY(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest);
KIV_EXPORT void ScPToUV(ScImage *sc, VectorImage *v, ByteImage *prev, ByteImage *dest);
KIV_EXPORT void ScBToY(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past,
                       ByteImage *future, ByteImage *dest);
KIV_EXPORT void ScBToUV(ScImage *sc, VectorImage *fwd, VectorImage *bwd, ByteImage *past,
                        ByteImage *future, ByteImage *dest);

/*
 * Encoding. Each answers SC_OK, or SC_ZERO_SCALE (nothing written) when a
 * block of the walk has a quantiser scale of 0.
 */
KIV_EXPORT int ByteYToScP(ByteImage *curr, ByteImage *prev, VectorImage *vec, ByteImage *qScale,
                          const int *intraTable, const int *nonIntraTable, ScImage *sc);
KIV_EXPORT int ByteUVToScP(ByteImage *curr, ByteImage *prev, VectorImage *vec, ByteImage *qScale,
                           const int *intraTable, const int *nonIntraTable, ScImage *sc);
KIV_EXPORT int ByteYToScB(ByteImage *curr, ByteImage *past, ByteImage *future, VectorImage *fwd,
                          VectorImage *bwd, ByteImage *qScale, const int *intraTable,
                          const int *nonIntraTable, ScImage *sc);
KIV_EXPORT int ByteUVToScB(ByteImage *curr, ByteImage *past, ByteImage *future, VectorImage *fwd,
                           VectorImage *bwd, ByteImage *qScale, const int *intraTable,
                           const int *nonIntraTable, ScImage *sc);

/*
 * Writes the residual (current minus bidirectional prediction) of block
 * (blockRow, blockCol) as 64 values and answers 1 when its sum of absolute
 * differences is below 128, else 0. Vector components are divided by
 * 2^shift toward zero (0 for luminance, 1 for chrominance). A block outside
 * curr gives a zero residual and 1.
 */
KIV_EXPORT int BBlockifyDiff(short *residual, ByteImage *curr, ByteImage *past, ByteImage *future,
                             int blockRow, int blockCol, int shift, Vector *fwdVector,
                             Vector *bwdVector);

/*
 * 8x8 block helpers. Sources are read with srcStride, dest written with
 * destStride; residuals are 64 values, 8 per row. Averages round up:
 * (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2.
 */
KIV_EXPORT void BlockCopyToYuv2(const unsigned char *a, const unsigned char *b, unsigned char *dest,
                                int srcStride, int destStride);
KIV_EXPORT void BlockCopyToYuv4(const unsigned char *a, const unsigned char *b,
                                const unsigned char *c, const unsigned char *d, unsigned char *dest,
                                int srcStride, int destStride);
KIV_EXPORT void BlockDiffToYuv1(const short *residual, const unsigned char *pred,
                                unsigned char *dest, int srcStride, int destStride);
KIV_EXPORT void BlockDiffToYuv2(const short *residual, const unsigned char *a,
                                const unsigned char *b, unsigned char *dest, int srcStride,
                                int destStride);
KIV_EXPORT void BlockDiffToYuv4(const short *residual, const unsigned char *a,
                                const unsigned char *b, const unsigned char *c,
                                const unsigned char *d, unsigned char *dest, int srcStride,
                                int destStride);
KIV_EXPORT void BlockMakeItBlack(unsigned char *dest, int stride);

KIV_DECLARE_CMD(ScPToYCmd);
KIV_DECLARE_CMD(ScPToUVCmd);
KIV_DECLARE_CMD(ScBToYCmd);
KIV_DECLARE_CMD(ScBToUVCmd);
KIV_DECLARE_CMD(ByteYToScPCmd);
KIV_DECLARE_CMD(ByteUVToScPCmd);
KIV_DECLARE_CMD(ByteYToScBCmd);
KIV_DECLARE_CMD(ByteUVToScBCmd);

#ifdef __cplusplus
namespace kiv {
/*
 * The 8x8 prediction at whole-sample position (x, y) of ref with the
 * half-sample flags hx, hy, into out (8 per row). The scalar reference
 * reads every sample through clamped coordinates; the fast version reads
 * blocks lying inside ref directly and falls back to the reference.
 */
KIV_API void PredictScalar(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out);
KIV_API void PredictFast(const ByteImage *ref, int x, int y, int hx, int hy, unsigned char *out);
/* dest = saturate(pred + residual), 8 per row in pred and residual. */
KIV_API void AddResidualScalar(const int32_t *residual, const unsigned char *pred,
                               unsigned char *dest, int destStride);
KIV_API void AddResidualFast(const int32_t *residual, const unsigned char *pred,
                             unsigned char *dest, int destStride);
} // namespace kiv
#endif

#endif /* KIV_MOTION_H */
