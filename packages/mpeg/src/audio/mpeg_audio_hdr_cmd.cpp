/*
 * mpeg_audio_hdr_cmd.cpp --
 *
 *	Tcl commands of the MPEG audio frame header.
 */
#include "kiv/mpegaudio.h"
#include "mpeg_audio_cmd.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;
using kiv::mpegaudio::kNoBitParser;
using kiv::mpegaudio::kNoHdr;

namespace {

constexpr const char *kNoSync = "%s: invalid audio header sync word";
constexpr const char *kNoStartCode = "%s: invalid MPEG Audio start code.";
constexpr const char *kWhat = "audio header";

/* Looks up the one header argument of a getter. */
bool OneHdr(Cmd &c, MpegAudioHdr *&hdr) { return c.usage("mpgAudioHdr") && c.handle(hdr, kNoHdr); }

} // namespace

/* mpeg_audio_hdr_new: a new, zeroed header record. */
int MpegAudioHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegAudioHdr *hdr = MpegAudioHdrNew();
    if (!hdr)
        return c.error("%s: error allocating the MPEG audio header", c.name());
    return c.newHandle(hdr);
}

/* mpeg_audio_hdr_free hdr: removes the handle, then frees the record. */
int MpegAudioHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    if (!c.usage("mpgAudioHdr") || !c.take(hdr, kNoHdr))
        return TCL_ERROR;
    MpegAudioHdrFree(hdr);
    return c.ok();
}

/* mpeg_audio_hdr_find bitParser: bytes before the next sync word, or -1 (no error). */
int MpegAudioHdrFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return c.resultf("%d", MpegAudioHdrFind(bp));
}

/* mpeg_audio_hdr_skip bitParser: 4 or 6 header bytes passed over. */
int MpegAudioHdrSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegAudioHdrSkip(bp), kNoSync, kWhat);
}

/* mpeg_audio_hdr_dump in out: 4 or 6 header bytes copied. */
int MpegAudioHdrDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    if (!c.usage("inBitParser outBitParser") || !c.handle(in, kNoBitParser) ||
        !c.handle(out, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegAudioHdrDump(in, out), kNoSync, kWhat);
}

/* mpeg_audio_hdr_parse bitParser hdr: 4 or 6 header bytes read into the record. */
int MpegAudioHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegAudioHdr *hdr;
    if (!c.usage("bitParser mpgAudioHdr") || !c.handle(bp, kNoBitParser) || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    return HeaderResult(c, MpegAudioHdrParse(bp, hdr), kNoStartCode, kWhat);
}

/* mpeg_audio_hdr_encode hdr bitParser: writes the header; empty result. */
int MpegAudioHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    BitParser *bp;
    if (!c.usage("mpgAudioHdr bitParser") || !c.handle(hdr, kNoHdr) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    int result = MpegAudioHdrEncode(hdr, bp);
    if (result < 0)
        return HeaderResult(c, result, kNoStartCode, kWhat);
    return c.ok();
}

/* mpeg_audio_hdr_get_layer hdr: the layer as "%d". */
int MpegAudioHdrGetLayerCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    if (!OneHdr(c, hdr))
        return TCL_ERROR;
    return c.resultf("%d", hdr->layer);
}

/* mpeg_audio_hdr_get_mode hdr: the channel mode's name. */
int MpegAudioHdrGetModeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    static const char *const names[4] = {"stereo", "joint stereo", "dual channel",
                                         "single channel"};
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    if (!OneHdr(c, hdr))
        return TCL_ERROR;
    return c.resultf("%s", names[hdr->mode & 3]);
}

/* mpeg_audio_hdr_get_bit_rate hdr: kbit/s as "%f". */
int MpegAudioHdrGetBitRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    if (!OneHdr(c, hdr))
        return TCL_ERROR;
    return c.resultf("%f", static_cast<double>(hdr->bitRate));
}

/* mpeg_audio_hdr_get_sampling_rate hdr: kHz as "%f". */
int MpegAudioHdrGetSamplingRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegAudioHdr *hdr;
    if (!OneHdr(c, hdr))
        return TCL_ERROR;
    return c.resultf("%f", static_cast<double>(hdr->samplingRate));
}
