/*
 * mpeg_audio_cmd.h --
 *
 *	What the audio command files share: the lookup messages of the common
 *	records, the new and free commands of a record, and the command-side
 *	message of the audio-data results.
 */
#ifndef KIV_MPEG_AUDIO_CMD_H
#define KIV_MPEG_AUDIO_CMD_H

#include "kiv/cmd.h"
#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {

constexpr const char *kNoBitParser = "%s: no such bitparser %s";
constexpr const char *kNoHdr = "%s: no such MPEG audio header %s";
constexpr const char *kNoSyn = "%s: no such audio syn data %s";
constexpr const char *kNoPcm = "%s: no such pcm data %s";

/*
 * A new record from make under its handle; "<name>: error allocating the
 * <what>" when make fails. Unless anyArgs, a call with arguments is a usage
 * error.
 */
template <class T>
int NewRecord(Tcl_Interp *interp, int argc, const char *argv[], T *(*make)(), const char *what,
              bool anyArgs) {
    Cmd c(interp, argc, argv);
    if (!anyArgs && !c.usage(""))
        return TCL_ERROR;
    T *rec = make();
    if (!rec)
        return c.error("%s: error allocating the %s", c.name(), what);
    return c.newHandle(rec);
}

/* Takes the record named by the next argument out of the registry and releases it. */
template <class T> int FreeRecord(Cmd &c, const char *lookup, void (*release)(T *)) {
    T *rec;
    if (!c.take(rec, lookup))
        return TCL_ERROR;
    release(rec);
    return c.ok();
}

/*
 * The empty result for a non-negative result, else the message of the
 * MPEG_AUDIO_ or MPEG_NO_ROOM result (with -errorcode {KIV MPEG reason});
 * hdr and layer explain a refused header.
 */
int AudioResult(Cmd &c, int result, const MpegAudioHdr *hdr, int layer);
} // namespace kiv::mpegaudio

#endif
