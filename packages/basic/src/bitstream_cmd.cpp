/*
 * bitstream_cmd.cpp --
 *
 *	Tcl commands on BitStreams and BitParsers. Besides the argument checks
 *	of every command, these refuse what would leave a stream or parser
 *	pointing at memory it does not have: freeing or resizing a mapped
 *	stream, resizing a stream that does not own its buffer, negative sizes
 *	and offsets, and copies whose ranges leave a buffer.
 */
#include "commands.h"
#include "kiv/bitstream.h"
#include "kiv/cmd.h"

using namespace kiv;

namespace {

constexpr const char *kNoStream = "%s : no such bitstream %s";
constexpr const char *kNoStreamPlain = "%s: no such bitstream %s";
constexpr const char *kNoParser = "%s : no such bitparser %s";

/* Refuses a negative count or offset with the command's own message. */
bool NotNegative(Cmd &c, int value, const char *what) {
    if (value >= 0)
        return true;
    return c.fail("%s : %s %d is negative", c.name(), what, value);
}

/* Refuses [offset, offset + length) when it leaves the buffer of the stream named arg. */
bool RangeInBuffer(Cmd &c, BitStream *bs, const char *arg, int64_t offset, int64_t length) {
    if (KivRangeInside(offset, length, bs->size))
        return true;
    return c.fail("%s: range of %lld bytes at offset %lld is outside bitstream %s (%d bytes)",
                  c.name(), static_cast<long long>(length), static_cast<long long>(offset), arg,
                  bs->size);
}

/* Segments: the same check for every piece (the first and the last bound the others). */
bool SegmentsInBuffer(Cmd &c, BitStream *bs, const char *arg, int64_t offset, int64_t length,
                      int64_t step, int64_t times) {
    if (length >= 0 && KivSegmentsInside(offset, length, step, times, bs->size))
        return true;
    return c.fail("%s: %lld segments of %lld bytes from offset %lld, %lld apart, are outside "
                  "bitstream %s (%d bytes)",
                  c.name(), static_cast<long long>(times), static_cast<long long>(length),
                  static_cast<long long>(offset), static_cast<long long>(step), arg, bs->size);
}

bool NotMapped(Cmd &c, BitStream *bs, const char *arg, const char *refusal) {
    if (bs->isVirtual || bs->kind != KIV_STREAM_MAPPED)
        return true;
    return c.fail("%s : bitstream %s is memory-mapped; %s", c.name(), arg, refusal);
}

} // namespace

/* bitstream_new size: a new empty stream of size bytes. */
int BitStreamNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int size;
    if (!c.usage("size", Colon::Spaced) || !c.integer(size) || !NotNegative(c, size, "size"))
        return TCL_ERROR;
    BitStream *bs = BitStreamNew(size);
    if (!bs)
        return c.error("%s : cannot allocate a bitstream of %d bytes", c.name(), size);
    return c.newHandle(bs);
}

/* bitstream_free bitStream: removes the handle, releases the stream and its buffer hold. */
int BitStreamFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    if (!c.usage("bitStream", Colon::Spaced) || !c.handle(bs, kNoStream) ||
        !NotMapped(c, bs, argv[1], "free it with bitstream_mmap_read_free"))
        return TCL_ERROR;
    KivRemoveTyped(argv[1], KivType<BitStream>::prefix);
    BitStreamFree(bs);
    return c.ok();
}

/* bitstream_resize bitStream size: a buffer of exactly size bytes for an owning stream. */
int BitStreamResizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    int size;
    /* What is wrong with the stream is reported before what is wrong with the size. */
    if (!c.usage("bitStream size", Colon::Spaced) || !c.handle(bs, kNoStream) ||
        !NotMapped(c, bs, argv[1], "it cannot be resized"))
        return TCL_ERROR;
    if (bs->isVirtual || bs->kind != KIV_STREAM_OWNED)
        return c.error("%s : bitstream %s does not own its buffer and cannot be resized", c.name(),
                       argv[1]);
    if (!c.integer(size) || !NotNegative(c, size, "size"))
        return TCL_ERROR;
    if (BitStreamResize(bs, size) != 0)
        return c.error("%s : cannot allocate %d bytes for bitstream %s", c.name(), size, argv[1]);
    return c.ok();
}

/* bitstream_share_buffer src dest: dest shows src's buffer. */
int BitStreamShareBufferCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *src, *dest;
    if (!c.usage("src dest", Colon::Spaced) || !c.handle(src, kNoStream) ||
        !c.handle(dest, kNoStream) ||
        !NotMapped(c, dest, argv[2], "free it with bitstream_mmap_read_free instead"))
        return TCL_ERROR;
    BitStreamShareBuffer(src, dest);
    return c.ok();
}

/* bitstream_bytes_left bitStream offset: the data bytes after offset, at least 0. */
int BitStreamBytesLeftCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    int offset;
    if (!c.usage("bitStream offset", Colon::Spaced) || !c.handle(bs, kNoStream) ||
        !c.integer(offset))
        return TCL_ERROR;
    return c.resultf("%d", BitStreamBytesLeft(bs, offset));
}

/* bitstream_shift bitStream offset: drops the first offset data bytes (all of them at most). */
int BitStreamShiftCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *bs;
    int offset;
    if (!c.usage("bitStream offset", Colon::Spaced) || !c.handle(bs, kNoStream) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset"))
        return TCL_ERROR;
    BitStreamShift(bs, offset);
    return c.ok();
}

/* bitstream_dump in inOffset out outOffset len: copies a range; out's data ends after it. */
int BitStreamDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *src, *dest;
    int srcOffset, destOffset, length;
    if (!c.usage("inBitStream inOffset outBitStream outOffset len") ||
        !c.handle(src, kNoStreamPlain) || !c.integer(srcOffset) ||
        !c.handle(dest, kNoStreamPlain) || !c.integer(destOffset) || !c.integer(length) ||
        !RangeInBuffer(c, src, argv[1], srcOffset, length) ||
        !RangeInBuffer(c, dest, argv[3], destOffset, length))
        return TCL_ERROR;
    BitStreamDump(src, srcOffset, dest, destOffset, length);
    return c.ok();
}

/* bitstream_dump_segments in inOffset out outOffset size skip times: gathers pieces. */
int BitStreamDumpSegmentsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitStream *src, *dest;
    int srcOffset, destOffset, size, skip, times;
    if (!c.usage("inBitStream inOffset outBitStream outOffset size skip times") ||
        !c.handle(src, kNoStreamPlain) || !c.integer(srcOffset) ||
        !c.handle(dest, kNoStreamPlain) || !c.integer(destOffset) || !c.integer(size) ||
        !c.integer(skip) || !c.integer(times) ||
        !SegmentsInBuffer(c, src, argv[1], srcOffset, size, int64_t(size) + skip, times) ||
        !SegmentsInBuffer(c, dest, argv[3], destOffset, size, size, times))
        return TCL_ERROR;
    BitStreamDumpSegments(src, srcOffset, dest, destOffset, size, skip, times);
    return c.ok();
}

/* bitparser_new: a parser wrapped on no stream. */
int BitParserNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage("", Colon::Spaced))
        return TCL_ERROR;
    BitParser *bp = BitParserNew();
    if (!bp)
        return c.error("%s : cannot allocate a bitparser", c.name());
    return c.newHandle(bp);
}

/* bitparser_free bitParser: removes the handle and releases the record (never the stream). */
int BitParserFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitStream", Colon::Spaced) || !c.take(bp, kNoParser))
        return TCL_ERROR;
    BitParserFree(bp);
    return c.ok();
}

/*
 * bitparser_wrap bitParser bitStream: puts the parser at the stream's first
 * byte. The parser is looked up without the attached-stream check, since
 * wrapping is how a parser whose stream was freed becomes usable again.
 */
int BitParserWrapCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *parserArg;
    BitStream *bs;
    if (!c.usage("bitParser bitStream", Colon::Spaced) || !c.word(parserArg))
        return TCL_ERROR;
    auto *bp = static_cast<BitParser *>(KivGetTyped(parserArg, KivType<BitParser>::prefix));
    if (!bp)
        return c.errorCode("HANDLE", kNoParser, c.name(), parserArg);
    if (!c.handle(bs, kNoStream))
        return TCL_ERROR;
    BitParserWrap(bp, bs);
    return c.ok();
}

/* bitparser_seek bitParser offset: byte-synchronised at offset (at most the buffer size). */
int BitParserSeekCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    int offset;
    if (!c.usage("bitParser offset", Colon::Spaced) || !c.handle(bp, kNoParser) ||
        !c.integer(offset) || !NotNegative(c, offset, "offset"))
        return TCL_ERROR;
    BitParserSeek(bp, offset);
    return c.ok();
}

/* bitparser_tell bitParser: the byte position, never more than the buffer size. */
int BitParserTellCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser", Colon::Spaced) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return c.resultf("%d", BitParserTell(bp));
}

/* bitparser_get_bitstream bitParser: the handle of the parser's stream. */
int BitParserGetBitStreamCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    /* The parser check refuses an unwrapped parser and one whose stream was freed. */
    if (!c.usage("bitParser", Colon::Spaced) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    const char *name = FindBuf(bp->bs);
    if (!name)
        return c.error("The bitstream associated with bitparser %s has been freed", argv[1]);
    return c.resultString(name);
}

static const KivCmdEntry bitStreamCommands[] = {
    {"bitstream_new", BitStreamNewCmd, nullptr, nullptr},
    {"bitstream_free", BitStreamFreeCmd, nullptr, nullptr},
    {"bitstream_resize", BitStreamResizeCmd, nullptr, nullptr},
    {"bitstream_share_buffer", BitStreamShareBufferCmd, nullptr, nullptr},
    {"bitstream_bytes_left", BitStreamBytesLeftCmd, nullptr, nullptr},
    {"bitstream_shift", BitStreamShiftCmd, nullptr, nullptr},
    {"bitstream_dump", BitStreamDumpCmd, nullptr, nullptr},
    {"bitstream_dump_segments", BitStreamDumpSegmentsCmd, nullptr, nullptr},
    {"bitparser_new", BitParserNewCmd, nullptr, nullptr},
    {"bitparser_free", BitParserFreeCmd, nullptr, nullptr},
    {"bitparser_wrap", BitParserWrapCmd, nullptr, nullptr},
    {"bitparser_seek", BitParserSeekCmd, nullptr, nullptr},
    {"bitparser_tell", BitParserTellCmd, nullptr, nullptr},
    {"bitparser_get_bitstream", BitParserGetBitStreamCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivBitStreamCommands, bitStreamCommands)
