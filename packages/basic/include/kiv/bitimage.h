/*
 * bitimage.h --
 *
 *	BitImage: a 1-bit-per-pixel image used as a mask (masked byte-image
 *	copy and set, PBM bodies, thresholding and morphology). Other packages
 *	read and write the record directly, so its fields and their order are
 *	fixed.
 *
 *	Bit order. Pixels are stored most significant bit first: in a whole
 *	byte the leftmost pixel is 0x80 and the rightmost 0x01. A row of a
 *	window is
 *	    [one partial first byte when firstBit != 0: its low 8 - firstBit bits]
 *	    [byteWidth whole bytes]
 *	    [one partial last byte when lastBit != 0: its high lastBit bits]
 *	For a row of w pixels starting at bit f:
 *	    lastBit   = (f + w - 8) & 7
 *	    byteWidth = ((f + w - 8) >> 3) + (f == 0)
 *	so the pixel count is always 8 * byteWidth + lastBit + (f ? 8 - f : 0).
 *	A window lying inside a single byte (f + w < 8) has byteWidth -1; every
 *	operation treats its row as that one byte under the combined mask of
 *	its first and last bit, never as a whole-byte run.
 *
 *	Bits of the partial bytes outside a window belong to the neighbouring
 *	pixels of the parent and no operation on the window changes them.
 *
 *	Memory. An owner holds a reference-counted block of parentWidth *
 *	height bytes; a clip retains the same block, so a clip stays valid
 *	after its parent is freed. A record built by a C caller with a NULL
 *	block owns nothing and is the caller's to keep alive.
 */
#ifndef KIV_BITIMAGE_H
#define KIV_BITIMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <tcl.h>

#include "kiv/block.h"
#include "kiv/export.h"
#include "kiv/image.h"

typedef struct BitImage {
    int32_t x;           /* clip: column of the window in its parent; 0 for owners */
    int32_t y;           /* clip: likewise the row */
    int32_t height;      /* rows */
    int32_t byteWidth;   /* whole bytes between the partial first and last bytes (-1: one byte) */
    int32_t width;       /* pixels */
    int32_t parentWidth; /* row stride in bytes */
    uint8_t isVirtual;   /* 1 for a clip, 0 for an owner */
    uint8_t firstBit;    /* bits of the first byte before the row (first pixel 0x80 >> firstBit) */
    uint8_t lastBit;     /* pixels in a partial last byte; 0 when the row ends on a byte boundary */
    unsigned char *firstByte; /* byte holding the top-left pixel */
    KivBlock *block;          /* private: the memory shown, retained by this record (may be NULL) */
} BitImage;

/* Byte-aligned: every row starts and ends on a byte boundary. */
static inline int BitIsAligned(const BitImage *image) {
    return image->firstBit == 0 && image->lastBit == 0;
}

/*
 * A new owner of width x height pixels (zero-filled), firstBit 0, lastBit
 * width & 7, byteWidth width >> 3, parentWidth ceil(width / 8). NULL for a
 * negative size or when memory runs out.
 */
KIV_EXPORT BitImage *BitNew(int width, int height);
/* Frees the record and drops its reference on the memory. NULL is ignored. */
KIV_EXPORT void BitFree(BitImage *image);
/*
 * A window on the intersection of (x, y, width, height) with the parent;
 * x and y are kept as asked, the size is cut to what lies inside (empty
 * when the origin is outside). NULL for a negative origin or size.
 */
KIV_EXPORT BitImage *BitClip(BitImage *parent, int x, int y, int width, int height);
/* The same window written into the existing clip; 0, or -1 (negative numbers, or clip is an owner).
 */
KIV_EXPORT int BitReclip(BitImage *parent, int x, int y, int width, int height, BitImage *clip);
/* Bytes spanned: (byteWidth + (firstBit != 0) + (lastBit != 0)) * height, at most INT_MAX. */
KIV_EXPORT int BitGetSize(BitImage *image);

/*
 * Byte-aligned operations: -2 without touching anything when an image
 * involved is not byte-aligned, else 0. They work on whole bytes over the
 * common area; set writes 0xFF when the low 8 bits of value are not 0.
 */
KIV_EXPORT int BitCopy8(BitImage *src, BitImage *dest);
KIV_EXPORT int BitSet8(BitImage *image, int value);
KIV_EXPORT int BitUnion8(BitImage *src1, BitImage *src2, BitImage *dest);
KIV_EXPORT int BitIntersect8(BitImage *src1, BitImage *src2, BitImage *dest);

/*
 * General operations for any alignment: -1 without touching anything when
 * every image involved is byte-aligned, else 0. Over the common area they
 * copy, set (1 when value's low 8 bits are not 0), OR or AND the pixels;
 * bits outside the destination window keep their values.
 */
KIV_EXPORT int BitCopy(BitImage *src, BitImage *dest);
KIV_EXPORT int BitSet(BitImage *image, int value);
KIV_EXPORT int BitUnion(BitImage *src1, BitImage *src2, BitImage *dest);
KIV_EXPORT int BitIntersect(BitImage *src1, BitImage *src2, BitImage *dest);

/*
 * Row copies between rows whose first pixels sit at different bit
 * positions. Each copies one row of n pixels, where n comes from the
 * destination's fields: n = 8 * destByteWidth + destLastBit +
 * (destFirstBit ? 8 - destFirstBit : 0) (destByteWidth -1 for a row inside
 * one byte). The source row must hold n pixels from srcFirstBit on; only
 * the bytes holding those pixels are read (srcLastBit is not needed and is
 * ignored). Bits of the destination bytes outside the row are preserved.
 *
 * The three names say how the rows lie (source first bit smaller than,
 * larger than or equal to the destination's); each one gives the right
 * answer for any pair of positions, the names only pick the fastest path.
 */
KIV_EXPORT void CopyRowSrcOnTheLeft(unsigned char *dest, int destFirstBit, int destLastBit,
                                    const unsigned char *src, int srcFirstBit, int srcLastBit,
                                    int destByteWidth);
KIV_EXPORT void CopyRowSrcOnTheRight(unsigned char *dest, int destFirstBit, int destLastBit,
                                     const unsigned char *src, int srcFirstBit, int srcLastBit,
                                     int destByteWidth);
KIV_EXPORT void CopyRowEqual(unsigned char *dest, int destFirstBit, int destLastBit,
                             const unsigned char *src, int srcFirstBit, int srcLastBit,
                             int destByteWidth);

/*
 * Bit gathering from a byte cursor and a bit position (0 = the byte's most
 * significant bit). Both advance *cursor and *bitPos past the n bits taken
 * (0 <= n <= 8; bitPos stays in 0..7). PutEnd answers the bits
 * right-justified, PutFront left-justified in a byte. The caller makes sure
 * the bytes holding those bits exist.
 */
KIV_EXPORT unsigned GetNextNBitsPutEnd(const unsigned char **cursor, int *bitPos, int n);
KIV_EXPORT unsigned GetNextNBitsPutFront(const unsigned char **cursor, int *bitPos, int n);
/* The 8 bits starting at bitPos of cursor[0] (reads cursor[1] only when bitPos is not 0). */
KIV_EXPORT unsigned GetNextByte(const unsigned char *cursor, int bitPos);

/*
 * Over the common width and height, each pixel of bitImage becomes 1 when
 * low <= sample <= high for the matching sample of byteImage, else 0; bits
 * outside the window keep their values.
 */
KIV_EXPORT void BitMakeFromKey(ByteImage *byteImage, int low, int high, BitImage *bitImage);

/*
 * Scanning runs of set pixels over the top-left min(width, mask width) x
 * min(height, mask height) pixels of mask, row by row from the top and
 * left to right, one run never spanning two rows. A NULL mask means the
 * whole width x height rectangle is set (one full-width run per row). All
 * the scan's state lives in the scan, so any number may be open at once.
 * The mask must stay alive while the scan is open.
 */
typedef struct BitImageScan BitImageScan;
/* A new scan, or NULL when memory runs out. */
KIV_EXPORT BitImageScan *BitImageOpenScan(BitImage *mask, int width, int height);
/* 0 with the next run's first column, length and row; 1 when there are no more runs. */
KIV_EXPORT int BitImageGetNextExtent(BitImageScan *scan, int *x, int *length, int *y);
KIV_EXPORT void BitImageCloseScan(BitImageScan *scan);

/*
 * Masked byte-image operations: over the common width and height of the
 * images, every run of set pixels of mask is copied from src to dest, or
 * set to the low 8 bits of value. Samples outside the runs are untouched.
 */
KIV_EXPORT void ByteCopyWithMask(ByteImage *src, BitImage *mask, ByteImage *dest);
KIV_EXPORT void ByteSetWithMask(ByteImage *image, BitImage *mask, int value);

KIV_DECLARE_CMD(BitNewCmd);
KIV_DECLARE_CMD(BitFreeCmd);
KIV_DECLARE_CMD(BitClipCmd);
KIV_DECLARE_CMD(BitReclipCmd);
KIV_DECLARE_CMD(BitCopy8Cmd);
KIV_DECLARE_CMD(BitCopyCmd);
KIV_DECLARE_CMD(BitSet8Cmd);
KIV_DECLARE_CMD(BitSetCmd);
KIV_DECLARE_CMD(BitUnion8Cmd);
KIV_DECLARE_CMD(BitUnionCmd);
KIV_DECLARE_CMD(BitIntersect8Cmd);
KIV_DECLARE_CMD(BitIntersectCmd);
KIV_DECLARE_CMD(BitMakeFromKeyCmd);
KIV_DECLARE_CMD(ByteCopyWithMaskCmd);
KIV_DECLARE_CMD(ByteSetWithMaskCmd);
KIV_DECLARE_CMD(BitGetXCmd);
KIV_DECLARE_CMD(BitGetYCmd);
KIV_DECLARE_CMD(BitGetWidthCmd);
KIV_DECLARE_CMD(BitGetHeightCmd);
KIV_DECLARE_CMD(BitGetVirtualCmd);
KIV_DECLARE_CMD(BitGetSizeCmd);
KIV_DECLARE_CMD(BitIsAlignedCmd);
KIV_DECLARE_CMD(BitIsLeftAlignedCmd);
KIV_DECLARE_CMD(BitInfoCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<BitImage> { static constexpr const char *prefix = "kivBit___"; };
#endif

#endif /* KIV_BITIMAGE_H */
