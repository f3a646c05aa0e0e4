/*
 * amap_init.cpp --
 *
 *	Entry point of the package KivAmap: its command table and initialisation.
 */
#include "audiomap_cmd.h"
#include "kiv/registry.h"

// Gives the seven commands that exist for each kind of map. k must be a string literal, because
// the name is built by joining adjacent literals: "8to16" with 8, 16 yields audiomap_8to16_new
// bound to AudioMapNewCmd<8, 16>. Nothing ties the text k to S and D, so a mismatch would compile
// and register a command under the wrong name. The last row's braces are split so that the comma
// after each use separates it from the next table entry.
#define KIV_AUDIOMAP_KIND_ROWS(k, S, D)                                                            \
    {"audiomap_" k "_new", AudioMapNewCmd<S, D>, nullptr, nullptr},                                \
        {"audiomap_" k "_copy", AudioMapCopyCmd<S, D>, nullptr, nullptr},                          \
        {"audiomap_" k "_apply", AudioMapApplyCmd<S, D>, nullptr, nullptr},                        \
        {"audiomap_" k "_apply_some", AudioMapApplySomeCmd<S, D>, nullptr, nullptr},               \
        {"audiomap_" k "_get_value", AudioMapGetValueCmd<S, D>, nullptr, nullptr},                 \
        {"audiomap_" k "_set_value", AudioMapSetValueCmd<S, D>, nullptr, nullptr}, {               \
        "audiomap_" k "_init_custom", AudioMapInitCustomCmd<S, D>, nullptr, nullptr                \
    }

// k1 names the map from A to B and k2 the map from B to C, so the middle width has to agree:
// "8to16" and "16to8" go with 8, 16, 8. The three widths are each 8 or 16, which gives the eight
// rows below.
#define KIV_AUDIOMAP_COMPOSE_ROW(k1, k2, A, B, C)                                                  \
    { "audiomap_" k1 "_" k2 "_compose", AudioMapComposeCmd<A, B, C>, nullptr, nullptr }

/* The package's whole command set, registered in this order. */
static const KivCmdEntry commands[] = {
    KIV_AUDIOMAP_KIND_ROWS("8to8", 8, 8),
    KIV_AUDIOMAP_KIND_ROWS("8to16", 8, 16),
    KIV_AUDIOMAP_KIND_ROWS("16to8", 16, 8),
    KIV_AUDIOMAP_KIND_ROWS("16to16", 16, 16),
    {"audiomap_free", AudioMapFreeCmd, nullptr, nullptr},
    {"audiomap_get_srcres", AudioMapGetSrcResCmd, nullptr, nullptr},
    {"audiomap_get_destres", AudioMapGetDestResCmd, nullptr, nullptr},
    {"audiomap_8to8_init_identity", AudioMapInitFixedCmd<8, 8, AudioMap8To8InitIdentity>, nullptr,
     nullptr},
    {"audiomap_16to16_init_identity", AudioMapInitFixedCmd<16, 16, AudioMap16To16InitIdentity>,
     nullptr, nullptr},
    {"audiomap_8to8_init_complement", AudioMapInitFixedCmd<8, 8, AudioMap8To8InitComplement>,
     nullptr, nullptr},
    {"audiomap_16to16_init_complement", AudioMapInitFixedCmd<16, 16, AudioMap16To16InitComplement>,
     nullptr, nullptr},
    {"audiomap_16to16_init_big_little_swap",
     AudioMapInitFixedCmd<16, 16, AudioMap16To16InitBigLittleSwap>, nullptr, nullptr},
    {"audiomap_8to16_init_ulaw_to_linear",
     AudioMapInitFixedCmd<8, 16, AudioMap8To16InitULawToLinear>, nullptr, nullptr},
    {"audiomap_8to16_init_alaw_to_linear",
     AudioMapInitFixedCmd<8, 16, AudioMap8To16InitALawToLinear>, nullptr, nullptr},
    {"audiomap_16to8_init_linear_to_ulaw",
     AudioMapInitFixedCmd<16, 8, AudioMap16To8InitLinearToULaw>, nullptr, nullptr},
    {"audiomap_16to8_init_linear_to_alaw",
     AudioMapInitFixedCmd<16, 8, AudioMap16To8InitLinearToALaw>, nullptr, nullptr},
    {"audiomap_16to16_init_volume", AudioMap16To16InitVolumeCmd, nullptr, nullptr},
    KIV_AUDIOMAP_COMPOSE_ROW("8to8", "8to8", 8, 8, 8),
    KIV_AUDIOMAP_COMPOSE_ROW("8to8", "8to16", 8, 8, 16),
    KIV_AUDIOMAP_COMPOSE_ROW("16to8", "8to8", 16, 8, 8),
    KIV_AUDIOMAP_COMPOSE_ROW("16to8", "8to16", 16, 8, 16),
    KIV_AUDIOMAP_COMPOSE_ROW("8to16", "16to8", 8, 16, 8),
    KIV_AUDIOMAP_COMPOSE_ROW("8to16", "16to16", 8, 16, 16),
    KIV_AUDIOMAP_COMPOSE_ROW("16to16", "16to8", 16, 16, 8),
    KIV_AUDIOMAP_COMPOSE_ROW("16to16", "16to16", 16, 16, 16),
};

/*
 * Tclkivamap_Init --
 *	Requires KivBasic 1.0, registers the commands and provides KivAmap 1.0.
 */
KIV_EXPORT int Tclkivamap_Init(Tcl_Interp *interp) {
    // The table has no terminating row; its extent is passed as a size in bytes. commands must
    // therefore stay a real array here, as sizeof on a pointer would give the pointer's own size.
    // The result goes straight back to Tcl as the outcome of loading.
    return KivPackageInit(interp, "KivAmap", "Error loading tclKivBasic package", commands,
                          sizeof commands, 0);
}
