/*
 * mpeg_sys_cmd.cpp --
 *
 *	Tcl commands of the pack, packet and system headers. The stream
 *	operations (find, skip, dump, parse, encode) use the usage form
 *	"wrong # args: should be ..."; the field commands use the form
 *	"wrong # args : <name> <words>".
 */
#include <cstring>

#include "kiv/mpegsys.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

// Every lookup of a bit parser handle passes this format. The free and field commands use formats
// with a space before the colon instead, so the two spellings are kept apart on purpose of
// matching each family's message form.
constexpr const char *kNoBitParser = "%s: no such bitparser %s";

/* The field commands' usage check: "wrong # args : <name> <words>" unless argc matches. */
bool FieldUsage(Cmd &c, int expectedArgc, const char *words) {
    // The first %s takes the command's name and the second takes words. An expectedArgc of -1 can
    // never equal argc, so it forces the message, which MpegPckHdrInitCmd relies on.
    return c.usageMessage(expectedArgc, "wrong # args : %s %s", words);
}

/* What differs between the three header kinds in their stream commands. */
template <class T> struct Kind;

// The templates below reach a header kind only through these members, so a further kind needs a
// specialization with the same set of names. Encode is left out because the packet encoder takes
// an extra stuffing argument and so has a different signature.
template <> struct Kind<MpegPckHdr> {
    static constexpr const char *noSuch = "%s: no such pck hdr %s";
    // Used by the free command, while noSuch serves the parse and encode commands and noSuchField
    // the getters and setters.
    static constexpr const char *noSuchFree = "%s : no such pck hdr %s";
    static constexpr const char *noSuchField = "%s : no such pack header %s";
    static constexpr const char *notAt = "%s: not at a valid pack header start code";
    static constexpr const char *what = "pack header";
    static constexpr const char *word = "pckHdr";
    static constexpr const char *fieldWord = "pckHdr";
    static constexpr auto New = MpegPckHdrNew;
    static constexpr auto Free = MpegPckHdrFree;
    static constexpr auto Find = MpegPckHdrFind;
    static constexpr auto Skip = MpegPckHdrSkip;
    static constexpr auto Dump = MpegPckHdrDump;
    static constexpr auto Parse = MpegPckHdrParse;
};

// Here word and fieldWord differ, so parse and encode name the argument pktHdr in their usage text
// while the getters and setters name it mpegPktHdr.
template <> struct Kind<MpegPktHdr> {
    static constexpr const char *noSuch = "%s: no such pkt hdr %s";
    static constexpr const char *noSuchFree = "%s : no such pkt hdr %s";
    static constexpr const char *noSuchField = "%s : no such packet header %s";
    static constexpr const char *notAt = "%s: not at a valid packet header start code";
    static constexpr const char *what = "packet header";
    static constexpr const char *word = "pktHdr";
    static constexpr const char *fieldWord = "mpegPktHdr";
    // A new packet record starts with bufferSize, pts and dts at -1, which the encoder reads as
    // absent. Encoding it with no stuffing and a stream id other than 0xBF gives 7 bytes: the 6
    // fixed ones and 0x0F.
    static constexpr auto New = MpegPktHdrNew;
    static constexpr auto Free = MpegPktHdrFree;
    static constexpr auto Find = MpegPktHdrFind;
    static constexpr auto Skip = MpegPktHdrSkip;
    static constexpr auto Dump = MpegPktHdrDump;
    // Parsing starts from the record's current contents. A header without a buffer field leaves
    // bufferSize as it was, whereas pts and dts are reset to -1 first, except for stream 0xBF,
    // where only streamId and length change.
    static constexpr auto Parse = MpegPktHdrParse;
};

template <> struct Kind<MpegSysHdr> {
    static constexpr const char *noSuch = "%s: no such sys hdr %s";
    static constexpr const char *noSuchFree = "%s : no such sys hdr %s";
    static constexpr const char *noSuchField = "%s : no such system header %s";
    static constexpr const char *notAt = "%s: not at a valid system header start code";
    static constexpr const char *what = "system header";
    static constexpr const char *word = "sysHdr";
    static constexpr const char *fieldWord = "mpegSysHdr";
    static constexpr auto New = MpegSysHdrNew;
    static constexpr auto Free = MpegSysHdrFree;
    static constexpr auto Find = MpegSysHdrFind;
    static constexpr auto Skip = MpegSysHdrSkip;
    static constexpr auto Dump = MpegSysHdrDump;
    // Unlike the packet parser, this one fills a zeroed record and then replaces the whole of the
    // caller's, so no stream entry from an earlier parse survives.
    static constexpr auto Parse = MpegSysHdrParse;
};

/* <kind>_new: a new record under the kind's handle prefix. */
template <class T> int NewCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    // The record comes from calloc inside New, so it has to be released through the matching Free
    // and not with delete.
    T *hdr = Kind<T>::New();
    if (!hdr)
        return c.error("%s : error allocating %s.", c.name(), Kind<T>::what);
    // From here on the record is reached through its handle, and it lives until the kind's free
    // command takes that handle back.
    return c.newHandle(hdr);
}

/* <kind>_free hdr: removes the handle and frees the record. */
template <class T> int FreeCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    T *hdr;
    // The argument count is checked first, so a mistyped call does not cost the script its handle.
    // This uses take where the other commands use handle, because the name must be gone before the
    // memory is.
    if (!FieldUsage(c, 2, Kind<T>::word) || !c.take(hdr, Kind<T>::noSuchFree))
        return TCL_ERROR;
    Kind<T>::Free(hdr);
    return c.ok();
}

/* <kind>_find bitParser: bytes skipped before the next such header, or -1. */
template <class T> int FindCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // The count goes out as a plain number and not through HeaderResult, so a script sees -1 as an
    // ordinary answer when no header is found.
    return c.resultf("%d", Kind<T>::Find(bp));
}

// <kind>_skip bitParser: moves the cursor past the header and answers its size. The size is worked
// out before the cursor moves, so a wrong start code or a cut-off header leaves the cursor where
// it was.
template <class T> int SkipCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // Skip gives either a byte count or a negative MPEG_ status. HeaderResult receives both kinds
    // of value, along with the texts that describe this kind of header.
    return HeaderResult(c, Kind<T>::Skip(bp), Kind<T>::notAt, Kind<T>::what);
}

// <kind>_dump inBitParser outBitParser: copies the header's bytes as they stand, without decoding
// and encoding them again, and moves both cursors. If the output lacks room, neither cursor moves.
template <class T> int DumpCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *in, *out;
    // The lookups consume the arguments from left to right, so their order has to follow the usage
    // text. Swapping them would swap source and destination.
    if (!c.usage("inBitParser outBitParser") || !c.handle(in, kNoBitParser) ||
        !c.handle(out, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, Kind<T>::Dump(in, out), Kind<T>::notAt, Kind<T>::what);
}

// <kind>_parse bitParser hdr: decodes the header into an existing record and moves the cursor past
// it. On failure both the record and the cursor keep their state, since each parser checks the
// size before it stores anything.
template <class T> int ParseCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    T *hdr;
    // The usage text depends on the kind, for example "bitParser pktHdr" for packets. The string
    // is a named local so that the pointer from c_str() stays valid during the check.
    std::string words = std::string("bitParser ") + Kind<T>::word;
    if (!c.usage(words.c_str()) || !c.handle(bp, kNoBitParser) || !c.handle(hdr, Kind<T>::noSuch))
        return TCL_ERROR;
    return HeaderResult(c, Kind<T>::Parse(bp, hdr), Kind<T>::notAt, Kind<T>::what);
}

/* <kind>_encode hdr bitParser: the header bytes written (pack and system headers). */
template <class T, int (*Encode)(T *, BitParser *)>
int EncodeCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    // The encoder is a template argument because Kind has no member for it. The handles come in
    // the opposite order to parse: the record first, then the bit parser.
    Cmd c(interp, argc, argv);
    T *hdr;
    BitParser *bp;
    std::string words = std::string(Kind<T>::word) + " bitParser";
    if (!c.usage(words.c_str()) || !c.handle(hdr, Kind<T>::noSuch) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    // Both encoders used here return the bytes written or MPEG_NO_ROOM. A system header with 2
    // stream entries, for instance, gives 12 + 3 * 2 = 18.
    return HeaderResult(c, Encode(hdr, bp), Kind<T>::notAt, Kind<T>::what);
}

/* A getter: "<fmt>" of one field. */
template <class T, class F>
int GetField(Tcl_Interp *interp, int argc, const char *argv[], F T::*field, const char *fmt) {
    // F is deduced from the member pointer, and fmt has to agree with it: "%f" for a double field
    // and "%d" for the others. The compiler cannot check this, as fmt is not a literal here and
    // the warning is switched off below.
    Cmd c(interp, argc, argv);
    T *hdr;
    if (!FieldUsage(c, 2, Kind<T>::fieldWord) || !c.handle(hdr, Kind<T>::noSuchField))
        return TCL_ERROR;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // With "%f" a time stamp is rounded to six decimals, which is coarser than a tick needs. One
    // tick, 1/90000 s, prints as 0.000011, and setting that value back gives 0.99 ticks, which
    // encodes as 0. An absent packet stamp prints as -1.000000.
    if constexpr (std::is_same_v<F, double>)
        return c.resultf(fmt, hdr->*field);
    else
        return c.resultf(fmt, static_cast<int>(hdr->*field));
#pragma GCC diagnostic pop
}

/*
 * A setter: `<handle> <value>`; an integer for integer fields (stored as
 * the field's type; encode keeps the low bits its wire field has), a real
 * for time stamps.
 */
template <class T, class F>
int SetField(Tcl_Interp *interp, int argc, const char *argv[], const char *value, F T::*field) {
    // value is only the word shown for the last argument in the usage text. The number itself is
    // read from argv through c.
    Cmd c(interp, argc, argv);
    T *hdr;
    std::string words = std::string(Kind<T>::fieldWord) + " " + value;
    if (!FieldUsage(c, 3, words.c_str()) || !c.handle(hdr, Kind<T>::noSuchField))
        return TCL_ERROR;
    // The field's type picks the parser at compile time. The value is read in full before the
    // assignment, so a malformed number leaves the record unchanged. Setting a packet's pts or dts
    // to -1 marks that stamp as absent for the encoder.
    if constexpr (std::is_same_v<F, double>) {
        double v;
        if (!c.real(v))
            return TCL_ERROR;
        hdr->*field = v;
    } else {
        int v;
        if (!c.integer(v))
            return TCL_ERROR;
        // No range check is made here. Where F is an 8-bit unsigned type, 300 is stored as 44, and
        // the encoders mask further: an audioBound of 65 is written as 65 & 0x3F = 1.
        hdr->*field = static_cast<F>(v);
    }
    return c.ok();
}

} // namespace

// Wraps an expression in the signature of a Tcl command procedure. The preprocessor splits
// arguments at commas outside parentheses, and angle brackets do not protect them, so a body with
// two template arguments, such as the EncodeCmd ones, needs its own pair of parentheses.
#define KIV_SYS_CMD(name, body)                                                                    \
    int name(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) { return body; }

/* ---- Pack header ------------------------------------------------------------------- */

KIV_SYS_CMD(MpegPckHdrNewCmd, NewCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrFreeCmd, FreeCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrFindCmd, FindCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrSkipCmd, SkipCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrDumpCmd, DumpCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrParseCmd, ParseCmd<MpegPckHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPckHdrGetMuxRateCmd, GetField(interp, argc, argv, &MpegPckHdr::muxRate, "%d"))
KIV_SYS_CMD(MpegPckHdrGetSysClockRefCmd,
            GetField(interp, argc, argv, &MpegPckHdr::sysClockRef, "%f"))
KIV_SYS_CMD(MpegPckHdrSetMuxRateCmd, SetField(interp, argc, argv, "muxRate", &MpegPckHdr::muxRate))
KIV_SYS_CMD(MpegPckHdrSetSysClockRefCmd,
            SetField(interp, argc, argv, "sysClockRef", &MpegPckHdr::sysClockRef))

/* mpeg_pck_hdr_encode pckHdr bitParser: 12 header bytes written. */
KIV_SYS_CMD(MpegPckHdrEncodeCmd, (EncodeCmd<MpegPckHdr, MpegPckHdrEncode>(interp, argc, argv)))

/* MpegPckHdrInfoCmd pckHdr: "muxRate sysClockRef". */
int MpegPckHdrInfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPckHdr *hdr;
    if (!FieldUsage(c, 2, "pckHdr") || !c.handle(hdr, Kind<MpegPckHdr>::noSuchField))
        return TCL_ERROR;
    // muxRate is shown as stored, not as it would be encoded. A value of 1234 prints as 1234 but
    // goes out as 1234 / 50 = 24 units, which parse back as 1200.
    return c.resultf("%d %f", hdr->muxRate, hdr->sysClockRef);
}

/*
 * MpegPckHdrInitCmd pckHdr ?-muxRate n? ?-sysClockRef s?: sets the fields
 * named; every value is checked before any is stored.
 */
int MpegPckHdrInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPckHdr *hdr;
    const char *words = "pckHdr [-muxRate muxRate |-sysClockRef sysClockRef]";
    // The command name and the handle make two words and each option adds two, so a valid argc is
    // even. This check also guarantees that every option read in the loop has a value after it.
    // The comma operator drops FieldUsage's result, as the call is made only for its message.
    if (argc < 2 || argc % 2 != 0)
        return FieldUsage(c, -1, words), TCL_ERROR;
    if (!c.handle(hdr, Kind<MpegPckHdr>::noSuchField))
        return TCL_ERROR;
    // Options are applied to this copy, and the record is overwritten only after the loop. A bad
    // value or unknown option in a later pair therefore discards the earlier ones too.
    MpegPckHdr h = *hdr;
    // position() is the index of the next unread word, and each pass consumes an option and its
    // value. With no options the loop does not run and the record is stored back unchanged; a
    // repeated option keeps its last value.
    while (c.position() < argc) {
        const char *option;
        c.word(option);
        if (std::strcmp(option, "-muxRate") == 0) {
            int v;
            if (!c.integer(v))
                return TCL_ERROR;
            h.muxRate = v;
        } else if (std::strcmp(option, "-sysClockRef") == 0) {
            double v;
            if (!c.real(v))
                return TCL_ERROR;
            h.sysClockRef = v;
        } else {
            return c.error("%s: illegal option %s", c.name(), option);
        }
    }
    *hdr = h;
    return c.ok();
}

/* ---- Packet header ----------------------------------------------------------------- */

KIV_SYS_CMD(MpegPktHdrNewCmd, NewCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrFreeCmd, FreeCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrFindCmd, FindCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrSkipCmd, SkipCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrDumpCmd, DumpCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrParseCmd, ParseCmd<MpegPktHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegPktHdrGetLengthCmd, GetField(interp, argc, argv, &MpegPktHdr::length, "%d"))
KIV_SYS_CMD(MpegPktHdrGetStreamIdCmd, GetField(interp, argc, argv, &MpegPktHdr::streamId, "%d"))
KIV_SYS_CMD(MpegPktHdrGetBufferSizeCmd, GetField(interp, argc, argv, &MpegPktHdr::bufferSize, "%d"))
KIV_SYS_CMD(MpegPktHdrGetPtsCmd, GetField(interp, argc, argv, &MpegPktHdr::pts, "%f"))
KIV_SYS_CMD(MpegPktHdrGetDtsCmd, GetField(interp, argc, argv, &MpegPktHdr::dts, "%f"))
KIV_SYS_CMD(MpegPktHdrSetLengthCmd, SetField(interp, argc, argv, "length", &MpegPktHdr::length))
KIV_SYS_CMD(MpegPktHdrSetStreamIdCmd,
            SetField(interp, argc, argv, "streamId", &MpegPktHdr::streamId))
KIV_SYS_CMD(MpegPktHdrSetBufferSizeCmd,
            SetField(interp, argc, argv, "bufferSize", &MpegPktHdr::bufferSize))
KIV_SYS_CMD(MpegPktHdrSetPtsCmd, SetField(interp, argc, argv, "pts", &MpegPktHdr::pts))
KIV_SYS_CMD(MpegPktHdrSetDtsCmd, SetField(interp, argc, argv, "dts", &MpegPktHdr::dts))
/* MpegPktHdrInitCmd: accepted and ignored (answers TCL_OK). */
int MpegPktHdrInitCmd(ClientData, Tcl_Interp *, int, const char *[]) { return TCL_OK; }
/* MpegPktHdrInfoCmd: accepted and ignored (answers TCL_OK). */
int MpegPktHdrInfoCmd(ClientData, Tcl_Interp *, int, const char *[]) { return TCL_OK; }

/* mpeg_pkt_hdr_encode pktHdr pktSize bitParser: header bytes written (pktSize: stuffing bytes). */
int MpegPktHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    // The record's length field is written as it stands and is not derived from the stuffing, so
    // the script has to count the header bytes after the first 6 in it. With 2 stuffing bytes, a
    // buffer size and a PTS alone, the header takes 6 + 2 + 2 + 5 = 15 bytes, of which length must
    // cover 9.
    Cmd c(interp, argc, argv);
    MpegPktHdr *hdr;
    int stuffing;
    BitParser *bp;
    // The checks run in argument order, so the stuffing count is read between the two handles. For
    // stream 0xBF the count is still checked, but the encoder writes no stuffing.
    if (!c.usage("pktHdr pktSize bitParser") || !c.handle(hdr, Kind<MpegPktHdr>::noSuch) ||
        !c.integer(stuffing) || !InRange(c, stuffing, 0, 65535, "stuffing byte count") ||
        !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return HeaderResult(c, MpegPktHdrEncode(hdr, stuffing, bp), Kind<MpegPktHdr>::notAt,
                        Kind<MpegPktHdr>::what);
}

/* ---- System header ----------------------------------------------------------------- */

KIV_SYS_CMD(MpegSysHdrNewCmd, NewCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrFreeCmd, FreeCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrFindCmd, FindCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrSkipCmd, SkipCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrDumpCmd, DumpCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrParseCmd, ParseCmd<MpegSysHdr>(interp, argc, argv))
KIV_SYS_CMD(MpegSysHdrGetRateBoundCmd, GetField(interp, argc, argv, &MpegSysHdr::rateBound, "%d"))
KIV_SYS_CMD(MpegSysHdrGetAudioBoundCmd, GetField(interp, argc, argv, &MpegSysHdr::audioBound, "%d"))
KIV_SYS_CMD(MpegSysHdrGetVideoBoundCmd, GetField(interp, argc, argv, &MpegSysHdr::videoBound, "%d"))
KIV_SYS_CMD(MpegSysHdrGetFixedFlagCmd, GetField(interp, argc, argv, &MpegSysHdr::fixedFlag, "%d"))
KIV_SYS_CMD(MpegSysHdrGetCspsFlagCmd, GetField(interp, argc, argv, &MpegSysHdr::cspsFlag, "%d"))
KIV_SYS_CMD(MpegSysHdrGetAudioLockCmd, GetField(interp, argc, argv, &MpegSysHdr::audioLock, "%d"))
KIV_SYS_CMD(MpegSysHdrGetVideoLockCmd, GetField(interp, argc, argv, &MpegSysHdr::videoLock, "%d"))
KIV_SYS_CMD(MpegSysHdrGetNumOfStreamInfoCmd,
            GetField(interp, argc, argv, &MpegSysHdr::numOfStreamInfo, "%d"))
KIV_SYS_CMD(MpegSysHdrSetRateBoundCmd,
            SetField(interp, argc, argv, "rateBound", &MpegSysHdr::rateBound))
KIV_SYS_CMD(MpegSysHdrSetAudioBoundCmd,
            SetField(interp, argc, argv, "audioBound", &MpegSysHdr::audioBound))
KIV_SYS_CMD(MpegSysHdrSetVideoBoundCmd,
            SetField(interp, argc, argv, "videoBound", &MpegSysHdr::videoBound))
KIV_SYS_CMD(MpegSysHdrSetFixedFlagCmd,
            SetField(interp, argc, argv, "fixedFlag", &MpegSysHdr::fixedFlag))
KIV_SYS_CMD(MpegSysHdrSetCspsFlagCmd,
            SetField(interp, argc, argv, "cspsFlag", &MpegSysHdr::cspsFlag))
KIV_SYS_CMD(MpegSysHdrSetAudioLockCmd,
            SetField(interp, argc, argv, "audioLock", &MpegSysHdr::audioLock))
KIV_SYS_CMD(MpegSysHdrSetVideoLockCmd,
            SetField(interp, argc, argv, "videoLock", &MpegSysHdr::videoLock))
/* MpegSysHdrInitCmd: accepted and ignored (answers TCL_OK). */
int MpegSysHdrInitCmd(ClientData, Tcl_Interp *, int, const char *[]) { return TCL_OK; }
/* MpegSysHdrInfoCmd: accepted and ignored (answers TCL_OK). */
int MpegSysHdrInfoCmd(ClientData, Tcl_Interp *, int, const char *[]) { return TCL_OK; }

/* mpeg_sys_hdr_set_num_of_stream_info mpegSysHdr n: n in 0..48 (the entries the record holds). */
int MpegSysHdrSetNumOfStreamInfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysHdr *hdr;
    int n;
    if (!FieldUsage(c, 3, "mpegSysHdr numOfStreamInfo") ||
        !c.handle(hdr, Kind<MpegSysHdr>::noSuchField) || !c.integer(n) ||
        !InRange(c, n, 0, MPEG_SYS_MAX_STREAMS, "stream entry count"))
        return TCL_ERROR;
    // The range check above has to come before this cast, which would otherwise turn 300 into 44.
    // Lowering the count hides entries without erasing them, and raising it again brings them
    // back. Setting it to 0 makes the next set_buffer_size call start over at the first entry.
    hdr->numOfStreamInfo = static_cast<uint8_t>(n);
    return c.ok();
}

/* mpeg_sys_hdr_encode sysHdr bitParser: header bytes written. */
KIV_SYS_CMD(MpegSysHdrEncodeCmd, (EncodeCmd<MpegSysHdr, MpegSysHdrEncode>(interp, argc, argv)))

/* mpeg_sys_hdr_get_buffer_size mpegSysHdr id: the buffer size for id, -1 when none. */
int MpegSysHdrGetBufferSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysHdr *hdr;
    int id;
    if (!FieldUsage(c, 3, "mpegSysHdr id") || !c.handle(hdr, Kind<MpegSysHdr>::noSuchField) ||
        !c.integer(id))
        return TCL_ERROR;
    // The first matching entry wins, and an entry 0xB8 stands for ids 0 to 31, so with such an
    // entry of 4096 bytes id 5 gives 4096. The -1 for no match is an ordinary result, not a Tcl
    // error.
    return c.resultf("%d", MpegSysHdrGetBufferSize(hdr, id));
}

/* mpeg_sys_hdr_set_buffer_size mpegSysHdr id value: appends an entry; an error when 48 are held. */
int MpegSysHdrSetBufferSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    // Entries are not looked up by id first, so a second call with the same id adds a second
    // entry, and the get command goes on answering the earlier one. The id is kept in 8 bits.
    Cmd c(interp, argc, argv);
    MpegSysHdr *hdr;
    int id, size;
    if (!FieldUsage(c, 4, "mpegSysHdr id value") || !c.handle(hdr, Kind<MpegSysHdr>::noSuchField) ||
        !c.integer(id) || !c.integer(size))
        return TCL_ERROR;
    // A full record is left as it was. The size is stored in bytes without rounding; only the
    // encoder turns it into units, so 1000 for an audio stream such as 0xC0 is written as 1000 >>
    // 7 = 7 units of 128, or 896 bytes.
    if (MpegSysHdrSetBufferSize(hdr, id, size) < 0)
        return MpegError(c, "FULL", "%s: the system header already holds %d stream entries",
                         c.name(), MPEG_SYS_MAX_STREAMS);
    return c.ok();
}
