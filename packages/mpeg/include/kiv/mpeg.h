/*
 * mpeg.h --
 *
 *	MPEG-1 video: start codes and the sequence, GOP and picture header
 *	records with their operations (New/Free/Find/Skip/Dump/Parse/Encode
 *	and the field setters).
 *
 *	Every operation works on the byte cursor of a byte-synchronised
 *	BitParser (kiv/bitstream.h) and never reads outside [buffer,
 *	endDataPtr) nor writes outside [buffer, endBufPtr).
 *
 *	A start code is the bytes 00 00 01 followed by one code byte, handled
 *	as the 32-bit big-endian value 0x000001xx. A code counts only when all
 *	four bytes lie inside the data.
 *
 *	Results of Find: the bytes skipped before the header's start code
 *	(cursor on its first byte), or -1. Results of Skip, Dump and Parse: the
 *	number of bytes the cursor advanced, which is the header's fixed part
 *	plus any extension or user data up to the start code that ends it, or
 *	one of the negative codes below with the cursor (and the record)
 *	unchanged.
 */
#ifndef KIV_MPEG_H
#define KIV_MPEG_H

#include <stddef.h>
#include <stdint.h>
#include <tcl.h>

#include "kiv/bitstream.h"
#include "kiv/export.h"

/* Negative results of the header operations. */
enum {
    MPEG_END_OF_DATA = -1,   /* Skip/Dump/Parse: the fixed part is cut off; Find: none found */
    MPEG_NO_START_CODE = -2, /* the cursor is not on the header's start code */
    MPEG_BAD_F_CODE = -3,    /* Parse of a P or B picture whose f-code is 0 */
    MPEG_NO_ROOM = -4        /* Dump/Encode: the output stream cannot hold the bytes */
};

/* Start-code values. */
#define MPEG_PIC_START_CODE 0x100u
#define MPEG_SLICE_MIN_START_CODE 0x101u
#define MPEG_SLICE_MAX_START_CODE 0x1AFu
#define MPEG_SEQ_START_CODE 0x1B3u
#define MPEG_SEQ_END_CODE 0x1B7u
#define MPEG_GOP_START_CODE 0x1B8u
#define MPEG_SYS_END_CODE 0x1B9u
#define MPEG_PACK_START_CODE 0x1BAu
#define MPEG_SYS_START_CODE 0x1BBu
#define MPEG_PACKET_MIN_START_CODE 0x1BCu
#define MPEG_PACKET_MAX_START_CODE 0x1F0u

/* Picture coding types. */
enum { MPEG_I_PICTURE = 1, MPEG_P_PICTURE = 2, MPEG_B_PICTURE = 3, MPEG_D_PICTURE = 4 };

/* matrixFlags bits: the matrix was loaded (it is not the default one). */
#define MPEG_INTRA_LOADED 1u
#define MPEG_NON_INTRA_LOADED 2u

typedef struct MpegSeqHdr {
    int16_t width;              /* pixels (12 bits in the stream) */
    int16_t height;             /* pixels (12 bits in the stream) */
    int16_t mbWidth;            /* (width + 15) / 16 */
    int16_t mbHeight;           /* (height + 15) / 16 */
    int32_t bitRate;            /* 18-bit field, units of 400 bit/s; 0x3FFFF is variable */
    int32_t bufferSize;         /* VBV buffer size in bytes (2048 per stream unit) */
    uint8_t aspectCode;         /* pel aspect ratio code, 1..14 */
    uint8_t picRateCode;        /* picture rate code, 1..8 */
    uint8_t constrained;        /* constrained-parameters flag */
    uint8_t matrixFlags;        /* MPEG_INTRA_LOADED | MPEG_NON_INTRA_LOADED */
    uint8_t intraMatrix[64];    /* natural (row-major) order */
    uint8_t nonIntraMatrix[64]; /* natural order */
} MpegSeqHdr;

typedef struct MpegGopHdr {
    uint8_t dropFrame;
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t pictures;
    uint8_t closedGop;
    uint8_t brokenLink;
} MpegGopHdr;

typedef struct MpegPicHdr {
    int16_t temporalRef; /* 10 bits in the stream */
    uint8_t type;        /* MPEG_I_PICTURE .. MPEG_D_PICTURE (other values as read) */
    uint16_t vbvDelay;
    uint8_t fullPelForward;
    uint8_t forwardRSize; /* forward f-code - 1 */
    uint8_t forwardF;     /* 1 << forwardRSize */
    uint8_t fullPelBackward;
    uint8_t backwardRSize; /* backward f-code - 1 */
    uint8_t backwardF;     /* 1 << backwardRSize */
} MpegPicHdr;

/* ---- Start codes ----------------------------------------------------------------- */

/*
 * Scans from the cursor for the next start code; leaves the cursor just
 * after its fourth byte, stores the bytes consumed (skipped bytes plus the
 * four code bytes) in *count and returns the code (0x100..0x1FF). Returns
 * 0 when the data ends first: with fewer than four bytes left nothing
 * moves and *count is untouched; otherwise the cursor goes to the end of
 * the data.
 */
KIV_EXPORT int NextStartCode(BitParser *bp, int *count);
/*
 * The same scan; every byte consumed from in is also stored at out's
 * cursor (out's end of data follows). Bytes that do not fit before out's
 * end of buffer are dropped and recorded as a write overrun of out.
 */
KIV_EXPORT int DumpUntilNextStartCode(BitParser *in, BitParser *out, int *count);
/* The four bytes at the cursor, big-endian; 0 when fewer than four data bytes are left. */
KIV_EXPORT unsigned MpegGetCurrStartCode(BitParser *bp);
/*
 * Scans for the next picture, sequence or GOP start code, or a sequence
 * end code; leaves the cursor on its first byte and returns the bytes
 * skipped before it. -1 when the data ends first (cursor where the scan
 * stopped).
 */
KIV_EXPORT int MpegAnyHdrFind(BitParser *bp);
/* *result = 1 when the next 23 bits are all zero (bits past the data count as zero); nothing is
 * consumed. */
KIV_EXPORT void Next23BitsIsZero(BitParser *bp, int *result);
/* Writes 00 00 01 B7 at a byte-aligned writer's cursor; end of data follows the cursor. */
KIV_EXPORT void MpegSeqEndCodeEncode(BitParser *bp);
/*
 * Byte-aligns a reader (unread whole bytes go back to the stream), writes
 * 00 00 01 B7 there and ends the data just after it; the cursor is left
 * after the end code.
 */
KIV_EXPORT void MpegSeqEnder(BitParser *bp);

/*
 * Start-code search on raw bytes: the first position p in [from, end) with
 * p[0..2] = 00 00 01 and p + 4 <= end, or NULL. KivMpegFindStartCode is
 * the fast search every operation uses; KivMpegFindStartCodeScalar is the
 * plain byte-window reference it must always agree with.
 */
KIV_API const uint8_t *KivMpegFindStartCode(const uint8_t *from, const uint8_t *end);
KIV_API const uint8_t *KivMpegFindStartCodeScalar(const uint8_t *from, const uint8_t *end);

/* ---- Sequence header ----------------------------------------------------------------- */

/* A zero-filled record, or NULL without memory. */
KIV_EXPORT MpegSeqHdr *MpegSeqHdrNew(void);
KIV_EXPORT void MpegSeqHdrFree(MpegSeqHdr *hdr);
KIV_EXPORT int MpegSeqHdrFind(BitParser *bp);
/* 1 when a sequence extension (MPEG-2) follows the header at the cursor, 0 if not, -2 off a header. */
KIV_EXPORT int MpegSeqHdrHasExtension(BitParser *bp);
KIV_EXPORT int MpegSeqHdrSkip(BitParser *bp);
KIV_EXPORT int MpegSeqHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegSeqHdrParse(BitParser *bp, MpegSeqHdr *hdr);
/* Bytes written (12, plus 64 per loaded matrix), or MPEG_NO_ROOM with nothing written. */
KIV_EXPORT int MpegSeqHdrEncode(MpegSeqHdr *hdr, BitParser *bp);
/* The table value of the code; 0 for a code outside the table. */
KIV_EXPORT double MpegSeqHdrGetAspectRatio(MpegSeqHdr *hdr);
KIV_EXPORT double MpegSeqHdrGetPicRate(MpegSeqHdr *hdr);
/* Store the code whose table value equals the argument exactly; otherwise nothing changes. */
KIV_EXPORT void MpegSeqHdrSetAspectRatio(MpegSeqHdr *hdr, double ratio);
KIV_EXPORT void MpegSeqHdrSetPicRate(MpegSeqHdr *hdr, double rate);
/* Copy 64 values (low byte of each, natural order) and mark the matrix loaded. */
KIV_EXPORT void MpegSeqHdrSetIQT(MpegSeqHdr *hdr, int values[64]);
KIV_EXPORT void MpegSeqHdrSetNIQT(MpegSeqHdr *hdr, int values[64]);
/* Copy the default matrix and clear its loaded bit. */
KIV_EXPORT void MpegSeqHdrSetDefaultIQT(MpegSeqHdr *hdr);
KIV_EXPORT void MpegSeqHdrSetDefaultNIQT(MpegSeqHdr *hdr);
/*
 * Sets every field; matrixFlags starts at 0 and a matrix is copied (and
 * marked loaded) only when its load argument is non-zero, else it keeps
 * its contents.
 */
KIV_EXPORT void MpegSeqHdrSet(MpegSeqHdr *hdr, int width, int height, int aspectCode,
                              int picRateCode, int bitRate, int bufferSize, int constrained,
                              int loadIntra, int loadNonIntra, const uint8_t intra[64],
                              const uint8_t nonIntra[64]);

/* ---- GOP header ------------------------------------------------------------------------ */

KIV_EXPORT MpegGopHdr *MpegGopHdrNew(void);
KIV_EXPORT void MpegGopHdrFree(MpegGopHdr *hdr);
KIV_EXPORT int MpegGopHdrFind(BitParser *bp);
KIV_EXPORT int MpegGopHdrSkip(BitParser *bp);
KIV_EXPORT int MpegGopHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegGopHdrParse(BitParser *bp, MpegGopHdr *hdr);
/* 8, or MPEG_NO_ROOM with nothing written. */
KIV_EXPORT int MpegGopHdrEncode(MpegGopHdr *hdr, BitParser *bp);
KIV_EXPORT void MpegGopHdrSet(MpegGopHdr *hdr, int dropFrame, int hours, int minutes, int seconds,
                              int pictures, int closedGop, int brokenLink);

/* ---- Picture header ---------------------------------------------------------------------- */

KIV_EXPORT MpegPicHdr *MpegPicHdrNew(void);
KIV_EXPORT void MpegPicHdrFree(MpegPicHdr *hdr);
/* Bytes skipped before the next picture start code; -1 at a sequence end code (cursor on it) or
 * at the end of the data. */
KIV_EXPORT int MpegPicHdrFind(BitParser *bp);
KIV_EXPORT int MpegPicHdrSkip(BitParser *bp);
KIV_EXPORT int MpegPicHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegPicHdrParse(BitParser *bp, MpegPicHdr *hdr);
/* 8 for I and D pictures, 9 for P and B, or MPEG_NO_ROOM with nothing written. */
KIV_EXPORT int MpegPicHdrEncode(MpegPicHdr *hdr, BitParser *bp);
/* r-size = fCode - 1 and f = 1 << r-size (callers pass 1..7). */
KIV_EXPORT void MpegPicHdrSetForwardFCode(MpegPicHdr *hdr, int fCode);
KIV_EXPORT void MpegPicHdrSetBackwardFCode(MpegPicHdr *hdr, int fCode);
/* temporalRef, type, vbvDelay 0xFFFF; the forward fields for P and B, the backward for B. */
KIV_EXPORT void MpegPicHdrSet(MpegPicHdr *hdr, int temporalRef, int type, int ignored,
                              int fullPelForward, int forwardFCode, int fullPelBackward,
                              int backwardFCode);

/* ---- Command procedures -------------------------------------------------------------------- */

#define KIV_DECLARE_MPEG_CMD(name)                                                                 \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_MPEG_CMD(MpegGetCurrStartCodeCmd);
KIV_DECLARE_MPEG_CMD(MpegAnyHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqEndCodeEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqEnderCmd);

KIV_DECLARE_MPEG_CMD(MpegSeqHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrHasExtensionCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetWidthCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetHeightCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetPicRateCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetAspectRatioCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetBitRateCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrGetNIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetWidthCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetHeightCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetAspectRatioCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetPicRateCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetBitRateCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetConstrainedCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetNIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetDefaultIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetDefaultNIQTCmd);
KIV_DECLARE_MPEG_CMD(MpegSeqHdrSetCmd);

KIV_DECLARE_MPEG_CMD(MpegGopHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrGetBrokenLinkCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrGetClosedGopCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetDropFrameFlagCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetHoursCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetMinutesCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetSecondsCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetPicturesCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetClosedGopCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetBrokenLinkCmd);
KIV_DECLARE_MPEG_CMD(MpegGopHdrSetCmd);

KIV_DECLARE_MPEG_CMD(MpegPicHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrGetTypeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrGetTemporalRefCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetTemporalRefCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetTypeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetVbvDelayCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetFullPelForwardCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetForwardFCodeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetFullPelBackwardCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetBackwardFCodeCmd);
KIV_DECLARE_MPEG_CMD(MpegPicHdrSetCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegSeqHdr> { static constexpr const char *prefix = "kivMpgSHd"; };
template <> struct KivType<MpegGopHdr> { static constexpr const char *prefix = "kivMpgGHd"; };
template <> struct KivType<MpegPicHdr> { static constexpr const char *prefix = "kivMpgPHd"; };
#endif

#endif /* KIV_MPEG_H */
