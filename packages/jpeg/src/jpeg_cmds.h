/*
 * jpeg_cmds.h --
 *
 *	The command procedures of the package, in the order of its command
 *	table, and the messages shared by the wrappers.
 */
#ifndef KIV_JPEG_CMDS_H
#define KIV_JPEG_CMDS_H

#include "kiv/cmd.h"
#include "kiv/jpeg.h"

// Each row pairs a script-level command name with the procedure that carries it out, and X decides
// what a row turns into, so declarations and any other expansion stay in step from one list. X
// must take two arguments and bring its own separator, since the rows have none. Every row but the
// last needs its trailing backslash, and a // comment inside the list would swallow the rows after
// it, because lines are spliced before comments are removed.
#define KIV_JPEG_HDR_COMMANDS(X)                                                                   \
    X(jpeg_hdr_new, JpegHdrNewCmd)                                                                 \
    X(jpeg_hdr_free, JpegHdrFreeCmd)                                                               \
    X(jpeg_scan_hdr_new, JpegScanHdrNewCmd)                                                        \
    X(jpeg_scan_hdr_free, JpegScanHdrFreeCmd)                                                      \
    X(jpeg_hdr_parse, JpegHdrParseCmd)                                                             \
    X(jpeg_scan_hdr_parse, JpegScanHdrParseCmd)                                                    \
    X(jpeg_hdr_encode, JpegHdrEncodeCmd)                                                           \
    X(jpeg_hdr_qt_encode, JpegHdrQtEncodeCmd)                                                      \
    X(jpeg_hdr_ht_encode, JpegHdrHtEncodeCmd)                                                      \
    X(jpeg_scan_hdr_encode, JpegScanHdrEncodeCmd)                                                  \
    X(jpeg_start_code_encode, JpegStartCodeEncodeCmd)                                              \
    X(jpeg_end_code_encode, JpegEndCodeEncodeCmd)                                                  \
    X(jpeg_hdr_std_qt_init, JpegHdrStdQtInitCmd)                                                   \
    X(jpeg_hdr_std_ht_init, JpegHdrStdHtInitCmd)                                                   \
    X(jpeg_hdr_get_qt, JpegHdrGetQtCmd)                                                            \
    X(jpeg_hdr_set_qt, JpegHdrSetQtCmd)                                                            \
    X(jpeg_hdr_set_block_widths, JpegHdrSetBlockWidthsCmd)                                         \
    X(jpeg_hdr_set_block_heights, JpegHdrSetBlockHeightsCmd)                                       \
    X(jpeg_hdr_set_qt_ids, JpegHdrSetQtIdsCmd)                                                     \
    X(jpeg_scan_hdr_set_scan_ids, JpegScanHdrSetScanIdsCmd)                                        \
    X(jpeg_scan_hdr_set_dc_ids, JpegScanHdrSetDcIdsCmd)                                            \
    X(jpeg_scan_hdr_set_ac_ids, JpegScanHdrSetAcIdsCmd)                                            \
    X(jpeg_huff_table_new, JpegHuffTableNewCmd)                                                    \
    X(jpeg_huff_table_init, JpegHuffTableInitCmd)                                                  \
    X(jpeg_huff_table_free, JpegHuffTableFreeCmd)                                                  \
    X(jpeg_hdr_get_width, JpegHdrGetWidthCmd)                                                      \
    X(jpeg_hdr_set_width, JpegHdrSetWidthCmd)                                                      \
    X(jpeg_hdr_get_height, JpegHdrGetHeightCmd)                                                    \
    X(jpeg_hdr_set_height, JpegHdrSetHeightCmd)                                                    \
    X(jpeg_hdr_get_num_of_components, JpegHdrGetNumOfComponentsCmd)                                \
    X(jpeg_hdr_set_num_of_components, JpegHdrSetNumOfComponentsCmd)                                \
    X(jpeg_hdr_get_precision, JpegHdrGetPrecisionCmd)                                              \
    X(jpeg_hdr_set_precision, JpegHdrSetPrecisionCmd)                                              \
    X(jpeg_hdr_get_component_id, JpegHdrGetComponentIdCmd)                                         \
    X(jpeg_hdr_set_component_id, JpegHdrSetComponentIdCmd)                                         \
    X(jpeg_hdr_get_qt_id, JpegHdrGetQtIdCmd)                                                       \
    X(jpeg_hdr_set_qt_id, JpegHdrSetQtIdCmd)                                                       \
    X(jpeg_hdr_get_restart_interval, JpegHdrGetRestartIntervalCmd)                                 \
    X(jpeg_hdr_set_restart_interval, JpegHdrSetRestartIntervalCmd)                                 \
    X(jpeg_hdr_get_max_block_width, JpegHdrGetMaxBlockWidthCmd)                                    \
    X(jpeg_hdr_set_max_block_width, JpegHdrSetMaxBlockWidthCmd)                                    \
    X(jpeg_hdr_get_max_block_height, JpegHdrGetMaxBlockHeightCmd)                                  \
    X(jpeg_hdr_set_max_block_height, JpegHdrSetMaxBlockHeightCmd)                                  \
    X(jpeg_hdr_get_block_width, JpegHdrGetBlockWidthCmd)                                           \
    X(jpeg_hdr_set_block_width, JpegHdrSetBlockWidthCmd)                                           \
    X(jpeg_hdr_get_block_height, JpegHdrGetBlockHeightCmd)                                         \
    X(jpeg_hdr_set_block_height, JpegHdrSetBlockHeightCmd)                                         \
    X(jpeg_scan_hdr_get_num_of_components, JpegScanHdrGetNumOfComponentsCmd)                       \
    X(jpeg_scan_hdr_set_num_of_components, JpegScanHdrSetNumOfComponentsCmd)                       \
    X(jpeg_scan_hdr_get_scan_id, JpegScanHdrGetScanIdCmd)                                          \
    X(jpeg_scan_hdr_set_scan_id, JpegScanHdrSetScanIdCmd)                                          \
    X(jpeg_scan_hdr_get_dc_id, JpegScanHdrGetDcIdCmd)                                              \
    X(jpeg_scan_hdr_set_dc_id, JpegScanHdrSetDcIdCmd)                                              \
    X(jpeg_scan_hdr_get_ac_id, JpegScanHdrGetAcIdCmd)                                              \
    X(jpeg_scan_hdr_set_ac_id, JpegScanHdrSetAcIdCmd)                                              \
    X(jpeg_hdr_get_progressive, JpegHdrGetProgressiveCmd)                                          \
    X(jpeg_hdr_get_frame_image_size, JpegHdrGetFrameImageSizeCmd)                                  \
    X(jpeg_scan_hdr_get_progression, JpegScanHdrGetProgressionCmd)

// Same row form as the list above, for the commands that work on scan data. Neither list includes
// the other, so code that needs the whole command set has to expand both, header commands first to
// keep the order of the command table. The table optimiser stands here in spite of its jpeg_hdr_
// prefix, so look in both lists before adding a name.
#define KIV_JPEG_SCAN_COMMANDS(X)                                                                  \
    X(jpeg_scan_parse, JpegScanParseCmd)                                                           \
    X(jpeg_scan_selective_parse, JpegScanSelectiveParseCmd)                                        \
    X(jpeg_scan_inc_parse_start, JpegScanIncParseStartCmd)                                         \
    X(jpeg_scan_inc_parse, JpegScanIncParseCmd)                                                    \
    X(jpeg_scan_inc_parse_end, JpegScanIncParseEndCmd)                                             \
    X(jpeg_scan_encode, JpegScanEncodeCmd)                                                         \
    X(jpeg_scan_encode_420, JpegScanEncode420Cmd)                                                  \
    X(jpeg_scan_encode_422, JpegScanEncode422Cmd)                                                  \
    X(jpeg_scan_inc_encode_420, JpegScanIncEncode420Cmd)                                           \
    X(jpeg_scan_inc_encode_422, JpegScanIncEncode422Cmd)                                           \
    X(jpeg_hdr_optimize_tables, JpegHdrOptimizeTablesCmd)                                          \
    X(jpeg_scan_dc_parse, JpegScanDcParseCmd)                                                      \
    X(jpeg_scan_decode_planes, JpegScanDecodePlanesCmd)                                            \
    X(jpeg_scan_dc_decode_planes, JpegScanDcDecodePlanesCmd)                                       \
    X(jpeg_scan_encode_planes, JpegScanEncodePlanesCmd)

// Keeps only the procedure and drops the command name: the row X(jpeg_scan_parse,
// JpegScanParseCmd) becomes KIV_DECLARE_CMD(JpegScanParseCmd); and so a misspelt command name is
// not noticed by this expansion. The semicolon here is the separator the rows lack. The helper is
// undefined after use so that it does not leak into the including source.
#define KIV_JPEG_DECLARE(name, proc) KIV_DECLARE_CMD(proc);
// Expanded before namespace kiv opens, so the procedures are declared at file scope, unlike the
// helpers below.
KIV_JPEG_HDR_COMMANDS(KIV_JPEG_DECLARE)
KIV_JPEG_SCAN_COMMANDS(KIV_JPEG_DECLARE)
#undef KIV_JPEG_DECLARE

namespace kiv {
/* Strip and incremental encoders with the reason of a failure. */
KIV_API int JpegScanEncodeFixedEx(bool is420, bool incremental, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                  JpegHuffTable *t, ScImage *y, ScImage *u, ScImage *v,
                                  BitParser *bp, JpegStatus *status);
// Takes the whole context of the decode, because the step function below receives neither headers
// nor images and has to rely on the process-wide state set up here. As only one such decode can be
// in progress, the images given here must not be freed or reclipped until it ends; JPEG_STALE
// reports that case.
KIV_API int JpegScanIncParseStartEx(BitParser *bp, JpegHdr *hdr, JpegScanHdr *scanHdr,
                                    ScImage **images, int count, JpegStatus *status);
// Advances the decode begun by the start function. As with JpegScanIncParse, the answer is the
// index of the next MCU and not the number decoded by this call: in a scan of 250 MCUs, two calls
// with howMany 100 answer 100 and then 200.
KIV_API int JpegScanIncParseEx(BitParser *bp, int howMany, JpegStatus *status);

/* The -errorcode word of a negative result code. */
inline const char *JpegErrorWord(int code) {
    // Meant for negative codes only: a byte count or 0 matches no case and would also come out as
    // CORRUPT, so test the sign first. The words are what scripts can match on, so changing one
    // changes the interface.
    switch (code) {
    // The reader did not find an acceptable marker where one had to be; bad contents inside a
    // segment take the default word instead.
    case JPEG_INVALID_MARKER: return "INVALID_MARKER";
    // Both stand for a coding process or format this package does not handle, which says nothing
    // about damage to the data.
    case JPEG_ARITHMETIC:
    case JPEG_UNSUPPORTED: return "UNSUPPORTED";
    // Input that ends inside a segment and input that ends inside the entropy-coded data share one
    // word. They differ in effect: after JPEG_SCAN_TRUNCATED the rest of the scan has been decoded
    // as zero bits.
    case JPEG_TRUNCATED:
    case JPEG_SCAN_TRUNCATED: return "NOT_ENOUGH_DATA";
    // Concerns the output stream, where the word above concerns the input.
    case JPEG_NO_ROOM: return "NO_ROOM";
    // The trouble lies with an image handle of the incremental decode and not with the JPEG data.
    case JPEG_STALE: return "HANDLE";
    // Collects JPEG_CORRUPT, JPEG_BAD_SCAN_DATA, JPEG_BAD_TABLES and JPEG_BAD_PROGRESSION. The
    // size codes -3 to -5 have no case either and end up here, as does any code added later
    // without a case of its own.
    default: return "CORRUPT";
    }
}
} // namespace kiv

#endif /* KIV_JPEG_CMDS_H */
