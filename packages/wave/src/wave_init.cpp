/*
 * wave_init.cpp --
 *
 *	Entry point of the package KivWave: its command table and initialisation.
 *	Initialisation needs no sound device: the device is only reached by
 *	wave_out_open.
 */
#include "kiv/registry.h"
#include "kiv/wave.h"

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    {"wave_hdr_new", WaveHdrNewCmd, nullptr, nullptr},
    {"wave_hdr_parse", WaveHdrParseCmd, nullptr, nullptr},
    {"wave_hdr_free", WaveHdrFreeCmd, nullptr, nullptr},
    {"wave_hdr_encode", WaveHdrEncodeCmd, nullptr, nullptr},
    {"wave_out_open", WaveOutOpenCmd, nullptr, nullptr},
    {"wave_out_close", WaveOutCloseCmd, nullptr, nullptr},
    {"wave_audio_prep_play", WaveAudioPrepPlayCmd, nullptr, nullptr},
    {"wave_audio_play", WaveAudioPlayCmd, nullptr, nullptr},
    {"wave_out_done", WaveOutDoneCmd, nullptr, nullptr},
    {"wave_hdr_get_format", WaveHdrGetFormatCmd, nullptr, nullptr},
    {"wave_hdr_set_format", WaveHdrSetFormatCmd, nullptr, nullptr},
    {"wave_hdr_get_num_of_chan", WaveHdrGetNumOfChanCmd, nullptr, nullptr},
    {"wave_hdr_set_num_of_chan", WaveHdrSetNumOfChanCmd, nullptr, nullptr},
    {"wave_hdr_get_samples_per_sec", WaveHdrGetSamplesPerSecCmd, nullptr, nullptr},
    {"wave_hdr_set_samples_per_sec", WaveHdrSetSamplesPerSecCmd, nullptr, nullptr},
    {"wave_hdr_get_bytes_per_sec", WaveHdrGetBytesPerSecCmd, nullptr, nullptr},
    {"wave_hdr_set_bytes_per_sec", WaveHdrSetBytesPerSecCmd, nullptr, nullptr},
    {"wave_hdr_get_block_align", WaveHdrGetBlockAlignCmd, nullptr, nullptr},
    {"wave_hdr_set_block_align", WaveHdrSetBlockAlignCmd, nullptr, nullptr},
    {"wave_hdr_get_bits_per_sample", WaveHdrGetBitsPerSampleCmd, nullptr, nullptr},
    {"wave_hdr_set_bits_per_sample", WaveHdrSetBitsPerSampleCmd, nullptr, nullptr},
    {"wave_hdr_get_data_len", WaveHdrGetDataLenCmd, nullptr, nullptr},
    {"wave_hdr_get_sub_format", WaveHdrGetSubFormatCmd, nullptr, nullptr},
    {"wave_hdr_set_data_len", WaveHdrSetDataLenCmd, nullptr, nullptr},
};

/*
 * Tclkivwave_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivWave 1.0.
 */
KIV_EXPORT int Tclkivwave_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivWave", "Error loading tclKivBasic package", commands,
                          sizeof commands, 0);
}
