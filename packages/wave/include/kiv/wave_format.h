/*
 * wave_format.h --
 *
 *	The common format block of a wave header for the packages that write
 *	one of their own (the AVI writer's audio streams) and for tools: the
 *	fields of a linear PCM format, and the 16 bytes that the fmt chunk of
 *	a WAVE file and the format of an AVI audio stream begin with.
 */
#ifndef KIV_WAVE_FORMAT_H
#define KIV_WAVE_FORMAT_H

#include <stdint.h>

#include "kiv/export.h"
#include "kiv/wave.h"

namespace kiv::wave {

/* Bytes of the format block: tag, channels (16 bits), rate, byte rate (32), align, bits (16). */
constexpr int kFormatBlockBytes = 16;

/*
 * Sets hdr's format fields to linear PCM of the given channels, rate and
 * sample bits: tag 1, block alignment channels x bits / 8 and byte rate
 * rate x alignment. The data length and extra bytes are left as they are.
 */
KIV_API void SetPcmFormat(WaveHdr *hdr, int channels, int samplesPerSec, int bitsPerSample);

/* Writes hdr's format fields as the format block, little-endian, each cut to its width. */
KIV_API void PutFormatBlock(const WaveHdr *hdr, uint8_t out[kFormatBlockBytes]);

} // namespace kiv::wave

#endif /* KIV_WAVE_FORMAT_H */
