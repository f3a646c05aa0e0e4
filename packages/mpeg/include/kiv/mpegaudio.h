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

#include "kiv/audio.h"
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

/* ---- Layer I and II: records, parse, synthesis, frame writing --------------------- */

/*
 * Results of the audio-data operations (beside those of kiv/mpeg.h):
 *   MPEG_AUDIO_CUT          the frame's audio data run past the end of the
 *                           stream: nothing read, no cursor moved, no record
 *                           changed;
 *   MPEG_AUDIO_UNSUPPORTED  the header names no decodable MPEG-1 frame of
 *                           this layer (ID 0, free format, bit-rate index
 *                           15, sampling index 3, or the wrong layer);
 *   MPEG_AUDIO_SHORT_OUTPUT an output AudioBuffer holds fewer 16-bit samples
 *                           than the frame gives: nothing written;
 *   MPEG_AUDIO_BAD_RECORD   a Layer II record whose sblimit names no table.
 */
enum {
    MPEG_AUDIO_CUT = -5,
    MPEG_AUDIO_UNSUPPORTED = -6,
    MPEG_AUDIO_SHORT_OUTPUT = -7,
    MPEG_AUDIO_BAD_RECORD = -8
};

typedef struct MpegAudioL1 {
    int8_t allocation[32];  /* 0..14 (0: not coded); code 15 is stored as 0 */
    int8_t scaleFactor[32]; /* 0..63 */
    int32_t sample[12][32]; /* codes as read, allocation + 1 bits wide */
} MpegAudioL1;

typedef struct MpegAudioL2 {
    int32_t sblimit;           /* 27, 30, 8 or 12: tables A, B, C, D */
    int8_t allocation[32];     /* first sblimit entries */
    uint8_t scfsi[32];         /* scale factor selection per subband */
    int8_t scaleFactor[3][32]; /* per part (granules 0-3, 4-7, 8-11) */
    int32_t sample[12][3][32]; /* per granule, position in the triple, subband */
} MpegAudioL2;

/* One channel's synthesis filter state: the newest 64 values start at v[offset]. */
typedef struct MpegAudioSynData {
    int32_t offset;
    double v[1024];
} MpegAudioSynData;

/* New records, zero-filled (NULL when out of memory). */
KIV_EXPORT MpegAudioL1 *MpegAudioL1New(void);
KIV_EXPORT void MpegAudioL1Free(MpegAudioL1 *data);
KIV_EXPORT MpegAudioL2 *MpegAudioL2New(void);
KIV_EXPORT void MpegAudioL2Free(MpegAudioL2 *data);
/* A fresh state: offset 64, history all 0. */
KIV_EXPORT MpegAudioSynData *MpegAudioSynDataNew(void);
KIV_EXPORT void MpegAudioSynDataFree(MpegAudioSynData *syn);

/*
 * Parses one frame's audio data at bp's cursor (right after the header and
 * its check word) into the records. 0 on success, the cursor on the byte
 * after the last sample code; MPEG_AUDIO_UNSUPPORTED or MPEG_AUDIO_CUT with
 * nothing changed.
 */
KIV_EXPORT int MpegAudioL1MonoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL1 *data);
KIV_EXPORT int MpegAudioL1StereoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL1 *left,
                                      MpegAudioL1 *right);
KIV_EXPORT int MpegAudioL2MonoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL2 *data);
KIV_EXPORT int MpegAudioL2StereoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL2 *left,
                                      MpegAudioL2 *right);

/*
 * Dequantises one channel's record and synthesises 384 (Layer I) or 1152
 * (Layer II) samples from out's first sample on. 0, or
 * MPEG_AUDIO_SHORT_OUTPUT / MPEG_AUDIO_BAD_RECORD with nothing written and
 * the state unchanged. Samples are rounded to the nearest integer and
 * clamped to 16 bits.
 */
KIV_EXPORT int MpegAudioL1ToAudio(MpegAudioHdr *hdr, MpegAudioL1 *data, MpegAudioSynData *syn,
                                  AudioBuffer *out);
KIV_EXPORT int MpegAudioL2ToAudio(MpegAudioHdr *hdr, MpegAudioL2 *data, MpegAudioSynData *syn,
                                  AudioBuffer *out);
/* Sum of the scale factors of the coded subbands, three per granule. */
KIV_EXPORT double MpegAudioL2ScaleFactorSum(MpegAudioHdr *hdr, MpegAudioL2 *data);

/*
 * The polyphase synthesis of one time slot: 32 subband values in, 32
 * samples written at *out, which advances by 32. Runs the fast path chosen
 * at load (KIV_SCALAR=1 forces the plain one); SubBandSynthesisReference is
 * the plain direct-sum filter.
 */
KIV_EXPORT void SubBandSynthesis(MpegAudioSynData *syn, const double *S, int16_t **out);
KIV_EXPORT void SubBandSynthesisReference(MpegAudioSynData *syn, const double *S, int16_t **out);

/*
 * Frame writing: the exact inverse of the parses. 0, MPEG_AUDIO_UNSUPPORTED
 * (Layer II: no table for the header), or MPEG_NO_ROOM when the output could
 * not hold the frame.
 */
KIV_EXPORT int MpegAudioL1MonoEncode(MpegAudioL1 *data, MpegAudioHdr *hdr, BitParser *bp);
KIV_EXPORT int MpegAudioL1StereoEncode(MpegAudioL1 *left, MpegAudioL1 *right, MpegAudioHdr *hdr,
                                       BitParser *bp);
KIV_EXPORT int MpegAudioL2MonoEncode(MpegAudioL2 *data, MpegAudioHdr *hdr, BitParser *bp);
KIV_EXPORT int MpegAudioL2StereoEncode(MpegAudioL2 *left, MpegAudioL2 *right, MpegAudioHdr *hdr,
                                       BitParser *bp);

/*
 * Coded-domain gain: moves every coded subband's scale-factor indexes by
 * steps (one index is 2^(1/3), about 2 dB; positive steps make the frame
 * quieter), clamped to 0 .. 62. Answers how many indexes were clamped.
 */
KIV_EXPORT int MpegAudioL2ShiftScaleFactors(MpegAudioL2 *data, int steps);

KIV_DECLARE_MPEG_CMD(MpegAudioL1NewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1FreeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1MonoParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1StereoParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1ToAudioCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2NewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2FreeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2MonoParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2StereoParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2ToAudioCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2ScaleFactorSumCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2ShiftScaleFactorsCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioSynDataNewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioSynDataFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1MonoEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL1StereoEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2MonoEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL2StereoEncodeCmd);

/* ---- Layer III ------------------------------------------------------------------- */

/* One frame's side information, scale factors and spectral values; per-granule,
 * per-channel arrays are indexed by gr * 2 + ch. */
typedef struct MpegAudioL3 {
    uint16_t mainDataBegin;
    uint8_t privateBits;
    uint8_t scfsi[4][2]; /* band group, channel */
    int16_t part23Length[4];
    int16_t bigValues[4]; /* clamped to 288 */
    uint8_t globalGain[4];
    uint8_t scalefacCompress[4];
    uint8_t windowSwitching[4];
    uint8_t blockType[4];
    uint8_t mixedBlock[4];
    uint8_t tableSelect[3][4];
    uint8_t subblockGain[3][4];
    uint8_t region0Count[4];
    uint8_t region1Count[4];
    uint8_t preflag[4];
    uint8_t scalefacScale[4];
    uint8_t count1TableSelect[4];
    int8_t scalefacShort[2][2][13][3];
    int8_t scalefacLong[2][2][23];
    int16_t nonzeroCount[4];
    int32_t is[2][2][576];
} MpegAudioL3;

/* The overlap store of the hybrid filter bank: per channel 32 x 18 values used. */
typedef struct MpegAudioGraData {
    double overlap[2][1024];
} MpegAudioGraData;

KIV_EXPORT MpegAudioL3 *MpegAudioL3New(void);
KIV_EXPORT void MpegAudioL3Free(MpegAudioL3 *data);
KIV_EXPORT MpegAudioGraData *MpegAudioGraDataNew(void);
KIV_EXPORT void MpegAudioGraDataFree(MpegAudioGraData *gra);

/*
 * Reads one frame's side information at bp (after the header), appends its
 * main data to the reservoir held by aux's stream and decodes the scale
 * factors and spectral values into data. 0; MPEG_AUDIO_UNSUPPORTED or
 * MPEG_AUDIO_CUT (the frame runs past the stream) or MPEG_NO_ROOM (the
 * reservoir stream cannot grow) with no cursor moved and nothing changed.
 * With fewer reservoir bytes than mainDataBegin, "not enough data to
 * decode" goes to stderr, the frame's granules are silent (all values 0)
 * and the reservoir keeps its bytes; the result is still 0.
 */
KIV_EXPORT int MpegAudioL3Parse(BitParser *bp, BitParser *aux, MpegAudioHdr *hdr, MpegAudioL3 *data);

/* Requantisation of the first count values of granule gr, channel ch into out[576]. */
KIV_EXPORT void RequantizeLong(MpegAudioL3 *data, int gr, int ch, double *out, int samplingFreqIndex,
                               int count);
KIV_EXPORT void RequantizeShort(MpegAudioL3 *data, int gr, int ch, double *out,
                                int samplingFreqIndex, int count);
KIV_EXPORT void RequantizeSwitch(MpegAudioL3 *data, int gr, int ch, double *out,
                                 int samplingFreqIndex, int count);

/*
 * 1152 samples of channel 0 (mono) or of both channels (stereo; a
 * single-channel stream gives the left channel in both buffers). 0, or
 * MPEG_AUDIO_UNSUPPORTED / MPEG_AUDIO_SHORT_OUTPUT with nothing written.
 */
KIV_EXPORT int MpegAudioL3MonoToAudio(MpegAudioHdr *hdr, MpegAudioL3 *data, MpegAudioSynData *syn,
                                      MpegAudioGraData *gra, AudioBuffer *pcm);
KIV_EXPORT int MpegAudioL3StereoToAudio(MpegAudioHdr *hdr, MpegAudioL3 *data,
                                        MpegAudioSynData *leftSyn, MpegAudioSynData *rightSyn,
                                        MpegAudioGraData *gra, AudioBuffer *leftPcm,
                                        AudioBuffer *rightPcm);

/*
 * The plain path of the Layer III reconstruction (reference IMDCT, no zero
 * skipping) with one synthesis state: it can serve one channel only, so
 * channel 0 is decoded into leftPcm and copied to rightPcm. 0, or the
 * results of MpegAudioL3StereoToAudio. No command reaches it.
 */
KIV_EXPORT int MpegAudioL3ToAudioSlow(MpegAudioHdr *hdr, MpegAudioL3 *data, MpegAudioSynData *syn,
                                      MpegAudioGraData *gra, AudioBuffer *leftPcm,
                                      AudioBuffer *rightPcm);

KIV_DECLARE_MPEG_CMD(MpegAudioL3NewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL3FreeCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL3ParseCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL3MonoToAudioCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioL3StereoToAudioCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioGraDataNewCmd);
KIV_DECLARE_MPEG_CMD(MpegAudioGraDataFreeCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegAudioHdr> { static constexpr const char *prefix = "kivMpgAHd"; };
template <> struct KivType<MpegAudioL1> { static constexpr const char *prefix = "kivMpgAL1"; };
template <> struct KivType<MpegAudioL2> { static constexpr const char *prefix = "kivMpgAL2"; };
template <> struct KivType<MpegAudioSynData> { static constexpr const char *prefix = "kivMpgSyn"; };
template <> struct KivType<MpegAudioL3> { static constexpr const char *prefix = "kivMpgAL3"; };
template <> struct KivType<MpegAudioGraData> { static constexpr const char *prefix = "kivMpgGra"; };
#endif

#endif
