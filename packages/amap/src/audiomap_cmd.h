/*
 * audiomap_cmd.h --
 *
 *	The command procedures of the audio maps. Most are templates over the
 *	map kind (source and destination width); amap_init.cpp lists the
 *	instantiations in its table.
 */
#ifndef KIV_AUDIOMAP_CMD_H
#define KIV_AUDIOMAP_CMD_H

#include <tcl.h>

#include "kiv/audiomap.h"

#define KIV_AUDIOMAP_CMD(...)                                                                      \
    int __VA_ARGS__(ClientData, Tcl_Interp *interp, int argc, const char *argv[])

template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapNewCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapCopyCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapApplyCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapApplySomeCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapGetValueCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapSetValueCmd);
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapInitCustomCmd);
template <int A, int B, int C> KIV_AUDIOMAP_CMD(AudioMapComposeCmd);
KIV_AUDIOMAP_CMD(AudioMapFreeCmd);
KIV_AUDIOMAP_CMD(AudioMapGetSrcResCmd);
KIV_AUDIOMAP_CMD(AudioMapGetDestResCmd);
/* The fixed inits share one wrapper, given the filling function of kind S -> D. */
template <int S, int D, int (*Fill)(AudioMap *)> KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd);
KIV_AUDIOMAP_CMD(AudioMap16To16InitVolumeCmd);

#endif /* KIV_AUDIOMAP_CMD_H */
