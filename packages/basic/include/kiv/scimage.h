/*
 * scimage.h --
 *
 *	ScImage: a picture plane in the DCT domain, one 200-byte ScBlock per
 *	8x8 block (the DC coefficient, a sparse list of the non-zero AC
 *	coefficients in zig-zag order, and the flags of MPEG macroblock
 *	coding). The MPEG and JPEG packages read and write these records
 *	directly, so the layout below is fixed.
 *
 *	An ScImage shares the image record of kiv/image.h: width, height and
 *	parentWidth count blocks. Ownership and clipping follow the image
 *	family (a clip retains its parent's memory).
 */
#ifndef KIV_SCIMAGE_H
#define KIV_SCIMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "kiv/image.h"

typedef struct ScBlock {
    int32_t intracoded; /* 1 intra coded, 0 predicted */
    uint8_t skipMB;     /* 1 when the block's macroblock was skipped (prediction only) */
    uint8_t skipBlock;  /* 1 when the block is uncoded inside a coded macroblock */
    int16_t dc;         /* coefficient 0 */
    int8_t numOfAC;     /* entries in index/value, 0..63 */
    uint8_t index[63];  /* zig-zag positions 1..63, strictly increasing */
    int16_t value[63];  /* the coefficient at the same list position */
    uint8_t reserved[2];
} ScBlock;

#ifdef __cplusplus
static_assert(sizeof(ScBlock) == 200, "ScBlock is 200 bytes");
static_assert(offsetof(ScBlock, intracoded) == 0);
static_assert(offsetof(ScBlock, skipMB) == 4);
static_assert(offsetof(ScBlock, skipBlock) == 5);
static_assert(offsetof(ScBlock, dc) == 6);
static_assert(offsetof(ScBlock, numOfAC) == 8);
static_assert(offsetof(ScBlock, index) == 9);
static_assert(offsetof(ScBlock, value) == 72);
static_assert(offsetof(ScBlock, reserved) == 198);
#endif

typedef struct ScImage {
    KIV_IMAGE_RECORD(ScBlock);
} ScImage;

/* Natural (row-major) position of each zig-zag position 0..63. */
KIV_EXTERN_C __attribute__((visibility("default"))) const int theZigZag[64];

/*
 * The named quantisation tables, 64 entries in natural order:
 * "mpeg-intra", "mpeg-non-intra", "jpeg-y", "jpeg-uv" (matched exactly).
 * Answers NULL for any other name.
 */
KIV_EXPORT const int *ScNamedQuantTable(const char *name);

/*
 * Makes a block safe to use, in place: numOfAC limited to 0..63, dc to
 * [-2048, 2047], and the list cut at the first index outside 1..63 or not
 * above its predecessor. Every block operation calls it on its inputs.
 */
KIV_EXPORT void ScBlockSanitize(ScBlock *block);

/* Image family: new images are zero-filled; clips retain the parent's memory. */
KIV_EXPORT ScImage *ScNew(int width, int height);
KIV_EXPORT void ScFree(ScImage *image);
KIV_EXPORT ScImage *ScClip(ScImage *parent, int x, int y, int width, int height);
KIV_EXPORT int ScReclip(ScImage *parent, int x, int y, int width, int height, ScImage *clip);
/* Copies every field of each block of the common area. */
KIV_EXPORT void ScCopy(ScImage *src, ScImage *dest);
/* Copies dc, numOfAC and the lists; the destination's flags stay. */
KIV_EXPORT void ScCopyDcAc(ScImage *src, ScImage *dest);

/* Result codes of the (de)quantisers. */
#define SC_OK 0
#define SC_ZERO_SCALE (-1) /* a quantiser scale of 0 was met; nothing was written */

/*
 * The (de)quantisers walk the blocks of src that dest and the scale image
 * also cover (see ScScaleAt for the scale of a block). Tables are 64
 * entries in natural order, each 1..255 (the command layer checks this;
 * a zero entry is treated as 1 here so nothing divides by zero). A zero
 * scale anywhere in the walk answers SC_ZERO_SCALE before anything is
 * written. src and dest may be the same image.
 */
KIV_EXPORT int ScQuantize(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest);
KIV_EXPORT int ScDequantize(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest);
KIV_EXPORT int ScNonIDequantize(ScImage *src, ByteImage *qScale, const int *intraTable,
                                const int *nonIntraTable, ScImage *dest);
/* Over the common area: flags of src1, dc1 + dc2, the merged AC lists. */
KIV_EXPORT void ScAdd(ScImage *src1, ScImage *src2, ScImage *dest);
/* Over the common area: flags copied, coefficients times k truncated, zeros dropped. */
KIV_EXPORT void ScMultiply(ScImage *src, double k, ScImage *dest);

KIV_DECLARE_CMD(ScNewCmd);
KIV_DECLARE_CMD(ScFreeCmd);
KIV_DECLARE_CMD(ScClipCmd);
KIV_DECLARE_CMD(ScReclipCmd);
KIV_DECLARE_CMD(ScCopyCmd);
KIV_DECLARE_CMD(ScCopyDcAcCmd);
KIV_DECLARE_CMD(ScQuantizeCmd);
KIV_DECLARE_CMD(ScDequantizeCmd);
KIV_DECLARE_CMD(ScNonIDequantizeCmd);
KIV_DECLARE_CMD(ScAddCmd);
KIV_DECLARE_CMD(ScMultiplyCmd);
KIV_DECLARE_CMD(ScGetXCmd);
KIV_DECLARE_CMD(ScGetYCmd);
KIV_DECLARE_CMD(ScGetWidthCmd);
KIV_DECLARE_CMD(ScGetHeightCmd);
KIV_DECLARE_CMD(ScGetVirtualCmd);
KIV_DECLARE_CMD(ScInfoCmd);

#ifdef __cplusplus
template <> struct KivType<ScImage> { static constexpr const char *prefix = "kivSC____"; };

namespace kiv {
class Cmd;
/*
 * Takes the next argument as a quantisation table: one of the four names,
 * or a Tcl list of exactly 64 integers 1..255 in natural order, copied
 * into `table`. On failure sets the message and answers false.
 */
KIV_API bool QuantTableArg(Cmd &c, int (&table)[64]);

/*
 * The scale byte of block (c, r) of an ScImage `blocksWide` blocks wide:
 * one scale per 2x2 blocks when blocksWide / qScale->width == 2 (the
 * luminance case), else one per block. NULL when outside the scale image.
 */
KIV_API const unsigned char *ScScaleAt(const ByteImage *qScale, int blocksWide, int c, int r);

/* ScQuantize limited to the first width x height blocks (the scale mapping stays dest's). */
KIV_API int ScQuantizeArea(ScImage *src, ByteImage *qScale, const int *table, ScImage *dest,
                           int width, int height);

/*
 * Lossless transform of a plane of blocks: "identity" (a copy that keeps
 * dc unlimited), "flip_horizontal",
 * "flip_vertical", "transpose", "transverse", "rotate_90", "rotate_180" or
 * "rotate_270" (clockwise). dest is src's size, or its transposed size for
 * the four that exchange the axes; src and dest may share memory. Flags and
 * dc go along with each block; the AC lists are read as sanitised. Answers
 * 0, -1 for an unknown transform or -2 for a destination of the wrong size.
 */
KIV_API int ScTransform(ScImage *src, const char *transform, ScImage *dest);
} // namespace kiv
#endif

#endif /* KIV_SCIMAGE_H */
