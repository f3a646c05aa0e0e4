/*
 * pnm_init.cpp --
 *
 *	Entry point of the package KivPnm: its command table and initialisation.
 */
#include "kiv/pnm.h"
#include "kiv/registry.h"

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    {"pnm_hdr_new", PnmHdrNewCmd, nullptr, nullptr},
    {"pnm_hdr_free", PnmHdrFreeCmd, nullptr, nullptr},
    {"pnm_hdr_parse", PnmHdrParseCmd, nullptr, nullptr},
    {"pnm_hdr_encode", PnmHdrEncodeCmd, nullptr, nullptr},
    {"pnm_hdr_copy", PnmHdrCopyCmd, nullptr, nullptr},
    {"pnm_hdr_get_width", PnmHdrGetWidthCmd, nullptr, nullptr},
    {"pnm_hdr_get_height", PnmHdrGetHeightCmd, nullptr, nullptr},
    {"pnm_hdr_get_type", PnmHdrGetTypeCmd, nullptr, nullptr},
    {"pnm_hdr_get_maxval", PnmHdrGetMaxvalCmd, nullptr, nullptr},
    {"pnm_hdr_set_width", PnmHdrSetWidthCmd, nullptr, nullptr},
    {"pnm_hdr_set_height", PnmHdrSetHeightCmd, nullptr, nullptr},
    {"pnm_hdr_set_type", PnmHdrSetTypeCmd, nullptr, nullptr},
    {"pnm_hdr_set_maxval", PnmHdrSetMaxvalCmd, nullptr, nullptr},
    {"byte_cast_to_bitstream", ByteCastToBitStreamCmd, nullptr, nullptr},
    {"bitstream_cast_to_byte", BitStreamCastToByteCmd, nullptr, nullptr},
    {"bit_cast_to_bitstream", BitCastToBitStreamCmd, nullptr, nullptr},
    {"bitstream_cast_to_bit", BitStreamCastToBitCmd, nullptr, nullptr},
    {"ppm_parse", PpmParseCmd, nullptr, nullptr},
    {"ppm_encode", PpmEncodeCmd, nullptr, nullptr},
    {"pgm_parse", PgmParseCmd, nullptr, nullptr},
    {"pgm_encode", PgmEncodeCmd, nullptr, nullptr},
    {"pbm_parse_8", PbmParse8Cmd, nullptr, nullptr},
    {"pbm_parse", PbmParseCmd, nullptr, nullptr},
    {"pbm_encode_8", PbmEncode8Cmd, nullptr, nullptr},
    {"pbm_encode", PbmEncodeCmd, nullptr, nullptr},
    {"pnm_channel_write", PnmChannelWriteCmd, nullptr, nullptr},
};

/*
 * Tclkivpnm_Init --
 *	Requires KivBasic 1.0, registers the commands, initialises the registry
 *	(a no-op once the core has) and provides KivPnm 1.0.
 */
KIV_EXPORT int Tclkivpnm_Init(Tcl_Interp *interp) {
    return KivPackageInit(interp, "KivPnm", "Error loading tclKivBasic package", commands,
                          sizeof commands, 1);
}
