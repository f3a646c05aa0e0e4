/*
 * jpeg_hdr_cmd.cpp --
 *
 *	Tcl commands on JPEG headers, scan headers and Huffman tables: the
 *	constructors, segment readers and writers, the example tables, the list
 *	setters and the field getters and setters.
 */
#include <cstring>

#include "jpeg_cmds.h"

using namespace kiv;

namespace {

constexpr const char *kNoHdr = "%s: no such JPEG header %s";
constexpr const char *kNoHdrLower = "%s: no such jpeg header %s";
constexpr const char *kNoScanHdr = "%s: no such JPEG scan header %s";
constexpr const char *kNoTable = "%s: no such JPEG huffman table %s";
constexpr const char *kNoStream = "%s: no such bitstream %s";
constexpr const char *kNoParser = "%s: no such bitparser %s";

/* A list split without touching the interpreter result, released on scope exit. */
struct SplitList {
    int count = 0;
    const char **elems = nullptr;
    bool ok = false;
    explicit SplitList(const char *text) {
        ok = Tcl_SplitList(nullptr, text, &count, &elems) == TCL_OK;
    }
    ~SplitList() {
        if (elems)
            Tcl_Free(reinterpret_cast<char *>(elems));
    }
};

/* The result of a writer: the byte count, or the message of a full stream. */
int WriterResult(Cmd &c, int written) {
    if (written == JPEG_NO_ROOM)
        return c.errorCode("NO_ROOM", "%s: the bitstream is too small for the segment", c.name());
    return c.resultInt(written);
}

/* The result of a reader: the byte count, or "<what>: <reason>". */
int ReaderResult(Cmd &c, int code, const char *what, const JpegStatus &status) {
    if (code >= 0)
        return c.resultInt(code);
    return c.errorCode(JpegErrorWord(code), "%s: error parsing JPEG %s: %s", c.name(), what,
                       status.detail);
}

} // namespace

/* ---- Constructors ------------------------------------------------------------------------- */

/* jpeg_hdr_new: a zero-filled header. */
int JpegHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    return c.newHandle(JpegHdrNew());
}

/* jpeg_hdr_free jpegHdr: removes the handle and frees the header. */
int JpegHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    if (!c.usage("jpegHdr") || !c.take(hdr, kNoHdrLower))
        return TCL_ERROR;
    JpegHdrFree(hdr);
    return c.ok();
}

/* jpeg_scan_hdr_new: a zero-filled scan header. */
int JpegScanHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    return c.newHandle(JpegScanHdrNew());
}

/* jpeg_scan_hdr_free scanHdr: removes the handle and frees the scan header. */
int JpegScanHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegScanHdr *scanHdr;
    if (!c.usage("scanHdr") || !c.take(scanHdr, kNoScanHdr))
        return TCL_ERROR;
    JpegScanHdrFree(scanHdr);
    return c.ok();
}

/* ---- Readers ----------------------------------------------------------------------------------
 */

/* jpeg_hdr_parse bitParser hdr: segments up to and including the frame header; bytes read. */
int JpegHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    JpegHdr *hdr;
    if (!c.usage("bitParser hdr") || !c.handle(bp, kNoStream) || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    JpegStatus status{};
    return ReaderResult(c, JpegHdrParseEx(bp, hdr, &status), "header", status);
}

/* jpeg_scan_hdr_parse bitParser hdr scanHdr: segments up to and including the scan header. */
int JpegScanHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    if (!c.usage("bitParser hdr scanHdr") || !c.handle(bp, kNoStream) || !c.handle(hdr, kNoHdr) ||
        !c.handle(scanHdr, kNoScanHdr))
        return TCL_ERROR;
    JpegStatus status{};
    return ReaderResult(c, JpegScanHdrParseEx(bp, hdr, scanHdr, &status), "scan", status);
}

/* ---- Writers ------------------------------------------------------------------------------------
 */

/* jpeg_hdr_encode jpegHdr baseLine bitParser: the frame header (SOF0, or SOF1 for baseLine 0). */
int JpegHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    int baseline;
    BitParser *bp;
    if (!c.usage("jpegHdr baseLine bitParser") || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    if (Tcl_GetInt(nullptr, argv[2], &baseline) != TCL_OK)
        return c.error("%s: expected integer got %s", c.name(), argv[2]);
    const char *taken;
    c.word(taken);
    if (!c.handle(bp, kNoStream))
        return TCL_ERROR;
    return WriterResult(c, JpegHdrEncode(hdr, baseline, bp));
}

/* The writers taking a header and a parser. */
static int HeaderWriter(int (*writer)(JpegHdr *, BitParser *), Tcl_Interp *interp, int argc,
                        const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    BitParser *bp;
    if (!c.usage("header bitparser") || !c.handle(hdr, kNoHdr) || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return WriterResult(c, writer(hdr, bp));
}

/* jpeg_hdr_qt_encode header bitparser: one DQT segment per table 0 .. numOfQts - 1. */
int JpegHdrQtEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return HeaderWriter(JpegHdrQtEncode, interp, argc, argv);
}

/* jpeg_hdr_ht_encode header bitparser: one DHT segment per flagged table. */
int JpegHdrHtEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return HeaderWriter(JpegHdrHtEncode, interp, argc, argv);
}

/* jpeg_scan_hdr_encode hdr scanHdr bitParser: DRI (when the interval is set) and SOS. */
int JpegScanHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    BitParser *bp;
    if (!c.usage("hdr scanHdr bitParser") || !c.handle(hdr, kNoHdr) ||
        !c.handle(scanHdr, kNoScanHdr) || !c.handle(bp, kNoStream))
        return TCL_ERROR;
    return WriterResult(c, JpegScanHdrEncode(hdr, scanHdr, bp));
}

static int CodeWriter(int (*writer)(BitParser *), Tcl_Interp *interp, int argc,
                      const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitparser") || !c.handle(bp, kNoParser))
        return TCL_ERROR;
    return WriterResult(c, writer(bp));
}

/* jpeg_start_code_encode bitparser: SOI; 2. */
int JpegStartCodeEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return CodeWriter(JpegStartCodeEncode, interp, argc, argv);
}

/* jpeg_end_code_encode bitparser: EOI; 2. */
int JpegEndCodeEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return CodeWriter(JpegEndCodeEncode, interp, argc, argv);
}

/* ---- Tables
 * ---------------------------------------------------------------------------------------- */

static int StdInit(void (*init)(JpegHdr *), Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    if (!c.usage("header") || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    init(hdr);
    return c.ok();
}

/* jpeg_hdr_std_qt_init header: the example quantisers as tables 0 and 1 (zig-zag order). */
int JpegHdrStdQtInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return StdInit(JpegHdrStdQtInit, interp, argc, argv);
}

/* jpeg_hdr_std_ht_init header: the example Huffman tables as identifiers 0 and 1. */
int JpegHdrStdHtInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return StdInit(JpegHdrStdHtInit, interp, argc, argv);
}

/* jpeg_hdr_get_qt jpegHdr qtId: the 64 stored values of the table, in stored order. */
int JpegHdrGetQtCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    int id;
    if (!c.usage("jpegHdr qtId") || !c.handle(hdr, kNoHdr) || !c.integer(id))
        return TCL_ERROR;
    if (id < 0 || id > 3)
        return c.error("%s: qtId must lie between 0 and 3", c.name());
    Tcl_ResetResult(interp);
    for (int k = 0; k < 64; k++) {
        char number[16];
        snprintf(number, sizeof number, "%d", hdr->qt[id].values[k]);
        Tcl_AppendElement(interp, number);
    }
    return TCL_OK;
}

/* jpeg_hdr_set_qt header id precision qList: stores 64 values (missing ones are 1). */
int JpegHdrSetQtCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    int id, precision;
    if (!c.usage("header id precision qList") || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    if (Tcl_GetInt(nullptr, argv[2], &id) != TCL_OK)
        return c.error("%s: expected int got %s", c.name(), argv[2]);
    const char *taken;
    c.word(taken);
    if (!c.integer(precision))
        return TCL_ERROR;
    SplitList list(argv[4]);
    int values[64];
    for (int k = 0; k < 64; k++)
        values[k] = 1;
    if (!list.ok)
        return c.error("%s: cannot parse Q table elements", c.name());
    for (int k = 0; k < list.count && k < 64; k++)
        if (Tcl_GetInt(nullptr, list.elems[k], &values[k]) != TCL_OK)
            return c.error("%s: cannot parse Q table elements", c.name());
    switch (JpegHdrSetQt(hdr, id, precision, values)) {
    case -1: return c.error("%s : illegal id value. Valid values are 0, 1, 2 and 3", c.name());
    case -2: return c.error("%s : illegal precision value. Valid values are 8 and 16", c.name());
    case -3:
        return c.error("%s : illegal quantiser value. Valid values are 1 to %d", c.name(),
                       precision == 8 ? 255 : 32767);
    default: return c.ok();
    }
}

/*
 * The per-component list setters of the frame header: exactly
 * numOfComponents integers. Elements go through Tcl's integer parser; the
 * messages for an unsplittable list and a bad element are the command's.
 */
static int ComponentListSetter(int (*store)(JpegHdr *, const int *, int), const char *words,
                               const char *splitFailure, const char *elementFailure,
                               Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    if (!c.usage(words) || !c.handle(hdr, kNoHdr))
        return TCL_ERROR;
    SplitList list(argv[2]);
    if (!list.ok)
        return c.error(splitFailure, c.name());
    int count = hdr->numOfComponents;
    if (list.count != count)
        return c.error("%s: must specify %d elements", c.name(), count);
    int values[3] = {0, 0, 0};
    for (int i = 0; i < count && i < 3; i++) {
        if (Tcl_GetInt(elementFailure ? nullptr : interp, list.elems[i], &values[i]) != TCL_OK) {
            if (elementFailure)
                return c.error(elementFailure, c.name());
            return TCL_ERROR;
        }
    }
    store(hdr, values, count);
    return c.ok();
}

/* jpeg_hdr_set_block_widths header bwlist: the Hi, and maxBlockWidth (at least 1). */
int JpegHdrSetBlockWidthsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ComponentListSetter(JpegHdrSetBlockWidths, "header bwlist", "%s: cannot parse widths",
                               nullptr, interp, argc, argv);
}

/* jpeg_hdr_set_block_heights header heightList: the Vi, and maxBlockHeight. */
int JpegHdrSetBlockHeightsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ComponentListSetter(JpegHdrSetBlockHeights, "header heightList",
                               "%s: cannot parse heights", nullptr, interp, argc, argv);
}

/* jpeg_hdr_set_qt_ids header qtidlist: the quantisation table of each component. */
int JpegHdrSetQtIdsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ComponentListSetter(JpegHdrSetQtIds, "header qtidlist", "%s: cannot parse qtids",
                               "%s: cannot parse qtids", interp, argc, argv);
}

/*
 * The list setters of the scan header: exactly numOfComponents integers,
 * stored one by one (earlier ones stay stored when a later one fails).
 */
static int ScanListSetter(uint8_t *(*field)(JpegScanHdr *), const char *words,
                          const char *splitFailure, const char *elementFailure, Tcl_Interp *interp,
                          int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegScanHdr *scanHdr;
    if (!c.usage(words) || !c.handle(scanHdr, kNoScanHdr))
        return TCL_ERROR;
    SplitList list(argv[2]);
    if (!list.ok)
        return c.error(splitFailure, c.name());
    int count = scanHdr->numOfComponents;
    if (list.count != count)
        return c.error("%s: must specify %d elements", c.name(), count);
    uint8_t *slots = field(scanHdr);
    for (int i = 0; i < count && i < 3; i++) {
        int value;
        if (Tcl_GetInt(nullptr, list.elems[i], &value) != TCL_OK)
            return c.error(elementFailure, c.name());
        slots[i] = static_cast<uint8_t>(value);
    }
    return c.ok();
}

/* jpeg_scan_hdr_set_scan_ids scanHdr scanIdList: frame component index of each scan component. */
int JpegScanHdrSetScanIdsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ScanListSetter([](JpegScanHdr *h) { return h->scanId; }, "scanHdr scanIdList",
                          "%s: cannot parse scan id list", "%s: cannot parse compids", interp, argc,
                          argv);
}

/* jpeg_scan_hdr_set_dc_ids scanHdr dcIdList: DC table identifier of each scan component. */
int JpegScanHdrSetDcIdsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ScanListSetter([](JpegScanHdr *h) { return h->dcId; }, "scanHdr dcIdList",
                          "%s: cannot parse dc ids", "%s: cannot parse dc ids", interp, argc, argv);
}

/* jpeg_scan_hdr_set_ac_ids scanHdr acIdList: AC table identifier of each scan component. */
int JpegScanHdrSetAcIdsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return ScanListSetter([](JpegScanHdr *h) { return h->acId; }, "scanHdr acIdList",
                          "%s: cannot parse AC ids", "%s: cannot parse AC ids", interp, argc, argv);
}

/* ---- Huffman tables
 * ----------------------------------------------------------------------------------- */

/* jpeg_huff_table_new numOfComponents: an empty table of that many slots (0..3). */
int JpegHuffTableNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int count;
    if (!c.usage("numOfComponents") || !c.integer(count))
        return TCL_ERROR;
    if (count < 0 || count > 3)
        return c.error("%s: numOfComponents must lie between 0 and 3", c.name());
    return c.newHandle(JpegHuffTableNew(count));
}

/* jpeg_huff_table_init jpegHdr scanHdr huffTable: code words of each scan component's tables. */
int JpegHuffTableInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    JpegScanHdr *scanHdr;
    JpegHuffTable *table;
    if (!c.usage("jpegHdr scanHdr huffTable") || !c.handle(hdr, kNoHdr) ||
        !c.handle(scanHdr, kNoScanHdr) || !c.handle(table, kNoTable))
        return TCL_ERROR;
    if (JpegHuffTableInit(hdr, scanHdr, table) < 0)
        return c.errorCode("CORRUPT",
                           "%s: a Huffman table of scan header %s is out of range or "
                           "not a code set",
                           c.name(), argv[2]);
    return c.ok();
}

/* jpeg_huff_table_free huffTable: removes the handle and frees the table. */
int JpegHuffTableFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHuffTable *table;
    if (!c.usage("huffTable") || !c.take(table, kNoTable))
        return TCL_ERROR;
    JpegHuffTableFree(table);
    return c.ok();
}

/* ---- Field getters and setters
 * ---------------------------------------------------------------------------- */

namespace {

constexpr const char *kFieldNoHdr = "%s : no such JPEG header %s";
constexpr const char *kFieldNoHdrLower = "%s : no such jpeg header %s";
constexpr const char *kFieldNoScanHdr = "%s : no such JPEG scan header %s";

/*
 * One field of a record: its getter's and setter's usage words, the lookup
 * message, and whether it is indexed by a component (0..2).
 */
template <class R> struct Field {
    const char *getWords;
    const char *setWords;
    const char *lookup;
    bool indexed;
    int (*get)(const R *, int);
    void (*set)(R *, int, int);
};

/* The field commands' own usage form: "wrong # args : <name> <words>". */
bool FieldUsage(Cmd &c, int expected, const char *words) {
    return c.usageMessage(expected, "wrong # args : %s %s", words);
}

bool ComponentIndex(Cmd &c, bool indexed, int &component) {
    component = 0;
    if (!indexed)
        return true;
    if (!c.integer(component))
        return false;
    if (component < 0 || component > 2)
        return c.fail("%s: component must lie between 0 and 2", c.name());
    return true;
}

template <class R>
int FieldGet(const Field<R> &f, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    R *record;
    int component;
    if (!FieldUsage(c, f.indexed ? 3 : 2, f.getWords) || !c.handle(record, f.lookup) ||
        !ComponentIndex(c, f.indexed, component))
        return TCL_ERROR;
    return c.resultInt(f.get(record, component));
}

template <class R>
int FieldSet(const Field<R> &f, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    R *record;
    int component, value;
    if (!FieldUsage(c, f.indexed ? 4 : 3, f.setWords) || !c.handle(record, f.lookup) ||
        !ComponentIndex(c, f.indexed, component) || !c.integer(value))
        return TCL_ERROR;
    f.set(record, component, value);
    return c.ok();
}

/* Plain and component-indexed fields, stored truncated to their width. */
#define KIV_HDR_FIELD(var, R, member, type, getW, setW, lookup)                                    \
    const Field<R> var = {getW,                                                                    \
                          setW,                                                                    \
                          lookup,                                                                  \
                          false,                                                                   \
                          [](const R *r, int) { return static_cast<int>(r->member); },             \
                          [](R *r, int, int v) { r->member = static_cast<type>(v); }}
#define KIV_HDR_INDEXED(var, R, member, type, getW, setW, lookup)                                  \
    const Field<R> var = {getW,                                                                    \
                          setW,                                                                    \
                          lookup,                                                                  \
                          true,                                                                    \
                          [](const R *r, int i) { return static_cast<int>(r->member[i]); },        \
                          [](R *r, int i, int v) { r->member[i] = static_cast<type>(v); }}

KIV_HDR_FIELD(fWidth, JpegHdr, width, int16_t, "jpegHdr", "jpegHdr width", kFieldNoHdr);
KIV_HDR_FIELD(fHeight, JpegHdr, height, int16_t, "jpegHdr", "jpegHdr height", kFieldNoHdr);
KIV_HDR_FIELD(fComponents, JpegHdr, numOfComponents, uint8_t, "jpegHdr", "jpegHdr numOfComponents",
              kFieldNoHdr);
KIV_HDR_FIELD(fPrecision, JpegHdr, precision, uint8_t, "jpegHdr", "jpegHdr precision", kFieldNoHdr);
KIV_HDR_INDEXED(fComponentId, JpegHdr, componentId, uint8_t, "jpegHdr component",
                "jpegHdr component componentId", kFieldNoHdr);
KIV_HDR_INDEXED(fQtId, JpegHdr, qtId, uint8_t, "jpegHdr component", "jpegHdr component qtId",
                kFieldNoHdrLower);
KIV_HDR_FIELD(fRestart, JpegHdr, restartInterval, int16_t, "jpegHdr", "jpegHdr restartInterval",
              kFieldNoHdrLower);
KIV_HDR_FIELD(fMaxWidth, JpegHdr, maxBlockWidth, uint8_t, "jpegHdr", "jpegHdr maxBlockWidth",
              kFieldNoHdrLower);
KIV_HDR_FIELD(fMaxHeight, JpegHdr, maxBlockHeight, uint8_t, "jpegHdr", "jpegHdr maxBlockHeight",
              kFieldNoHdrLower);
KIV_HDR_INDEXED(fBlockWidth, JpegHdr, blockWidth, uint8_t, "jpegHdr component",
                "jpegHdr component blockWidth", kFieldNoHdrLower);
KIV_HDR_INDEXED(fBlockHeight, JpegHdr, blockHeight, uint8_t, "jpegHdr component",
                "jpegHdr component blockHeight", kFieldNoHdrLower);
KIV_HDR_FIELD(fScanComponents, JpegScanHdr, numOfComponents, int32_t, "scanHdr",
              "scanHdr numOfComponents", kFieldNoScanHdr);
KIV_HDR_INDEXED(fScanId, JpegScanHdr, scanId, uint8_t, "scanHdr component",
                "scanHdr component scanId", kFieldNoScanHdr);
/* The DC setter's usage text names two words although it takes a component and a value. */
KIV_HDR_INDEXED(fDcId, JpegScanHdr, dcId, uint8_t, "scanHdr component", "scanHdr dcId",
                kFieldNoScanHdr);
KIV_HDR_INDEXED(fAcId, JpegScanHdr, acId, uint8_t, "scanHdr component", "scanHdr component acId",
                kFieldNoScanHdr);

} // namespace

#define KIV_FIELD_COMMANDS(GetProc, SetProc, field)                                                \
    int GetProc(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {                    \
        return FieldGet(field, interp, argc, argv);                                                \
    }                                                                                              \
    int SetProc(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {                    \
        return FieldSet(field, interp, argc, argv);                                                \
    }

KIV_FIELD_COMMANDS(JpegHdrGetWidthCmd, JpegHdrSetWidthCmd, fWidth)
KIV_FIELD_COMMANDS(JpegHdrGetHeightCmd, JpegHdrSetHeightCmd, fHeight)
KIV_FIELD_COMMANDS(JpegHdrGetNumOfComponentsCmd, JpegHdrSetNumOfComponentsCmd, fComponents)
KIV_FIELD_COMMANDS(JpegHdrGetPrecisionCmd, JpegHdrSetPrecisionCmd, fPrecision)
KIV_FIELD_COMMANDS(JpegHdrGetComponentIdCmd, JpegHdrSetComponentIdCmd, fComponentId)
KIV_FIELD_COMMANDS(JpegHdrGetQtIdCmd, JpegHdrSetQtIdCmd, fQtId)
KIV_FIELD_COMMANDS(JpegHdrGetRestartIntervalCmd, JpegHdrSetRestartIntervalCmd, fRestart)
KIV_FIELD_COMMANDS(JpegHdrGetMaxBlockWidthCmd, JpegHdrSetMaxBlockWidthCmd, fMaxWidth)
KIV_FIELD_COMMANDS(JpegHdrGetMaxBlockHeightCmd, JpegHdrSetMaxBlockHeightCmd, fMaxHeight)
KIV_FIELD_COMMANDS(JpegHdrGetBlockWidthCmd, JpegHdrSetBlockWidthCmd, fBlockWidth)
KIV_FIELD_COMMANDS(JpegHdrGetBlockHeightCmd, JpegHdrSetBlockHeightCmd, fBlockHeight)
KIV_FIELD_COMMANDS(JpegScanHdrGetNumOfComponentsCmd, JpegScanHdrSetNumOfComponentsCmd,
                   fScanComponents)
KIV_FIELD_COMMANDS(JpegScanHdrGetScanIdCmd, JpegScanHdrSetScanIdCmd, fScanId)
KIV_FIELD_COMMANDS(JpegScanHdrGetDcIdCmd, JpegScanHdrSetDcIdCmd, fDcId)
KIV_FIELD_COMMANDS(JpegScanHdrGetAcIdCmd, JpegScanHdrSetAcIdCmd, fAcId)

/* jpeg_hdr_get_progressive jpegHdr: 1 for a progressive frame, else 0. */
int JpegHdrGetProgressiveCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    if (!c.usage("jpegHdr") || !c.handle(hdr, "%s: no such JPEG header %s"))
        return TCL_ERROR;
    return c.resultInt(hdr->progressive);
}

/*
 * jpeg_hdr_get_frame_image_size jpegHdr component: the size in blocks
 * {width height} of the image that holds the component through every scan
 * of a progressive frame.
 */
int JpegHdrGetFrameImageSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegHdr *hdr;
    int component;
    if (!c.usage("jpegHdr component") || !c.handle(hdr, "%s: no such JPEG header %s") ||
        !c.integer(component))
        return TCL_ERROR;
    if (component < 0 || component >= hdr->numOfComponents || component > 2)
        return c.error("%s: component must lie between 0 and %d", c.name(),
                       std::max(0, std::min<int>(hdr->numOfComponents, 3) - 1));
    int width, height;
    JpegFrameImageSize(hdr, component, &width, &height);
    return c.resultf("%d %d", width, height);
}

/* jpeg_scan_hdr_get_progression scanHdr: "Ss Se Ah Al" of the scan. */
int JpegScanHdrGetProgressionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    JpegScanHdr *s;
    if (!c.usage("scanHdr") || !c.handle(s, "%s: no such JPEG scan header %s"))
        return TCL_ERROR;
    return c.resultf("%d %d %d %d", s->ss, s->se, s->ah, s->al);
}
