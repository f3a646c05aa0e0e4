/*
 * mpegsys.h --
 *
 *	MPEG-1 system layer: the pack, packet and system header records, the
 *	33-bit 90 kHz time-stamp codec they share, and their operations.
 *
 *	All of these work on whole bytes at the BitParser's byte cursor and
 *	expect an empty bit register. Skip, Dump and Parse pass over exactly the
 *	header's own bytes. Results follow kiv/mpeg.h: a byte count, or
 *	MPEG_NO_START_CODE (cursor not on the header's code), MPEG_END_OF_DATA
 *	(the header is cut off by the end of the data) or MPEG_NO_ROOM (the
 *	output cannot hold the bytes); on every negative result nothing moved
 *	and nothing was written.
 *
 *	Time stamps are seconds; -1.0 marks an absent PTS or DTS.
 */
#ifndef KIV_MPEGSYS_H
#define KIV_MPEGSYS_H

#include "kiv/mpeg.h"

/* The stream entries a system header record holds; further entries are dropped. */
#define MPEG_SYS_MAX_STREAMS 48

typedef struct MpegPckHdr {
    double sysClockRef; /* system clock reference, seconds */
    int32_t muxRate;    /* bytes per second (wire units of 50 bytes/s) */
} MpegPckHdr;

typedef struct MpegPktHdr {
    int32_t streamId;   /* low byte of the start code, 0xBC..0xF0 */
    int32_t length;     /* bytes after the length field */
    int32_t bufferSize; /* STD buffer size in bytes; -1: none written */
    double pts;         /* seconds, -1.0 when absent */
    double dts;         /* seconds, -1.0 when absent */
} MpegPktHdr;

typedef struct MpegSysHdr {
    int32_t rateBound; /* bytes per second (wire units of 50 bytes/s) */
    uint8_t audioBound;
    uint8_t fixedFlag;
    uint8_t cspsFlag;
    uint8_t audioLock;
    uint8_t videoLock;
    uint8_t videoBound;
    uint8_t numOfStreamInfo;
    uint8_t streamId[MPEG_SYS_MAX_STREAMS];   /* 0xB8: all audio, 0xB9: all video */
    int32_t bufferSize[MPEG_SYS_MAX_STREAMS]; /* bytes */
} MpegSysHdr;

/* ---- Time stamps ------------------------------------------------------------------- */

/*
 * Reads the 5-byte stamp at the cursor into *seconds (count / 90000; marker
 * bits ignored) and advances 5 bytes. Answers 5, or MPEG_END_OF_DATA with
 * nothing moved when fewer than 5 bytes are left.
 */
KIV_EXPORT int ReadTimeStamp(BitParser *bp, double *seconds);
/*
 * Writes seconds as a 5-byte stamp with prefix (0x20, 0x30 or 0x10) in the
 * first byte's top nibble, marker bits 1; the cursor and the end of data
 * advance. The tick count is seconds x 90000 truncated (a product within
 * 1e-6 of a whole tick counts as that tick), clamped to 0..2^33-1. Answers
 * 5, or MPEG_NO_ROOM with nothing written.
 */
KIV_EXPORT int WriteTimeStamp(int prefix, double seconds, BitParser *bp);

/* ---- Pack header ------------------------------------------------------------------- */

KIV_EXPORT MpegPckHdr *MpegPckHdrNew(void);
KIV_EXPORT void MpegPckHdrFree(MpegPckHdr *hdr);
KIV_EXPORT int MpegPckHdrFind(BitParser *bp);
KIV_EXPORT int MpegPckHdrSkip(BitParser *bp);
KIV_EXPORT int MpegPckHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegPckHdrParse(BitParser *bp, MpegPckHdr *hdr);
KIV_EXPORT int MpegPckHdrEncode(MpegPckHdr *hdr, BitParser *bp);

/* ---- Packet header ----------------------------------------------------------------- */

KIV_EXPORT MpegPktHdr *MpegPktHdrNew(void);
KIV_EXPORT void MpegPktHdrFree(MpegPktHdr *hdr);
KIV_EXPORT int MpegPktHdrFind(BitParser *bp);
KIV_EXPORT int MpegPktHdrSkip(BitParser *bp);
KIV_EXPORT int MpegPktHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegPktHdrParse(BitParser *bp, MpegPktHdr *hdr);
/* Writes the header with exactly `stuffing` bytes 0xFF (a negative count writes none). */
KIV_EXPORT int MpegPktHdrEncode(MpegPktHdr *hdr, int stuffing, BitParser *bp);

/* ---- System header ----------------------------------------------------------------- */

KIV_EXPORT MpegSysHdr *MpegSysHdrNew(void);
KIV_EXPORT void MpegSysHdrFree(MpegSysHdr *hdr);
KIV_EXPORT int MpegSysHdrFind(BitParser *bp);
KIV_EXPORT int MpegSysHdrSkip(BitParser *bp);
KIV_EXPORT int MpegSysHdrDump(BitParser *in, BitParser *out);
KIV_EXPORT int MpegSysHdrParse(BitParser *bp, MpegSysHdr *hdr);
KIV_EXPORT int MpegSysHdrEncode(MpegSysHdr *hdr, BitParser *bp);
/* Appends the entry (streamId, size); answers 0, or -1 (nothing stored) when the table is full. */
KIV_EXPORT int MpegSysHdrSetBufferSize(MpegSysHdr *hdr, int streamId, int size);
/* The size of the first entry matching id (0xB8: ids 0..31, 0xB9: ids >= 32); -1 when none. */
KIV_EXPORT int MpegSysHdrGetBufferSize(MpegSysHdr *hdr, int id);

/* ---- Commands ---------------------------------------------------------------------- */

KIV_DECLARE_MPEG_CMD(MpegPckHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrGetMuxRateCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrGetSysClockRefCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrSetMuxRateCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrSetSysClockRefCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrInfoCmd);
KIV_DECLARE_MPEG_CMD(MpegPckHdrInitCmd);

KIV_DECLARE_MPEG_CMD(MpegPktHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrGetLengthCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrGetStreamIdCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrGetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrGetPtsCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrGetDtsCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSetLengthCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSetStreamIdCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSetPtsCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrSetDtsCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrInitCmd);
KIV_DECLARE_MPEG_CMD(MpegPktHdrInfoCmd);

KIV_DECLARE_MPEG_CMD(MpegSysHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetRateBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetAudioBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetVideoBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetFixedFlagCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetCspsFlagCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetAudioLockCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetVideoLockCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetNumOfStreamInfoCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrGetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetBufferSizeCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetRateBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetAudioBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetVideoBoundCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetFixedFlagCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetCspsFlagCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetAudioLockCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetVideoLockCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrSetNumOfStreamInfoCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrInitCmd);
KIV_DECLARE_MPEG_CMD(MpegSysHdrInfoCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegPckHdr> { static constexpr const char *prefix = "kivMpgPcH"; };
template <> struct KivType<MpegPktHdr> { static constexpr const char *prefix = "kivMpgPtH"; };
template <> struct KivType<MpegSysHdr> { static constexpr const char *prefix = "kivMpgSsH"; };
#endif

#endif
