/*
 * mpeg_systoc_cmd.cpp --
 *
 *	Tcl commands of the system-stream table of contents.
 */
#include <string>

#include "kiv/cmd.h"
#include "kiv/mpegsystoc.h"

using namespace kiv;

namespace {

constexpr const char *kNoToc = "%s: no such mpeg system toc %s";
constexpr const char *kNoBitParser = "%s: no such bitparser %s";
constexpr const char *kNoFile = "%s: no such file %s";

/* Copies the entries of src into a new filter with a fresh scan; NULL when out of memory. */
BitStreamFilter *FilterCopy(const BitStreamFilter *src) {
    BitStreamFilter *f = BitStreamFilterNew(src->numOfEntries);
    if (!f)
        return nullptr;
    for (int32_t i = 0; i < src->numOfEntries; i++)
        BitStreamFilterAdd(f, src->entries[i].offset, src->entries[i].length);
    return f;
}

} // namespace

/* mpeg_sys_toc_new: a handle for an empty TOC. */
int MpegSysTocNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    MpegSysToc *toc = MpegSysTocNew();
    if (!toc)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(toc);
}

/* mpeg_sys_toc_free toc: removes the handle and frees the TOC with its entries. */
int MpegSysTocFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    if (!c.usage("toc") || !c.take(toc, kNoToc))
        return TCL_ERROR;
    MpegSysTocFree(toc);
    return c.ok();
}

/*
 * mpeg_sys_toc_add bp toc offset: indexes the packets from the cursor on,
 * offset being the file position of the cursor. Empty result; a negative
 * offset, or one that puts a payload past 2^31 - 1, is an error (the
 * packets before the refused one stay recorded).
 */
int MpegSysTocAddCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegSysToc *toc;
    int offset;
    if (!c.usage("<bp> <toc> <offset>") || !c.handle(bp, kNoBitParser) || !c.handle(toc, kNoToc) ||
        !c.integer(offset))
        return TCL_ERROR;
    if (offset < 0)
        return c.error("%s: offset %d is negative", c.name(), offset);
    if (MpegSysTocAdd(bp, toc, offset) == MPEG_TOC_BAD_OFFSET)
        return c.error("%s: packet offset beyond 2147483647 or out of memory", c.name());
    return c.ok();
}

/* mpeg_sys_toc_get_offset toc id time: "%d" payload offset or -1. */
int MpegSysTocGetOffsetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    int id;
    double time;
    if (!c.usage("<toc> <id> <time>") || !c.handle(toc, kNoToc) || !c.integer(id) || !c.real(time))
        return TCL_ERROR;
    return c.resultf("%d", MpegSysTocGetOffset(toc, id, time));
}

/*
 * mpeg_sys_toc_get_filter toc id: a new filter handle holding a copy of the
 * stream's segments with a fresh scan. The caller owns it (free it with
 * bitstream_filter_free); it stays valid after the TOC is freed.
 */
int MpegSysTocGetFilterCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    int id;
    if (!c.usage("<toc> <id>") || !c.handle(toc, kNoToc))
        return TCL_ERROR;
    const char *idWord = c.arg(2);
    if (!c.integer(id))
        return TCL_ERROR;
    BitStreamFilter *f = MpegSysTocGetFilter(toc, id);
    if (!f)
        return c.error("%s: no such stream %s", c.name(), idWord);
    BitStreamFilter *copy = FilterCopy(f);
    if (!copy)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(copy);
}

/* mpeg_sys_toc_list_filters toc: the ids with at least one packet, ascending. */
int MpegSysTocListFiltersCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    if (!c.usage("<toc>") || !c.handle(toc, kNoToc))
        return TCL_ERROR;
    std::string ids;
    for (int id = 0; id < MPEG_TOC_STREAMS; id++) {
        if (toc->streams[id] && toc->streams[id]->count > 0) {
            if (!ids.empty())
                ids += ' ';
            ids += std::to_string(id);
        }
    }
    return c.resultString(ids);
}

/* mpeg_sys_toc_write toc fileName: writes the TOC file. */
int MpegSysTocWriteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    const char *path;
    if (!c.usage("toc fileName") || !c.handle(toc, kNoToc) || !c.word(path))
        return TCL_ERROR;
    int r = MpegSysTocWriteFile(toc, path);
    if (r == MPEG_TOC_NO_FILE)
        return c.error(kNoFile, c.name(), path);
    if (r != MPEG_TOC_OK)
        return c.errorCode("IO_ERROR", "%s: error writing file %s", c.name(), path);
    return c.ok();
}

/* mpeg_sys_toc_read toc fileName: replaces the TOC's entries with the file's. */
int MpegSysTocReadCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegSysToc *toc;
    const char *path;
    if (!c.usage("toc fileName") || !c.handle(toc, kNoToc) || !c.word(path))
        return TCL_ERROR;
    switch (MpegSysTocReadFile(toc, path)) {
    case MPEG_TOC_OK: return c.ok();
    case MPEG_TOC_NO_FILE: return c.error(kNoFile, c.name(), path);
    case MPEG_TOC_TRUNCATED:
        return c.errorCode("TRUNCATED", "%s: truncated toc file %s", c.name(), path);
    case MPEG_TOC_CORRUPT: return c.errorCode("CORRUPT", "%s: corrupt toc file %s", c.name(), path);
    default: return c.errorCode("IO_ERROR", "%s: error reading file %s", c.name(), path);
    }
}
