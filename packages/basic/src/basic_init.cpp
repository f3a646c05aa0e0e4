/*
 * basic_init.cpp --
 *
 *	Entry point of the core package KivBasic.
 */
#include <vector>

#include "commands.h"
#include "kiv/registry.h"

/* The object commands beside the table (bitstream_bytes_cmd.cpp); answers how many. */
int KivBitStreamBytesCommands(Tcl_Interp *interp);
constexpr int kObjectCommands = 2;

/* The core's whole command table, assembled once from its segments in a fixed order. */
static const std::vector<KivCmdEntry> &CoreTable() {
    static const std::vector<KivCmdEntry> table = [] {
        std::vector<KivCmdEntry> rows;
        for (auto segment : {kivImageCommands, kivBitImageCommands, kivBitStreamCommands,
                             kivBitStreamIoCommands, kivFilterCommands, kivAudioCommands,
                             kivScCommands, kivDctCommands, kivMotionCommands,
                             kivDctIslowCommands, kivScBlockCommands, kivFileReplaceCommands}) {
            KivCmdSegment s = segment();
            rows.insert(rows.end(), s.rows, s.rows + s.count);
        }
        return rows;
    }();
    return table;
}

/*
 * Tclkivbasic_Init --
 *	Registers the core commands, initialises the registry and provides
 *	KivBasic 1.0. Answers the result of Tcl_PkgProvide.
 */
KIV_EXPORT int Tclkivbasic_Init(Tcl_Interp *interp) {
    if (!KivInitStubs(interp))
        return TCL_ERROR;
    const std::vector<KivCmdEntry> &table = CoreTable();
    CreateCommands(interp, table.data(), table.size() * sizeof(KivCmdEntry));
    KivBitStreamBytesCommands(interp);
    InitHashTable();
    InitMemory();
    return Tcl_PkgProvide(interp, "KivBasic", "1.0");
}

/* Number of commands the core registers: its table and the object commands. */
KIV_EXPORT int KivCoreCommandCount(void) {
    return static_cast<int>(CoreTable().size()) + kObjectCommands;
}
