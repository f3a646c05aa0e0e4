/*
 * audio_cmd.cpp --
 *
 *	Tcl commands on AudioBuffers and the casts between AudioBuffers and
 *	BitStreams. Besides the argument checks of every command, these refuse
 *	negative sample counts and offsets, strides below 1, and casts whose
 *	samples would lie outside the stream's buffer; everything else is cut
 *	to the samples the buffers have (see audio.h).
 */
#include <string>
#include <vector>

#include "commands.h"
#include "kiv/audio.h"
#include "kiv/cmd.h"

using namespace kiv;

// This must be kept in step with the definition in audio.cpp by hand. Changed parameter types
// would show up only when linking, and a changed return type might not show up at all.
int KivAudioChunkAbsSums64(const AudioBuffer *a, int width, int chunkSize, int64_t *out,
                           int maxChunks);

namespace {

/* The lookup message names only the handle: the precision-0 %s swallows the command name. */
constexpr const char *kNoAudio = "%.0sno such audio %s\n";
// This format uses both arguments, the command name and then the handle, so it prints the name
// that kNoAudio hides.
constexpr const char *kNoStream = "%s: no such bitstream %s";

bool NotNegative(Cmd &c, int value, const char *what) {
    if (value >= 0)
        return true;
    return c.fail("%s: %s %d is negative", c.name(), what, value);
}

// The strided primitives simply return when a stride is below 1, so without this test a script
// would get a success result although nothing was written or copied.
bool StrideAtLeastOne(Cmd &c, int value, const char *what) {
    if (value >= 1)
        return true;
    return c.fail("%s: %s %d must be at least 1", c.name(), what, value);
}

/* audio_N_new numOfSamples */
template <int W> int NewCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    // The pattern here is shared by the commands below: a Cmd wraps the call, one || chain checks
    // the usage and then the arguments from left to right, and the first failure ends it with
    // TCL_ERROR. The order matters, because n has no value until c.integer has succeeded and
    // NotNegative reads it next.
    Cmd c(interp, argc, argv);
    int n;
    if (!c.usage("numOfSamples") || !c.integer(n) || !NotNegative(c, n, "number of samples"))
        return TCL_ERROR;
    // Negative counts are already refused, so a null result can only mean that an allocation
    // failed. A count of 0 is allowed and gives an empty buffer.
    AudioBuffer *a = W == 1 ? Audio8New(n) : Audio16New(n);
    if (!a)
        return c.error("%s: not enough memory for %d samples", c.name(), n);
    return c.newHandle(a);
}

/* audio_N_clip audio offset numOfSamples */
template <int W> int ClipCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *parent;
    int offset, n;
    // An offset past the end is not an error. On a parent of 100 samples, offset 150 makes an
    // empty clip, and offset 90 with 20 samples makes a clip of 10.
    if (!c.usage("audio offset numOfSamples") || !c.handle(parent, kNoAudio) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset") || !c.integer(n) ||
        !NotNegative(c, n, "number of samples"))
        return TCL_ERROR;
    // With both numbers known to be non-negative, the only way left for the primitive to answer
    // null is a failed allocation of the record.
    AudioBuffer *clip = W == 1 ? Audio8Clip(parent, offset, n) : Audio16Clip(parent, offset, n);
    if (!clip)
        return c.error("%s: not enough memory", c.name());
    return c.newHandle(clip);
}

/* audio_N_reclip audio offset numOfSamples clippedAudio */
template <int W> int ReclipCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *parent, *clip;
    int offset, n;
    // The parent comes first and the clip to be moved comes last, which is why the message below
    // names argv[4]. The clip need not have belonged to this parent before, as its old block is
    // given up and the parent's is taken.
    if (!c.usage("audio offset numOfSamples clippedAudio") || !c.handle(parent, kNoAudio) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset") || !c.integer(n) ||
        !NotNegative(c, n, "number of samples") || !c.handle(clip, kNoAudio))
        return TCL_ERROR;
    int rc =
        W == 1 ? Audio8Reclip(parent, offset, n, clip) : Audio16Reclip(parent, offset, n, clip);
    // The primitive answers -1 for negative numbers too, but those were refused above, so here it
    // means that the clip is an owner. The record has not been changed at that point.
    if (rc < 0)
        return c.error("%s: %s owns its samples and cannot be reclipped", c.name(), argv[4]);
    // The clip is altered in place, so its existing handle stays valid and no new one is returned.
    return c.ok();
}

/* audio_N_set_some audio value offset stride */
template <int W> int SetSomeCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    int value, offset, stride;
    // The value is passed on without a range check. An offset past the end is accepted and sets
    // nothing, while a stride of 0 is refused.
    if (!c.usage("audio value offset stride") || !c.handle(a, kNoAudio) || !c.integer(value) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset") || !c.integer(stride) ||
        !StrideAtLeastOne(c, stride, "stride"))
        return TCL_ERROR;
    (W == 1 ? Audio8SetSome : Audio16SetSome)(a, value, offset, stride);
    return c.ok();
}

/* audio_N_copy src dest */
template <int W> int CopyCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *src, *dest;
    // The lengths need not match, since the primitive copies as many samples as both sides have
    // and leaves the rest of dest alone. Both buffers may be clips of the same parent, even
    // overlapping ones.
    if (!c.usage("src dest") || !c.handle(src, kNoAudio) || !c.handle(dest, kNoAudio))
        return TCL_ERROR;
    (W == 1 ? Audio8Copy : Audio16Copy)(src, dest);
    return c.ok();
}

/* audio_N_copy_some src dest srcOffset srcStride destOffset destStride */
template <int W> int CopySomeCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *src, *dest;
    int so, ss, dof, ds;
    // Each number is checked right after it is read, so the message concerns the first bad
    // argument in the order the script wrote them. The four texts tell the source side from the
    // destination side.
    if (!c.usage("src dest srcOffset srcStride destOffset destStride") ||
        !c.handle(src, kNoAudio) || !c.handle(dest, kNoAudio) || !c.integer(so) ||
        !NotNegative(c, so, "source offset") || !c.integer(ss) ||
        !StrideAtLeastOne(c, ss, "source stride") || !c.integer(dof) ||
        !NotNegative(c, dof, "destination offset") || !c.integer(ds) ||
        !StrideAtLeastOne(c, ds, "destination stride"))
        return TCL_ERROR;
    (W == 1 ? Audio8CopySome : Audio16CopySome)(src, dest, so, ss, dof, ds);
    return c.ok();
}

/* audio_N_split stereoAudio leftAudio rightAudio */
template <int W> int SplitCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *stereo, *left, *right;
    // The 8-bit length test below rounds down: a stereo buffer of 7 samples needs 3 in each
    // destination, and the odd sample is ignored. It compares the recorded lengths, while the
    // primitive works with the samples that are really reachable.
    if (!c.usage("stereoAudio leftAudio rightAudio") || !c.handle(stereo, kNoAudio) ||
        !c.handle(left, kNoAudio) || !c.handle(right, kNoAudio))
        return TCL_ERROR;
    /* Only the 8-bit command refuses short destinations; the 16-bit one splits as many
     * frames as fit. */
    if (W == 1 && std::min(left->length, right->length) < stereo->length / 2)
        return c.error("%s : destination buffer not long enough", c.name());
    (W == 1 ? Audio8Split : Audio16Split)(stereo, left, right);
    return c.ok();
}

/* audio_N_merge leftAudio rightAudio stereoAudio */
template <int W> int MergeCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *left, *right, *stereo;
    // Neither width refuses a short stereo buffer here. The number of frames is the smallest of
    // the left count, the right count and half the stereo count, so 5 left, 4 right and 6 stereo
    // samples give 3 frames.
    if (!c.usage("leftAudio rightAudio stereoAudio") || !c.handle(left, kNoAudio) ||
        !c.handle(right, kNoAudio) || !c.handle(stereo, kNoAudio))
        return TCL_ERROR;
    (W == 1 ? Audio8Merge : Audio16Merge)(left, right, stereo);
    return c.ok();
}

/* audio_N_resample_half / _quarter in out */
template <int W, int Step> int ResampleCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *in, *out;
    // The output buffer is also changed in length: halving 9 samples into a buffer of 20 leaves
    // out with a length of 4, which is what audio_get_num_of_samples then reports. A script that
    // reuses out for longer input therefore stays limited to 4 samples.
    if (!c.usage("in out") || !c.handle(in, kNoAudio) || !c.handle(out, kNoAudio))
        return TCL_ERROR;
    // Step is a template argument, and any value other than 2 takes the quarter branch. A further
    // ratio needs its own branch here as well as its own primitives.
    if (Step == 2)
        (W == 1 ? Audio8ResampleHalf : Audio16ResampleHalf)(in, out);
    else
        (W == 1 ? Audio8ResampleQuarter : Audio16ResampleQuarter)(in, out);
    return c.ok();
}

/* audio_N_resample_linear / _decimate in insamples outsamples out */
using ResampleFn = int(AudioBuffer *, int, int, AudioBuffer *);
// One ordinary function serves four commands, because the linear and decimating primitives of both
// widths share the ResampleFn signature. The sample width is fixed by the function passed in, so
// no template parameter is needed.
int ResampleCountedCmd(ResampleFn *fn, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *in, *out;
    int inSamples, outSamples;
    if (!c.usage("in insamples outsamples out") || !c.handle(in, kNoAudio) ||
        !c.integer(inSamples) || !NotNegative(c, inSamples, "insamples") ||
        !c.integer(outSamples) || !NotNegative(c, outSamples, "outsamples") ||
        !c.handle(out, kNoAudio))
        return TCL_ERROR;
    // The returned count is dropped, so the script is not told when fewer than outsamples samples
    // were written. The -1 answer cannot occur here, as negative counts were refused above. The
    // length of out is not changed either.
    fn(in, inSamples, outSamples, out);
    return c.ok();
}

/* audio_N_max_abs in */
template <int W> int MaxAbsCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *in;
    if (!c.usage("in") || !c.handle(in, kNoAudio))
        return TCL_ERROR;
    // The result is a plain decimal number, taken over the samples that are really reachable and
    // not over the recorded length.
    return c.resultf("%d", W == 1 ? Audio8MaxAbs(in) : Audio16MaxAbs(in));
}

/* audio_N_chunk_abs_sum audio chunksize: one exact sum per whole chunk. */
template <int W> int ChunkAbsSumCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    int chunkSize;
    if (!c.usage("audio chunksize") || !c.handle(a, kNoAudio) || !c.integer(chunkSize))
        return TCL_ERROR;
    // The reachable count and not the length field decides how many chunks there are, which
    // matches the bound KivAudioChunkAbsSums64 applies itself.
    int32_t have = W == 1 ? KivAudioSamples8(a) : KivAudioSamples16(a);
    // A chunk size below 1 is not an error but gives an empty list, and testing it first avoids a
    // division by zero. With 10 samples and a chunk size of 4 the count is 2, and the last 2
    // samples are left out.
    int count = chunkSize < 1 ? 0 : have / chunkSize;
    // The vector is sized before the call and the same count is passed as the capacity, so the two
    // must stay equal. For a count of 0 nothing is written through the pointer.
    std::vector<int64_t> sums(static_cast<size_t>(count));
    count = KivAudioChunkAbsSums64(a, W, chunkSize, sums.data(), count);
    std::string list;
    for (int i = 0; i < count; i++) {
        // The separator goes before every sum but the first. Decimal integers need no quoting in
        // Tcl, so joining them with single spaces already makes a proper list.
        if (i)
            list += ' ';
        list += std::to_string(sums[i]);
    }
    return c.resultString(list);
}

/* audio_get_start_offset / audio_get_num_of_samples audio */
template <bool Start> int FieldCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    if (!c.usage("audio") || !c.handle(a, kNoAudio))
        return TCL_ERROR;
    // Both fields are reported as recorded. For a clip asked for past the end of its parent, the
    // start is still the requested offset plus the parent's start, although the length is 0.
    return c.resultf("%d", Start ? a->start : a->length);
}

/* bitstream_cast_to_audio_N bitstream offset numOfSamples */
template <int W> int CastFromStreamCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    int offset, n;
    if (!c.usage("bitstream offset numOfSamples") || !c.handle(bs, kNoStream) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset") || !c.integer(n) ||
        !NotNegative(c, n, "number of samples"))
        return TCL_ERROR;
    // The primitive makes this same check but answers only null, so it is repeated here to give
    // the script its own error code and the numbers involved. For 16-bit samples, offset 3 and 4
    // samples need 14 bytes, so a 12-byte stream is refused. The products are made in 64 bits,
    // since an int offset times 2 could overflow.
    if (!KivRangeInside(static_cast<int64_t>(offset) * W, static_cast<int64_t>(n) * W, bs->size))
        return c.errorCode("NOT_ENOUGH_DATA",
                           "%s: %d samples of %d bytes at offset %d lie outside bitstream %s "
                           "(%d bytes)",
                           c.name(), n, W, offset, argv[1], bs->size);
    AudioBuffer *a =
        W == 1 ? BitStreamCastToAudio8(bs, offset, n) : BitStreamCastToAudio16(bs, offset, n);
    if (!a)
        return c.error("%s: not enough memory", c.name());
    // The new handle stands for a view that shares the stream's memory, so writing samples through
    // it changes the bytes of the stream.
    return c.newHandle(a);
}

/* audio_N_cast_to_bitstream audio */
template <int W> int CastToStreamCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    if (!c.usage("audio") || !c.handle(a, kNoAudio))
        return TCL_ERROR;
    BitStream *bs = W == 1 ? Audio8CastToBitStream(a) : Audio16CastToBitStream(a);
    // Null can mean that the samples take more bytes than an int can count or that the view could
    // not be made, so the message leaves the cause open.
    if (!bs)
        return c.error("%s: cannot make a bitstream of %s", c.name(), argv[1]);
    return c.newHandle(bs);
}

} // namespace

/* ---- Exported command procedures ------------------------------------------------- */

#define KIV_AUDIO_CMD(name, body)                                                                  \
    int name(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) { return body; }

// Each line of this kind makes a procedure with the signature of the command table out of a
// template instance, dropping the ClientData argument, which none of these commands use.
KIV_AUDIO_CMD(Audio8NewCmd, NewCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16NewCmd, NewCmd<2>(interp, argc, argv))

/* audio_free audio: removes the handle and frees the record (the samples live on in views). */
int AudioFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    // Taking the handle comes before freeing, so by the time the record is released no later
    // command can find it under its old name. If the lookup fails, nothing is freed.
    if (!c.usage("audio") || !c.take(a, kNoAudio))
        return TCL_ERROR;
    AudioFree(a);
    return c.ok();
}

KIV_AUDIO_CMD(Audio8ClipCmd, ClipCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16ClipCmd, ClipCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8ReclipCmd, ReclipCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16ReclipCmd, ReclipCmd<2>(interp, argc, argv))

/* audio_8_set audio value */
int Audio8SetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *a;
    int value;
    // Any integer is accepted as the value, but the primitive stores just its low byte, so 256
    // fills the buffer with 0 and -1 fills it with bytes of 255.
    if (!c.usage("audio value") || !c.handle(a, kNoAudio) || !c.integer(value))
        return TCL_ERROR;
    Audio8Set(a, value);
    return c.ok();
}

// Among the lines below, the ResampleCmd bodies carry an extra pair of parentheses. The
// preprocessor does not treat angle brackets as grouping, so the comma in <1, 2> would otherwise
// split the body into two macro arguments.
KIV_AUDIO_CMD(Audio8SetSomeCmd, SetSomeCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16SetSomeCmd, SetSomeCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8CopyCmd, CopyCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16CopyCmd, CopyCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8CopySomeCmd, CopySomeCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16CopySomeCmd, CopySomeCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8SplitCmd, SplitCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16SplitCmd, SplitCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8MergeCmd, MergeCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16MergeCmd, MergeCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8ResampleHalfCmd, (ResampleCmd<1, 2>(interp, argc, argv)))
KIV_AUDIO_CMD(Audio16ResampleHalfCmd, (ResampleCmd<2, 2>(interp, argc, argv)))
KIV_AUDIO_CMD(Audio8ResampleQuarterCmd, (ResampleCmd<1, 4>(interp, argc, argv)))
KIV_AUDIO_CMD(Audio16ResampleQuarterCmd, (ResampleCmd<2, 4>(interp, argc, argv)))
KIV_AUDIO_CMD(Audio8ResampleLinearCmd, ResampleCountedCmd(Audio8ResampleLinear, interp, argc, argv))
KIV_AUDIO_CMD(Audio16ResampleLinearCmd,
              ResampleCountedCmd(Audio16ResampleLinear, interp, argc, argv))
KIV_AUDIO_CMD(Audio8ResampleDecimateCmd,
              ResampleCountedCmd(Audio8ResampleDecimate, interp, argc, argv))
KIV_AUDIO_CMD(Audio16ResampleDecimateCmd,
              ResampleCountedCmd(Audio16ResampleDecimate, interp, argc, argv))
KIV_AUDIO_CMD(Audio8MaxAbsCmd, MaxAbsCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16MaxAbsCmd, MaxAbsCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8ChunkAbsSumCmd, ChunkAbsSumCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16ChunkAbsSumCmd, ChunkAbsSumCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(AudioGetStartOffsetCmd, FieldCmd<true>(interp, argc, argv))
KIV_AUDIO_CMD(AudioGetNumOfSamplesCmd, FieldCmd<false>(interp, argc, argv))
KIV_AUDIO_CMD(BitStreamCastToAudio8Cmd, CastFromStreamCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(BitStreamCastToAudio16Cmd, CastFromStreamCmd<2>(interp, argc, argv))
KIV_AUDIO_CMD(Audio8CastToBitStreamCmd, CastToStreamCmd<1>(interp, argc, argv))
KIV_AUDIO_CMD(Audio16CastToBitStreamCmd, CastToStreamCmd<2>(interp, argc, argv))

/* ---- Command table ------------------------------------------------------------------ */

/* The 8-bit resampling and maximum procedures are exported but bound to no command name. */
static const KivCmdEntry audioCommands[] = {
    {"audio_8_new", Audio8NewCmd, nullptr, nullptr},
    {"audio_16_new", Audio16NewCmd, nullptr, nullptr},
    {"audio_free", AudioFreeCmd, nullptr, nullptr},
    {"audio_8_clip", Audio8ClipCmd, nullptr, nullptr},
    {"audio_16_clip", Audio16ClipCmd, nullptr, nullptr},
    {"audio_8_reclip", Audio8ReclipCmd, nullptr, nullptr},
    {"audio_16_reclip", Audio16ReclipCmd, nullptr, nullptr},
    {"audio_8_set", Audio8SetCmd, nullptr, nullptr},
    {"audio_8_set_some", Audio8SetSomeCmd, nullptr, nullptr},
    {"audio_16_set_some", Audio16SetSomeCmd, nullptr, nullptr},
    {"audio_8_copy", Audio8CopyCmd, nullptr, nullptr},
    {"audio_16_copy", Audio16CopyCmd, nullptr, nullptr},
    {"audio_8_copy_some", Audio8CopySomeCmd, nullptr, nullptr},
    {"audio_16_copy_some", Audio16CopySomeCmd, nullptr, nullptr},
    {"audio_8_split", Audio8SplitCmd, nullptr, nullptr},
    {"audio_16_split", Audio16SplitCmd, nullptr, nullptr},
    {"audio_8_merge", Audio8MergeCmd, nullptr, nullptr},
    {"audio_16_merge", Audio16MergeCmd, nullptr, nullptr},
    {"audio_16_resample_half", Audio16ResampleHalfCmd, nullptr, nullptr},
    {"audio_16_resample_quarter", Audio16ResampleQuarterCmd, nullptr, nullptr},
    {"audio_16_resample_linear", Audio16ResampleLinearCmd, nullptr, nullptr},
    {"audio_16_resample_decimate", Audio16ResampleDecimateCmd, nullptr, nullptr},
    {"audio_16_max_abs", Audio16MaxAbsCmd, nullptr, nullptr},
    {"audio_8_chunk_abs_sum", Audio8ChunkAbsSumCmd, nullptr, nullptr},
    {"audio_16_chunk_abs_sum", Audio16ChunkAbsSumCmd, nullptr, nullptr},
    {"audio_get_start_offset", AudioGetStartOffsetCmd, nullptr, nullptr},
    {"audio_get_num_of_samples", AudioGetNumOfSamplesCmd, nullptr, nullptr},
    {"bitstream_cast_to_audio_8", BitStreamCastToAudio8Cmd, nullptr, nullptr},
    {"bitstream_cast_to_audio_16", BitStreamCastToAudio16Cmd, nullptr, nullptr},
    {"audio_8_cast_to_bitstream", Audio8CastToBitStreamCmd, nullptr, nullptr},
    {"audio_16_cast_to_bitstream", Audio16CastToBitStreamCmd, nullptr, nullptr},
};

// A procedure is bound to a script name by its row in audioCommands, so a new command needs both a
// procedure above and a row in that table.
KIV_COMMAND_SEGMENT(kivAudioCommands, audioCommands)
