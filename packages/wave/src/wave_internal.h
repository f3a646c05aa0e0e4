/*
 * wave_internal.h --
 *
 *	Texts and pieces shared by the WAV package's source files.
 */
#ifndef KIV_WAVE_INTERNAL_H
#define KIV_WAVE_INTERNAL_H

#include <string>

#include "kiv/wave.h"

namespace kiv::wave {

/* Lookup message of a header argument (command name, handle). */
constexpr const char *kNoHeader = "%s: no such wave header %s";

/*
 * The formats a device is asked to play: PCM with 8 or 16 bits, A-law or
 * mu-law with 8, 1 to 8 channels, a rate of 1 Hz to 384 kHz, and a block
 * size and byte rate that agree with them.
 */
bool FormatPlayable(const KivWaveFormat *f);

/* Whether libasound could be loaded (dlopen) with every function playback needs. */
bool AlsaLibraryPresent();

/*
 * The ALSA device, set to open the PCM named pcmName ("default", "hw:0",
 * a name from the ALSA configuration), or NULL when libasound is missing.
 * The table stays valid; its open answers 1 when the PCM does not open
 * or refuses the format.
 */
const KivWaveDevice *AlsaDevice(const std::string &pcmName);

} // namespace kiv::wave

#endif
