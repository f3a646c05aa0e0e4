/*
 * filter_cmd.cpp --
 *
 *	Tcl commands of BitStreamFilters: building the entry list, saving and
 *	loading filter files through channels, and gathering the ranges into
 *	streams. Channels belong to the script, which opens them with binary
 *	translation; these commands never open, close or reconfigure them.
 */
#include <cerrno>

#include "commands.h"
#include "kiv/cmd.h"
#include "kiv/filter.h"

using namespace kiv;

namespace {

constexpr const char *kNoFilter = "%s: no such bitstream filter %s";
constexpr const char *kNoFilterSpaced = "%s : no such bitstream filter %s";

/* The next argument as a channel name; lookupFmt (command, argument) when it is none. */
bool Channel(Cmd &c, Tcl_Channel &out, const char *lookupFmt) {
    const char *name;
    if (!c.word(name))
        return false;
    out = Tcl_GetChannel(c.interp(), name, nullptr);
    if (out)
        return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    c.errorCode("HANDLE", lookupFmt, c.name(), name);
#pragma GCC diagnostic pop
    return false;
}

/* The message of a failed gather (count < 0); answers TCL_ERROR. */
int GatherFailed(Cmd &c, int rc, const char *streamArg, const char *filterArg, int offset,
                 const char *from) {
    switch (rc) {
    case KIV_FILTER_BAD_OFFSET:
        return c.error("%s : offset %d is outside the buffer of bitstream %s", c.name(), offset,
                       streamArg);
    case KIV_FILTER_CORRUPT:
        return c.error("%s : bitstream filter %s has an inconsistent scan", c.name(), filterArg);
    default:
        return c.errorCode("NOT_ENOUGH_DATA",
                           "%s : the next range of bitstream filter %s is not available from %s",
                           c.name(), filterArg, from);
    }
}

} // namespace

/* bitstream_filter_new numOfEntry: a new empty filter with room for numOfEntry entries. */
int BitStreamFilterNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int capacity;
    if (!c.usage("numOfEntry") || !c.integer(capacity))
        return TCL_ERROR;
    if (capacity < 0)
        return c.error("%s: the number of entries must not be negative (got %d)", c.name(),
                       capacity);
    BitStreamFilter *filter = BitStreamFilterNew(capacity);
    if (!filter)
        return c.error("%s: cannot allocate %d filter entries", c.name(), capacity);
    return c.newHandle(filter);
}

/* bitstream_filter_free filter: releases the filter; its handle is gone. */
int BitStreamFilterFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    if (!c.usage("filter") || !c.take(filter, kNoFilter))
        return TCL_ERROR;
    BitStreamFilterFree(filter);
    return c.ok();
}

/* bitstream_filter_add filter offset length: appends one range; an error when full. */
int BitStreamFilterAddCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    int offset, length;
    if (!c.usage("filter offset length") || !c.handle(filter, kNoFilter) || !c.integer(offset) ||
        !c.integer(length))
        return TCL_ERROR;
    switch (BitStreamFilterAdd(filter, offset, length)) {
    case 0: return c.ok();
    case KIV_FILTER_FULL:
        return c.errorCode("FULL", "%s: filter table of %s is full.", c.name(), argv[1]);
    default:
        return c.error("%s: range of %d bytes at offset %d is not a valid file range", c.name(),
                       length, offset);
    }
}

/* bitstream_filter_resize filter newSize: room for exactly newSize entries, keeping those
 * that fit. */
int BitStreamFilterResizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    int capacity;
    if (!c.usage("filter newSize") || !c.handle(filter, kNoFilter) || !c.integer(capacity))
        return TCL_ERROR;
    if (capacity < 0)
        return c.error("%s: the number of entries must not be negative (got %d)", c.name(),
                       capacity);
    if (BitStreamFilterResize(filter, capacity) != 0)
        return c.error("%s: cannot allocate %d filter entries", c.name(), capacity);
    return c.ok();
}

/* bitstream_filter_start_scan filter: the next gather begins again with entry 0. */
int BitStreamFilterStartScanCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    if (!c.usage("filter", Colon::Spaced) || !c.handle(filter, kNoFilterSpaced))
        return TCL_ERROR;
    BitStreamFilterStartScan(filter);
    return c.ok();
}

/*
 * bitstream_filter_read filter channel: replaces the filter's entries and
 * scan with a filter file read from the channel. A truncated or corrupt
 * file is an error and leaves the filter as it was.
 */
int BitStreamFilterChannelReadCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    Tcl_Channel channel;
    if (!c.usage("filter channel", Colon::Spaced) || !c.handle(filter, kNoFilterSpaced) ||
        !Channel(c, channel, "%s : no such channel %s"))
        return TCL_ERROR;
    errno = 0;
    switch (BitStreamFilterChannelRead(filter, channel)) {
    case 0: return c.ok();
    case KIV_FILTER_TRUNCATED:
        return c.errorCode("NOT_ENOUGH_DATA", "%s : filter file on %s is truncated", c.name(),
                           argv[2]);
    case KIV_FILTER_CORRUPT:
        return c.errorCode("CORRUPT", "%s : filter file on %s is corrupt", c.name(), argv[2]);
    default:
        return c.errorCode("IO", "%s : error reading channel %s: %s", c.name(), argv[2],
                           Tcl_PosixError(interp));
    }
}

/* bitstream_filter_write filter channel: writes the filter file (header, then entries). */
int BitStreamFilterChannelWriteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStreamFilter *filter;
    Tcl_Channel channel;
    if (!c.usage("filter channel", Colon::Spaced) || !c.handle(filter, kNoFilterSpaced) ||
        !Channel(c, channel, "%s : no such channel %s"))
        return TCL_ERROR;
    errno = 0;
    if (BitStreamFilterChannelWrite(filter, channel) != 0)
        return c.errorCode("IO", "%s : error writing channel %s: %s", c.name(), argv[2],
                           Tcl_PosixError(interp));
    return c.ok();
}

/*
 * bitstream_channel_filter_in bitStream channel offset filter: gathers the
 * next bytes of the filter's ranges from the channel into the stream from
 * offset on; answers their count ("%d"), 0 once the scan is finished.
 */
int BitStreamChannelFilterInCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    Tcl_Channel channel;
    int offset;
    BitStreamFilter *filter;
    if (!c.usage("bitStream channel offset filter", Colon::Spaced) ||
        !c.handle(bs, "%s : no such bitstream %s") ||
        !Channel(c, channel, "%s : no such tcl channel %s") || !c.integer(offset) ||
        !c.handle(filter, "%s : no such bitstream index %s"))
        return TCL_ERROR;
    int n = BitStreamChannelFilterIn(bs, channel, offset, filter);
    if (n < 0)
        return GatherFailed(c, n, argv[1], argv[4], offset, Format("channel %s", argv[2]).c_str());
    return c.resultf("%d", n);
}

/*
 * bitstream_dump_using_filter srcbs srcOffset dstbs destOffset length
 * filter: the same gather from srcbs, whose data holds the file from
 * position srcOffset on; length > 0 limits the bytes of this call.
 */
int BitStreamDumpUsingFilterCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *src, *dest;
    int srcOffset, destOffset, length;
    BitStreamFilter *filter;
    if (!c.usage("srcbs srcOffset dstbs destOffset length filter") ||
        !c.handle(src, "%s: no such bitstream %s") || !c.integer(srcOffset) ||
        !c.handle(dest, "%s: no such bitstream %s") || !c.integer(destOffset) ||
        !c.integer(length) || !c.handle(filter, kNoFilter))
        return TCL_ERROR;
    int n = BitStreamDumpUsingFilter(src, srcOffset, dest, destOffset, length, filter);
    if (n < 0)
        return GatherFailed(
            c, n, argv[3], argv[6], destOffset,
            Format("bitstream %s (file bytes from %d on)", argv[1], srcOffset).c_str());
    return c.resultf("%d", n);
}

static const KivCmdEntry filterCommands[] = {
    {"bitstream_filter_new", BitStreamFilterNewCmd, nullptr, nullptr},
    {"bitstream_filter_free", BitStreamFilterFreeCmd, nullptr, nullptr},
    {"bitstream_filter_add", BitStreamFilterAddCmd, nullptr, nullptr},
    {"bitstream_filter_resize", BitStreamFilterResizeCmd, nullptr, nullptr},
    {"bitstream_filter_start_scan", BitStreamFilterStartScanCmd, nullptr, nullptr},
    {"bitstream_filter_read", BitStreamFilterChannelReadCmd, nullptr, nullptr},
    {"bitstream_filter_write", BitStreamFilterChannelWriteCmd, nullptr, nullptr},
    {"bitstream_channel_filter_in", BitStreamChannelFilterInCmd, nullptr, nullptr},
    {"bitstream_dump_using_filter", BitStreamDumpUsingFilterCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivFilterCommands, filterCommands)
