/*
 * wave_internal.h --
 *
 *	Texts shared by the WAV package's source files.
 */
#ifndef KIV_WAVE_INTERNAL_H
#define KIV_WAVE_INTERNAL_H

namespace kiv::wave {

/* Lookup message of a header argument (command name, handle). */
constexpr const char *kNoHeader = "%s: no such wave header %s";

} // namespace kiv::wave

#endif
