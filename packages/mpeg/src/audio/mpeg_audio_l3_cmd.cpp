/*
 * mpeg_audio_l3_cmd.cpp --
 *
 *	Tcl commands of Layer III: the record, its parse, the to-audio steps
 *	and the granule overlap store.
 */
#include "kiv/mpegaudio.h"
#include "mpeg_audio_cmd.h"
#include "mpeg_hdr.h"

using namespace kiv;
using kiv::mpegaudio::AudioResult;

namespace {
constexpr const char *kNoBitParser = "%s: no such bitparser %s";
constexpr const char *kNoHdr = "%s: no such MPEG audio header %s";
constexpr const char *kNoL3 = "%s: no such MPEG layer 3 audio data %s";
constexpr const char *kNoSyn = "%s: no such audio syn data %s";
constexpr const char *kNoGra = "%s: no such MPEG audio granule data %s";
constexpr const char *kNoPcm = "%s: no such pcm data %s";
} // namespace

int MpegAudioL3NewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegAudioL3 *d = MpegAudioL3New();
    if (!d)
        return c.error("%s: error allocating the MPEG layer 3 audio data", c.name());
    return c.newHandle(d);
}

int MpegAudioL3FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL3 *d;
    if (!c.usage("audioData") || !c.take(d, kNoL3))
        return TCL_ERROR;
    MpegAudioL3Free(d);
    return c.ok();
}

int MpegAudioL3ParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp, *aux;
    MpegAudioHdr *hdr;
    MpegAudioL3 *d;
    if (!c.usage("bitParser auxillaryBp audioHdr audioData") || !c.handle(bp, kNoBitParser) ||
        !c.handle(aux, kNoBitParser) || !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL3))
        return TCL_ERROR;
    if (bp == aux)
        return c.error("%s: the stream and the reservoir need two parsers", c.name());
    return AudioResult(c, MpegAudioL3Parse(bp, aux, hdr, d), hdr, 3);
}

int MpegAudioL3MonoToAudioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    MpegAudioL3 *d;
    MpegAudioSynData *syn;
    MpegAudioGraData *gra;
    AudioBuffer *pcm;
    if (!c.usage("audioHdr audio synData prevGranule pcm") || !c.handle(hdr, kNoHdr) ||
        !c.handle(d, kNoL3) || !c.handle(syn, kNoSyn) || !c.handle(gra, kNoGra) ||
        !c.handle(pcm, kNoPcm))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL3MonoToAudio(hdr, d, syn, gra, pcm), hdr, 3);
}

int MpegAudioL3StereoToAudioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    MpegAudioL3 *d;
    MpegAudioSynData *ls, *rs;
    MpegAudioGraData *gra;
    AudioBuffer *lp, *rp;
    if (!c.usage("audioHdr audio leftSynData rightSynData prevGranule leftPcm rightPcm") ||
        !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL3) || !c.handle(ls, kNoSyn) ||
        !c.handle(rs, kNoSyn) || !c.handle(gra, kNoGra) || !c.handle(lp, kNoPcm) ||
        !c.handle(rp, kNoPcm))
        return TCL_ERROR;
    if (ls == rs && hdr->mode != 3)
        return c.error("%s: each channel needs its own synthesis state", c.name());
    return AudioResult(c, MpegAudioL3StereoToAudio(hdr, d, ls, rs, gra, lp, rp), hdr, 3);
}

int MpegAudioGraDataNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioGraData *g = MpegAudioGraDataNew();
    if (!g)
        return c.error("%s: error allocating the MPEG audio granule data", c.name());
    return c.newHandle(g);
}

int MpegAudioGraDataFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioGraData *g;
    if (!c.usageMessage(2, "wrong # args : should be %s audioGranuleData") ||
        !c.take(g, "%s: no such MPEG audio granule data %s"))
        return TCL_ERROR;
    MpegAudioGraDataFree(g);
    return c.ok();
}
