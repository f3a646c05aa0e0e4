/*
 * mpegaudio.h --
 *
 *	MPEG-1 audio (and the half-rate extension): the frame header record
 *	and its five stream operations.
 *
 *	The operations work on whole bytes at the BitParser's byte cursor and
 *	expect an empty bit register. Results are a byte count (4, or 6 when a
 *	check word follows the header), or a negative kiv/mpeg.h result:
 *	MPEG_NO_START_CODE (no sync word at the cursor: the cursor has passed
 *	the four bytes it tested, nothing else changed), MPEG_END_OF_DATA (the
 *	data end inside the header: nothing moved, nothing changed) or
 *	MPEG_NO_ROOM (the output cannot hold the header: nothing written).
 *	The check word is carried, never computed or verified.
 */
#ifndef KIV_MPEGAUDIO_H
#define KIV_MPEGAUDIO_H

#include "kiv/mpeg.h"

typedef struct MpegAudioHdr {
    int8_t id;                /* 1: MPEG-1 sampling rates, 0: half rates */
    int8_t layer;             /* 1, 2 or 3 (0 in a fresh record) */
    int8_t bitRateIndex;      /* 4-bit index */
    float bitRate;            /* kbit/s; 0 free format, -1 index 15 or no layer known */
    uint8_t protectionBit;    /* 1: no check word; 0: a 16-bit check word follows */
    int8_t samplingFreqIndex; /* 2-bit index */
    float samplingRate;       /* kHz; -1 for index 3 */
    uint8_t paddingBit;
    uint8_t privateBit;
    uint8_t mode;          /* 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel */
    uint8_t modeExtension; /* joint-stereo bound (Layers I, II) or stereo tools (Layer III) */
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
    uint16_t crc; /* the check word; set by Parse only when protectionBit is 0 */
} MpegAudioHdr;

/* A new record, all fields 0 (layer 0: none known yet); NULL when out of memory. */
KIV_EXPORT MpegAudioHdr *MpegAudioHdrNew(void);
KIV_EXPORT void MpegAudioHdrFree(MpegAudioHdr *hdr);
/*
 * Bytes passed before the next sync word (0xFF then a byte whose high
 * nibble is 0xF), cursor on its 0xFF; -1 when the data end first (cursor
 * at the end of the data). Never reads past the data.
 */
KIV_EXPORT int MpegAudioHdrFind(BitParser *bp);
KIV_EXPORT int MpegAudioHdrSkip(BitParser *bp);
/* Copies the header's 4 or 6 bytes from in's cursor to out's; both advance. */
KIV_EXPORT int MpegAudioHdrDump(BitParser *in, BitParser *out);
/* Reads the header at the cursor into hdr (the rates looked up from the indexes). */
KIV_EXPORT int MpegAudioHdrParse(BitParser *bp, MpegAudioHdr *hdr);
/* Writes hdr's fields (low bits of each; rates ignored) as a 4- or 6-byte header. */
KIV_EXPORT int MpegAudioHdrEncode(MpegAudioHdr *hdr, BitParser *bp);

/* Bit rate in kbit/s for the indexes; -1 for index 15 and for a layer outside 1..3. */
KIV_EXPORT float MpegAudioBitRate(int bitRateIndex, int id, int layer);
/* Sampling rate in kHz for the indexes; -1 for index 3. */
KIV_EXPORT float MpegAudioSamplingRate(int samplingFreqIndex, int id);

KIV_DECLARE_MPEG_CMD(MpegAudioHdrNewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrFindCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrSkipCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrDumpCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrGetLayerCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrGetModeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrGetBitRateCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioHdrGetSamplingRateCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegAudioHdr> { static constexpr const char *prefix = "kivMpgAHd"; };
#endif

#endif
