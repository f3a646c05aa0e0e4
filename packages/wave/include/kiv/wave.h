/*
 * wave.h --
 *
 *	RIFF WAVE headers (WaveHdr) read and written at a BitParser's byte
 *	cursor, and playback of AudioBuffers on the process's one wave output
 *	device.
 *
 *	The device is reached through a small table of operations
 *	(KivWaveDevice), chosen at each open. Built in are ALSA (libasound,
 *	loaded at run time when present) and a null sink: it accepts every
 *	well-formed PCM, A-law or mu-law format, reads each buffer it is given
 *	once (so a bad buffer shows up at once, not later) and reports it
 *	played as soon as it was queued. The environment variable
 *	KIV_WAVE_DEVICE picks one: "null", "alsa" (ALSA's default PCM),
 *	"alsa:NAME" (a named PCM); unset, ALSA's default PCM is used when it
 *	opens and the null sink otherwise. A device asked for by name that does
 *	not open is a refusal, not a fall-back. Hosts with another sound
 *	service, and tests, install their own table with KivWaveSetDevice.
 *
 *	State is process-wide and for the interpreter thread only.
 */
#ifndef KIV_WAVE_H
#define KIV_WAVE_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/audio.h"
#include "kiv/bitstream.h"
#include "kiv/export.h"

typedef struct WaveHdr {
    int32_t format;        /* format tag: 1 PCM, 6 A-law, 7 mu-law, others as in the file */
    int32_t numOfChan;     /* channels */
    int32_t samplesPerSec; /* sampling rate */
    int32_t bytesPerSec;   /* average bytes per second */
    int32_t blockAlign;    /* bytes per sample frame */
    int32_t bitsPerSample; /* bits per sample */
    int32_t dataLen;       /* byte length of the data chunk (the file's 32 bits as they are) */
    uint8_t *extra;        /* extra format bytes owned by the header, or NULL */
    int32_t extraSize;     /* number of extra format bytes */
    int32_t subFormat;     /* format tag of an extensible (0xFFFE) header's sub-format, else 0 */
} WaveHdr;

/* Results of WaveHdrParse besides the byte count. */
#define KIV_WAVE_INVALID 0    /* not RIFF/WAVE, "data" before "fmt ", or a fmt chunk too short */
#define KIV_WAVE_TRUNCATED -1 /* the header runs past the stream's data; cursor put back */

/* A header with the defaults: PCM, 1 channel, 11025 Hz, 11025 bytes/s, align 1, 8 bits. */
KIV_EXPORT WaveHdr *WaveHdrNew(void);
/* Releases extra and the header. */
KIV_EXPORT void WaveHdrFree(WaveHdr *hdr);
/*
 * Reads a header at bp's cursor (byte-synchronised), passing every chunk
 * other than "fmt " and "data" by its even-padded size. Answers the bytes
 * consumed (the cursor is then after the "data" size, on the first
 * sample), KIV_WAVE_INVALID (not RIFF/WAVE, a fmt chunk too short, "data"
 * before "fmt ") with the cursor after the bytes read, or
 * KIV_WAVE_TRUNCATED with the cursor where it was when the data end
 * before the "data" chunk's size.
 */
KIV_EXPORT int WaveHdrParse(BitParser *bp, WaveHdr *hdr);
/*
 * Writes the 44-byte header (plus 2 + extraSize with extra bytes) at bp's
 * cursor. Answers the bytes written, or -1 with nothing written when the
 * stream's buffer has not that much room after the cursor (or extraSize is
 * out of range).
 */
KIV_EXPORT int WaveHdrEncode(WaveHdr *hdr, BitParser *bp);

/* ---- Wave output ------------------------------------------------------------------- */

/* Result codes of the playback functions. */
#define KIV_WAVE_OK 0
#define KIV_WAVE_REFUSED 1      /* the device refused (open, prepare, write or close) */
#define KIV_WAVE_ALREADY_OPEN 2 /* open while a device is open */
#define KIV_WAVE_NOT_OPEN 3     /* any other call while no device is open */
#define KIV_WAVE_BAD_LENGTH 4   /* a write longer than the prepared samples, or negative */

KIV_EXPORT int WaveOutOpen(WaveHdr *hdr);
/* Refused (1) only while a queued buffer has not finished playing. */
KIV_EXPORT int WaveOutClose(void);
/*
 * Prepares the device's one buffer over audio's samples (its length is
 * the sample count; the write gives the byte count). The buffer keeps a
 * reference on the samples until the next prepare or the close, so freeing
 * the AudioBuffer meanwhile is harmless. Refused while the previous buffer
 * is still playing.
 */
KIV_EXPORT int WaveAudioPrepPlay(AudioBuffer *audio);
/* Queues length bytes of the prepared buffer (at most the bytes its samples span). */
KIV_EXPORT int WaveAudioPlay(int length);
/* 1 when no device is open or the last buffer has finished, else 0. */
KIV_EXPORT int WaveOutDone(void);

/* The format a device is opened with. */
typedef struct KivWaveFormat {
    int32_t formatTag, channels, samplesPerSec, avgBytesPerSec, blockAlign, bitsPerSample;
} KivWaveFormat;

/* Flags of the playback buffer. */
#define KIV_WHDR_DONE 0x01u     /* played (set by the device) */
#define KIV_WHDR_PREPARED 0x02u /* prepared and not yet unprepared */
#define KIV_WHDR_INQUEUE 0x10u  /* queued and not yet done */

/* The device's one playback buffer. */
typedef struct KivWaveBuffer {
    const uint8_t *data; /* first byte */
    int32_t length;      /* bytes to play (set by prepare, then by each write) */
    uint32_t flags;      /* KIV_WHDR_* */
    int32_t loops;       /* always 0 */
} KivWaveBuffer;

/*
 * A device. Each operation answers 0 on success, anything else for a
 * refusal. write hands the buffer over; the device sets KIV_WHDR_DONE
 * (and clears KIV_WHDR_INQUEUE) when it has played it, at the latest when
 * poll is called after the sound has ended. context is passed to each call.
 */
typedef struct KivWaveDevice {
    int (*open)(void *context, const KivWaveFormat *format);
    int (*write)(void *context, KivWaveBuffer *buffer);
    void (*poll)(void *context, KivWaveBuffer *buffer);
    int (*close)(void *context);
    void *context;
} KivWaveDevice;

/*
 * Installs device (NULL: back to the choice by environment) for the next open.
 * Answers 0, or -1 (nothing changed) while a device is open. The table
 * must stay valid until another one is installed.
 */
KIV_EXPORT int KivWaveSetDevice(const KivWaveDevice *device);

/* ---- Command procedures ---------------------------------------------------------------- */

#define KIV_DECLARE_WAVE_CMD(name)                                                                 \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_WAVE_CMD(WaveHdrNewCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrParseCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrFreeCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrEncodeCmd);
KIV_DECLARE_WAVE_CMD(WaveOutOpenCmd);
KIV_DECLARE_WAVE_CMD(WaveOutCloseCmd);
KIV_DECLARE_WAVE_CMD(WaveAudioPrepPlayCmd);
KIV_DECLARE_WAVE_CMD(WaveAudioPlayCmd);
KIV_DECLARE_WAVE_CMD(WaveOutDoneCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetFormatCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetFormatCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetNumOfChanCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetNumOfChanCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetSamplesPerSecCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetSamplesPerSecCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetBytesPerSecCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetBytesPerSecCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetBlockAlignCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetBlockAlignCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetBitsPerSampleCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetBitsPerSampleCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetDataLenCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrGetSubFormatCmd);
KIV_DECLARE_WAVE_CMD(WaveHdrSetDataLenCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<WaveHdr> { static constexpr const char *prefix = "kivWavHdr"; };
#endif

#endif /* KIV_WAVE_H */
