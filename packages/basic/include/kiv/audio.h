/*
 * audio.h --
 *
 *	AudioBuffer: a run of PCM samples, 8-bit unsigned (silence 128) or
 *	16-bit signed (silence 0), mono or interleaved stereo (left, right).
 *	The record does not store the sample width: the Audio8... or Audio16...
 *	operation used decides how the samples are read.
 *
 *	Memory. An owner (Audio8New, Audio16New) holds a reference-counted block
 *	of its samples. A clip, a cast from a BitStream and a BitStream cast
 *	from a buffer hold a further reference on the same block, so each of
 *	them stays valid when the object whose memory it shows is freed first.
 *
 *	Bounds. Every operation works on the samples that really lie in the
 *	record's memory: for a record with a block, at most as many samples of
 *	the operation's width as fit between firstSample and the end of the
 *	block (KivAudioSamples8/16), and never more than `length`. Reading a
 *	16-bit operation over an 8-bit buffer therefore sees half the count, and
 *	a `length` set too large by a C caller is cut to the memory. Records
 *	built by C callers without a block are trusted as they are.
 */
#ifndef KIV_AUDIO_H
#define KIV_AUDIO_H

#include <stddef.h>
#include <stdint.h>
#include <tcl.h>

#include "kiv/bitstream.h"
#include "kiv/block.h"
#include "kiv/export.h"

typedef struct AudioBuffer {
    int32_t start;        /* first sample's offset in the root buffer, in samples (a cast from
                             a stream: the offset given to the cast) */
    int32_t length;       /* number of samples */
    uint8_t *firstSample; /* address of the first sample */
    uint8_t *buffer;      /* start of the root allocation */
    uint8_t isVirtual;    /* 1 when the samples belong to another object */
    /* Private. */
    KivBlock *block; /* reference on the memory shown (NULL for a C caller's own record) */
} AudioBuffer;

/* Samples of one byte / two bytes that an operation may touch (see Bounds above). */
KIV_EXPORT int32_t KivAudioSamples8(const AudioBuffer *audio);
KIV_EXPORT int32_t KivAudioSamples16(const AudioBuffer *audio);

/* ---- Creation and windows --------------------------------------------------------- */

/* An owner of n samples (uninitialised; NULL for a negative n or no memory). */
KIV_EXPORT AudioBuffer *Audio8New(int n);
KIV_EXPORT AudioBuffer *Audio16New(int n);
/* Frees the record and drops its reference on the samples. */
KIV_EXPORT void AudioFree(AudioBuffer *audio);
/*
 * A virtual buffer of n samples from `offset` samples into audio, cut to
 * the samples audio has (empty when offset is at or past its end). NULL for
 * a negative offset or n.
 */
KIV_EXPORT AudioBuffer *Audio8Clip(AudioBuffer *audio, int offset, int n);
KIV_EXPORT AudioBuffer *Audio16Clip(AudioBuffer *audio, int offset, int n);
/* The same written into an existing clip: 0, or -1 (nothing changed) for negative numbers or
 * an owner as target (it would lose its samples). */
KIV_EXPORT int Audio8Reclip(AudioBuffer *audio, int offset, int n, AudioBuffer *clip);
KIV_EXPORT int Audio16Reclip(AudioBuffer *audio, int offset, int n, AudioBuffer *clip);

/*
 * Virtual buffers over a stream's buffer: n 8-bit samples from byte offset,
 * or n 16-bit samples from sample offset (byte 2 * offset). The samples
 * must lie inside the buffer's capacity (they may lie past the data end, so
 * that a decoder can fill a stream in place); NULL otherwise.
 */
KIV_EXPORT AudioBuffer *BitStreamCastToAudio8(BitStream *bs, int offset, int n);
KIV_EXPORT AudioBuffer *BitStreamCastToAudio16(BitStream *bs, int offset, int n);
/* A full virtual stream over the samples (length or 2 * length bytes); NULL when out of memory. */
KIV_EXPORT BitStream *Audio8CastToBitStream(AudioBuffer *audio);
KIV_EXPORT BitStream *Audio16CastToBitStream(AudioBuffer *audio);

/* ---- Filling and copying ---------------------------------------------------------- */

/* Every sample becomes the low 8 bits of value. */
KIV_EXPORT void Audio8Set(AudioBuffer *audio, int value);
/* Sets the samples offset, offset + stride, ... to the end. Nothing for offset < 0 or stride < 1.
 */
KIV_EXPORT void Audio8SetSome(AudioBuffer *audio, int value, int offset, int stride);
KIV_EXPORT void Audio16SetSome(AudioBuffer *audio, int value, int offset, int stride);
/* Copies min(src, dest) samples to the start of dest (overlap allowed). */
KIV_EXPORT void Audio8Copy(AudioBuffer *src, AudioBuffer *dest);
KIV_EXPORT void Audio16Copy(AudioBuffer *src, AudioBuffer *dest);
/*
 * Copies src[srcOffset + k * srcStride] to dest[destOffset + k * destStride]
 * for every k at which both positions lie inside their buffers. Nothing for
 * a negative offset or a stride below 1.
 */
KIV_EXPORT void Audio8CopySome(AudioBuffer *src, AudioBuffer *dest, int srcOffset, int srcStride,
                               int destOffset, int destStride);
KIV_EXPORT void Audio16CopySome(AudioBuffer *src, AudioBuffer *dest, int srcOffset, int srcStride,
                                int destOffset, int destStride);
/* left[k] = stereo[2k], right[k] = stereo[2k + 1] for k below min(stereo / 2, left, right). */
KIV_EXPORT void Audio8Split(AudioBuffer *stereo, AudioBuffer *left, AudioBuffer *right);
KIV_EXPORT void Audio16Split(AudioBuffer *stereo, AudioBuffer *left, AudioBuffer *right);
/* stereo[2k] = left[k], stereo[2k + 1] = right[k] for k below min(left, right, stereo / 2). */
KIV_EXPORT void Audio8Merge(AudioBuffer *left, AudioBuffer *right, AudioBuffer *stereo);
KIV_EXPORT void Audio16Merge(AudioBuffer *left, AudioBuffer *right, AudioBuffer *stereo);

/* ---- Resampling ------------------------------------------------------------------- */

/* out[k] = in[2k] (in[4k]); out.length becomes the count written, min(in / 2 (4), out). */
KIV_EXPORT void Audio8ResampleHalf(AudioBuffer *in, AudioBuffer *out);
KIV_EXPORT void Audio16ResampleHalf(AudioBuffer *in, AudioBuffer *out);
KIV_EXPORT void Audio8ResampleQuarter(AudioBuffer *in, AudioBuffer *out);
KIV_EXPORT void Audio16ResampleQuarter(AudioBuffer *in, AudioBuffer *out);
/*
 * outSamples samples (at most out's length) by linear interpolation: the
 * step inSamples / outSamples is held in single precision and so is the
 * position p, which starts at 0 and grows by the step after each output;
 * output i is trunc(in[f] * (1 - t) + t * in[f + 1]), f = floor(p),
 * t = p - f. Input positions are clamped to the last sample in the
 * buffer, so the neighbour of the last one is itself. Answers the count
 * written, or -1 (nothing written) for negative counts.
 */
KIV_EXPORT int Audio8ResampleLinear(AudioBuffer *in, int inSamples, int outSamples,
                                    AudioBuffer *out);
KIV_EXPORT int Audio16ResampleLinear(AudioBuffer *in, int inSamples, int outSamples,
                                     AudioBuffer *out);
/*
 * outSamples samples (at most out's length) by picking in[trunc(p + 0.5)],
 * p starting at 0 and growing by the step inSamples / outSamples (computed
 * in single precision, accumulated in double); positions are clamped to the
 * last sample. Answers the count written, or -1 for negative counts.
 */
KIV_EXPORT int Audio8ResampleDecimate(AudioBuffer *in, int inSamples, int outSamples,
                                      AudioBuffer *out);
KIV_EXPORT int Audio16ResampleDecimate(AudioBuffer *in, int inSamples, int outSamples,
                                       AudioBuffer *out);

/* ---- Measures --------------------------------------------------------------------- */

/* Largest absolute sample value; the 8-bit version reads its bytes as signed 8-bit values. */
KIV_EXPORT int Audio8MaxAbs(AudioBuffer *audio);
KIV_EXPORT int Audio16MaxAbs(AudioBuffer *audio);
/*
 * Number of whole chunks of chunkSize samples (0 for chunkSize < 1); *sums
 * receives a malloc'd array of their sums of |sample| (8-bit: |sample - 128|)
 * that the caller frees, or NULL when there are no chunks. A sum too large
 * for 32 bits is saturated at INT32_MAX (the commands answer exact sums).
 */
KIV_EXPORT int Audio8ChunkAbsSum(AudioBuffer *audio, int chunkSize, int32_t **sums);
KIV_EXPORT int Audio16ChunkAbsSum(AudioBuffer *audio, int chunkSize, int32_t **sums);

/* ---- Command procedures ----------------------------------------------------------- */

#define KIV_DECLARE_AUDIO_CMD(name)                                                                \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_AUDIO_CMD(Audio8NewCmd);
KIV_DECLARE_AUDIO_CMD(Audio16NewCmd);
KIV_DECLARE_AUDIO_CMD(AudioFreeCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ClipCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ClipCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ReclipCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ReclipCmd);
KIV_DECLARE_AUDIO_CMD(Audio8SetCmd);
KIV_DECLARE_AUDIO_CMD(Audio8SetSomeCmd);
KIV_DECLARE_AUDIO_CMD(Audio16SetSomeCmd);
KIV_DECLARE_AUDIO_CMD(Audio8CopyCmd);
KIV_DECLARE_AUDIO_CMD(Audio16CopyCmd);
KIV_DECLARE_AUDIO_CMD(Audio8CopySomeCmd);
KIV_DECLARE_AUDIO_CMD(Audio16CopySomeCmd);
KIV_DECLARE_AUDIO_CMD(Audio8SplitCmd);
KIV_DECLARE_AUDIO_CMD(Audio16SplitCmd);
KIV_DECLARE_AUDIO_CMD(Audio8MergeCmd);
KIV_DECLARE_AUDIO_CMD(Audio16MergeCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ResampleHalfCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ResampleHalfCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ResampleQuarterCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ResampleQuarterCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ResampleLinearCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ResampleLinearCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ResampleDecimateCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ResampleDecimateCmd);
KIV_DECLARE_AUDIO_CMD(Audio8MaxAbsCmd);
KIV_DECLARE_AUDIO_CMD(Audio16MaxAbsCmd);
KIV_DECLARE_AUDIO_CMD(Audio8ChunkAbsSumCmd);
KIV_DECLARE_AUDIO_CMD(Audio16ChunkAbsSumCmd);
KIV_DECLARE_AUDIO_CMD(AudioGetStartOffsetCmd);
KIV_DECLARE_AUDIO_CMD(AudioGetNumOfSamplesCmd);
KIV_DECLARE_AUDIO_CMD(BitStreamCastToAudio8Cmd);
KIV_DECLARE_AUDIO_CMD(BitStreamCastToAudio16Cmd);
KIV_DECLARE_AUDIO_CMD(Audio8CastToBitStreamCmd);
KIV_DECLARE_AUDIO_CMD(Audio16CastToBitStreamCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<AudioBuffer> { static constexpr const char *prefix = "kivAudio_"; };
#endif

#endif /* KIV_AUDIO_H */
