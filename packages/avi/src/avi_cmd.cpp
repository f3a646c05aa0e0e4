/*
 * avi_cmd.cpp --
 *
 *	The Tcl commands of the package KivAvi: argument checks, lookups and
 *	messages around the C functions of avi_file.cpp.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "avi_riff.h"
#include "kiv/avi.h"
#include "kiv/cmd.h"
#include "kiv/wave.h"

using kiv::Cmd;

namespace {

// Each text takes the command name first and the offending argument second; every format handed to
// IntArg has to keep that pair and order.
const char *kFileLookup = "%s: no such avi file %s";
// Names the same kind of AviFile handle as kFileLookup; only the wording differs. The field
// queries and AviStreamOpenCmd use this one, while closing a file and creating streams use the
// other.
const char *kHeaderLookup = "%s: no such avi header %s";
const char *kStreamLookup = "%s: no such avi stream %s";
const char *kByteLookup = "%s: invalid ByteImage %s";

/* The next argument as an integer, or the given message naming it. */
bool IntArg(Cmd &c, int &out, const char *fmt) {
    // The caller does not say which argument it wants: each call reads the one after the last that
    // c handed out. IntArg calls must therefore stand in the order of the command's arguments.
    const char *a;
    if (!c.word(a))
        return false;
    // With a null interpreter Tcl_GetInt leaves no message of its own, so the caller's wording is
    // the one the script sees. Tcl's integer syntax applies, so 0x10 is read as 16.
    if (Tcl_GetInt(nullptr, a, &out) != TCL_OK)
        return c.fail(fmt, c.name(), a);
    // The bool result lets callers chain several arguments with ||. The chain stops at the first
    // bad one, whose message then stands.
    return true;
}

// Unpacks a code whose first character sits in the low byte, the reverse of the packing in
// AviVideoStreamCreateCmd. For example 0x47504A4D gives "MJPG": 0x4D is M, 0x4A is J, 0x50 is P
// and 0x47 is G.
std::string FourChars(uint32_t fcc) {
    // The length is fixed at four beforehand, so a code with zero bytes still yields four
    // characters.
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++)
        s[size_t(k)] = char(fcc >> (8 * k));
    return s;
}

} // namespace

/* avi_file_open filename: a new aviFile__ handle for reading. */
int AviFileOpenCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *name;
    // The argument count is checked before anything is read. The same order holds in every command
    // here: usage first, then the arguments from left to right, then the call that does the work.
    if (!c.usage("filename") || !c.word(name))
        return TCL_ERROR;
    AviFile *f;
    int32_t rc = AviFileOpen(name, &f);
    // No handle is made on this path; newHandle is reached only once the call has answered 0 and f
    // has been set.
    if (rc)
        return c.error("%s: Couldn't open avi file %s -- %s", c.name(), name,
                       AviTranslateError(rc));
    return c.newHandle(f);
}

/* avi_file_create filename: a new aviFile__ handle of a file created for writing. */
int AviFileCreateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *name;
    if (!c.usage("filename") || !c.word(name))
        return TCL_ERROR;
    AviFile *f;
    int32_t rc = AviFileCreate(name, &f);
    if (rc)
        return c.error("%s: Couldn't create avi file %s -- %s", c.name(), name,
                       AviTranslateError(rc));
    return c.newHandle(f);
}

/* avi_file_close aviFile: completes a created file, releases the record. */
int AviFileCloseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviFile *f;
    // Commands that release a record fetch it with take, while those that only use it fetch it
    // with handle. A new releasing command should follow the same pattern.
    if (!c.usage("<aviFile>") || !c.take(f, kFileLookup))
        return TCL_ERROR;
    // Closing also completes a created file, so the code is checked and its text passed on to the
    // script.
    int32_t rc = AviFileClose(f);
    if (rc)
        return c.error("%s: %s", c.name(), AviTranslateError(rc));
    return TCL_OK;
}

/* avi_file_get_num_streams / avi_file_get_length aviFile (client data: 0 or 1). */
int AviFileFieldCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviFile *f;
    if (!c.usage("aviFile") || !c.handle(f, kHeaderLookup))
        return TCL_ERROR;
    // Null client data selects the stream count and any other value the length. The length is in
    // frames for an opened file and 0 for a created one.
    return c.resultf("%d", cd ? f->length : f->numStreams);
}

/* avi_stream_open aviFile num: a new aviStream handle. */
int AviStreamOpenCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviFile *f;
    int n;
    if (!c.usage("<aviFile> <num>") || !c.handle(f, kHeaderLookup) ||
        !IntArg(c, n, "%s: expected int got %s"))
        return TCL_ERROR;
    AviStream *s;
    int32_t rc = AviStreamOpen(f, n, &s);
    if (rc)
        return c.error("%s: bad stream number %d -- %s", c.name(), n, AviTranslateError(rc));
    return c.newHandle(s);
}

/* avi_stream_close stream: releases the stream (and its decoder, when one is open). */
int AviStreamCloseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.take(s, kStreamLookup))
        return TCL_ERROR;
    AviStreamClose(s);
    return TCL_OK;
}

/* avi_video_stream_create avifile codec w h fps keyinterval quality bitrate. */
int AviVideoStreamCreateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviFile *f;
    const char *codec;
    int w, h, fps, key, quality, bitrate;
    if (!c.usage("<avifile> <codec> <w> <h> <fps> <keyinterval> <quality> <bitrate>") ||
        !c.handle(f, kFileLookup) || !c.word(codec))
        return TCL_ERROR;
    // Tested before the numbers are read, so a bad codec is reported ahead of a bad width. strlen
    // counts bytes, so a non-ASCII character takes up more than one of the four. The packing loop
    // below relies on there being exactly four.
    if (strlen(codec) != 4)
        return c.error("%s: bad codec specifier %s", c.name(), codec);
    // All six numbers are parsed before any range is checked. With a width of 0 and a height of
    // "abc", the message is therefore about the height.
    if (!IntArg(c, w, "%s: bad width %s") || !IntArg(c, h, "%s: bad height %s") ||
        !IntArg(c, fps, "%s: bad frame rate %s") || !IntArg(c, key, "%s: bad key interval %s") ||
        !IntArg(c, quality, "%s: bad quality specifier %s") ||
        !IntArg(c, bitrate, "%s: bad bitrate %s"))
        return TCL_ERROR;
    /* Sizes and rates that no stream can have are refused by name. */
    if (w <= 0 || w > 32767)
        return c.error("%s: bad width %s", c.name(), argv[3]);
    // The upper bound of 32767 comes from AviVideoSub, which keeps width, height, rate and key
    // interval as int16_t. A larger value would not survive being stored there. The messages quote
    // argv so that the script sees the text it passed; argv[1] is the file and argv[2] the codec.
    if (h <= 0 || h > 32767)
        return c.error("%s: bad height %s", c.name(), argv[4]);
    // Only whole rates can be given here. A fractional one such as 30000 / 1001 is set afterwards
    // through AviVideoStreamSetRateCmd, before any frame is written.
    if (fps <= 0 || fps > 32767)
        return c.error("%s: bad frame rate %s", c.name(), argv[5]);
    if (key <= 0 || key > 32767)
        return c.error("%s: bad key interval %s", c.name(), argv[6]);
    // Packs the first character into the low byte: "MJPG" becomes 0x47504A4D. The cast to uint8_t
    // matters where char is signed, since a byte of 0x80 or above would otherwise be sign-extended
    // and set all the higher bits.
    uint32_t fcc = 0;
    for (int k = 0; k < 4; k++)
        fcc |= uint32_t(uint8_t(codec[k])) << (8 * k);
    AviStream *s;
    // Quality and bit rate go through as parsed; unlike the four values above they have no range
    // check in this command.
    int32_t rc = AviVideoStreamCreate(f, fcc, w, h, fps, key, quality, bitrate, &s);
    if (rc)
        return c.error("%s: failed to create new stream -- %s", c.name(), AviTranslateError(rc));
    return c.newHandle(s);
}

/* avi_audio_stream_create avifile numchan bits_per_sample samples_per_sec. */
int AviAudioStreamCreateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviFile *f;
    int nc, bits, rate;
    if (!c.usage("<avifile> <numchan> <bits_per_sample> <samples_per_sec>") ||
        !c.handle(f, kFileLookup) || !IntArg(c, nc, "%s: bad numchannels %s") ||
        !IntArg(c, bits, "%s: bad bitsPerSample %s") ||
        !IntArg(c, rate, "%s: bad samplesPerSec %s"))
        return TCL_ERROR;
    AviStream *s;
    // The channel count, sample size and rate have only been checked for being integers.
    // Unsuitable values are left to AviAudioStreamCreate, whose code supplies the reason in the
    // message.
    int32_t rc = AviAudioStreamCreate(f, nc, bits, rate, &s);
    if (rc)
        return c.error("%s: failed to create new stream -- %s", c.name(), AviTranslateError(rc));
    return c.newHandle(s);
}

// Starts decoding on a stream; the decoder pointer in AviVideoSub stays NULL until this has been
// done. A refusal reaches the script as the text of the returned code.
int AviStreamStartDecodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    int32_t rc = AviStreamStartDecode(s);
    if (rc)
        return c.error("%s: %s", c.name(), AviTranslateError(rc));
    return TCL_OK;
}

// Ends decoding but leaves the stream handle in use, unlike AviStreamCloseCmd, which gives up the
// stream as well.
int AviStreamStopDecodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    AviStreamStopDecode(s);
    return TCL_OK;
}

/* The stream field commands; client data picks the field. */
enum StreamField { kType, kCodec, kWidth, kHeight, kFps, kLength, kStart };

// Serves all the stream queries through one procedure. The client data must hold a StreamField
// number cast to a pointer, so the enum's order and the values used at registration have to change
// together.
int AviStreamFieldCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    int field = int(reinterpret_cast<intptr_t>(cd));
    // sub may be cast to AviVideoSub only for a video stream: a created audio stream keeps an
    // AviAudioSub there and an opened one NULL. v stays null for those, and the size and rate
    // cases test it.
    const AviVideoSub *v = s->type == AVI_TYPE_VIDEO ? static_cast<AviVideoSub *>(s->sub) : nullptr;
    switch (field) {
    case kType:
        return c.resultString(s->type == AVI_TYPE_VIDEO   ? "video"
                              : s->type == AVI_TYPE_AUDIO ? "audio"
                                                          : "other");
    // For an opened stream this is the handler code from the file, for a created video stream the
    // codec that was asked for.
    case kCodec: return c.resultString(FourChars(s->codec));
    case kWidth:
    case kHeight:
    case kFps:
        // Width, height and rate exist for video streams only, so one test covers the three cases
        // that fall through to here.
        if (!v)
            return c.error("%s: stream %s is an audio stream", c.name(), argv[1]);
        return c.resultf("%d", field == kWidth ? v->width : field == kHeight ? v->height : v->fps);
    // Counted in frames for video and in sample frames for audio.
    case kLength: return c.resultf("%d", s->length);
    // Takes kStart, and would also answer the start position for a number outside the enum.
    default: return c.resultf("%d", s->start);
    }
}

// Gives the size of the built-in codec list, whose entries AviCodecInfoCmd describes one at a
// time.
int AviGetNumOfCodecsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    return c.resultf("%d", AviGetNumOfCodecs());
}

/* avi_codec_info n: -type audio|video [-fcc XXXX] -version "N " -name ... -description ... */
int AviCodecInfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int n;
    if (!c.usage("<codecNumber>") || !IntArg(c, n, "%s: expected int got %s"))
        return TCL_ERROR;
    AviCodecInfoRec info;
    // The range check is left to AviCodecInfo, which answers -1 for a number outside the list;
    // info is read only after it has succeeded.
    if (AviCodecInfo(n, &info) != 0)
        return c.error("%s -- invalid codec number %d", c.name(), n);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // Appends one element at a time, so that Tcl quotes a description containing spaces and it
    // stays a single element. The explicit length keeps a FourChars code at four bytes.
    auto add = [&](const std::string &s) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(s.data(), int(s.size())));
    };
    add("-type");
    if (info.type == 0) {
        add("audio");
    } else {
        add("video");
        // Audio entries have no -fcc pair, so scripts should look options up by name and not by
        // position.
        add("-fcc");
        add(FourChars(info.id));
    }
    add("-version");
    // The trailing space is part of the value: version 1 is returned as "1 ".
    add(kiv::Format("%d ", info.version));
    add("-name");
    add(info.name);
    add("-description");
    add(info.description);
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/* avi_video_frame_read / _write stream r g b. */
static int FrameCmd(Tcl_Interp *interp, int argc, const char *argv[], bool write) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    ByteImage *r, *g, *b;
    if (!c.usage("<stream> <r> <g> <b>") || !c.handle(s, kStreamLookup) ||
        !c.handle(r, kByteLookup) || !c.handle(g, kByteLookup) || !c.handle(b, kByteLookup))
        return TCL_ERROR;
    // Both directions take the same arguments, so reading and writing differ only in the function
    // called and the message. The images are in the order red, green, blue.
    int32_t rc = write ? AviVideoFrameWrite(s, r, g, b) : AviVideoFrameRead(s, r, g, b);
    if (rc)
        return c.error(write ? "%s: error writing video frame -- %s"
                             : "%s: error reading video frame -- %s",
                       c.name(), AviTranslateError(rc));
    return TCL_OK;
}

int AviVideoFrameReadCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FrameCmd(interp, argc, argv, false);
}

int AviVideoFrameWriteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FrameCmd(interp, argc, argv, true);
}

/* skip / tell / rewind stream: the new (or current) position. */
static int PositionCmd(Tcl_Interp *interp, int argc, const char *argv[],
                       int32_t (*op)(AviStream *)) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    // What op returns becomes the command's result, so a function passed here must answer a
    // position.
    return c.resultf("%d", op(s));
}

int AviVideoFrameSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PositionCmd(interp, argc, argv, AviVideoFrameSkip);
}

int AviVideoFrameTellCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PositionCmd(interp, argc, argv, AviVideoFrameTell);
}

int AviVideoFrameRewindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return PositionCmd(interp, argc, argv, AviVideoFrameRewind);
}

int AviVideoFrameSeekCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    int frame;
    if (!c.usage("stream framenum") || !c.handle(s, kStreamLookup) ||
        !IntArg(c, frame, "%s: expected positive int got %s"))
        return TCL_ERROR;
    // Zero passes, being the first frame; only negative numbers are refused here. The result is
    // what AviVideoFrameSeek answers for the frame.
    if (frame < 0)
        return c.error("%s: expected positive int got %s", c.name(), argv[2]);
    return c.resultf("%d", AviVideoFrameSeek(s, frame));
}

/* The audio frame transfers: "<stream> <audiobuf>", the sample frames moved, or the error. */
static int AudioFrameCmd(Tcl_Interp *interp, int argc, const char *argv[],
                         int32_t (*transfer)(AviStream *, AudioBuffer *, int32_t *),
                         const char *verb) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    AudioBuffer *a;
    if (!c.usage("<stream> <audiobuf>") || !c.handle(s, kStreamLookup) ||
        !c.handle(a, "%s: invalid Audio %s"))
        return TCL_ERROR;
    int32_t frames;
    // The transfer function fills frames, which is read only when the code is 0. The count is in
    // sample frames, not samples: reading a stereo stream into a buffer of 1001 samples moves at
    // most 500 frames.
    int32_t rc = transfer(s, a, &frames);
    if (rc)
        return c.error("%s: error %s audio frame -- %s", c.name(), verb, AviTranslateError(rc));
    return c.resultf("%d", frames);
}

/* avi_audio_frame_write stream audiobuf: sample frames written. */
int AviAudioFrameWriteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return AudioFrameCmd(interp, argc, argv, AviAudioFrameWrite, "writing");
}

/* avi_audio_frame_read stream audiobuf: sample frames read (0 at the end). */
int AviAudioFrameReadCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return AudioFrameCmd(interp, argc, argv, AviAudioFrameRead, "reading");
}

/* avi_stream_get_audio_format stream: {-format tag -channels n -rate hz -bits b} of an audio
 * stream, opened or created. */
int AviStreamGetAudioFormatCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    int tag, channels, rate, bits;
    // AVI_ERR_NOT_AUDIO is the one failure AviStreamAudioFormat declares, so the message can name
    // the cause without translating the code.
    if (AviStreamAudioFormat(s, &tag, &channels, &rate, &bits) != 0)
        return c.error("%s: stream %s is a video stream", c.name(), argv[1]);
    return c.resultf("-format %d -channels %d -rate %d -bits %d", tag, channels, rate, bits);
}

/* avi_stream_get_rate stream: "rate scale", the stream's dwRate and dwScale. */
int AviStreamGetRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    if (!c.usage("<stream>") || !c.handle(s, kStreamLookup))
        return TCL_ERROR;
    uint32_t rate, scale;
    // Declared to answer 0 in every case, so there is no code to test. The two terms are unsigned,
    // hence %u, and are given unreduced to let the script form the exact quotient.
    AviStreamGetRate(s, &rate, &scale);
    return c.resultf("%u %u", rate, scale);
}

/* avi_video_stream_set_rate stream rate scale: a created video stream's frame rate becomes
 * rate / scale frames per second (30000 1001 for 29.97), before any frame is written. */
int AviVideoStreamSetRateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AviStream *s;
    int rate, scale;
    if (!c.usage("<stream> <rate> <scale>") || !c.handle(s, kStreamLookup) ||
        !IntArg(c, rate, "%s: bad frame rate %s") || !IntArg(c, scale, "%s: bad scale %s"))
        return TCL_ERROR;
    // Both terms must be positive before the casts below: -1 would turn into 4294967295 as a
    // uint32_t. Limits that depend on the quotient or on the stream's state are checked by
    // AviVideoStreamSetRate.
    if (rate <= 0)
        return c.error("%s: bad frame rate %s", c.name(), argv[2]);
    if (scale <= 0)
        return c.error("%s: bad scale %s", c.name(), argv[3]);
    // With 30000 and 1001 the header holds the exact pair, while the stream's fps field becomes
    // 29, the whole part.
    int32_t rc = AviVideoStreamSetRate(s, uint32_t(rate), uint32_t(scale));
    if (rc)
        return c.error("%s: failed to set the frame rate -- %s", c.name(), AviTranslateError(rc));
    return TCL_OK;
}

/* audioconv_new codec freq bps nc: only "truespeech" is offered. */
int AudioConvNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *codec;
    int freq, bps, nc;
    // The count of 5 includes the command name, for four arguments. The codec is read and judged
    // first, so an unknown codec is reported even when the numbers are bad too.
    if (!c.usageMessage(5, "%s: wrong # args: should be %s <codec> <freq> <bps> <nc>", argv[0]) ||
        !c.word(codec))
        return TCL_ERROR;
    if (strcmp(codec, "truespeech") != 0)
        return c.error("%s: no such codec %s", c.name(), codec);
    if (!IntArg(c, freq, "%s: expected int got %s") || !IntArg(c, bps, "%s: expected int got %s") ||
        !IntArg(c, nc, "%s: expected int got %s"))
        return TCL_ERROR;
    AudioConv *conv;
    // A non-zero code and a null converter end in the same message. As no conversion driver is
    // built in, AudioConvNew can make no converter and the command answers with this error.
    if (AudioConvNew(34, freq, bps, nc, &conv) != 0 || !conv)
        return c.error("%s: Couldn't open conversion stream", c.name());
    return c.newHandle(conv);
}

// Takes the converter's handle and releases its record, in the same way as the close commands for
// files and streams.
int AudioConvFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioConv *conv;
    if (!c.usage("<audioconv>") || !c.take(conv, "%s: no such audioconv %s"))
        return TCL_ERROR;
    AudioConvFree(conv);
    return TCL_OK;
}

// Encodes samples from the audio buffer into the bit parser's buffer and answers with the consumed
// count, so that a script can tell how far the input was used.
int AudioConvEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioConv *conv;
    AudioBuffer *a;
    BitParser *bp;
    if (!c.usage("<audioconv> <audiobuf> <bp>") || !c.handle(conv, "%s: no such audioconv %s") ||
        !c.handle(a, "%s: no such audio buffer %s") || !c.handle(bp, "%s: no such bitparser %s"))
        return TCL_ERROR;
    int32_t consumed;
    int32_t rc = AudioConvEncode(conv, a, bp, &consumed);
    if (rc)
        return c.error("%s: Error encoding data -- %s", c.name(), AviTranslateError(rc));
    return c.resultf("%d", consumed);
}

/* wave_hdr_new_from_audioconv audioconv: a kivWavHdr of the converter's destination format. */
int WaveHdrNewFromAudioConvCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioConv *conv;
    if (!c.usage("<audioconv>") || !c.handle(conv, "%s: no such audioconv %s"))
        return TCL_ERROR;
    WaveHdr *hdr = WaveHdrNew();
    // A converter without a destination format is treated like a failed allocation. The header may
    // exist by then, so it is released before the error is returned.
    if (!hdr || !conv->destFormat) {
        if (hdr)
            WaveHdrFree(hdr);
        return c.error("%s: error while allocating memory for header", c.name());
    }
    // The destination format is read as a WAVEFORMATEX by byte offset and not through a struct, so
    // neither padding nor alignment plays a part: 18 fixed bytes, then the codec's extra bytes.
    const uint8_t *f = conv->destFormat;
    using kiv::avi::Le16, kiv::avi::Le32;
    hdr->format = Le16(f);
    hdr->numOfChan = Le16(f + 2);
    hdr->samplesPerSec = int32_t(Le32(f + 4));
    hdr->bytesPerSec = int32_t(Le32(f + 8));
    hdr->blockAlign = Le16(f + 12);
    hdr->bitsPerSample = Le16(f + 14);
    // The header describes a format only; no sample data belongs to it yet.
    hdr->dataLen = 0;
    // The count at offset 16 says how many bytes follow the fixed 18. With a count of 4, bytes 18
    // to 21 are copied, so destFormat must be at least 18 + extra bytes long.
    int extra = Le16(f + 16);
    if (extra > 0) {
        hdr->extra = static_cast<uint8_t *>(std::malloc(size_t(extra)));
        if (!hdr->extra) {
            WaveHdrFree(hdr);
            return c.error("%s: error while allocating memory for header", c.name());
        }
        // The header gets a copy of its own, so its extra bytes do not depend on the converter
        // staying alive.
        memcpy(hdr->extra, f + 18, size_t(extra));
        hdr->extraSize = extra;
    }
    return c.newHandle(hdr);
}
