/*
 * mpeg_audio_synthesis.h --
 *
 *	The fast synthesis path by name, for the tests that hold it against
 *	the reference.
 */
#ifndef KIV_MPEG_AUDIO_SYNTHESIS_H
#define KIV_MPEG_AUDIO_SYNTHESIS_H

#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {
/* The fast path: wide selects the best vector unit of the machine, else the generic loop. */
KIV_API void SubBandSynthesisFast(MpegAudioSynData *syn, const double *S, int16_t **out, bool wide);
} // namespace kiv::mpegaudio

#endif
