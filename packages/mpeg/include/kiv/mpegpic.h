/*
 * mpegpic.h --
 *
 *	MPEG-1 picture decoding into the DCT domain: the slices of an I, P or
 *	B picture into three ScImages (Y, Cb, Cr) of dequantised blocks with
 *	their macroblock flags, plus one (P) or two (B) VectorImages of motion
 *	vectors; and passing over or copying a picture's slices undecoded.
 *
 *	The macroblock grid is (y.width / 2) x (y.height / 2), cut to what
 *	the chrominance and vector images cover: nothing is ever written
 *	outside the images given, and nothing is read outside the stream
 *	(bits past its data read as zero).
 *
 *	Each parser starts at the cursor (the first slice start code, where
 *	MpegPicHdrParse leaves it) and ends byte-aligned: after the last
 *	macroblock, or on the start code that ended the picture early when a
 *	start code other than a slice came where a slice could begin. Missing
 *	macroblocks are then filled: flat grey blocks (dc 1024, no AC) in I
 *	pictures, skipped macroblocks in P and B pictures.
 */
#ifndef KIV_MPEGPIC_H
#define KIV_MPEGPIC_H

#include "kiv/image.h"
#include "kiv/mpeg.h"
#include "kiv/scimage.h"

/* Results of the picture parsers. */
enum {
    MPEG_PICTURE_OK = 1,
    MPEG_PICTURE_END_OF_DATA = 0 /* the data ended before the picture did (no end code met) */
};

KIV_EXPORT int MpegPicIParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y,
                             ScImage *u, ScImage *v);
KIV_EXPORT int MpegPicPParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y,
                             ScImage *u, ScImage *v, VectorImage *fmv);
KIV_EXPORT int MpegPicBParse(BitParser *bp, MpegSeqHdr *seq, MpegPicHdr *pic, ScImage *y,
                             ScImage *u, ScImage *v, VectorImage *fmv, VectorImage *bmv);

/*
 * Macroblock headers (address increment with stuffing and escapes, type,
 * quantiser): the increment is added to *mbAddress, which is copied to
 * *newAddress; a type with a quantiser stores the new scale. The P form
 * also stores the raw 6 bits the type was looked up with.
 */
KIV_EXPORT void ParseIMacroBlockHdr(BitParser *bp, int *mbAddress, int *newAddress,
                                    int *quantScale);
KIV_EXPORT void ParsePMacroBlockHdr(BitParser *bp, int *mbAddress, int *newAddress, int *mbType,
                                    int *quantScale);

/*
 * From a slice start code, passes over (Skip) or copies to out (Dump) the
 * bytes up to the next picture, GOP, sequence header or sequence end start
 * code, and leaves the cursor(s) on it. Answers the bytes passed after the
 * first slice start code, or -1 (nothing moved) when the cursor is not on
 * a slice start code. When the data ends first the cursor stops at its
 * end and the count runs to there. Dump answers MPEG_NO_ROOM when out could
 * not hold the bytes (what fitted is kept).
 */
KIV_EXPORT int MpegPicSkip(BitParser *bp);
KIV_EXPORT int MpegPicDump(BitParser *in, BitParser *out);

KIV_DECLARE_CMD(MpegPicIParseCmd);
KIV_DECLARE_CMD(MpegPicPParseCmd);
KIV_DECLARE_CMD(MpegPicBParseCmd);
KIV_DECLARE_CMD(MpegPicSkipCmd);
KIV_DECLARE_CMD(MpegPicDumpCmd);
/* Inspection for analysis tools: macroblock kinds of a decoded picture, vectors as a list. */
KIV_DECLARE_CMD(MpegPicMbCountsCmd);
KIV_DECLARE_CMD(MpegPicVectorsCmd);

#endif /* KIV_MPEGPIC_H */
