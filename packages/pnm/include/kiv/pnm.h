/*
 * pnm.h --
 *
 *	PBM, PGM and PPM: the header record, the binary body readers and
 *	writers, and the zero-copy casts between bit streams and images.
 *
 *	Every operation works on whole bytes at the parser's offsetPtr: the
 *	parser is taken to be byte-synchronised and its bit cache is neither
 *	read nor changed.
 *
 *	Bounds. A parse never reads at or past the stream's endDataPtr and an
 *	encode never writes at or past its endBufPtr: when the counts a header
 *	or an image implies do not fit, the operation answers
 *	KIV_PNM_NOT_ENOUGH_DATA and moves nothing. Bodies are one byte per
 *	sample; 16-bit samples (maxVal above 255) are parsed in headers only.
 */
#ifndef KIV_PNM_H
#define KIV_PNM_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/bitimage.h"
#include "kiv/bitstream.h"
#include "kiv/export.h"
#include "kiv/image.h"

/* The header: the magic digit, the size and the largest sample value (1 for PBM). */
typedef struct PnmHdr {
    int32_t type; /* 1 pbm-text, 2 pgm-text, 3 ppm-text, 4 pbm-bin, 5 pgm-bin, 6 ppm-bin */
    int32_t width;
    int32_t height;
    int32_t maxVal;
} PnmHdr;

/* Result codes of the parse and encode operations (byte counts are >= 0). */
#define KIV_PNM_INVALID_HEADER (-1)
#define KIV_PNM_NOT_ENOUGH_DATA (-2)
#define KIV_PNM_BYTE_ALIGNED (-3)     /* the general PBM operations refuse aligned images */
#define KIV_PNM_NOT_BYTE_ALIGNED (-4) /* the ..._8 PBM operations refuse the others */
/*
 * A PGM or PPM body operation run where the last header parsed or encoded
 * by the same parser announced maxVal above 255 (two bytes a sample).
 */
#define KIV_PNM_WIDE_SAMPLES (-5)

/* A new header, every field 0; NULL when memory runs out. */
KIV_EXPORT PnmHdr *PnmHdrNew(void);
KIV_EXPORT void PnmHdrFree(PnmHdr *hdr);
KIV_EXPORT void PnmHdrCopy(PnmHdr *src, PnmHdr *dest);

/*
 * Reads a header at the parser's offsetPtr: the magic "P<digit>", then
 * width, height and (other than types 1 and 4) maxVal as decimal numbers,
 * with whitespace (blank, tab, newline, vertical tab, form feed, carriage
 * return) and '#' comments between the tokens. The single whitespace byte
 * after the last number belongs to the header. Answers the bytes taken and
 * moves offsetPtr past them; or KIV_PNM_INVALID_HEADER (no 'P', no digit
 * after it, another byte inside a number, a number above INT_MAX) or
 * KIV_PNM_NOT_ENOUGH_DATA (the data ends first), offsetPtr unmoved. The
 * header's fields may then hold what was read before the failure.
 */
KIV_EXPORT int PnmHdrParse(BitParser *bp, PnmHdr *hdr);
/*
 * Writes "P%d %d %d\n" (types 1 and 4) or "P%d %d %d %d\n" at offsetPtr;
 * offsetPtr and endDataPtr move past the text. Answers its length, or
 * KIV_PNM_NOT_ENOUGH_DATA when it does not fit before endBufPtr.
 */
KIV_EXPORT int PnmHdrEncode(PnmHdr *hdr, BitParser *bp);

/*
 * PGM bodies: height rows of width bytes. The parse moves offsetPtr; the
 * encode moves offsetPtr and sets endDataPtr to it. Both answer
 * width * height (or KIV_PNM_NOT_ENOUGH_DATA, KIV_PNM_WIDE_SAMPLES).
 */
KIV_EXPORT int PgmParse(BitParser *bp, ByteImage *image);
KIV_EXPORT int PgmEncode(ByteImage *image, BitParser *bp);
/*
 * PPM bodies: red, green, blue byte triples over the smallest width and
 * height of the three planes. Answer width * height * 3.
 */
KIV_EXPORT int PpmParse(BitParser *bp, ByteImage *r, ByteImage *g, ByteImage *b);
KIV_EXPORT int PpmEncode(ByteImage *r, ByteImage *g, ByteImage *b, BitParser *bp);
/* A whole binary PGM (g, b NULL) or PPM file of the images to a channel; bytes written or -1. */
KIV_EXPORT int64_t PnmChannelWrite(Tcl_Channel ch, ByteImage *r, ByteImage *g, ByteImage *b);
/*
 * PBM bodies: ceil(width / 8) bytes a row, the first pixel in the most
 * significant bit, 1 = black. The ..._8 forms take byte-aligned images
 * only, the others any other image. Parses move offsetPtr; encodes move
 * offsetPtr and set endDataPtr to it, writing zero padding bits after the
 * last pixel of each row. All answer row length * height.
 */
KIV_EXPORT int PbmParse(BitParser *bp, BitImage *image);
KIV_EXPORT int PbmParse8(BitParser *bp, BitImage *image);
KIV_EXPORT int PbmEncode(BitImage *image, BitParser *bp);
KIV_EXPORT int PbmEncode8(BitImage *image, BitParser *bp);

/*
 * Zero-copy casts. Each answers a new view (isVirtual 1) that retains the
 * memory it shows, so the view stays valid after its argument is freed;
 * freeing the view never frees the shared bytes. NULL when the cast is
 * refused: a header type the view cannot represent (5 or 6 for byte
 * images, 4 for bit images), a maxVal above 255, a negative size or
 * offset, or a range reaching past the stream's buffer (bytes between its
 * data end and its buffer end may be shown: a body can be filled in place).
 *
 * A byte view of a "ppm-bin" body is 3 * width samples wide (the
 * interleaved samples side by side).
 */
KIV_EXPORT ByteImage *BitStreamCastToByte(BitStream *bs, PnmHdr *hdr, int offset);
/* A bit view laid out as a "P4" body: firstBit 0, lastBit width % 8, stride ceil(width / 8). */
KIV_EXPORT BitImage *BitStreamCastToBit(BitStream *bs, PnmHdr *hdr, int offset);
/*
 * A stream over width * height bytes from the image's firstByte (for a
 * window narrower than its parent these are not the window's rows alone),
 * cut to the image's memory.
 */
KIV_EXPORT BitStream *ByteCastToBitStream(ByteImage *image);
/* A stream over (byteWidth + (lastBit != 0)) * height bytes from firstByte, cut likewise. */
KIV_EXPORT BitStream *BitCastToBitStream(BitImage *image);

KIV_DECLARE_CMD(PnmHdrNewCmd);
KIV_DECLARE_CMD(PnmHdrFreeCmd);
KIV_DECLARE_CMD(PnmHdrParseCmd);
KIV_DECLARE_CMD(PnmHdrEncodeCmd);
KIV_DECLARE_CMD(PnmHdrCopyCmd);
KIV_DECLARE_CMD(PnmHdrGetWidthCmd);
KIV_DECLARE_CMD(PnmHdrGetHeightCmd);
KIV_DECLARE_CMD(PnmHdrGetTypeCmd);
KIV_DECLARE_CMD(PnmHdrGetMaxvalCmd);
KIV_DECLARE_CMD(PnmHdrSetWidthCmd);
KIV_DECLARE_CMD(PnmHdrSetHeightCmd);
KIV_DECLARE_CMD(PnmHdrSetTypeCmd);
KIV_DECLARE_CMD(PnmHdrSetMaxvalCmd);
KIV_DECLARE_CMD(ByteCastToBitStreamCmd);
KIV_DECLARE_CMD(BitStreamCastToByteCmd);
KIV_DECLARE_CMD(BitCastToBitStreamCmd);
KIV_DECLARE_CMD(BitStreamCastToBitCmd);
KIV_DECLARE_CMD(PpmParseCmd);
KIV_DECLARE_CMD(PpmEncodeCmd);
KIV_DECLARE_CMD(PgmParseCmd);
KIV_DECLARE_CMD(PgmEncodeCmd);
KIV_DECLARE_CMD(PnmChannelWriteCmd);
KIV_DECLARE_CMD(PbmParse8Cmd);
KIV_DECLARE_CMD(PbmParseCmd);
KIV_DECLARE_CMD(PbmEncode8Cmd);
KIV_DECLARE_CMD(PbmEncodeCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<PnmHdr> { static constexpr const char *prefix = "kivPnmHdr"; };
#endif

#endif /* KIV_PNM_H */
