/*
 * gif_cmds.h --
 *
 *	The command procedures of the KivGif package, as row lists that the
 *	command table and the field wrappers both expand.
 */
#ifndef KIV_GIF_CMDS_H
#define KIV_GIF_CMDS_H

#include <cstring>
#include <string>

#include "kiv/gif.h"

/* Sequence header fields with a plain integer setter: getter, setter, field, setter usage. */
#define KIV_GIF_SEQ_FIELDS(X)                                                                      \
    X(GifSeqHdrGetWidthCmd, GifSeqHdrSetWidthCmd, width, "seqHdr width")                           \
    X(GifSeqHdrGetHeightCmd, GifSeqHdrSetHeightCmd, height, "seqHdr height")                       \
    X(GifSeqHdrGetCtFlagCmd, GifSeqHdrSetCtFlagCmd, ctFlag, "seqHdr ctFlag")                       \
    X(GifSeqHdrGetCtSortedCmd, GifSeqHdrSetCtSortedCmd, ctSorted, "seqHdr ctSorted")               \
    X(GifSeqHdrGetResolutionCmd, GifSeqHdrSetResolutionCmd, resolution, "seqHdr resolution")       \
    X(GifSeqHdrGetBackgroundColorCmd, GifSeqHdrSetBackgroundColorCmd, backgroundColor,             \
      "seqHdr background_color")                                                                   \
    X(GifSeqHdrGetAspectRatioCmd, GifSeqHdrSetAspectRatioCmd, aspectRatio, "seqHdr aspectRatio")

/* Image header fields with a plain integer setter. */
#define KIV_GIF_IMG_FIELDS(X)                                                                      \
    X(GifImgHdrGetWidthCmd, GifImgHdrSetWidthCmd, width, "imgHdr width")                           \
    X(GifImgHdrGetHeightCmd, GifImgHdrSetHeightCmd, height, "imgHdr height")                       \
    X(GifImgHdrGetCtFlagCmd, GifImgHdrSetCtFlagCmd, ctFlag, "imgHdr ctFlag")                       \
    X(GifImgHdrGetLeftPositionCmd, GifImgHdrSetLeftPositionCmd, leftPosition,                      \
      "imgHdr leftPosition")                                                                       \
    X(GifImgHdrGetTopPositionCmd, GifImgHdrSetTopPositionCmd, topPosition, "imgHdr topPosition>")  \
    X(GifImgHdrGetInterlacedCmd, GifImgHdrSetInterlacedCmd, interlaced, "imgHdr interlaced")       \
    X(GifImgHdrGetGraphicControlFlagCmd, GifImgHdrSetGraphicControlFlagCmd, graphicControlFlag,    \
      "imgHdr graphicsControl_flag")                                                               \
    X(GifImgHdrGetDisposalMethodCmd, GifImgHdrSetDisposalMethodCmd, disposalMethod,                \
      "imgHdr disposalMethod")                                                                     \
    X(GifImgHdrGetUserInputFlagCmd, GifImgHdrSetUserInputFlagCmd, userInputFlag,                   \
      "imgHdr userInputFlag")                                                                      \
    X(GifImgHdrGetTransparentColorFlagCmd, GifImgHdrSetTransparentColorFlagCmd,                    \
      transparentColorFlag, "imgHdr transparent_color_flag")                                       \
    X(GifImgHdrGetDelayTimeCmd, GifImgHdrSetDelayTimeCmd, delayTime, "imgHdr delayTime")           \
    X(GifImgHdrGetTransparentColorIndexCmd, GifImgHdrSetTransparentColorIndexCmd,                  \
      transparentColorIndex, "imgHdr transparent_color_index")

/* Turns one field row into the declarations of its getter and setter. The field and words
   parameters go unused here, but the macro must accept all four because the same rows are expanded
   again in gif_hdr_cmd.cpp, where the field becomes a member pointer and the words become the
   setter's usage text. The width row of the sequence list, for example, yields
   KIV_DECLARE_GIF_CMD(GifSeqHdrGetWidthCmd); and KIV_DECLARE_GIF_CMD(GifSeqHdrSetWidthCmd);. The
   semicolons have to be in the macro, since the rows in the lists are separated by nothing but
   space. */
#define KIV_GIF_DECLARE_PAIR(get, set, field, words)                                               \
    KIV_DECLARE_GIF_CMD(get);                                                                      \
    KIV_DECLARE_GIF_CMD(set);
/* The 7 sequence rows and 12 image rows give 14 and 24 declarations. The ct_size and version pairs
   are absent from these lists because their setters do more than store an integer: a size also
   updates ctBits, and a version is three characters of text. Those are declared by the command
   rows further down, which also declare the field procedures a second time; C++ allows that as
   long as both declarations agree. A field added to one of these lists gets its two procedures
   declared and defined, but it needs its own rows in KIV_GIF_HDR_COMMANDS to be listed as
   commands. */
KIV_GIF_SEQ_FIELDS(KIV_GIF_DECLARE_PAIR)
KIV_GIF_IMG_FIELDS(KIV_GIF_DECLARE_PAIR)
#undef KIV_GIF_DECLARE_PAIR

/* Headers, tables and navigation, in table order; then the getters and setters by field. */
#define KIV_GIF_HDR_COMMANDS(X)                                                                    \
    X(gif_seq_hdr_new, GifSeqHdrNewCmd)                                                            \
    X(gif_seq_hdr_free, GifSeqHdrFreeCmd)                                                          \
    X(gif_seq_hdr_parse, GifSeqHdrParseCmd)                                                        \
    X(gif_seq_hdr_encode, GifSeqHdrEncodeCmd)                                                      \
    X(gif_seq_loop_encode, GifSeqLoopEncodeCmd)                                                    \
    X(gif_seq_trailer_encode, GifSeqTrailerEncodeCmd)                                              \
    X(gif_ct_parse, GifCtParseCmd)                                                                 \
    X(gif_ct_encode, GifCtEncodeCmd)                                                               \
    X(gif_img_hdr_new, GifImgHdrNewCmd)                                                            \
    X(gif_img_hdr_free, GifImgHdrFreeCmd)                                                          \
    X(gif_img_hdr_parse, GifImgHdrParseCmd)                                                        \
    X(gif_img_hdr_encode, GifImgHdrEncodeCmd)                                                      \
    X(gif_img_find, GifImgFindCmd)                                                                 \
    X(gif_img_skip, GifImgSkipCmd)                                                                 \
    X(gif_seq_hdr_get_width, GifSeqHdrGetWidthCmd)                                                 \
    X(gif_seq_hdr_set_width, GifSeqHdrSetWidthCmd)                                                 \
    X(gif_seq_hdr_get_height, GifSeqHdrGetHeightCmd)                                               \
    X(gif_seq_hdr_set_height, GifSeqHdrSetHeightCmd)                                               \
    X(gif_seq_hdr_get_ct_flag, GifSeqHdrGetCtFlagCmd)                                              \
    X(gif_seq_hdr_set_ct_flag, GifSeqHdrSetCtFlagCmd)                                              \
    X(gif_seq_hdr_get_ct_size, GifSeqHdrGetCtSizeCmd)                                              \
    X(gif_seq_hdr_set_ct_size, GifSeqHdrSetCtSizeCmd)                                              \
    X(gif_seq_hdr_get_ct_sorted, GifSeqHdrGetCtSortedCmd)                                          \
    X(gif_seq_hdr_set_ct_sorted, GifSeqHdrSetCtSortedCmd)                                          \
    X(gif_seq_hdr_get_resolution, GifSeqHdrGetResolutionCmd)                                       \
    X(gif_seq_hdr_set_resolution, GifSeqHdrSetResolutionCmd)                                       \
    X(gif_seq_hdr_get_background_color, GifSeqHdrGetBackgroundColorCmd)                            \
    X(gif_seq_hdr_set_background_color, GifSeqHdrSetBackgroundColorCmd)                            \
    X(gif_seq_hdr_get_aspect_ratio, GifSeqHdrGetAspectRatioCmd)                                    \
    X(gif_seq_hdr_set_aspect_ratio, GifSeqHdrSetAspectRatioCmd)                                    \
    X(gif_seq_hdr_get_version, GifSeqHdrGetVersionCmd)                                             \
    X(gif_seq_hdr_set_version, GifSeqHdrSetVersionCmd)                                             \
    X(gif_img_hdr_get_width, GifImgHdrGetWidthCmd)                                                 \
    X(gif_img_hdr_set_width, GifImgHdrSetWidthCmd)                                                 \
    X(gif_img_hdr_get_height, GifImgHdrGetHeightCmd)                                               \
    X(gif_img_hdr_set_height, GifImgHdrSetHeightCmd)                                               \
    X(gif_img_hdr_get_ct_flag, GifImgHdrGetCtFlagCmd)                                              \
    X(gif_img_hdr_set_ct_flag, GifImgHdrSetCtFlagCmd)                                              \
    X(gif_img_hdr_get_ct_size, GifImgHdrGetCtSizeCmd)                                              \
    X(gif_img_hdr_set_ct_size, GifImgHdrSetCtSizeCmd)                                              \
    X(gif_img_hdr_get_left_position, GifImgHdrGetLeftPositionCmd)                                  \
    X(gif_img_hdr_set_left_position, GifImgHdrSetLeftPositionCmd)                                  \
    X(gif_img_hdr_get_top_position, GifImgHdrGetTopPositionCmd)                                    \
    X(gif_img_hdr_set_top_position, GifImgHdrSetTopPositionCmd)                                    \
    X(gif_img_hdr_get_interlaced, GifImgHdrGetInterlacedCmd)                                       \
    X(gif_img_hdr_set_interlaced, GifImgHdrSetInterlacedCmd)                                       \
    X(gif_img_hdr_get_graphic_control_flag, GifImgHdrGetGraphicControlFlagCmd)                     \
    X(gif_img_hdr_set_graphic_control_flag, GifImgHdrSetGraphicControlFlagCmd)                     \
    X(gif_img_hdr_get_disposal_method, GifImgHdrGetDisposalMethodCmd)                              \
    X(gif_img_hdr_set_disposal_method, GifImgHdrSetDisposalMethodCmd)                              \
    X(gif_img_hdr_get_user_input_flag, GifImgHdrGetUserInputFlagCmd)                               \
    X(gif_img_hdr_set_user_input_flag, GifImgHdrSetUserInputFlagCmd)                               \
    X(gif_img_hdr_get_transparent_color_flag, GifImgHdrGetTransparentColorFlagCmd)                 \
    X(gif_img_hdr_set_transparent_color_flag, GifImgHdrSetTransparentColorFlagCmd)                 \
    X(gif_img_hdr_get_delay_time, GifImgHdrGetDelayTimeCmd)                                        \
    X(gif_img_hdr_set_delay_time, GifImgHdrSetDelayTimeCmd)                                        \
    X(gif_img_hdr_get_transparent_color_index, GifImgHdrGetTransparentColorIndexCmd)               \
    X(gif_img_hdr_set_transparent_color_index, GifImgHdrSetTransparentColorIndexCmd)

/* The image data commands, after the header commands. */
#define KIV_GIF_LZW_COMMANDS(X)                                                                    \
    X(gif_img_interlaced_parse, GifImgInterlacedParseCmd)                                          \
    X(gif_img_non_interlaced_parse, GifImgNonInterlacedParseCmd)                                   \
    X(gif_img_encode, GifImgEncodeCmd)

#define KIV_GIF_DECLARE_ROW(name, proc) KIV_DECLARE_GIF_CMD(proc);
KIV_GIF_HDR_COMMANDS(KIV_GIF_DECLARE_ROW)
KIV_GIF_LZW_COMMANDS(KIV_GIF_DECLARE_ROW)
#undef KIV_GIF_DECLARE_ROW

#endif /* KIV_GIF_CMDS_H */
