/*
 * mpeg_audio_layer12_cmd.cpp --
 *
 *	Tcl commands of the Layer I/II records, their parse and to-audio
 *	steps, the synthesis state and the frame writer.
 */
#include <string>

#include "kiv/mpegaudio.h"
#include "mpeg_audio_cmd.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

constexpr const char *kNoL1 = "%s: no such MPEG layer 1 audio data %s";
// Both formats serve the handle lookups as well as FreeRecord, so a reworded text must keep its
// two %s, the command name first and the handle second.
constexpr const char *kNoL2 = "%s: no such MPEG layer 2 audio data %s";

} // namespace

namespace kiv::mpegaudio {

// Turns a library status into the Tcl result. hdr and layer matter only for
// MPEG_AUDIO_UNSUPPORTED, where the header is examined again to say why the frame was refused;
// layer is the one the calling command handles. A status without a case of its own ends in c.ok(),
// so a new failure code needs a case here or the script sees success.
int AudioResult(Cmd &c, int result, const MpegAudioHdr *hdr, int layer) {
    switch (result) {
    case MPEG_AUDIO_CUT:
        return MpegError(c, "TRUNCATED",
                         "%s: the frame's audio data run past the end of the stream", c.name());
    // The braces give the string its own scope; without them the later case labels would jump past
    // its initialisation, which C++ rejects.
    case MPEG_AUDIO_UNSUPPORTED: {
        std::string why;
        if (!hdr || hdr->layer != layer)
            why = "the header is not Layer " + std::to_string(layer);
        else if (hdr->id != 1)
            why = "the half-rate extension (ID 0) is not decoded";
        else if (hdr->bitRateIndex == 0)
            why = "free format is not decoded";
        else if (hdr->bitRateIndex == 15)
            why = "bit-rate index 15 is forbidden";
        else
            why = "sampling-frequency index 3 is reserved";
        return MpegError(c, "UNSUPPORTED", "%s: %s", c.name(), why.c_str());
    }
    case MPEG_AUDIO_SHORT_OUTPUT:
        return MpegError(c, "SHORT_OUTPUT",
                         "%s: the audio buffer holds fewer 16-bit samples than the frame gives",
                         c.name());
    case MPEG_AUDIO_BAD_RECORD:
        return MpegError(c, "BAD_RECORD", "%s: the audio data record cannot serve this call",
                         c.name());
    case MPEG_NO_ROOM:
        return MpegError(c, "NO_ROOM", "%s: the output bitstream has no room for the frame",
                         c.name());
    default: return c.ok();
    }
}

} // namespace kiv::mpegaudio

using namespace kiv::mpegaudio;

int MpegAudioL1NewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewRecord<MpegAudioL1>(interp, argc, argv, MpegAudioL1New, "MPEG layer 1 audio data",
                                  false);
}

int MpegAudioL2NewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewRecord<MpegAudioL2>(interp, argc, argv, MpegAudioL2New, "MPEG layer 2 audio data",
                                  false);
}

// The new state has a zeroed history and offset 64. Synthesis steps the offset back by 64 before
// it writes, so the first block lands at 0 and the next wraps to 960.
int MpegAudioSynDataNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewRecord<MpegAudioSynData>(interp, argc, argv, MpegAudioSynDataNew, "audio syn data",
                                       true);
}

int MpegAudioL1FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage("audioData"))
        return TCL_ERROR;
    return FreeRecord<MpegAudioL1>(c, kNoL1, MpegAudioL1Free);
}

int MpegAudioL2FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage("audioData"))
        return TCL_ERROR;
    return FreeRecord<MpegAudioL2>(c, kNoL2, MpegAudioL2Free);
}

int MpegAudioSynDataFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    // Unlike the other commands here, this one supplies the whole usage message rather than just
    // the argument names.
    if (!c.usageMessage(2, "wrong # args : should be %s audioSynData"))
        return TCL_ERROR;
    return FreeRecord<MpegAudioSynData>(c, "%s: no such MPEG audio syn data %s",
                                        MpegAudioSynDataFree);
}

int MpegAudioL1MonoParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegAudioHdr *hdr;
    MpegAudioL1 *d;
    // The lookups carry no argument index, so their order must follow the usage string. The ||
    // chain stops at the first failure, and the pointers, which start uninitialised, are used only
    // once every lookup has succeeded.
    if (!c.usage("bitParser audioHdr audioData") || !c.handle(bp, kNoBitParser) ||
        !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL1))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL1MonoParse(bp, hdr, d), hdr, 1);
}

int MpegAudioL1StereoParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegAudioHdr *hdr;
    MpegAudioL1 *l, *r;
    if (!c.usage("bitParser audioHdr leftAudioData rightAudioData") ||
        !c.handle(bp, kNoBitParser) || !c.handle(hdr, kNoHdr) || !c.handle(l, kNoL1) ||
        !c.handle(r, kNoL1))
        return TCL_ERROR;
    // The status argument is evaluated before AudioResult runs, so the header is examined for a
    // reason only after the parse has returned.
    return AudioResult(c, MpegAudioL1StereoParse(bp, hdr, l, r), hdr, 1);
}

int MpegAudioL2MonoParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegAudioHdr *hdr;
    MpegAudioL2 *d;
    if (!c.usage("bitParser audioHdr audioData") || !c.handle(bp, kNoBitParser) ||
        !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL2))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL2MonoParse(bp, hdr, d), hdr, 2);
}

int MpegAudioL2StereoParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegAudioHdr *hdr;
    MpegAudioL2 *l, *r;
    if (!c.usage("bitParser audioHdr leftL2Audio rightL2Audio") || !c.handle(bp, kNoBitParser) ||
        !c.handle(hdr, kNoHdr) || !c.handle(l, kNoL2) || !c.handle(r, kNoL2))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL2StereoParse(bp, hdr, l, r), hdr, 2);
}

int MpegAudioL1ToAudioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    MpegAudioL1 *d;
    MpegAudioSynData *syn;
    AudioBuffer *pcm;
    if (!c.usage("audioHdr l1Audio synData audio") || !c.handle(hdr, kNoHdr) ||
        !c.handle(d, kNoL1) || !c.handle(syn, kNoSyn) || !c.handle(pcm, kNoPcm))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL1ToAudio(hdr, d, syn, pcm), hdr, 1);
}

int MpegAudioL2ToAudioCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    MpegAudioL2 *d;
    MpegAudioSynData *syn;
    AudioBuffer *pcm;
    if (!c.usage("audioHdr L2Audio synData audio") || !c.handle(hdr, kNoHdr) ||
        !c.handle(d, kNoL2) || !c.handle(syn, kNoSyn) || !c.handle(pcm, kNoPcm))
        return TCL_ERROR;
    // A Layer II frame gives 1152 samples per channel, three times Layer I, so the audio buffer
    // must be sized for the layer in use.
    return AudioResult(c, MpegAudioL2ToAudio(hdr, d, syn, pcm), hdr, 2);
}

int MpegAudioL2ScaleFactorSumCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    MpegAudioL2 *d;
    if (!c.usage("audioHdr l2Audio") || !c.handle(hdr, kNoHdr) || !c.handle(d, kNoL2))
        return TCL_ERROR;
    // The sum is returned directly as text with six decimals; no status code passes through
    // AudioResult here.
    return c.resultf("%f", MpegAudioL2ScaleFactorSum(hdr, d));
}

int MpegAudioL2ShiftScaleFactorsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL2 *d;
    int steps;
    if (!c.usage("l2Audio steps") || !c.handle(d, kNoL2) || !c.integer(steps))
        return TCL_ERROR;
    // Both limits are accepted: -64 and 64 pass, 65 is an error. The test comes before the library
    // call, so a refused value leaves the record unchanged.
    if (steps < -64 || steps > 64)
        return c.error("%s: steps %d is outside -64 to 64", c.name(), steps);
    return c.resultf("%d", MpegAudioL2ShiftScaleFactors(d, steps));
}

// The encode commands take their arguments in the reverse direction of the parse commands: records
// first, then the header, and last the bitParser that receives the frame.
int MpegAudioL1MonoEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL1 *d;
    MpegAudioHdr *hdr;
    BitParser *bp;
    if (!c.usage("audioData audioHdr bitParser") || !c.handle(d, kNoL1) || !c.handle(hdr, kNoHdr) ||
        !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL1MonoEncode(d, hdr, bp), hdr, 1);
}

int MpegAudioL1StereoEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL1 *l, *r;
    MpegAudioHdr *hdr;
    BitParser *bp;
    if (!c.usage("leftAudioData rightAudioData audioHdr bitParser") || !c.handle(l, kNoL1) ||
        !c.handle(r, kNoL1) || !c.handle(hdr, kNoHdr) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL1StereoEncode(l, r, hdr, bp), hdr, 1);
}

int MpegAudioL2MonoEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL2 *d;
    MpegAudioHdr *hdr;
    BitParser *bp;
    if (!c.usage("audioData audioHdr bitParser") || !c.handle(d, kNoL2) || !c.handle(hdr, kNoHdr) ||
        !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return AudioResult(c, MpegAudioL2MonoEncode(d, hdr, bp), hdr, 2);
}

int MpegAudioL2StereoEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioL2 *l, *r;
    MpegAudioHdr *hdr;
    BitParser *bp;
    if (!c.usage("leftL2Audio rightL2Audio audioHdr bitParser") || !c.handle(l, kNoL2) ||
        !c.handle(r, kNoL2) || !c.handle(hdr, kNoHdr) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // Left goes before right in the lookups and in this call alike; swapping one without the other
    // would exchange the channels in the written frame.
    return AudioResult(c, MpegAudioL2StereoEncode(l, r, hdr, bp), hdr, 2);
}
