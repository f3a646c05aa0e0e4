/*
 * quant_cmd.cpp --
 *
 *	The Tcl commands of the colour quantiser: colour hash tables,
 *	vantage-point trees, the median-cut palette and the two mappings.
 */
#include "kiv/cmd.h"
#include "kiv/quant.h"

namespace {

const char kNoTable[] = "%s: no such color hash table %s";
const char kNoImage[] = "%s: no such byte image %s";
const char kNoByteMap[] = "%s: no such byte image map %s";
const char kOfArgs[] = "wrong # of args: should be %s %s";

/* Answers whether argc matches the word count; else sets "wrong # of args: should be NAME words".
 */
bool OfArgs(kiv::Cmd &c, const char *words) {
    // The words string gives both the demanded count and the text of the message, so the two
    // cannot drift apart when a command's arguments change.
    return c.usageMessage(kiv::UsageArgc(words), kOfArgs, words);
}

/* Takes the next three arguments as byte images (r, g, b). */
bool Planes(kiv::Cmd &c, ByteImage *p[3]) {
    // The arguments are taken in order and the chain stops at the first failure, which leaves the
    // later elements of p unset. Callers must return without touching p when this is false.
    return c.handle(p[0], kNoImage) && c.handle(p[1], kNoImage) && c.handle(p[2], kNoImage);
}

/* Takes the next three arguments as image maps, failing with msg. */
bool Maps(kiv::Cmd &c, ImageMap *m[3], const char *msg) {
    return c.handle(m[0], msg) && c.handle(m[1], msg) && c.handle(m[2], msg);
}

} // namespace

int ColorHashTableNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    int bits;
    if (!c.usage("bits") || !c.integer(bits))
        return TCL_ERROR;
    // ColorHashTableNew answers null both for a bits value out of range and for a failed
    // allocation. Testing the range first lets the null below mean lack of memory alone.
    if (bits < KIV_CHT_MIN_BITS || bits > KIV_CHT_MAX_BITS)
        return c.error("%s: bits must be from %d to %d", c.name(), KIV_CHT_MIN_BITS,
                       KIV_CHT_MAX_BITS);
    ColorHashTable *t = ColorHashTableNew(bits);
    if (!t)
        return c.error("%s: out of memory", c.name());
    // On success the table lives on under its handle until ColorHashTableFreeCmd takes it. On
    // failure nothing else refers to it, so it is freed here.
    int rc = c.newHandle(t);
    if (rc != TCL_OK)
        ColorHashTableFree(t);
    return rc;
}

int ColorHashTableClearCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ColorHashTable *t;
    if (!c.usage("colorHashTable") || !c.handle(t, kNoTable))
        return TCL_ERROR;
    // A script must do this between RgbTo256 and a mapping that uses the same table. RgbTo256
    // leaves pixel counts as values, and a count of 255 or less would be read as a cached palette
    // index. Indexes cached for an earlier palette go stale in the same way.
    ColorHashTableClear(t);
    return c.ok();
}

int ColorHashTableFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ColorHashTable *t;
    // The table is taken rather than looked up, because this command becomes its owner and frees
    // it.
    if (!c.usage("colorHashTable") || !c.take(t, kNoTable))
        return TCL_ERROR;
    ColorHashTableFree(t);
    return c.ok();
}

int ColorHashTableGetSizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ColorHashTable *t;
    if (!c.usage("colorHashTable") || !c.handle(t, kNoTable))
        return TCL_ERROR;
    return c.resultInt(t->size);
}

int ColorHashTableGetNumOfEntryCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ColorHashTable *t;
    if (!c.usage("colorHashTable") || !c.handle(t, kNoTable))
        return TCL_ERROR;
    // After RgbTo256 this is the number of distinct colours counted, which is lower than in the
    // original picture if precision had to be reduced to fit the table.
    return c.resultInt(t->count);
}

int RgbTo256Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *p[3];
    ColorHashTable *t;
    ImageMap *m[3];
    if (!OfArgs(c, "r g b table rmap gmap bmap") || !Planes(c, p) || !c.handle(t, kNoTable) ||
        !Maps(c, m, kNoByteMap))
        return TCL_ERROR;
    // The call may rewrite the samples of r, g and b when the table is too small for their
    // colours. An empty image returns 0 and leaves the maps as they were, so it counts as success
    // here.
    if (RgbTo256(p[0], p[1], p[2], t, m[0], m[1], m[2]) != 0)
        return c.error("%s: the color hash table needs at least 8 slots", c.name());
    return c.ok();
}

int RgbQuantWithHashTableCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *p[3], *out;
    ColorHashTable *t;
    ImageMap *m[3];
    if (!OfArgs(c, "r g b table rmap gmap bmap out") || !Planes(c, p) || !c.handle(t, kNoTable) ||
        !Maps(c, m, kNoByteMap) || !c.handle(out, kNoImage))
        return TCL_ERROR;
    RgbQuantWithHashTable(p[0], p[1], p[2], t, m[0], m[1], m[2], out);
    return c.ok();
}

int RgbQuantWithVpTreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *p[3], *out;
    VpTree *tree;
    ColorHashTable *t;
    ImageMap *m[3];
    if (!OfArgs(c, "r g b tree table rmap gmap bmap out") || !Planes(c, p) ||
        !c.handle(tree, "%s: no such color vp tree %s") || !c.handle(t, kNoTable) ||
        !Maps(c, m, kNoByteMap) || !c.handle(out, kNoImage))
        return TCL_ERROR;
    // The tree holds palette indexes and distances but no colours, so the maps must be the same
    // ones VpTreeInit built it from.
    RgbQuantWithVpTree(p[0], p[1], p[2], tree, t, m[0], m[1], m[2], out);
    return c.ok();
}

int VpTreeNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    // The count of 1 is the command name alone. OfArgs does not suit here because its format
    // expects a second string for the argument words.
    if (!c.usageMessage(1, "wrong # of args: should be %s"))
        return TCL_ERROR;
    // The new tree is all zeros. Until VpTreeInit fills it, a search ends at node 0 and answers
    // palette index 0.
    VpTree *tree = VpTreeNew();
    if (!tree)
        return c.error("%s: out of memory", c.name());
    int rc = c.newHandle(tree);
    if (rc != TCL_OK)
        VpTreeFree(tree);
    return rc;
}

int VpTreeInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ImageMap *m[3];
    VpTree *tree;
    if (!OfArgs(c, "rImap gImap bImap tree") || !Maps(c, m, "%s: no such image map %s") ||
        !c.handle(tree, "%s: no such vp tree %s"))
        return TCL_ERROR;
    VpTreeInit(m[0], m[1], m[2], tree);
    return c.ok();
}

/* Frees the named tree; an argument naming no tree is quietly accepted. */
int VpTreeFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    if (!OfArgs(c, "vpTree"))
        return TCL_ERROR;
    VpTreeFree(static_cast<VpTree *>(KivRemoveTyped(argv[1], KivType<VpTree>::prefix)));
    return c.ok();
}
