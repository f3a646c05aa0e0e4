/*
 * mpegenc.h --
 *
 *	MPEG-1 picture encoding: the slice layer of an I, P or B picture
 *	(slice headers, macroblock headers, entropy-coded blocks) from three
 *	ScImages of quantised blocks, the VectorImages of the motion search,
 *	a per-macroblock quantiser scale image and a cyclic list of slice
 *	lengths; and the motion search that fills those VectorImages.
 *
 *	Quantised blocks. Intra blocks hold the DC in units of 8 (128 is
 *	mid-grey) and the quantised AC levels; non-intra blocks hold the
 *	level at scan position 0 in `dc`. Index and value lists are read as
 *	ScBlockSanitize would leave them (without changing the record); zero
 *	levels are not sent, levels are limited to -255..255, and a non-intra
 *	block left with nothing to send goes as not coded (its skipBlock set).
 *
 *	The macroblock grid is (y.width / 2) x (y.height / 2); the chrominance
 *	planes, the vector images and the scale image must cover it.
 *
 *	Every encoder writes nothing (the parser and its stream are as they
 *	were) when it refuses a picture; the results are below.
 */
#ifndef KIV_MPEGENC_H
#define KIV_MPEGENC_H

#include "kiv/image.h"
#include "kiv/mpeg.h"
#include "kiv/scimage.h"

/* Results of the picture encoders and of MpegMacroBlockHdrEncode. */
enum {
    MPEG_ENCODE_OK = 0,
    MPEG_ENCODE_ILLEGAL_TYPE = -1, /* a macroblock type the picture type does not allow */
    MPEG_ENCODE_VECTOR_RANGE = -2, /* a vector the picture's f-code cannot code */
    MPEG_ENCODE_NO_ROOM = -3,      /* the stream's buffer cannot hold the picture */
    MPEG_ENCODE_BAD_SCALE = -4,    /* a quantiser scale outside 1..31 */
    MPEG_ENCODE_TOO_TALL = -5,     /* more than 175 macroblock rows (2800 lines) */
    MPEG_ENCODE_BAD_SLICES = -6    /* no slice lengths, or one below 1 */
};

/* The tallest picture the slice start codes can address, in macroblock rows. */
#define MPEG_MAX_MB_ROWS 175

KIV_EXPORT int MpegPicIEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v,
                              ByteImage *qScale, int *sliceLengths, int sliceCount, BitParser *bp);
KIV_EXPORT int MpegPicPEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, VectorImage *fmv,
                              ByteImage *qScale, int *sliceLengths, int sliceCount, BitParser *bp);
KIV_EXPORT int MpegPicBEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, VectorImage *fmv,
                              VectorImage *bmv, ByteImage *qScale, int *sliceLengths,
                              int sliceCount, BitParser *bp);

/* Byte-aligns, then 00 00 01 verticalPosition, the scale (5 bits), extra bytes, a 0 bit. */
KIV_EXPORT void MpegSliceHdrEncode(BitParser *bp, int verticalPosition, int quantScale,
                                   unsigned char *extra, unsigned extraLength);
/*
 * One macroblock header: the address increment (with escapes), the type
 * from the flags (quant: a scale 1..31 to send, 0 none; intra; pattern
 * non-zero; forwardF / backwardF non-zero for the directions present),
 * the scale, the vector differentials (in motion units, wrapped into the
 * f range) and the coded block pattern. Answers MPEG_ENCODE_OK, or
 * MPEG_ENCODE_ILLEGAL_TYPE with nothing written.
 */
KIV_EXPORT int MpegMacroBlockHdrEncode(BitParser *bp, MpegPicHdr *pic, int addressIncrement,
                                       int quant, int intra, int pattern, int forwardF,
                                       int backwardF, int forwardH, int forwardV, int backwardH,
                                       int backwardV);
KIV_EXPORT int MpegIMacroBlockHdrEncode(BitParser *bp, MpegPicHdr *pic, int addressIncrement,
                                        int quantScale);
/* Intra DC differential against *predictor (limited to -255..255); the predictor follows. */
KIV_EXPORT void EncodeYDC(BitParser *bp, int dc, short *predictor);
KIV_EXPORT void EncodeCDC(BitParser *bp, int dc, short *predictor);
/* The AC levels of an intra block and the end of block. */
KIV_EXPORT void IBlockHuffEncode(BitParser *bp, ScBlock *block);
/* Every level of a non-intra block (dc first when not 0) and the end of block. */
KIV_EXPORT void NonIBlockHuffEncode(BitParser *bp, ScBlock *block);

KIV_DECLARE_CMD(MpegPicIEncodeCmd);
KIV_DECLARE_CMD(MpegPicPEncodeCmd);
KIV_DECLARE_CMD(MpegPicBEncodeCmd);
/* Encoder modes from a decoded picture's block flags (see mpeg_encode_cmd.cpp). */
KIV_DECLARE_CMD(MpegPicEncodeModesCmd);

/* ---- Motion search ------------------------------------------------------------- */

/*
 * Half-sample intermediates of ref: out[0] horizontal (P(x,y) + P(x+1,y) +
 * 1) / 2, out[1] vertical, out[2] diagonal (four samples + 2) / 4, each
 * over the area it shares with ref; a neighbour beyond ref's last column
 * or row repeats that column or row.
 */
KIV_EXPORT void ByteComputeIntermediates(ByteImage *ref, ByteImage *out[3]);
/*
 * Sum of absolute differences of two 16x16 blocks (256 values each, row
 * order), row by row; answers the partial sum as soon as it exceeds limit.
 */
KIV_EXPORT int LumBlockMAD(short cur[256], short pred[256], int limit);
/*
 * The same against the prediction of candidate (dy, dx), in half samples,
 * of the macroblock at pixel (8 blockRow, 8 blockCol), read from ref or an
 * intermediate. The caller keeps the block inside the images.
 */
KIV_EXPORT int LumMotionError(short cur[256], ByteImage *ref, ByteImage *inter[3], int blockRow,
                              int blockCol, int dy, int dx, int limit);
KIV_EXPORT void ComputeMotionLumBlock(ByteImage *ref, ByteImage *inter[3], int blockRow,
                                      int blockCol, int dy, int dx, short out[256]);
KIV_EXPORT void ComputeMotionBlock(ByteImage *ref, int blockRow, int blockCol, int dy, int dx,
                                   short out[64]);
KIV_EXPORT void ComputeBMotionBlock(ByteImage *refF, ByteImage *refB, int blockRow, int blockCol,
                                    int dyF, int dxF, int dyB, int dxB, int mode, short out[64]);
KIV_EXPORT void ComputeBMotionLumBlock(ByteImage *refF, ByteImage *refB, ByteImage *interF[3],
                                       ByteImage *interB[3], int blockCol, int blockRow, int dxF,
                                       int dyF, int dxB, int dyB, int mode, short out[256]);
KIV_EXPORT int PLogarithmicSearch(short cur[256], ByteImage *ref, ByteImage *inter[3], int step,
                                  int range, int blockRow, int blockCol, int height, int width,
                                  int *dy, int *dx);
KIV_EXPORT int PMotionSearch(short cur[256], ByteImage *ref, ByteImage *inter[3], int step,
                             int range, int blockRow, int blockCol, int height, int width, int *dy,
                             int *dx);
KIV_EXPORT int BMotionSearch(short cur[256], ByteImage *refF, ByteImage *refB, ByteImage *interF[3],
                             ByteImage *interB[3], int stepF, int rangeF, int stepB, int rangeB,
                             int blockRow, int blockCol, int height, int width, int *dyF, int *dxF,
                             int *dyB, int *dxB, int previousMode);
/*
 * The searches. inter / interPrev / interNext may be NULL when that
 * direction searches whole samples only (or is not searched). Searches
 * run over the area common to the pictures and intermediates; a
 * macroblock not wholly inside it gets the forward vector (1, 0, 0).
 */
KIV_EXPORT void BytePMotionVecSearch(MpegPicHdr *pic, ByteImage *cur, ByteImage *ref,
                                     ByteImage *inter[3], VectorImage *fmv);
KIV_EXPORT void ByteBMotionVecSearch(MpegPicHdr *pic, ByteImage *cur, ByteImage *prev,
                                     ByteImage *next, ByteImage *interPrev[3],
                                     ByteImage *interNext[3], int *sliceLengths, int sliceCount,
                                     VectorImage *fmv, VectorImage *bmv);

KIV_DECLARE_CMD(ByteComputeIntermediatesCmd);
KIV_DECLARE_CMD(BytePMotionVecSearchCmd);
KIV_DECLARE_CMD(ByteBMotionVecSearchCmd);

#ifdef __cplusplus
namespace kiv::mpeg {
/*
 * The 16x16 sum of absolute differences behind the searches: cur is 256
 * bytes in row order, pred a block of rows `stride` apart; row-wise early
 * exit past limit. Scalar reference and SIMD version give identical
 * results; SadBlock is the one chosen at load (KIV_SCALAR forces scalar).
 */
KIV_API int SadBlockScalar(const unsigned char *cur, const unsigned char *pred, int stride,
                           int limit);
KIV_API int SadBlockFast(const unsigned char *cur, const unsigned char *pred, int stride,
                         int limit);
KIV_API int SadBlock(const unsigned char *cur, const unsigned char *pred, int stride, int limit);
} // namespace kiv::mpeg
#endif

#endif /* KIV_MPEGENC_H */
