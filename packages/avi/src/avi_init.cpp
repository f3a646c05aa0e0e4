/*
 * avi_init.cpp --
 *
 *	Entry point of the package KivAvi: its command table and initialisation.
 */
#include <cstdint>

#include "kiv/avi.h"
#include "kiv/registry.h"

#define FIELD(n) reinterpret_cast<ClientData>(static_cast<intptr_t>(n))

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    {"avi_file_open", AviFileOpenCmd, nullptr, nullptr},
    {"avi_file_create", AviFileCreateCmd, nullptr, nullptr},
    {"avi_file_close", AviFileCloseCmd, nullptr, nullptr},
    {"avi_file_get_num_streams", AviFileFieldCmd, FIELD(0), nullptr},
    {"avi_file_get_length", AviFileFieldCmd, FIELD(1), nullptr},
    {"avi_stream_open", AviStreamOpenCmd, nullptr, nullptr},
    {"avi_stream_close", AviStreamCloseCmd, nullptr, nullptr},
    {"avi_video_stream_create", AviVideoStreamCreateCmd, nullptr, nullptr},
    {"avi_audio_stream_create", AviAudioStreamCreateCmd, nullptr, nullptr},
    {"avi_stream_start_decode", AviStreamStartDecodeCmd, nullptr, nullptr},
    {"avi_stream_stop_decode", AviStreamStopDecodeCmd, nullptr, nullptr},
    {"avi_stream_get_type", AviStreamFieldCmd, FIELD(0), nullptr},
    {"avi_stream_get_codec", AviStreamFieldCmd, FIELD(1), nullptr},
    {"avi_stream_get_width", AviStreamFieldCmd, FIELD(2), nullptr},
    {"avi_stream_get_height", AviStreamFieldCmd, FIELD(3), nullptr},
    {"avi_stream_get_fps", AviStreamFieldCmd, FIELD(4), nullptr},
    {"avi_stream_get_length", AviStreamFieldCmd, FIELD(5), nullptr},
    {"avi_stream_get_start", AviStreamFieldCmd, FIELD(6), nullptr},
    {"avi_get_num_of_codecs", AviGetNumOfCodecsCmd, nullptr, nullptr},
    {"avi_codec_info", AviCodecInfoCmd, nullptr, nullptr},
    {"avi_video_frame_read", AviVideoFrameReadCmd, nullptr, nullptr},
    {"avi_video_frame_write", AviVideoFrameWriteCmd, nullptr, nullptr},
    {"avi_video_frame_skip", AviVideoFrameSkipCmd, nullptr, nullptr},
    {"avi_video_frame_tell", AviVideoFrameTellCmd, nullptr, nullptr},
    {"avi_video_frame_rewind", AviVideoFrameRewindCmd, nullptr, nullptr},
    {"avi_video_frame_seek", AviVideoFrameSeekCmd, nullptr, nullptr},
    {"avi_audio_frame_write", AviAudioFrameWriteCmd, nullptr, nullptr},
    {"audioconv_new", AudioConvNewCmd, nullptr, nullptr},
    {"audioconv_free", AudioConvFreeCmd, nullptr, nullptr},
    {"audioconv_encode", AudioConvEncodeCmd, nullptr, nullptr},
    {"wave_hdr_new_from_audioconv", WaveHdrNewFromAudioConvCmd, nullptr, nullptr},
    /* Beyond the platform's set: the audio of an opened stream into AudioBuffers, and its format.
     */
    {"avi_audio_frame_read", AviAudioFrameReadCmd, nullptr, nullptr},
    {"avi_stream_get_audio_format", AviStreamGetAudioFormatCmd, nullptr, nullptr},
    /* The exact frame rate (dwRate / dwScale) of a stream, and of a created video stream. */
    {"avi_stream_get_rate", AviStreamGetRateCmd, nullptr, nullptr},
    {"avi_video_stream_set_rate", AviVideoStreamSetRateCmd, nullptr, nullptr},
};

/*
 * Tclkivavi_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivAvi 1.0.
 */
KIV_EXPORT int Tclkivavi_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivAvi", "Error loading Tclkivbasic package", commands,
                          sizeof commands, 0);
}
