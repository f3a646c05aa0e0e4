/*
 * mpeg_init.cpp --
 *
 *	Entry point of the package KivMpeg: its command table and initialisation.
 */
#include <vector>

#include "kiv/mpeg.h"
#include "kiv/mpegaudio.h"
#include "kiv/mpegpic.h"
#include "kiv/mpegsys.h"
#include "kiv/mpegvidx.h"
#include "kiv/mpegsystoc.h"
#include "kiv/registry.h"

/*
 * The package's whole command set, registered in this order: video start
 * codes and headers first; picture decode and encode, motion search, the
 * video index, the system layer and audio follow in that order as they
 * are built.
 */
static const std::vector<KivCmdEntry> commands = {
    /* start codes */
    {"mpeg_get_curr_start_code", MpegGetCurrStartCodeCmd, nullptr, nullptr},
    {"mpeg_any_hdr_find", MpegAnyHdrFindCmd, nullptr, nullptr},
    {"mpeg_seq_end_code_encode", MpegSeqEndCodeEncodeCmd, nullptr, nullptr},
    {"mpeg_seq_ender", MpegSeqEnderCmd, nullptr, nullptr},
    /* sequence header */
    {"mpeg_seq_hdr_new", MpegSeqHdrNewCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_free", MpegSeqHdrFreeCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_find", MpegSeqHdrFindCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_has_extension", MpegSeqHdrHasExtensionCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_skip", MpegSeqHdrSkipCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_dump", MpegSeqHdrDumpCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_parse", MpegSeqHdrParseCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_encode", MpegSeqHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_width", MpegSeqHdrGetWidthCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_height", MpegSeqHdrGetHeightCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_pic_rate", MpegSeqHdrGetPicRateCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_aspect_ratio", MpegSeqHdrGetAspectRatioCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_bit_rate", MpegSeqHdrGetBitRateCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_buffer_size", MpegSeqHdrGetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_iqt", MpegSeqHdrGetIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_get_niqt", MpegSeqHdrGetNIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_width", MpegSeqHdrSetWidthCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_height", MpegSeqHdrSetHeightCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_aspect_ratio", MpegSeqHdrSetAspectRatioCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_pic_rate", MpegSeqHdrSetPicRateCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_bit_rate", MpegSeqHdrSetBitRateCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_buffer_size", MpegSeqHdrSetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_constrained", MpegSeqHdrSetConstrainedCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_iqt", MpegSeqHdrSetIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_niqt", MpegSeqHdrSetNIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_default_iqt", MpegSeqHdrSetDefaultIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set_default_niqt", MpegSeqHdrSetDefaultNIQTCmd, nullptr, nullptr},
    {"mpeg_seq_hdr_set", MpegSeqHdrSetCmd, nullptr, nullptr},
    /* GOP header */
    {"mpeg_gop_hdr_new", MpegGopHdrNewCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_free", MpegGopHdrFreeCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_find", MpegGopHdrFindCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_skip", MpegGopHdrSkipCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_dump", MpegGopHdrDumpCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_parse", MpegGopHdrParseCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_encode", MpegGopHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_get_broken_link", MpegGopHdrGetBrokenLinkCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_get_closed_gop", MpegGopHdrGetClosedGopCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_drop_frame_flag", MpegGopHdrSetDropFrameFlagCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_hours", MpegGopHdrSetHoursCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_minutes", MpegGopHdrSetMinutesCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_seconds", MpegGopHdrSetSecondsCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_pictures", MpegGopHdrSetPicturesCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_closed_gop", MpegGopHdrSetClosedGopCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set_broken_link", MpegGopHdrSetBrokenLinkCmd, nullptr, nullptr},
    {"mpeg_gop_hdr_set", MpegGopHdrSetCmd, nullptr, nullptr},
    /* picture header */
    {"mpeg_pic_hdr_new", MpegPicHdrNewCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_free", MpegPicHdrFreeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_find", MpegPicHdrFindCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_skip", MpegPicHdrSkipCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_dump", MpegPicHdrDumpCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_parse", MpegPicHdrParseCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_encode", MpegPicHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_get_type", MpegPicHdrGetTypeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_get_temporal_ref", MpegPicHdrGetTemporalRefCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_temporal_ref", MpegPicHdrSetTemporalRefCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_type", MpegPicHdrSetTypeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_vbv_delay", MpegPicHdrSetVbvDelayCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_full_pel_forward", MpegPicHdrSetFullPelForwardCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_forward_f_code", MpegPicHdrSetForwardFCodeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_full_pel_backward", MpegPicHdrSetFullPelBackwardCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set_backward_f_code", MpegPicHdrSetBackwardFCodeCmd, nullptr, nullptr},
    {"mpeg_pic_hdr_set", MpegPicHdrSetCmd, nullptr, nullptr},
    /* picture decode */
    {"mpeg_pic_i_parse", MpegPicIParseCmd, nullptr, nullptr},
    {"mpeg_pic_p_parse", MpegPicPParseCmd, nullptr, nullptr},
    {"mpeg_pic_b_parse", MpegPicBParseCmd, nullptr, nullptr},
    {"mpeg_pic_skip", MpegPicSkipCmd, nullptr, nullptr},
    {"mpeg_pic_dump", MpegPicDumpCmd, nullptr, nullptr},
    {"mpeg_pic_mb_counts", MpegPicMbCountsCmd, nullptr, nullptr},
    {"mpeg_pic_vectors", MpegPicVectorsCmd, nullptr, nullptr},
    /* video index */
    {"mpeg_video_index_new", MpegVideoIndexNewCmd, nullptr, nullptr},
    {"mpeg_video_index_free", MpegVideoIndexFreeCmd, nullptr, nullptr},
    {"mpeg_video_index_parse", MpegVideoIndexParseCmd, nullptr, nullptr},
    {"mpeg_video_index_encode", MpegVideoIndexEncodeCmd, nullptr, nullptr},
    {"mpeg_video_index_table_add", MpegVideoIndexTableAddCmd, nullptr, nullptr},
    {"mpeg_video_index_resize", MpegVideoIndexResizeCmd, nullptr, nullptr},
    {"mpeg_video_index_findrefs", MpegVideoIndexFindrefsCmd, nullptr, nullptr},
    {"mpeg_video_index_numrefs", MpegVideoIndexNumrefsCmd, nullptr, nullptr},
    {"mpeg_video_index_get_type", MpegVideoIndexGetTypeCmd, nullptr, nullptr},
    {"mpeg_video_index_get_offset", MpegVideoIndexGetOffsetCmd, nullptr, nullptr},
    {"mpeg_video_index_get_length", MpegVideoIndexGetLengthCmd, nullptr, nullptr},
    {"mpeg_video_index_get_past", MpegVideoIndexGetPastCmd, nullptr, nullptr},
    {"mpeg_video_index_get_next", MpegVideoIndexGetNextCmd, nullptr, nullptr},
    /* system layer: pack, packet and system headers */
    {"mpeg_pck_hdr_new", MpegPckHdrNewCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_free", MpegPckHdrFreeCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_find", MpegPckHdrFindCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_skip", MpegPckHdrSkipCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_dump", MpegPckHdrDumpCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_parse", MpegPckHdrParseCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_encode", MpegPckHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_get_mux_rate", MpegPckHdrGetMuxRateCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_get_sys_clock_ref", MpegPckHdrGetSysClockRefCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_set_mux_rate", MpegPckHdrSetMuxRateCmd, nullptr, nullptr},
    {"mpeg_pck_hdr_set_sys_clock_ref", MpegPckHdrSetSysClockRefCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_new", MpegPktHdrNewCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_free", MpegPktHdrFreeCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_find", MpegPktHdrFindCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_skip", MpegPktHdrSkipCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_dump", MpegPktHdrDumpCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_parse", MpegPktHdrParseCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_encode", MpegPktHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_get_length", MpegPktHdrGetLengthCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_get_stream_id", MpegPktHdrGetStreamIdCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_get_buffer_size", MpegPktHdrGetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_get_pts", MpegPktHdrGetPtsCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_get_dts", MpegPktHdrGetDtsCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_set_length", MpegPktHdrSetLengthCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_set_stream_id", MpegPktHdrSetStreamIdCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_set_buffer_size", MpegPktHdrSetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_set_pts", MpegPktHdrSetPtsCmd, nullptr, nullptr},
    {"mpeg_pkt_hdr_set_dts", MpegPktHdrSetDtsCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_new", MpegSysHdrNewCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_free", MpegSysHdrFreeCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_find", MpegSysHdrFindCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_skip", MpegSysHdrSkipCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_dump", MpegSysHdrDumpCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_parse", MpegSysHdrParseCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_encode", MpegSysHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_rate_bound", MpegSysHdrGetRateBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_audio_bound", MpegSysHdrGetAudioBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_video_bound", MpegSysHdrGetVideoBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_fixed_flag", MpegSysHdrGetFixedFlagCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_csps_flag", MpegSysHdrGetCspsFlagCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_audio_lock", MpegSysHdrGetAudioLockCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_video_lock", MpegSysHdrGetVideoLockCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_num_of_stream_info", MpegSysHdrGetNumOfStreamInfoCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_get_buffer_size", MpegSysHdrGetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_buffer_size", MpegSysHdrSetBufferSizeCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_rate_bound", MpegSysHdrSetRateBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_audio_bound", MpegSysHdrSetAudioBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_video_bound", MpegSysHdrSetVideoBoundCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_fixed_flag", MpegSysHdrSetFixedFlagCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_csps_flag", MpegSysHdrSetCspsFlagCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_audio_lock", MpegSysHdrSetAudioLockCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_video_lock", MpegSysHdrSetVideoLockCmd, nullptr, nullptr},
    {"mpeg_sys_hdr_set_num_of_stream_info", MpegSysHdrSetNumOfStreamInfoCmd, nullptr, nullptr},
    /* system table of contents */
    {"mpeg_sys_toc_new", MpegSysTocNewCmd, nullptr, nullptr},
    {"mpeg_sys_toc_free", MpegSysTocFreeCmd, nullptr, nullptr},
    {"mpeg_sys_toc_add", MpegSysTocAddCmd, nullptr, nullptr},
    {"mpeg_sys_toc_get_offset", MpegSysTocGetOffsetCmd, nullptr, nullptr},
    {"mpeg_sys_toc_get_filter", MpegSysTocGetFilterCmd, nullptr, nullptr},
    {"mpeg_sys_toc_list_filters", MpegSysTocListFiltersCmd, nullptr, nullptr},
    {"mpeg_sys_toc_write", MpegSysTocWriteCmd, nullptr, nullptr},
    {"mpeg_sys_toc_read", MpegSysTocReadCmd, nullptr, nullptr},
    /* audio frame header */
    {"mpeg_audio_hdr_new", MpegAudioHdrNewCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_free", MpegAudioHdrFreeCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_find", MpegAudioHdrFindCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_skip", MpegAudioHdrSkipCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_dump", MpegAudioHdrDumpCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_parse", MpegAudioHdrParseCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_encode", MpegAudioHdrEncodeCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_get_layer", MpegAudioHdrGetLayerCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_get_mode", MpegAudioHdrGetModeCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_get_bit_rate", MpegAudioHdrGetBitRateCmd, nullptr, nullptr},
    {"mpeg_audio_hdr_get_sampling_rate", MpegAudioHdrGetSamplingRateCmd, nullptr, nullptr},
};

/*
 * Tclkivmpeg_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivMpeg 1.0.
 */
KIV_EXPORT int Tclkivmpeg_Init(Tcl_Interp *interp) {
    // The table has no terminating row, so its extent travels with the pointer, and it is given in
    // bytes, not entries: the entry count times sizeof(KivCmdEntry). Passing commands.size() alone
    // would describe a much shorter table. Because the size is taken from the vector, a row added
    // to or removed from the table needs no change here. The vector is const with static storage,
    // built when the library is loaded and never resized, so the pointer from data() stays valid
    // after this call returns. The result goes straight back to the interpreter as the outcome of
    // loading the package.
    return KivPackageInit(interp, "KivMpeg", "Error loading tclKivBasic package", commands.data(),
                          commands.size() * sizeof(KivCmdEntry), 0);
}
