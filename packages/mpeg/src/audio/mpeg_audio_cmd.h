/*
 * mpeg_audio_cmd.h --
 *
 *	The command-side message of the audio-data results.
 */
#ifndef KIV_MPEG_AUDIO_CMD_H
#define KIV_MPEG_AUDIO_CMD_H

#include "kiv/cmd.h"
#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {
/*
 * The empty result for a non-negative result, else the message of the
 * MPEG_AUDIO_ or MPEG_NO_ROOM result (with -errorcode {KIV MPEG reason});
 * hdr and layer explain a refused header.
 */
int AudioResult(Cmd &c, int result, const MpegAudioHdr *hdr, int layer);
} // namespace kiv::mpegaudio

#endif
