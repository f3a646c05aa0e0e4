/*
 * gif.h --
 *
 *	GIF 87a/89a file structure: the file header with its logical screen
 *	descriptor (GifSeqHdr), the image header made of an image descriptor
 *	and an optional graphic control extension (GifImgHdr), colour tables
 *	held as three ImageMaps (red, green, blue), the looping application
 *	extension, the trailer and navigation from image to image.
 *
 *	All bytes are read and written at the parser's offsetPtr; the bit
 *	cache is not used. Multi-byte numbers are 16-bit little-endian.
 *
 *	Bounds. Readers never load a byte at or past the stream's endDataPtr:
 *	a header that does not fit in the data gives KIV_GIF_NOT_ENOUGH_DATA
 *	and leaves the parser and the record as they were. Writers store each
 *	byte at offsetPtr and move endDataPtr to the new offsetPtr; a writer
 *	that meets the end of the buffer stores nothing and answers
 *	KIV_GIF_NO_ROOM, the parser where it was.
 */
#ifndef KIV_GIF_H
#define KIV_GIF_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/bitstream.h"
#include "kiv/export.h"
/*
 * The ImageMap record is shared with the image-map package; its header is
 * taken from that package's folder so that this library needs only the
 * record layout and the registry, never the other library.
 */
#include "../../../imap/include/kiv/imagemap.h"

/* Results of the parsers and writers. */
#define KIV_GIF_OK 0
#define KIV_GIF_INVALID_DATA (-1)    /* image data that cannot be passed over */
#define KIV_GIF_TRAILER (-2)         /* the trailer (0x3B), or no further image */
#define KIV_GIF_NOT_IMAGE (-3)       /* neither an image descriptor nor the trailer */
#define KIV_GIF_NOT_GIF (-4)         /* the signature is not "GIF" */
#define KIV_GIF_BAD_VERSION (-5)     /* a version other than 87a and 89a */
#define KIV_GIF_NOT_ENOUGH_DATA (-6) /* the header runs past the end of the data */
#define KIV_GIF_NO_ROOM (-7)         /* the bytes do not fit in the stream's buffer */
#define KIV_GIF_BAD_SIZE (-8)        /* a colour table size outside 0..256 */

typedef struct GifSeqHdr {
    int32_t ctFlag;          /* 1 when a global colour table follows */
    int32_t ctBits;          /* bits per index of the global table, 1..8 */
    int32_t ctSize;          /* entries of the global table (2^ctBits when parsed) */
    int32_t ctSorted;        /* sort flag of the global table */
    int32_t width;           /* logical screen width */
    int32_t height;          /* logical screen height */
    int32_t resolution;      /* colour resolution, 1..8 */
    int32_t backgroundColor; /* background colour index */
    int32_t aspectRatio;     /* pixel aspect ratio byte as stored */
    char version[4];         /* "87a" or "89a", zero-terminated */
} GifSeqHdr;

typedef struct GifImgHdr {
    int32_t ctFlag;   /* 1 when a local colour table follows */
    int32_t ctBits;   /* bits per index of the local table */
    int32_t ctSize;   /* entries of the local table */
    int32_t ctSorted; /* sort flag of the local table */
    int32_t leftPosition;
    int32_t topPosition;
    int32_t width;
    int32_t height;
    int32_t interlaced;
    int32_t graphicControlFlag; /* 1 when a graphic control extension belongs to the image */
    int32_t disposalMethod;     /* 0..7 */
    int32_t userInputFlag;
    int32_t transparentColorFlag;
    int32_t delayTime; /* hundredths of a second */
    int32_t transparentColorIndex;
} GifImgHdr;

/* New records, all fields zero (version empty); NULL when out of memory. */
KIV_EXPORT GifSeqHdr *GifSeqHdrNew(void);
KIV_EXPORT GifImgHdr *GifImgHdrNew(void);
/* Release a record (NULL is ignored). */
KIV_EXPORT void GifSeqHdrFree(GifSeqHdr *hdr);
KIV_EXPORT void GifImgHdrFree(GifImgHdr *hdr);

/* Bits per index for a table of size entries: 1 up to 2, else the least b with 2^b >= size;
 * sizes above 256 give 8, negative ones 1. */
KIV_EXPORT int GifCtBits(int size);

/*
 * Reads the file header and screen descriptor. 0, the parser at the
 * global colour table (an application extension right after a screen
 * without a global table is passed over); KIV_GIF_NOT_GIF,
 * KIV_GIF_BAD_VERSION or KIV_GIF_NOT_ENOUGH_DATA with parser and record
 * untouched.
 */
KIV_EXPORT int GifSeqHdrParse(BitParser *bp, GifSeqHdr *hdr);
/* Writes the 13 header bytes; 0 or KIV_GIF_NO_ROOM. */
KIV_EXPORT int GifSeqHdrEncode(GifSeqHdr *hdr, BitParser *bp);
/* Writes the 19-byte looping extension (repeat forever); 0 or KIV_GIF_NO_ROOM. */
KIV_EXPORT int GifSeqLoopEncode(BitParser *bp);
/* Writes the trailer byte 0x3B; 0 or KIV_GIF_NO_ROOM. */
KIV_EXPORT int GifSeqTrailerEncode(BitParser *bp);
/* Store size and its bits; answer the bits. */
KIV_EXPORT int GifSeqHdrSetCtSize(GifSeqHdr *hdr, int size);
KIV_EXPORT int GifImgHdrSetCtSize(GifImgHdr *hdr, int size);

/*
 * Reads size (0..256) RGB triples into entry i of the three maps. 0;
 * KIV_GIF_BAD_SIZE or KIV_GIF_NOT_ENOUGH_DATA with maps and parser
 * untouched.
 */
KIV_EXPORT int GifCtParse(BitParser *bp, int size, ImageMap *red, ImageMap *green, ImageMap *blue);
/* Writes size (0..256) triples from the maps; 0, KIV_GIF_BAD_SIZE or KIV_GIF_NO_ROOM. */
KIV_EXPORT int GifCtEncode(int size, ImageMap *red, ImageMap *green, ImageMap *blue, BitParser *bp);

/*
 * Reads an image header: zero bytes, an optional graphic control
 * extension (then any other extensions, passed through their sub-blocks;
 * a further control extension replaces the fields), the image
 * descriptor. 0, the parser at the local colour
 * table or image data; KIV_GIF_TRAILER, KIV_GIF_NOT_IMAGE or
 * KIV_GIF_NOT_ENOUGH_DATA with parser and record untouched.
 */
KIV_EXPORT int GifImgHdrParse(BitParser *bp, GifImgHdr *hdr);
/* Writes the optional graphic control extension and the image descriptor; 0 or
 * KIV_GIF_NO_ROOM. A ctBits of 0 with ctFlag set is replaced by the bits of ctSize. */
KIV_EXPORT int GifImgHdrEncode(GifImgHdr *hdr, BitParser *bp);

/*
 * Moves to the next image: over zero bytes, comment, application and
 * other extensions (each through its sub-blocks), stopping on an image
 * separator 0x2C or a graphic control label 0xF9 (answer 0). Any other
 * byte, or the end of the data, answers KIV_GIF_TRAILER.
 */
KIV_EXPORT int GifImgFind(BitParser *bp);
/*
 * Moves past the next image: its extensions, descriptor, local colour
 * table and image data. 0; KIV_GIF_TRAILER at the trailer (parser past
 * it); KIV_GIF_NOT_IMAGE at any other byte; KIV_GIF_INVALID_DATA when the
 * data ends inside the image. On a failure other than the trailer the
 * parser is where it was.
 */
KIV_EXPORT int GifImgSkip(BitParser *bp);

/*
 * Image data (LZW). Results of the two checked decoders besides 0 and
 * KIV_GIF_INVALID_DATA; these four numbers are only answered by
 * GifImgInterlacedParse / GifImgNonInterlacedParse and are reported before
 * any byte is read.
 */
#define KIV_GIF_IS_INTERLACED (-6)   /* sequential decode asked of an interlaced image */
#define KIV_GIF_NOT_INTERLACED (-7)  /* interlaced decode asked of a sequential image */
#define KIV_GIF_WIDTH_MISMATCH (-8)  /* byte image width differs from the image header's */
#define KIV_GIF_HEIGHT_MISMATCH (-9) /* byte image height differs from the image header's */
/* Results of GifImgEncode besides 0 and KIV_GIF_NO_ROOM. */
#define KIV_GIF_BAD_INDEX (-10) /* a pixel does not fit the code size */
#define KIV_GIF_BAD_IMAGE (-11) /* the byte image is smaller than the header's size */

struct ByteImage;

/*
 * Decodes the image data at the parser (minimum code size byte, data
 * sub-blocks through the zero-length one) into img, one colour index per
 * pixel. The interlaced form fills img's own width x height in the four
 * interlace passes; the sequential form needs img to be exactly the
 * header's width x height. 0, the parser past the data's terminator (or at
 * the data end when the terminator is missing after the last pixel).
 * KIV_GIF_INVALID_DATA when the code size byte is outside 1..11, a code
 * lies beyond the string table, or the end code or the end of the data
 * comes before the last pixel: the parser is then where it was and img
 * holds the pixels decoded so far. seq is not used.
 */
KIV_EXPORT int GifImgInterlacedParse(BitParser *bp, GifSeqHdr *seq, GifImgHdr *hdr,
                                     struct ByteImage *img);
KIV_EXPORT int GifImgNonInterlacedParse(BitParser *bp, GifSeqHdr *seq, GifImgHdr *hdr,
                                        struct ByteImage *img);
/* The two decoders without the interlace test. */
KIV_EXPORT int ReadInterlacedGifImage(BitParser *bp, GifImgHdr *hdr, struct ByteImage *img);
KIV_EXPORT int ReadNonInterlacedGifImage(BitParser *bp, GifImgHdr *hdr, struct ByteImage *img);
/* Passes the image data (code size byte and sub-blocks); 0 or KIV_GIF_INVALID_DATA, parser
 * unmoved. */
KIV_EXPORT int IgnoreGifImage(BitParser *bp);
/*
 * Encodes the header's width x height pixels of img (its top-left corner,
 * in interlace order when the header says interlaced) as image data: the
 * code size byte (the bits of the local table when the header has one,
 * else of the global one; at least 2), the LZW codes in sub-blocks of at
 * most 254 bytes and the zero-length terminator. 0; KIV_GIF_BAD_IMAGE when
 * img is smaller than the header's size, KIV_GIF_BAD_INDEX when a pixel is
 * not below 2^code size, KIV_GIF_NO_ROOM when the bytes do not fit in the
 * stream's buffer: nothing is written on a failure.
 */
KIV_EXPORT int GifImgEncode(GifSeqHdr *seq, GifImgHdr *hdr, struct ByteImage *img, BitParser *bp);

#define KIV_DECLARE_GIF_CMD(name)                                                                  \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<GifSeqHdr> { static constexpr const char *prefix = "kivGifSeq"; };
template <> struct KivType<GifImgHdr> { static constexpr const char *prefix = "kivGifImg"; };
#endif

#endif /* KIV_GIF_H */
