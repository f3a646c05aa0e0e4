/*
 * jpeg.h --
 *
 *	Baseline JPEG in the DCT domain: the frame header with its tables
 *	(JpegHdr), the scan header (JpegScanHdr), the encoder's prepared code
 *	words (JpegHuffTable), the marker-segment readers and writers, and the
 *	scan decoders and encoders that move entropy-coded data between a
 *	BitParser and one ScImage per scan component.
 *
 *	Components are addressed by their index 0..2 in the frame, quantisation
 *	tables by 0..3, Huffman tables by identifier 0..3. Quantisation tables
 *	read from a file are in natural (row-major) order; tables prepared for
 *	encoding (jpeg_hdr_std_qt_init, jpeg_hdr_set_qt) are in zig-zag order.
 *	The decoders read a table as natural-ordered, the encoders as
 *	zig-zag-ordered, and the DQT writer writes the stored order.
 *
 *	Bounds. Every reader works on [offsetPtr, endDataPtr) of the parser's
 *	stream and every writer on [offsetPtr, endBufPtr): segment lengths,
 *	counts, table identifiers, sampling factors and code sets are checked
 *	against the data, and an encode that does not fit is an error.
 *
 *	Process-wide state: one incremental decode, one incremental 4:2:0 encode
 *	and one incremental 4:2:2 encode can be in progress at a time, for the
 *	interpreter thread only (nothing is locked).
 */
#ifndef KIV_JPEG_H
#define KIV_JPEG_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/bitstream.h"
#include "kiv/export.h"
#include "kiv/image.h"
#include "kiv/scimage.h"

/* Result codes of the readers, writers and scan coders (bytes on success). */
#define JPEG_BAD_COUNT (-3)       /* number of images differs from the scan's components */
#define JPEG_BAD_WIDTH (-4)       /* an image's width in blocks is not the required one */
#define JPEG_BAD_HEIGHT (-5)      /* likewise its height */
#define JPEG_INVALID_MARKER (-6)  /* a missing 0xFF, or a marker not allowed here */
#define JPEG_ARITHMETIC (-7)      /* arithmetic coding (DAC, SOF9..SOF15) */
#define JPEG_UNSUPPORTED (-8)     /* lossless, hierarchical, 12-bit, 4 components */
#define JPEG_CORRUPT (-9)         /* a segment whose contents contradict its length or limits */
#define JPEG_TRUNCATED (-10)      /* the data ends inside a segment */
#define JPEG_BAD_SCAN_DATA (-11)  /* corrupt entropy-coded data (see JpegScanStatus) */
#define JPEG_SCAN_TRUNCATED (-12) /* the scan data ended early; the rest decoded as zero bits */
#define JPEG_NO_ROOM (-13)        /* the output stream is too small */
#define JPEG_BAD_TABLES (-14) /* a table a scan needs is missing, out of range or lacks a code */
#define JPEG_STALE (-15)      /* an image of the incremental decode was freed or reclipped */
#define JPEG_BAD_PROGRESSION (-16) /* a progressive scan out of order or overlapping another */

typedef struct JpegQuantTable {
    uint8_t precision; /* 8 or 16 (0 for a table never set) */
    int16_t values[64];
} JpegQuantTable;

typedef struct JpegCodeSet {
    uint8_t bits[16];    /* number of codes of each length 1..16 */
    uint8_t values[256]; /* symbols in code order */
} JpegCodeSet;

typedef struct JpegHuffPair {
    int32_t htFlags; /* bit 0: write the DC table, bit 1: write the AC table */
    JpegCodeSet dc;
    JpegCodeSet ac;
} JpegHuffPair;

typedef struct JpegHdr {
    int16_t width;
    int16_t height;
    int16_t restartInterval; /* MCUs between restart markers; 0 = none */
    int16_t numOfQts;        /* tables jpeg_hdr_qt_encode writes (0 .. numOfQts - 1) */
    uint8_t maxBlockWidth;   /* largest horizontal sampling factor */
    uint8_t maxBlockHeight;  /* largest vertical sampling factor */
    uint8_t precision;       /* sample precision in bits */
    uint8_t numOfComponents; /* 1..3 */
    uint8_t blockWidth[3];   /* horizontal sampling factor Hi */
    uint8_t blockHeight[3];  /* vertical sampling factor Vi */
    uint8_t qtId[3];
    uint8_t componentId[3]; /* Ci as read from the file */
    JpegQuantTable qt[4];
    JpegHuffPair huffTables[4];
    /* Private: 1 for a progressive frame (SOF2). */
    uint8_t progressive;
    /*
     * Private, progressive frames only: for each component and zig-zag
     * position, the lowest bit decoded so far (-1: none yet). Set by the
     * frame header reader, advanced by each scan decode; a scan that does
     * not continue it is refused.
     */
    int8_t coefBits[3][64];
} JpegHdr;

typedef struct JpegScanHdr {
    int32_t numOfComponents; /* 1..3 */
    uint8_t scanId[3];       /* frame component index of each scan component */
    uint8_t dcId[3];
    uint8_t acId[3];
    /* Private: spectral selection and successive approximation (progressive scans). */
    uint8_t ss, se, ah, al;
} JpegScanHdr;

typedef struct JpegHuffTable {
    int32_t count; /* component slots */
    /*
     * Per slot: 4096 DC entries at d + 2047 (low 16 bits of the code word and
     * its length), 256 AC entries, 1024 size categories.
     */
    uint16_t *dcCodes;
    uint16_t *dcLengths;
    uint16_t *acCodes;
    uint16_t *acLengths;
    uint8_t *categories;
    /* Private: the whole DC code words (a Huffman code of up to 16 bits and up to 11
     * additional bits), 4096 per slot, which is what the encoders emit. */
    uint32_t *dcWords;
} JpegHuffTable;

/* Why a reader or a scan coder failed, for the messages of the commands. */
typedef struct JpegStatus {
    char detail[160];
} JpegStatus;

/* ---- Headers and tables ----------------------------------------------------------- */

KIV_EXPORT JpegHdr *JpegHdrNew(void);
KIV_EXPORT void JpegHdrFree(JpegHdr *hdr);
KIV_EXPORT JpegScanHdr *JpegScanHdrNew(void);
KIV_EXPORT void JpegScanHdrFree(JpegScanHdr *scanHdr);

/*
 * Reads marker segments from the parser's position up to and including the
 * frame header (SOF0 or 8-bit SOF1), keeping tables and the restart
 * interval; answers the bytes read or a negative code. On failure the
 * position is left inside the data and tables read so far stay.
 */
KIV_EXPORT int JpegHdrParse(BitParser *bp, JpegHdr *hdr);
/* The same up to and including the next scan header (SOS). */
KIV_EXPORT int JpegScanHdrParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr);

/* Writers: each answers the bytes written, or JPEG_NO_ROOM when the stream is full. */
KIV_EXPORT int JpegHdrEncode(JpegHdr *hdr, int baseline, BitParser *bp);
KIV_EXPORT int JpegHdrQtEncode(JpegHdr *hdr, BitParser *bp);
KIV_EXPORT int JpegHdrHtEncode(JpegHdr *hdr, BitParser *bp);
KIV_EXPORT int JpegScanHdrEncode(JpegHdr *hdr, JpegScanHdr *scanHdr, BitParser *bp);
KIV_EXPORT int JpegStartCodeEncode(BitParser *bp);
KIV_EXPORT int JpegEndCodeEncode(BitParser *bp);

/* The example tables: quantisers 0 (luminance) and 1 (chrominance) in zig-zag order. */
KIV_EXPORT void JpegHdrStdQtInit(JpegHdr *hdr);
/* Huffman identifiers 0 (luminance) and 1 (chrominance), both tables flagged for writing. */
KIV_EXPORT void JpegHdrStdHtInit(JpegHdr *hdr);
/*
 * Stores precision and 64 values into table id: 0, -1 for an id outside
 * 0..3, -2 for a precision other than 8 and 16, -3 for a value outside
 * 1..255 (8-bit) or 1..32767 (16-bit); nothing is stored on failure.
 */
KIV_EXPORT int JpegHdrSetQt(JpegHdr *hdr, int id, int precision, const int *values);
/* Store count (at most 3) entries; the width and height setters also set the maxima. */
KIV_EXPORT int JpegHdrSetBlockWidths(JpegHdr *hdr, const int *values, int count);
KIV_EXPORT int JpegHdrSetBlockHeights(JpegHdr *hdr, const int *values, int count);
KIV_EXPORT int JpegHdrSetQtIds(JpegHdr *hdr, const int *values, int count);

/* A table with count slots (0..3), zero-filled. */
KIV_EXPORT JpegHuffTable *JpegHuffTableNew(int count);
/*
 * Builds slot i from the DC table dcId[i] and the AC table acId[i] of hdr,
 * for i < min(count, 3); answers 0, or JPEG_BAD_TABLES when an identifier is
 * above 3 or a code set is invalid (that slot is left empty).
 */
KIV_EXPORT int JpegHuffTableInit(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table);
KIV_EXPORT void JpegHuffTableFree(JpegHuffTable *table);

/* ---- Scans --------------------------------------------------------------------------- */

/*
 * Decodes one scan into images[0 .. count-1] (scan order). Answers the
 * bytes consumed, a size code (-3, -4, -5), JPEG_BAD_TABLES,
 * JPEG_BAD_SCAN_DATA or JPEG_SCAN_TRUNCATED. The parser ends
 * byte-synchronised at the first byte after the scan data (normally the
 * 0xFF of the next marker). Restart markers are honoured.
 */
KIV_EXPORT int JpegScanParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                             int count);
/* The same, where a null image leaves its component out (its data is read and dropped). */
KIV_EXPORT int JpegScanSelectiveParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                      ScImage **images, int count);
/* Starts the process-wide incremental decode: the number of MCUs, or a negative code. */
KIV_EXPORT int JpegScanIncParseStart(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                     ScImage **images, int count);
/*
 * Decodes up to howMany further MCUs (a negative count is 0) and answers the
 * index of the next MCU to decode (0 when no decode is started), or a
 * negative code (the decode then stops). The parser stays byte-synchronised
 * between calls; the bits of a partly read byte are kept in the state.
 */
KIV_EXPORT int JpegScanIncParse(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                                int count, int howMany);
/* Ends the incremental decode and releases its tables. */
KIV_EXPORT int JpegScanIncParseEnd(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                   ScImage **images, int count);

/* Encodes one scan of any sampling; bytes written or a negative code. */
KIV_EXPORT int JpegScanEncode(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                              ScImage **images, int count, BitParser *bp);
/* Fixed-layout three-component encoders; the MCU grid is U's size in blocks. */
KIV_EXPORT int JpegScanEncode420(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                 ScImage *y, ScImage *u, ScImage *v, BitParser *bp);
KIV_EXPORT int JpegScanEncode422(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                 ScImage *y, ScImage *u, ScImage *v, BitParser *bp);
/*
 * Strip-by-strip encoders: y null and not started = start (tables copied
 * into the state); y given and started = encode the strip; y null and
 * started = finish the scan. Bytes written by this call, 0, or a negative code.
 */
KIV_EXPORT int JpegScanIncEncode420(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                    ScImage *y, ScImage *u, ScImage *v, BitParser *bp);
KIV_EXPORT int JpegScanIncEncode422(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                    ScImage *y, ScImage *u, ScImage *v, BitParser *bp);

#ifdef __cplusplus
namespace kiv {
/*
 * The size in blocks of the image that holds frame component c through all
 * the scans of a progressive frame: the MCU grid times the component's
 * sampling factors (the component's own block grid in a one-component
 * frame). Scans of that component alone fill its top-left part.
 */
KIV_API void JpegFrameImageSize(const JpegHdr *hdr, int c, int *width, int *height);

/*
 * Replaces the Huffman tables the scan names (DC dcId[i], AC acId[i]) by
 * the optimal ones for coding these images, counting the symbols as the
 * whole-scan encoder writes them (`nearest` false) or as the fixed-layout
 * and strip encoders do (rounding to nearest). The htFlags of every
 * table are cleared and set again for the scan's own (so that
 * JpegHdrHtEncode then writes just those).
 * Answers 0 or a negative code (the size checks of the encoders).
 */
KIV_API int JpegOptimizeTables(JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images, int count,
                               bool nearest, JpegStatus *status);
/* The readers with the reason of a failure. */
KIV_API int JpegHdrParseEx(BitParser *bp, JpegHdr *hdr, JpegStatus *status);
KIV_API int JpegScanHdrParseEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                               JpegStatus *status);
/* The scan decoders with the reason of a failure. */
KIV_API int JpegScanParseEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                            int count, bool selective, JpegStatus *status);
/*
 * Decodes a baseline scan straight into pixel planes (one per scan
 * component, covering 8 samples per block of the scan's grid), block by
 * block: the planes equal JpegScanParse into ScImages followed by
 * ScIToByteIslow, without the ScImages. Progressive scans are refused
 * (JPEG_UNSUPPORTED): they need the coefficients of the earlier scans.
 */
KIV_API int JpegScanDecodePlanesEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                   ByteImage **planes, int count, JpegStatus *status);
/*
 * The DC-only decode of a baseline scan straight into planes of one sample
 * per block (planes of at least the scan's grid in blocks): each block's
 * mean, round(dc / 8) saturated, as JpegScanParseDcEx followed by
 * ScDcToByte gives it, without the ScImages. Progressive scans are refused
 * (JPEG_UNSUPPORTED).
 */
KIV_API int JpegScanDcDecodePlanesEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                     ByteImage **planes, int count, JpegStatus *status);
/*
 * The decode for DC-domain thumbnails: every block gets its DC and no AC
 * terms (numOfAC 0). The AC codes of a baseline scan are read past without
 * forming values; a progressive frame's AC scans are skipped whole (their
 * progression still checked and recorded).
 */
KIV_API int JpegScanParseDcEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr, ScImage **images,
                              int count, JpegStatus *status);
/*
 * Encodes one scan straight from pixel planes (one per scan component, at
 * least 8 samples per block of the scan's grid): the same bytes as
 * ByteToSc of each plane followed by JpegScanEncode (`nearest` false) or
 * by the fixed-layout encoders' rounding (`nearest` true), without the
 * ScImages in between.
 */
KIV_API int JpegScanEncodePlanesEx(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                                   ByteImage **planes, int count, bool nearest, BitParser *bp,
                                   JpegStatus *status);
KIV_API int JpegScanEncodeEx(JpegHdr *hdr, JpegScanHdr *scanHdr, JpegHuffTable *table,
                             ScImage **images, int count, BitParser *bp, JpegStatus *status);
/*
 * Chooses the decoders' symbol look-up: one look-up of a short table that
 * also holds the additional bits (the default), or the plain 16-bit table
 * alone (the reference, also chosen by KIV_SCALAR). Both give the same result.
 */
KIV_API void JpegSetFastPaths(bool fast);
/*
 * The quantisation of the encoder from pixels: for the 63 AC coefficients
 * of a block (natural order, as the forward DCT leaves them; any 16-bit
 * values) with
 * quantisers q (1..32767), rounding terms half (q / 2 or 0) and
 * reciprocals 1.0f / q, each magnitude m = min(floor((|c| + half) / q),
 * 1023) as terms[k] = size << 16 | additional bits (m, or its ones'
 * complement in `size` bits for a negative c; size the bit length of m).
 * terms[0] is 0. Answers the bit mask of the positions with m != 0. The
 * scalar reference, the fast version (AVX2 where the processor has it,
 * chosen at load) and the plain x86-64 one give identical results.
 */
using JpegQuantiseFn = uint64_t (*)(const int16_t *coef, const int16_t *q, const int16_t *half,
                                    const float *reciprocal, uint32_t *terms);
KIV_API uint64_t JpegQuantiseScalar(const int16_t *coef, const int16_t *q, const int16_t *half,
                                    const float *reciprocal, uint32_t *terms);
KIV_API extern const JpegQuantiseFn JpegQuantiseFast;
KIV_API extern const JpegQuantiseFn JpegQuantiseBaseline;
/*
 * The same in zig-zag order: coef in natural order as before, but q, half
 * and reciprocal given for each zig-zag position z, and terms[z] and bit z
 * of the answer for the coefficient at natural position JpegZigZag()[z].
 * The scalar reference, the fast version (AVX-512 or AVX2, chosen at load)
 * and the plain x86-64 one give identical results.
 */
KIV_API uint64_t JpegQuantiseZigZagScalar(const int16_t *coef, const int16_t *q,
                                          const int16_t *half, const float *reciprocal,
                                          uint32_t *terms);
KIV_API extern const JpegQuantiseFn JpegQuantiseZigZagFast;
KIV_API extern const JpegQuantiseFn JpegQuantiseZigZagBaseline;
/*
 * The quantisation in natural order with the answer in zig-zag order: coef,
 * q, half and reciprocal per natural position and terms[k] as
 * JpegQuantiseScalar gives them, but bit z of the answer for the term at
 * natural position JpegZigZag()[z] (the form the AVX2 encoder codes from).
 * The scalar reference and the fast version (AVX2 where the processor has
 * it, else the reference) give identical results.
 */
KIV_API uint64_t JpegQuantiseZigZagMaskScalar(const int16_t *coef, const int16_t *q,
                                              const int16_t *half, const float *reciprocal,
                                              uint32_t *terms);
KIV_API extern const JpegQuantiseFn JpegQuantiseZigZagMaskFast;
/* The natural index of each zig-zag position (the core's table). */
inline const int *JpegZigZag() { return theZigZag; }
/* The standard Huffman tables: 0 luminance DC, 1 luminance AC, 2 chrominance DC, 3 chrominance AC.
 */
KIV_API const JpegCodeSet *JpegStdCodeSet(int which);
/*
 * Builds the 65536-entry decoding table of a code set: entry = length << 8 |
 * symbol for every 16-bit index whose leading bits are a code, 0 elsewhere.
 * Answers false (table all 0) for an invalid code set.
 */
KIV_API bool JpegBuildDecodeTable(const JpegCodeSet *codeSet, uint16_t *table);
/* True when the counts sum to at most 256 and the canonical codes fit their lengths. */
KIV_API bool JpegCodeSetValid(const uint8_t *bits);
} // namespace kiv

template <class T> struct KivType;
template <> struct KivType<JpegHdr> { static constexpr const char *prefix = "kivJpgHdr"; };
template <> struct KivType<JpegScanHdr> { static constexpr const char *prefix = "kivJpgShd"; };
template <> struct KivType<JpegHuffTable> { static constexpr const char *prefix = "kivJpgHfT"; };
#endif

#endif /* KIV_JPEG_H */
