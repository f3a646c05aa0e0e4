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
using namespace kiv::mpegaudio;

namespace {
// Both formats take the command name first and the handle text second, the order the shared lookup
// messages use.
constexpr const char *kNoL3 = "%s: no such MPEG layer 3 audio data %s";
constexpr const char *kNoGra = "%s: no such MPEG audio granule data %s";
} // namespace

// Passing false for anyArgs makes any extra argument a usage error, so a stray word creates no
// record.
int MpegAudioL3NewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewRecord<MpegAudioL3>(interp, argc, argv, MpegAudioL3New, "MPEG layer 3 audio data",
                                  false);
}

int MpegAudioL3FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage("audioData"))
        return TCL_ERROR;
    return FreeRecord<MpegAudioL3>(c, kNoL3, MpegAudioL3Free);
}

// Reads one frame's audio data from the stream parser, with the second parser as the reservoir. A
// non-negative parse result becomes an empty Tcl result, so a script never sees the number itself.
int MpegAudioL3ParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp, *aux;
    MpegAudioHdr *hdr;
    MpegAudioL3 *d;
    // Lookups run in argument order and stop at the first failure, which leaves the later pointers
    // unset; nothing may use them before this test has passed.
    if (!c.usage("bitParser auxillaryBp audioHdr audioData") || !c.handle(bp, kNoBitParser) ||
        !c.handle(aux, kNoBitParser) || !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL3))
        return TCL_ERROR;
    // Compares the records rather than the handle words, and must come before the parse, which
    // works with both parsers at once.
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
    // The header goes along with layer 3 so that AudioResult can explain a refused header.
    return AudioResult(c, MpegAudioL3MonoToAudio(hdr, d, syn, gra, pcm), hdr, 3);
}

// Synthesis state and PCM buffer come per channel, left before right, while a single granule
// record serves both channels.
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
    // Mode 3 is single channel, where one state may be passed twice; modes 0 to 2 are refused when
    // both handles lead to the same record.
    if (ls == rs && hdr->mode != 3)
        return c.error("%s: each channel needs its own synthesis state", c.name());
    return AudioResult(c, MpegAudioL3StereoToAudio(hdr, d, ls, rs, gra, lp, rp), hdr, 3);
}

// Unlike the audio data command, this one passes true for anyArgs, so extra arguments are ignored.
int MpegAudioGraDataNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewRecord<MpegAudioGraData>(interp, argc, argv, MpegAudioGraDataNew,
                                       "MPEG audio granule data", true);
}

int MpegAudioGraDataFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    // The count of 2 includes the command name, leaving one argument for the handle that
    // FreeRecord takes next.
    if (!c.usageMessage(2, "wrong # args : should be %s audioGranuleData"))
        return TCL_ERROR;
    return FreeRecord<MpegAudioGraData>(c, kNoGra, MpegAudioGraDataFree);
}
