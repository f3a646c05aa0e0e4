/*
 * gif_hdr_cmd.cpp --
 *
 *	Tcl commands of the GIF headers, colour tables and navigation. Most
 *	usage texts read "wrong # of args: should be <name> <words>"; the two
 *	free commands use the toolkit's common form.
 */
#include "gif_cmds.h"
#include "kiv/cmd.h"
#include "kiv/gif.h"

using namespace kiv;

namespace {

constexpr const char *kNoSeq = "%s: no such GIF seq header %s";
constexpr const char *kNoImg = "%s: no such GIF img header %s";
constexpr const char *kNoParser = "%s: no such bitparser %s";

/* Exact argument count (the words' count unless given) with the package's "wrong # of args" usage
 * text. */
bool Usage(Cmd &c, const char *words, int expectedArgc = 0) {
    return c.usageMessage(expectedArgc ? expectedArgc : UsageArgc(words),
                          "wrong # of args: should be %s %s", words);
}

/* The message of a parse or navigation result other than success. */
int ParseError(Cmd &c, int rc) {
    switch (rc) {
    case KIV_GIF_NOT_GIF:
        return c.errorCode("CORRUPT", "%s: not a valid GIF file header.", c.name());
    case KIV_GIF_BAD_VERSION:
        return c.errorCode("CORRUPT", "%s: only versions 87a & 89a are supported.", c.name());
    case KIV_GIF_NOT_IMAGE: return c.errorCode("CORRUPT", "%s: invalid GIF image header", c.name());
    case KIV_GIF_TRAILER: return c.errorCode("TRAILER", "%s: GIF trailer found", c.name());
    case KIV_GIF_NOT_ENOUGH_DATA:
        return c.errorCode("NOT_ENOUGH_DATA", "%s: not enough data", c.name());
    case KIV_GIF_BAD_SIZE: return c.error("%s: colour table size must be from 0 to 256", c.name());
    default:
        return c.errorCode("NO_ROOM", "%s: the bitstream is too small for the bytes", c.name());
    }
}

int Done(Cmd &c, int rc) { return rc == KIV_GIF_OK ? c.ok() : ParseError(c, rc); }

/* The header kinds' new, free, parse and encode commands, told apart by their functions. */
template <class T, T *(*Make)()> int NewHdrCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    T *hdr = Make();
    if (!hdr)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(hdr);
}

template <class T, void (*Release)(T *)>
int FreeHdrCmd(Tcl_Interp *interp, int argc, const char *argv[], const char *usage,
               const char *lookup) {
    Cmd c(interp, argc, argv);
    T *hdr;
    if (!c.usage(usage) || !c.take(hdr, lookup))
        return TCL_ERROR;
    Release(hdr);
    return c.ok();
}

template <class T, int (*Parse)(BitParser *, T *)>
int ParseHdrCmd(Tcl_Interp *interp, int argc, const char *argv[], const char *parserLookup) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    T *hdr;
    if (!Usage(c, "bitParser gifHdr") || !c.handle(bp, parserLookup) || !c.handle(hdr, kNoImg))
        return TCL_ERROR;
    return Done(c, Parse(bp, hdr));
}

template <class T, int (*Encode)(T *, BitParser *)>
int EncodeHdrCmd(Tcl_Interp *interp, int argc, const char *argv[], const char *usage,
                 const char *lookup) {
    Cmd c(interp, argc, argv);
    T *hdr;
    BitParser *bp;
    if (!Usage(c, usage) || !c.handle(hdr, lookup) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return Done(c, Encode(hdr, bp));
}

} // namespace

/* gif_seq_hdr_new: a new sequence header, all fields zero. Extra arguments are ignored. */
int GifSeqHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewHdrCmd<GifSeqHdr, GifSeqHdrNew>(interp, argc, argv);
}

/* gif_seq_hdr_free gifSeqHdr: releases the header; the handle is gone. */
int GifSeqHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FreeHdrCmd<GifSeqHdr, GifSeqHdrFree>(interp, argc, argv, "gifSeqHdr",
                                                "%s: no such seq hdr %s");
}

/* gif_seq_hdr_parse bitParser gifHdr: reads the file header into the record. */
int GifSeqHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParseHdrCmd<GifSeqHdr, GifSeqHdrParse>(interp, argc, argv, "%s: no such bit parser %s");
}

/* gif_seq_hdr_encode seqHdr bitParser: writes the 13 header bytes. */
int GifSeqHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodeHdrCmd<GifSeqHdr, GifSeqHdrEncode>(interp, argc, argv, "seqHdr bitParser", kNoSeq);
}

/* The writers that take only a parser: the loop extension and the trailer. */
template <int (*Encode)(BitParser *)>
int ParserOnlyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!Usage(c, "bitParser") || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return Done(c, Encode(bp));
}

int GifSeqLoopEncodeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParserOnlyCmd<GifSeqLoopEncode>(cd, interp, argc, argv);
}

int GifSeqTrailerEncodeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParserOnlyCmd<GifSeqTrailerEncode>(cd, interp, argc, argv);
}

/* gif_ct_parse bitParser size rMap gMap bMap: reads size triples into the maps. */
int GifCtParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    int size;
    ImageMap *r, *g, *b;
    const char *noMap = "%s: no such image map %s";
    if (!Usage(c, "bitParser size rMap gMap bMap") || !c.handle(bp, kNoParser) ||
        !c.integer(size) || !c.handle(r, noMap) || !c.handle(g, noMap) || !c.handle(b, noMap))
        return TCL_ERROR;
    return Done(c, GifCtParse(bp, size, r, g, b));
}

/* gif_ct_encode ctSize rMap gMap bMap bitParser: writes ctSize triples from the maps. */
int GifCtEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int size;
    ImageMap *r, *g, *b;
    BitParser *bp;
    const char *noMap = "%s: no such Image Map %s";
    if (!Usage(c, "ctSize rMap gMap bMap bitParser") || !c.integer(size) || !c.handle(r, noMap) ||
        !c.handle(g, noMap) || !c.handle(b, noMap) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return Done(c, GifCtEncode(size, r, g, b, bp));
}

/* gif_img_hdr_new: a new image header, all fields zero. Extra arguments are ignored. */
int GifImgHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return NewHdrCmd<GifImgHdr, GifImgHdrNew>(interp, argc, argv);
}

/* gif_img_hdr_free seqHdr: releases an image header (the usage word is historical). */
int GifImgHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return FreeHdrCmd<GifImgHdr, GifImgHdrFree>(interp, argc, argv, "seqHdr",
                                                "%s: no such img hdr %s");
}

/* gif_img_hdr_parse bitParser gifHdr: reads the next image header into the record. */
int GifImgHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ParseHdrCmd<GifImgHdr, GifImgHdrParse>(interp, argc, argv, kNoParser);
}

/* gif_img_hdr_encode imgHdr bitParser: writes the graphic control extension and descriptor. */
int GifImgHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return EncodeHdrCmd<GifImgHdr, GifImgHdrEncode>(interp, argc, argv, "imgHdr bitParser", kNoImg);
}

/* gif_img_find bitParser: 0 when the parser is now at an image, -2 otherwise. */
int GifImgFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!Usage(c, "bitParser") || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return c.resultInt(GifImgFind(bp));
}

/*
 * gif_img_skip bitParser: moves past the next image. At the trailer the
 * command succeeds with a message as its result.
 */
int GifImgSkipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!Usage(c, "bitParser") || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    switch (GifImgSkip(bp)) {
    case KIV_GIF_OK: return c.ok();
    case KIV_GIF_INVALID_DATA: return c.errorCode("CORRUPT", "%s: Invalid image data", c.name());
    case KIV_GIF_TRAILER:
        return c.resultString(Format("%s: GIF end of file trailer found", c.name()));
    case KIV_GIF_NOT_IMAGE: return c.errorCode("CORRUPT", "%s: Invalid image seperator", c.name());
    default: return c.error("%s: Unkown error", c.name());
    }
}

/* ---- Field getters and setters ------------------------------------------------------- */

namespace {

/* gif_*_hdr_get_<field> <gif hdr>: the field as a decimal integer. */
template <class Hdr, int32_t Hdr::*Field>
int GetField(ClientData, Tcl_Interp *interp, int argc, const char *argv[], const char *lookup) {
    Cmd c(interp, argc, argv);
    Hdr *hdr;
    if (!Usage(c, "<gif hdr>", 2) || !c.handle(hdr, lookup))
        return TCL_ERROR;
    return c.resultInt(hdr->*Field);
}

/* gif_*_hdr_set_<field> hdr value: stores the value, converted by Tcl's integer parser. */
template <class Hdr, int32_t Hdr::*Field>
int SetField(ClientData, Tcl_Interp *interp, int argc, const char *argv[], const char *words,
             const char *lookup) {
    Cmd c(interp, argc, argv);
    Hdr *hdr;
    int value;
    if (!Usage(c, words) || !c.handle(hdr, lookup) || !c.integer(value))
        return TCL_ERROR;
    hdr->*Field = value;
    return c.ok();
}

/* The ct_size setters also store the bits of the size. */
template <class Hdr, int (*Set)(Hdr *, int)>
int SetSize(ClientData, Tcl_Interp *interp, int argc, const char *argv[], const char *words,
            const char *lookup) {
    Cmd c(interp, argc, argv);
    Hdr *hdr;
    int value;
    if (!Usage(c, words) || !c.handle(hdr, lookup) || !c.integer(value))
        return TCL_ERROR;
    Set(hdr, value);
    return c.ok();
}

} // namespace

#define KIV_GIF_SEQ_FIELD_PROCS(get, set, field, words)                                            \
    int get(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {                     \
        return GetField<GifSeqHdr, &GifSeqHdr::field>(cd, interp, argc, argv, kNoSeq);             \
    }                                                                                              \
    int set(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {                     \
        return SetField<GifSeqHdr, &GifSeqHdr::field>(cd, interp, argc, argv, words, kNoSeq);      \
    }
#define KIV_GIF_IMG_FIELD_PROCS(get, set, field, words)                                            \
    int get(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {                     \
        return GetField<GifImgHdr, &GifImgHdr::field>(cd, interp, argc, argv, kNoImg);             \
    }                                                                                              \
    int set(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {                     \
        return SetField<GifImgHdr, &GifImgHdr::field>(cd, interp, argc, argv, words, kNoImg);      \
    }
KIV_GIF_SEQ_FIELDS(KIV_GIF_SEQ_FIELD_PROCS)
KIV_GIF_IMG_FIELDS(KIV_GIF_IMG_FIELD_PROCS)

int GifSeqHdrGetCtSizeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<GifSeqHdr, &GifSeqHdr::ctSize>(cd, interp, argc, argv, kNoSeq);
}
int GifSeqHdrSetCtSizeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetSize<GifSeqHdr, GifSeqHdrSetCtSize>(cd, interp, argc, argv, "seqHdr ctSize", kNoSeq);
}
int GifImgHdrGetCtSizeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<GifImgHdr, &GifImgHdr::ctSize>(cd, interp, argc, argv, kNoImg);
}
int GifImgHdrSetCtSizeCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetSize<GifImgHdr, GifImgHdrSetCtSize>(cd, interp, argc, argv, "imgHdr ctSize", kNoImg);
}

/* gif_seq_hdr_get_version <gif hdr>: the three version characters. */
int GifSeqHdrGetVersionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    GifSeqHdr *hdr;
    if (!Usage(c, "<gif hdr>", 2) || !c.handle(hdr, kNoSeq))
        return TCL_ERROR;
    return c.resultString(std::string(hdr->version, strnlen(hdr->version, 3)));
}

/* gif_seq_hdr_set_version seqHdr version: stores exactly three characters. */
int GifSeqHdrSetVersionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    GifSeqHdr *hdr;
    const char *version;
    if (!Usage(c, "seqHdr version") || !c.handle(hdr, kNoSeq) || !c.word(version))
        return TCL_ERROR;
    if (std::strlen(version) != 3)
        return c.error("%s: version must be exactly 3 characters long", c.name());
    std::memcpy(hdr->version, version, 3);
    hdr->version[3] = 0;
    return c.ok();
}
