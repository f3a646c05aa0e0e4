/*
 * mpeg_audio_l3_stages.h --
 *
 *	The Layer III reconstruction stages between requantisation and the
 *	polyphase synthesis.
 */
#ifndef KIV_MPEG_AUDIO_L3_STAGES_H
#define KIV_MPEG_AUDIO_L3_STAGES_H

#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {
/* Middle/side and intensity stereo of granule gr over both channels' 576 values. */
void L3Stereo(const MpegAudioHdr *hdr, const MpegAudioL3 *d, int gr, double *left, double *right);

/* The plain and the fast IMDCT of one long block (18 in, 36 out, windowed by type bt). */
KIV_API void L3ImdctLongReference(const double *x, double *y, int bt);
KIV_API void L3ImdctLongFast(const double *x, double *y, int bt);
/* The three short transforms of one subband (x[3k + w]), overlapped into y[36]. */
KIV_API void L3ImdctShortReference(const double *x, double *y);
KIV_API void L3ImdctShortFast(const double *x, double *y);
} // namespace kiv::mpegaudio

#endif
