/*
 * imagemap_cmd.cpp --
 *
 *	Tcl commands of the image maps. Their usage texts differ from command
 *	to command (they are interface and reproduced as they are), so each
 *	wrapper names its whole text.
 */
#include <string>

#include "kiv/cmd.h"
#include "kiv/imagemap.h"

using namespace kiv;

namespace {

constexpr const char *kNoMap = "%s: no such image map %s";
constexpr const char *kNoImage = "%s: no such image %s";

/*
 * Exact argument count with a usage text of its own; text is a format
 * whose one %s is the command name. Answers false after setting the
 * message.
 */
bool Usage(Cmd &c, int expectedArgc, const char *text) { return c.usageMessage(expectedArgc, text); }

/* A split Tcl list, released on every path. */
struct SplitList {
    int count = 0;
    const char **elems = nullptr;
    ~SplitList() {
        if (elems)
            Tcl_Free(reinterpret_cast<char *>(elems));
    }
};

} // namespace

/* imagemap_new: a new map (kind 1, all entries 0). */
int ImageMapNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!Usage(c, 1, "wrong #args: should be %s "))
        return TCL_ERROR;
    ImageMap *map = ImageMapNew();
    if (!map)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(map);
}

/* imagemap_free imageMap: releases the map; its handle is gone. */
int ImageMapFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    if (!Usage(c, 2, "wrong # args: should be %s imageMap") || !c.take(map, kNoMap))
        return TCL_ERROR;
    ImageMapFree(map);
    return c.ok();
}

/* imagemap_copy srcMap destMap: dest takes src's table and kind. */
int ImageMapCopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *src, *dest;
    if (!Usage(c, 3, "wrong #args, should be %s srcMap destMap") || !c.handle(src, kNoMap) ||
        !c.handle(dest, kNoMap))
        return TCL_ERROR;
    ImageMapCopy(src, dest);
    return c.ok();
}

/*
 * imagemap_init imageMap values: stores a list of 256 integers 0..255 in
 * order. The first bad element stops the command; the entries before it
 * keep their new values.
 */
int ImageMapInitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    const char *values;
    if (!Usage(c, 3, "wrong # args: should be %s imageMap values") || !c.handle(map, kNoMap) ||
        !c.word(values))
        return TCL_ERROR;
    SplitList list;
    if (Tcl_SplitList(nullptr, values, &list.count, &list.elems) != TCL_OK)
        return c.error("%s: 2nd argument must be of type list", c.name());
    if (list.count == 32768)
        return c.error("%s:list too long:RGB ImageMaps have not been implemented", c.name());
    if (list.count != 256)
        return c.error("%s: list should have exactly 256 elements", c.name());
    for (int i = 0; i < 256; i++) {
        int v;
        if (Tcl_GetInt(nullptr, list.elems[i], &v) != TCL_OK || v < 0 || v > 255)
            return c.error("List values must be between 0 and 255");
        map->table[i] = static_cast<uint8_t>(v);
    }
    map->kind = KIV_IMAGEMAP_BYTE;
    return c.ok();
}

/* imagemap_init_identity imageMap: table[i] = i. */
int ImageMapInitIdentityCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    if (!Usage(c, 2, "wrong # args : should be %s imageMap") || !c.handle(map, kNoMap))
        return TCL_ERROR;
    ImageMapInitIdentity(map);
    return c.ok();
}

/* imagemap_init_inverse imageMap: table[i] = 255 - i. */
int ImageMapInitInverseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    if (!Usage(c, 2, "wrong #args : should be %s imageMap") || !c.handle(map, kNoMap))
        return TCL_ERROR;
    ImageMapInitInverse(map);
    return c.ok();
}

/* imagemap_init_histo_equal byteImage map: the map equalising the image's histogram. */
int ImageMapInitHistoEqualCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *image;
    ImageMap *map;
    if (!Usage(c, 3, "wrong #args, should be %s byteImage map") || !c.handle(image, kNoImage) ||
        !c.handle(map, kNoMap))
        return TCL_ERROR;
    ImageMapInitHistoEqual(image, map);
    return c.ok();
}

/* imagemap_compose map1 map2 dest: dest = map2 after map1 (any may be the same map). */
int ImageMapComposeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map1, *map2, *dest;
    if (!Usage(c, 4, "wrong #args, should be %s map1 map2 dest") || !c.handle(map1, kNoMap) ||
        !c.handle(map2, kNoMap) || !c.handle(dest, kNoMap))
        return TCL_ERROR;
    ImageMapCompose(map1, map2, dest);
    return c.ok();
}

/* imagemap_apply map srcimage destimage: dest = map[src] over the common area. */
int ImageMapApplyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    ByteImage *src, *dest;
    if (!Usage(c, 4, "wrong #args, should be %s <map> <srcimage> <destimage>") ||
        !c.handle(map, kNoMap) || !c.handle(src, kNoImage) || !c.handle(dest, kNoImage))
        return TCL_ERROR;
    ImageMapApply(map, src, dest);
    return c.ok();
}

/* imagemap_get_values imageMap: the 256 entries as a list of decimals, entry 0 first. */
int ImageMapGetValuesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ImageMap *map;
    if (!Usage(c, 2, "wrong # args: should be %s imageMap") || !c.handle(map, kNoMap))
        return TCL_ERROR;
    Tcl_Obj *elems[256];
    for (int i = 0; i < 256; i++)
        elems[i] = Tcl_NewIntObj(map->table[i]);
    Tcl_SetObjResult(interp, Tcl_NewListObj(256, elems));
    return c.ok();
}
