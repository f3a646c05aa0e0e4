/*
 * dct.h --
 *
 *	The 8x8 transforms and the conversions between ByteImages and
 *	ScImages. A coefficient block is 64 signed 16-bit values in natural
 *	row-major order, DC first. No level shift is applied: samples 0..255
 *	go in as they are, so the DC of a block is 8 times its mean sample.
 *
 *	Each transform has a plain scalar reference and a fast version with
 *	identical output (eight lines per vector operation, compiled for AVX2,
 *	SSE4.1 and plain x86-64 and chosen at run time by the loader); the
 *	exported entry points use the fast one unless
 *	the environment variable KIV_SCALAR is set to a non-empty value other
 *	than "0" when the library is loaded.
 *
 *	Arithmetic is 32-bit two's complement throughout (wrapping, never
 *	undefined): every input of 16-bit values gives a defined result, and
 *	inputs within the transforms' working range ([-2048, 2047] for the
 *	inverse, residuals -255..255 for the forward) never wrap.
 */
#ifndef KIV_DCT_H
#define KIV_DCT_H

#include <stdint.h>

#include "kiv/cpu.h"
#include "kiv/image.h"
#include "kiv/scimage.h"

/* Forward DCT in place: the orthonormal 2-D DCT (DC = sum / 8). */
KIV_EXPORT void DCTBlock(short *block);
/* Inverse DCT in place, rows then columns; results limited to 16 bits. */
KIV_EXPORT void j_rev_dct(short *block);
/* full != 0: j_rev_dct; else the DC-only inverse (64 copies of round(dc / 8)). */
KIV_EXPORT void j_rev_dct_sparse(short *block, int full);
/* Inverse DCT, saturated to 0..255, stored at dest with the given row stride. */
KIV_EXPORT void DctToByte(short *block, unsigned char *dest, int stride);
/* DC-only inverse of block[0], saturated, stored in all 64 positions. */
KIV_EXPORT void DctToByteSparse(short *block, unsigned char *dest, int stride);

/*
 * Conversions. Each walks the blocks of the ScImage that the ByteImage
 * covers (8 samples per block in each direction); other blocks are left.
 */
KIV_EXPORT void ByteToSc(ByteImage *byteImage, ScImage *scImage);
/* ByteToSc then ScQuantize in place; answers ScQuantize's result code. */
KIV_EXPORT int ByteToScI(ByteImage *byteImage, ByteImage *qScale, const int *table,
                         ScImage *scImage);
KIV_EXPORT void ScIToByte(ScImage *scImage, ByteImage *byteImage);
/* One sample per block: its mean, dc / 8 rounded (halves away from zero) and saturated. */
KIV_EXPORT void ScDcToByte(ScImage *scImage, ByteImage *byteImage);

KIV_DECLARE_CMD(ByteToScCmd);
KIV_DECLARE_CMD(ByteToScICmd);
KIV_DECLARE_CMD(ScIToByteCmd);
KIV_DECLARE_CMD(ScIToByteIslowCmd);
KIV_DECLARE_CMD(ScDcToByteCmd);

#ifdef __cplusplus
namespace kiv {
/* The two implementations, for tests and benchmarks. */
KIV_API void ForwardDctScalar(short *block);
KIV_API void ForwardDctFast(short *block);
/* Inverse DCT of `in` into 64 32-bit results (not limited to 16 bits). */
KIV_API void InverseDctScalar(const short *in, int32_t *out);
KIV_API void InverseDctFast(const short *in, int32_t *out);
/*
 * The forward DCT of `count` horizontally neighbouring blocks of 8-bit
 * samples: block j's top-left sample at pixels + 8 * j, rows `stride`
 * bytes apart, its 64 coefficients (natural order) to coef + 64 * j.
 * Each block's result is DCTBlock's of its samples. The fast version
 * transforms four blocks per step in 16-bit lanes with AVX-512, two with
 * AVX2; the plain entry takes the scalar reference when the scalar paths
 * are forced.
 */
KIV_API void ForwardDctPixels(const unsigned char *pixels, int stride, int count, short *coef);
KIV_API void ForwardDctPixelsScalar(const unsigned char *pixels, int stride, int count,
                                    short *coef);
KIV_API void ForwardDctPixelsFast(const unsigned char *pixels, int stride, int count, short *coef);
/* True when KIV_SCALAR=1 or KIV_SIMD=scalar forced the scalar paths (see kiv/cpu.h). */
KIV_API bool ScalarForced();
/* Chooses the paths from now on (tests and benchmarks compare the two). */
KIV_API void SetScalarForced(bool scalar);

/*
 * The 64 coefficients of a sanitised block in natural order (dc at 0, each
 * listed value at zigzag[index]). Answers true when the block must take the
 * DC-only inverse (no AC and a non-zero dc).
 */
KIV_API bool ScBlockCoefficients(const ScBlock *block, short *coef);
/* Inverse transform of a sanitised block into 64 values (DC-only or full). */
KIV_API void ScBlockInverse(const ScBlock *block, int32_t *out);
/*
 * ScBlockSanitize followed by ScBlockInverse, in one pass over the list:
 * the block is made safe in place exactly as ScBlockSanitize does, and
 * its inverse transform written to out.
 */
KIV_API void ScBlockSanitizeInverse(ScBlock *block, int32_t *out);
/*
 * The same added to a prediction (64 samples, 8 per row) and saturated to
 * 0..255 into dest, rows `stride` bytes apart: block record to pixels in
 * one pass, as the reconstruction does it.
 */
KIV_API void ScBlockSanitizeInverseAdd(ScBlock *block, const unsigned char *pred,
                                       unsigned char *dest, int stride);

/*
 * The JPEG library's accurate integer inverse DCT (columns first): 64
 * coefficients in natural order, the DC with the level shift of 1024
 * included, to 8x8 samples saturated to 0..255 at dest.
 */
KIV_API void IslowToByteScalar(const int32_t *coef, unsigned char *dest, int stride);
KIV_API void IslowToByteFast(const int32_t *coef, unsigned char *dest, int stride);
/*
 * The same on 16-bit coefficients (the range JPEG blocks hold), with the
 * same results: the fast one transforms in 16-bit lanes where the values
 * between the passes fit them, in 32-bit lanes otherwise.
 */
KIV_API void IslowToByteScalar16(const int16_t *coef, unsigned char *dest, int stride);
KIV_API void IslowToByteFast16(const int16_t *coef, unsigned char *dest, int stride);
/*
 * ScIToByte with that transform, for JPEG components: the blocks the
 * ByteImage covers, each list read as sanitised without changing the
 * block; a block without AC terms is 64 copies of (dc + 4) >> 3.
 */
KIV_API void ScIToByteIslow(ScImage *scImage, ByteImage *byteImage);
} // namespace kiv
#endif

#endif /* KIV_DCT_H */
