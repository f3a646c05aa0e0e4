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
/*
 * History value i of a state made by that path: the wide path on a machine
 * with AVX2 and FMA keeps its history as floats in the record's storage, so
 * a state belongs to the path that made it (the path is fixed per process).
 */
KIV_API double SynthesisHistory(const MpegAudioSynData *syn, int i, bool wide);
} // namespace kiv::mpegaudio

#endif
