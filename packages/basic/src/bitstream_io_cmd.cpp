/*
 * bitstream_io_cmd.cpp --
 *
 *	Tcl commands moving bytes between BitStreams and Tcl channels, and the
 *	memory-mapped streams. The channel belongs to the script: these
 *	commands never open, close, flush or reconfigure it (a script reading
 *	binary data sets -translation binary itself). Every range is checked
 *	against the stream before any byte moves.
 */
#include "commands.h"
#include "kiv/bitstream.h"
#include "kiv/cmd.h"

using namespace kiv;

namespace {

constexpr const char *kNoStream = "%s : no such bitstream %s";

/* The next argument as a channel name; "%s : no such channel %s" when it is none. */
bool Channel(Cmd &c, Tcl_Channel &out) {
    const char *name;
    if (!c.word(name))
        return false;
    out = Tcl_GetChannel(c.interp(), name, nullptr);
    if (out)
        return true;
    c.errorCode("HANDLE", "%s : no such channel %s", c.name(), name);
    return false;
}

/* What a transfer may touch: the whole buffer, or (whole-data writes) the data only. */
enum class Extent { Buffer, Data };

/* Refuses times pieces of length bytes, step apart from offset, that leave the extent. */
bool Inside(Cmd &c, BitStream *bs, const char *arg, Extent extent, int64_t offset, int64_t length,
            int64_t step = 0, int64_t times = 1) {
    int64_t limit = extent == Extent::Buffer ? bs->size : bs->endDataPtr - bs->buffer;
    if (KivSegmentsInside(offset, length, step, times, limit))
        return true;
    const char *what = extent == Extent::Buffer ? "buffer" : "data";
    if (times == 1 && length == 0)
        return c.fail("%s : offset %lld is outside the %s of bitstream %s (%lld bytes)", c.name(),
                      static_cast<long long>(offset), what, arg, static_cast<long long>(limit));
    if (times == 1)
        return c.fail("%s : range of %lld bytes at offset %lld is outside the %s of bitstream %s "
                      "(%lld bytes)",
                      c.name(), static_cast<long long>(length), static_cast<long long>(offset),
                      what, arg, static_cast<long long>(limit));
    return c.fail("%s : %lld segments of %lld bytes from offset %lld, %lld apart, are outside "
                  "the %s of bitstream %s (%lld bytes)",
                  c.name(), static_cast<long long>(times), static_cast<long long>(length),
                  static_cast<long long>(offset), static_cast<long long>(step), what, arg,
                  static_cast<long long>(limit));
}

/* The one shape of the six channel commands: stream, channel, then the integers. */
enum class Transfer { Read, ReadSegment, ReadSegments, Write, WriteSegment, WriteSegments };

int ChannelTransferCmd(Transfer kind, Tcl_Interp *interp, int argc, const char *argv[]) {
    static const char *const usages[] = {
        "bitStream channel offset",
        "bitStream channel offset length",
        "bitStream channel offset length skip times",
        "bitStream channel offset",
        "bitStream channel offset length",
        "bitStream channel offset length skip times",
    };
    Cmd c(interp, argc, argv);
    BitStream *bs;
    Tcl_Channel channel;
    int offset, length = 0, skip = 0, times = 1;
    bool segment = kind == Transfer::ReadSegment || kind == Transfer::WriteSegment;
    bool segments = kind == Transfer::ReadSegments || kind == Transfer::WriteSegments;
    if (!c.usage(usages[static_cast<int>(kind)], Colon::Spaced) || !c.handle(bs, kNoStream) ||
        !Channel(c, channel) || !c.integer(offset))
        return TCL_ERROR;
    if ((segment || segments) && !c.integer(length))
        return TCL_ERROR;
    if (segments && (!c.integer(skip) || !c.integer(times)))
        return TCL_ERROR;

    const char *arg = argv[1];
    int n = 0;
    switch (kind) {
    case Transfer::Read:
        if (!Inside(c, bs, arg, Extent::Buffer, offset, 0))
            return TCL_ERROR;
        n = BitStreamChannelRead(bs, channel, offset);
        break;
    case Transfer::ReadSegment:
        if (!Inside(c, bs, arg, Extent::Buffer, offset, length))
            return TCL_ERROR;
        n = BitStreamChannelReadSegment(bs, channel, offset, length);
        break;
    case Transfer::ReadSegments:
        /* The pieces land contiguously; skip moves the channel only. */
        if (!Inside(c, bs, arg, Extent::Buffer, offset, length, length, times))
            return TCL_ERROR;
        n = BitStreamChannelReadSegments(bs, channel, offset, length, skip, times);
        break;
    case Transfer::Write:
        if (!Inside(c, bs, arg, Extent::Data, offset, 0))
            return TCL_ERROR;
        n = BitStreamChannelWrite(bs, channel, offset);
        break;
    case Transfer::WriteSegment:
        if (!Inside(c, bs, arg, Extent::Buffer, offset, length))
            return TCL_ERROR;
        n = BitStreamChannelWriteSegment(bs, channel, offset, length);
        break;
    case Transfer::WriteSegments:
        if (!Inside(c, bs, arg, Extent::Buffer, offset, length, skip, times))
            return TCL_ERROR;
        n = BitStreamChannelWriteSegments(bs, channel, offset, length, skip, times);
        break;
    }
    return c.resultf("%d", n);
}

} // namespace

/* Each answers the byte count of its transfer ("%d"): 0 at end of file, -1 on an error. */
int BitStreamChannelReadCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::Read, interp, argc, argv);
}
int BitStreamChannelReadSegmentCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::ReadSegment, interp, argc, argv);
}
int BitStreamChannelReadSegmentsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::ReadSegments, interp, argc, argv);
}
int BitStreamChannelWriteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::Write, interp, argc, argv);
}
int BitStreamChannelWriteSegmentCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::WriteSegment, interp, argc, argv);
}
int BitStreamChannelWriteSegmentsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ChannelTransferCmd(Transfer::WriteSegments, interp, argc, argv);
}

/* bitstream_mmap_read_new <filename>: a new stream over the whole file, mapped. */
int BitStreamMmapReadNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *fileName;
    if (!c.usage("<filename>", Colon::Spaced) || !c.word(fileName))
        return TCL_ERROR;
    BitStream *bs = BitStreamMmapReadNew(fileName);
    if (!bs)
        return c.error("%s: failed to create mmapped bitstream", c.name());
    return c.newHandle(bs);
}

/* bitstream_mmap_read_free <bs>: unmaps and frees a mapped stream (only those). */
int BitStreamMmapReadFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    if (!c.usage("<bs>", Colon::Spaced) || !c.handle(bs, kNoStream))
        return TCL_ERROR;
    if (bs->isVirtual || bs->kind != KIV_STREAM_MAPPED)
        return c.error("%s : bitstream %s is not memory-mapped; free it with bitstream_free",
                       c.name(), argv[1]);
    KivRemoveTyped(argv[1], KivType<BitStream>::prefix);
    BitStreamMmapReadFree(bs);
    return c.ok();
}

static const KivCmdEntry bitStreamIoCommands[] = {
    {"bitstream_channel_read", BitStreamChannelReadCmd, nullptr, nullptr},
    {"bitstream_channel_read_segment", BitStreamChannelReadSegmentCmd, nullptr, nullptr},
    {"bitstream_channel_read_segments", BitStreamChannelReadSegmentsCmd, nullptr, nullptr},
    {"bitstream_channel_write", BitStreamChannelWriteCmd, nullptr, nullptr},
    {"bitstream_channel_write_segment", BitStreamChannelWriteSegmentCmd, nullptr, nullptr},
    {"bitstream_channel_write_segments", BitStreamChannelWriteSegmentsCmd, nullptr, nullptr},
    {"bitstream_mmap_read_new", BitStreamMmapReadNewCmd, nullptr, nullptr},
    {"bitstream_mmap_read_free", BitStreamMmapReadFreeCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivBitStreamIoCommands, bitStreamIoCommands)
