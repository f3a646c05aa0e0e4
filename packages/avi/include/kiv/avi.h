/*
 * avi.h --
 *
 *	AVI files and streams (the package KivAvi): files opened for reading
 *	or created for writing, their video and audio streams, frames decoded
 *	into and encoded from three ByteImages (red, green, blue), PCM samples
 *	written from AudioBuffers, the list of built-in codecs, and the audio
 *	converter interface.
 *
 *	The container layer is the package's own RIFF reader and writer
 *	(avi_riff.h): hdrl/avih/strl/strh/strf headers, the movi list, idx1
 *	and the OpenDML extensions (indx super-indexes, ix## standard indexes,
 *	RIFF AVIX segments). The built-in codecs are uncompressed 24-bit DIB
 *	(bottom-up, or top-down with a negative height), Motion JPEG through
 *	the JPEG package, and PCM audio of 8 or 16 bits.
 *
 *	Results: the C functions answer 0 on success or one of the codes
 *	below; AviTranslateError gives the text used in messages.
 *
 *	State is for the interpreter thread only; nothing is locked.
 */
#ifndef KIV_AVI_H
#define KIV_AVI_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/audio.h"
#include "kiv/bitstream.h"
#include "kiv/export.h"
#include "kiv/image.h"

/* The package's own codes. */
#define AVI_ERR_SIZE_MISMATCH 1   /* buffers are not the stream's size */
#define AVI_ERR_NOT_VIDEO 2       /* not a video stream */
#define AVI_ERR_NO_DECODE 3       /* no decoder, or the frame cannot be had */
#define AVI_ERR_NOT_INITIALIZED 4 /* a write on a stream that was opened, not created */
#define AVI_ERR_NO_STREAM 10      /* stream number out of range */
#define AVI_ERR_NOT_RGB 14        /* video stream of other than 24-bit pixels */
#define AVI_ERR_NOT_AUDIO 22      /* audio written to a stream that is not an audio stream */

/* The container and codec codes (32-bit values as the platform numbers them). */
#define AVI_MAKE_ERR(n) ((int32_t)(0x80044000u + (n)))
#define REGDB_E_CLASSNOTREG ((int32_t)0x80040154u)
#define AVIERR_UNSUPPORTED AVI_MAKE_ERR(101)
#define AVIERR_BADFORMAT AVI_MAKE_ERR(102)
#define AVIERR_MEMORY AVI_MAKE_ERR(103)
#define AVIERR_INTERNAL AVI_MAKE_ERR(104)
#define AVIERR_BADFLAGS AVI_MAKE_ERR(105)
#define AVIERR_BADPARAM AVI_MAKE_ERR(106)
#define AVIERR_BADSIZE AVI_MAKE_ERR(107)
#define AVIERR_BADHANDLE AVI_MAKE_ERR(108)
#define AVIERR_FILEREAD AVI_MAKE_ERR(109)
#define AVIERR_FILEWRITE AVI_MAKE_ERR(110)
#define AVIERR_FILEOPEN AVI_MAKE_ERR(111)
#define AVIERR_COMPRESSOR AVI_MAKE_ERR(112)
#define AVIERR_NOCOMPRESSOR AVI_MAKE_ERR(113)
#define AVIERR_READONLY AVI_MAKE_ERR(114)
#define AVIERR_NODATA AVI_MAKE_ERR(115)
#define AVIERR_BUFFERTOOSMALL AVI_MAKE_ERR(116)
#define AVIERR_CANTCOMPRESS AVI_MAKE_ERR(117)
#define AVIERR_USERABORT AVI_MAKE_ERR(198)
#define AVIERR_ERROR AVI_MAKE_ERR(199)

/* Stream types. */
#define AVI_TYPE_VIDEO 1
#define AVI_TYPE_AUDIO 2

/* An open or created file. `file` is the container object (opaque). */
typedef struct AviFile {
    void *file;
    int32_t numStreams; /* streams in the file (created: one per stream created) */
    int32_t length;     /* frames when opened, 0 when created */
} AviFile;

typedef struct AviVideoSub {
    void *decoder;        /* frame decoder; NULL until decoding starts */
    void *compressed;     /* frame encoder of a created stream, else NULL */
    uint8_t *frameBuffer; /* bottom-up DIB of a created stream, else NULL */
    int16_t width;
    int16_t height;      /* rows (the magnitude of biHeight) */
    int16_t fps;         /* dwRate / dwScale (0 when dwScale is 0), or the requested rate */
    int16_t keyInterval; /* created streams: a key frame every keyInterval frames */
} AviVideoSub;

typedef struct AviAudioSub {
    int16_t numChannels;
    int32_t samplesPerSec;
    int16_t bitsPerSample;
    uint8_t waveFormat[18]; /* WAVEFORMATEX, little-endian, cbSize 0 */
} AviAudioSub;

/* A stream of a file. `stream` is the container's stream object (opaque). */
typedef struct AviStream {
    void *stream;
    int32_t type;   /* AVI_TYPE_VIDEO or AVI_TYPE_AUDIO */
    uint32_t codec; /* fccHandler (opened) or the requested codec (created video); first
                       character in the low byte */
    int32_t length; /* frames (video) or sample frames (audio) */
    int32_t start;
    int32_t position; /* next frame or sample frame to read or write */
    void *sub;        /* AviVideoSub, AviAudioSub (created audio) or NULL (opened audio) */
} AviStream;

/* The converter record; none can be made (no conversion driver is built in). */
typedef struct AudioConv {
    int32_t formatTag;
    int32_t samplesPerSec;
    int32_t destBytesPerSec;
    int32_t bitsPerSample;
    int32_t numChannels;
    void *driver;
    void *stream;
    uint8_t *destFormat;
    uint8_t *pcmFormat;
} AudioConv;

/* What avi_codec_info describes. */
typedef struct AviCodecInfoRec {
    uint32_t id;
    int16_t type; /* 0 audio, 1 video */
    int16_t version;
    char name[16];
    char description[128];
} AviCodecInfoRec;

KIV_EXPORT const char *AviTranslateError(int32_t code);

KIV_EXPORT int32_t AviFileOpen(const char *filename, AviFile **out);
KIV_EXPORT int32_t AviFileCreate(const char *filename, AviFile **out);
KIV_EXPORT int32_t AviFileClose(AviFile *file);
KIV_EXPORT int32_t AviStreamOpen(AviFile *file, int n, AviStream **out);
KIV_EXPORT int32_t AviStreamClose(AviStream *stream);
KIV_EXPORT int32_t AviVideoStreamCreate(AviFile *file, uint32_t codec, int w, int h, int fps,
                                        int keyInterval, int quality, int bitRate, AviStream **out);
KIV_EXPORT int32_t AviAudioStreamCreate(AviFile *file, int nChannels, int bits, int rate,
                                        AviStream **out);
KIV_EXPORT int32_t AviStreamStartDecode(AviStream *stream);
KIV_EXPORT int32_t AviStreamStopDecode(AviStream *stream);
KIV_EXPORT int32_t AviVideoFrameRead(AviStream *stream, ByteImage *r, ByteImage *g, ByteImage *b);
KIV_EXPORT int32_t AviVideoFrameWrite(AviStream *stream, ByteImage *r, ByteImage *g, ByteImage *b);
KIV_EXPORT int32_t AviVideoFrameSkip(AviStream *stream);
KIV_EXPORT int32_t AviVideoFrameTell(AviStream *stream);
KIV_EXPORT int32_t AviVideoFrameRewind(AviStream *stream);
KIV_EXPORT int32_t AviVideoFrameSeek(AviStream *stream, int frame);
KIV_EXPORT int32_t AviAudioFrameWrite(AviStream *stream, AudioBuffer *audio, int32_t *written);
/*
 * Reads sample frames at the stream's position into audio: as many whole
 * frames as its `length` samples hold (and its memory), at most what the
 * stream has left; 8-bit streams give unsigned bytes, 16-bit ones signed
 * samples. *read receives the frames read (0 at the end).
 */
KIV_EXPORT int32_t AviAudioFrameRead(AviStream *stream, AudioBuffer *audio, int32_t *read);
/* The PCM format of an audio stream (format tag, channels, rate, bits); AVI_ERR_NOT_AUDIO else. */
KIV_EXPORT int32_t AviStreamAudioFormat(AviStream *stream, int *formatTag, int *channels, int *rate,
                                        int *bits);
/* The stream's rate as its header holds it: dwRate units per dwScale seconds (frames per second
 * of a video stream = rate / scale). Always 0. */
KIV_EXPORT int32_t AviStreamGetRate(AviStream *stream, uint32_t *rate, uint32_t *scale);
/*
 * Sets the frame rate of a created video stream to rate / scale frames per second exactly
 * (30000 / 1001 for 29.97), before the file's first chunk is written; the stream's `fps`
 * becomes rate / scale in whole frames. AVI_ERR_NOT_VIDEO, AVI_ERR_NOT_INITIALIZED (an opened
 * stream), AVIERR_BADPARAM (a zero term, or more than 32767 frames a second) or
 * AVIERR_UNSUPPORTED (chunks already written).
 */
KIV_EXPORT int32_t AviVideoStreamSetRate(AviStream *stream, uint32_t rate, uint32_t scale);
KIV_EXPORT int AviGetNumOfCodecs(void);
/* 0, or -1 for a number outside the list. */
KIV_EXPORT int AviCodecInfo(int n, AviCodecInfoRec *info);

KIV_EXPORT int32_t AudioConvNew(int formatTag, int freq, int bps, int nc, AudioConv **out);
KIV_EXPORT void AudioConvFree(AudioConv *conv);
KIV_EXPORT int32_t AudioConvEncode(AudioConv *conv, AudioBuffer *audio, BitParser *bp,
                                   int32_t *consumed);

#define KIV_DECLARE_AVI_CMD(name)                                                                  \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_AVI_CMD(AviFileOpenCmd);
KIV_DECLARE_AVI_CMD(AviFileCreateCmd);
KIV_DECLARE_AVI_CMD(AviFileCloseCmd);
KIV_DECLARE_AVI_CMD(AviFileFieldCmd);
KIV_DECLARE_AVI_CMD(AviStreamOpenCmd);
KIV_DECLARE_AVI_CMD(AviStreamCloseCmd);
KIV_DECLARE_AVI_CMD(AviVideoStreamCreateCmd);
KIV_DECLARE_AVI_CMD(AviAudioStreamCreateCmd);
KIV_DECLARE_AVI_CMD(AviStreamStartDecodeCmd);
KIV_DECLARE_AVI_CMD(AviStreamStopDecodeCmd);
KIV_DECLARE_AVI_CMD(AviStreamFieldCmd);
KIV_DECLARE_AVI_CMD(AviGetNumOfCodecsCmd);
KIV_DECLARE_AVI_CMD(AviCodecInfoCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameReadCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameWriteCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameSkipCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameTellCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameRewindCmd);
KIV_DECLARE_AVI_CMD(AviVideoFrameSeekCmd);
KIV_DECLARE_AVI_CMD(AviAudioFrameWriteCmd);
KIV_DECLARE_AVI_CMD(AviAudioFrameReadCmd);
KIV_DECLARE_AVI_CMD(AviStreamGetAudioFormatCmd);
KIV_DECLARE_AVI_CMD(AviStreamGetRateCmd);
KIV_DECLARE_AVI_CMD(AviVideoStreamSetRateCmd);
KIV_DECLARE_AVI_CMD(AudioConvNewCmd);
KIV_DECLARE_AVI_CMD(AudioConvFreeCmd);
KIV_DECLARE_AVI_CMD(AudioConvEncodeCmd);
KIV_DECLARE_AVI_CMD(WaveHdrNewFromAudioConvCmd);

#ifdef __cplusplus
#include <cstddef>
namespace kiv::avi {
/* The byte size at which a written file starts a new RIFF segment (1 GiB by default). */
KIV_API void SetSegmentLimit(uint64_t bytes);
} // namespace kiv::avi
template <class T> struct KivType;
template <> struct KivType<AviFile> { static constexpr const char *prefix = "aviFile__"; };
template <> struct KivType<AviStream> { static constexpr const char *prefix = "aviStream"; };
template <> struct KivType<AudioConv> { static constexpr const char *prefix = "audioConv"; };
#endif

#endif /* KIV_AVI_H */
