/*
 * sc_block.cpp --
 *
 *	Coefficients as data and lossless transforms of ScImages.
 *
 *	sc_get_block and sc_set_block read one block as a Tcl list and write
 *	one back: {dc {index value ...} {intracoded skipMB skipBlock}}, the AC
 *	terms as zig-zag positions 1..63 in increasing order. Writing checks
 *	every number against its field and drops terms of value 0, so a block
 *	written from a script is always a sanitised one.
 *
 *	ScTransform flips, transposes and rotates a whole plane in the DCT
 *	domain: blocks move to their new places and each coefficient moves
 *	within its block (a transpose exchanges its row and column) and changes
 *	sign where the transform mirrors an odd frequency. The result is exactly
 *	the transform of the pixels, for planes whose width and height are whole
 *	blocks; trimming partial edges is the caller's choice (sc_clip).
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "kiv/cmd.h"
#include "kiv/scimage.h"
#include "sc_arith.h"

using namespace kiv;

namespace {

const char *const scLookup = "%s : no such sc image %s\n";

/* The number of list entries a block holds when read as sanitised. */
int SanitisedCount(const ScBlock *b) {
    int count = std::clamp<int>(b->numOfAC, 0, 63), n = 0, previous = 0;
    while (n < count && b->index[n] > previous && b->index[n] <= 63)
        previous = b->index[n++];
    return n;
}

struct TransformRule {
    const char *name;
    bool swapsAxes;
    /* Source block of destination block (x, y) in a source of w x h blocks. */
    void (*source)(int x, int y, int w, int h, int &sx, int &sy);
    /* Destination row and column of source coefficient (r, c), and its sign. */
    void (*coefficient)(int r, int c, int &dr, int &dc, int &sign);
};

inline int Parity(int v) { return (v & 1) ? -1 : 1; }

const TransformRule kTransforms[] = {
    /* A copy that, unlike sc_copy, does not limit dc (a JPEG white block's level-shifted DC
     * is 2048). */
    {"identity", false, [](int x, int y, int, int, int &sx, int &sy) { sx = x, sy = y; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = r, dc = c, s = 1; }},
    {"flip_horizontal", false,
     [](int x, int y, int w, int, int &sx, int &sy) { sx = w - 1 - x, sy = y; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = r, dc = c, s = Parity(c); }},
    {"flip_vertical", false,
     [](int x, int y, int, int h, int &sx, int &sy) { sx = x, sy = h - 1 - y; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = r, dc = c, s = Parity(r); }},
    {"transpose", true, [](int x, int y, int, int, int &sx, int &sy) { sx = y, sy = x; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = c, dc = r, s = 1; }},
    {"transverse", true,
     [](int x, int y, int w, int h, int &sx, int &sy) { sx = w - 1 - y, sy = h - 1 - x; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = c, dc = r, s = Parity(r + c); }},
    {"rotate_90", true, [](int x, int y, int, int h, int &sx, int &sy) { sx = y, sy = h - 1 - x; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = c, dc = r, s = Parity(r); }},
    {"rotate_180", false,
     [](int x, int y, int w, int h, int &sx, int &sy) { sx = w - 1 - x, sy = h - 1 - y; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = r, dc = c, s = Parity(r + c); }},
    {"rotate_270", true, [](int x, int y, int w, int, int &sx, int &sy) { sx = w - 1 - y, sy = x; },
     [](int r, int c, int &dr, int &dc, int &s) { dr = c, dc = r, s = Parity(c); }},
};

/* The zig-zag position of each natural position. */
struct InverseZigZag {
    int z[64];
    InverseZigZag() {
        for (int k = 0; k < 64; k++)
            z[theZigZag[k]] = k;
    }
};
const InverseZigZag inverseZigZag;

/* Moves one block's coefficients by the rule's tables (zig-zag in, zig-zag out). */
void TransformBlock(const ScBlock &src, const int *toZ, const int *sign, ScBlock &dest) {
    int16_t dense[64] = {};
    bool present[64] = {};
    int n = SanitisedCount(&src);
    for (int i = 0; i < n; i++) {
        int z = toZ[src.index[i]];
        dense[z] = static_cast<int16_t>(std::clamp(sign[src.index[i]] * src.value[i], -32768, 32767));
        present[z] = true;
    }
    dest.intracoded = src.intracoded;
    dest.skipMB = src.skipMB;
    dest.skipBlock = src.skipBlock;
    dest.dc = src.dc;
    int m = 0;
    for (int z = 1; z < 64; z++)
        if (present[z]) {
            dest.index[m] = static_cast<uint8_t>(z);
            dest.value[m] = dense[z];
            m++;
        }
    dest.numOfAC = static_cast<int8_t>(m);
}

} // namespace

int kiv::ScTransform(ScImage *src, const char *transform, ScImage *dest) {
    const TransformRule *rule = nullptr;
    for (const TransformRule &t : kTransforms)
        if (std::strcmp(t.name, transform) == 0)
            rule = &t;
    if (!rule)
        return -1;
    const int w = src->width, h = src->height;
    const int dw = rule->swapsAxes ? h : w, dh = rule->swapsAxes ? w : h;
    if (dest->width != dw || dest->height != dh)
        return -2;
    int toZ[64], sign[64];
    for (int z = 0; z < 64; z++) {
        int r = theZigZag[z] / 8, c = theZigZag[z] % 8, dr, dc, s;
        rule->coefficient(r, c, dr, dc, s);
        toZ[z] = inverseZigZag.z[dr * 8 + dc];
        sign[z] = s;
    }
    /* The source is copied first, so that the destination may share its memory. */
    std::vector<ScBlock> copy(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            copy[static_cast<size_t>(y) * w + x] = *BlockAt(src, x, y);
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            int sx, sy;
            rule->source(x, y, w, h, sx, sy);
            TransformBlock(copy[static_cast<size_t>(sy) * w + sx], toZ, sign, *BlockAt(dest, x, y));
        }
    return 0;
}

/* sc_transform src transform dest: flips, transposes or rotates a plane of blocks. */
int ScTransformCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *src, *dest;
    const char *transform;
    if (!c.usage("src transform dest") || !c.handle(src, scLookup) || !c.word(transform) ||
        !c.handle(dest, scLookup))
        return TCL_ERROR;
    int code = ScTransform(src, transform, dest);
    if (code == -1) {
        std::string names;
        for (const TransformRule &t : kTransforms)
            names += std::string(names.empty() ? "" : ", ") + t.name;
        return c.error("%s: unknown transform \"%s\": must be %s", c.name(), transform,
                       names.c_str());
    }
    if (code == -2) {
        bool swaps = false;
        for (const TransformRule &t : kTransforms)
            if (std::strcmp(t.name, transform) == 0)
                swaps = t.swapsAxes;
        return c.error("%s: %s of a %d x %d image needs a destination of %d x %d blocks", c.name(),
                       transform, src->width, src->height, swaps ? src->height : src->width,
                       swaps ? src->width : src->height);
    }
    return TCL_OK;
}

namespace {
/* The block at (x, y) of an image, or an error naming the image's size. */
bool BlockArg(Cmd &c, ScImage *sc, ScBlock *&block) {
    int x, y;
    if (!c.integer(x) || !c.integer(y))
        return false;
    if (x < 0 || y < 0 || x >= sc->width || y >= sc->height)
        return c.fail("%s: block %d %d lies outside the %d x %d image", c.name(), x, y, sc->width,
                      sc->height);
    block = BlockAt(sc, x, y);
    return true;
}

bool IntIn(Cmd &c, Tcl_Interp *interp, const char *text, const char *what, int lo, int hi,
           int &out) {
    if (Tcl_GetInt(interp, text, &out) != TCL_OK)
        return false;
    if (out < lo || out > hi)
        return c.fail("%s: %s %s lies outside %d..%d", c.name(), what, text, lo, hi);
    return true;
}
} // namespace

/* sc_get_block scImage x y: {dc {index value ...} {intracoded skipMB skipBlock}}. */
int ScGetBlockCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *sc;
    ScBlock *b;
    if (!c.usage("scImage x y") || !c.handle(sc, scLookup) || !BlockArg(c, sc, b))
        return TCL_ERROR;
    std::string ac;
    int n = SanitisedCount(b);
    for (int i = 0; i < n; i++) {
        if (i)
            ac += ' ';
        ac += std::to_string(b->index[i]) + ' ' + std::to_string(b->value[i]);
    }
    return c.resultf("%d {%s} {%d %d %d}", b->dc, ac.c_str(), b->intracoded, b->skipMB,
                     b->skipBlock);
}

namespace {
/* A list split by Tcl, released at the end of the scope. */
struct SplitList {
    int count = 0;
    const char **elems = nullptr;
    ~SplitList() {
        if (elems)
            Tcl_Free(reinterpret_cast<char *>(elems));
    }
    bool split(Tcl_Interp *interp, const char *text) {
        return Tcl_SplitList(interp, text, &count, &elems) == TCL_OK;
    }
};

/* Parses {dc {index value ...} ?flags?} into next (which starts as the stored block). */
bool ParseBlock(Cmd &c, Tcl_Interp *interp, const char *text, ScBlock &next) {
    SplitList block, ac;
    if (!block.split(interp, text))
        return false;
    if (block.count != 2 && block.count != 3)
        return c.fail("%s: a block is {dc {index value ...} ?{intracoded skipMB skipBlock}?}, "
                      "not %d elements",
                      c.name(), block.count);
    int v;
    if (!IntIn(c, interp, block.elems[0], "dc", -32768, 32767, v))
        return false;
    next.dc = static_cast<int16_t>(v);
    if (!ac.split(interp, block.elems[1]))
        return false;
    if (ac.count % 2 != 0 || ac.count > 126)
        return c.fail("%s: the AC list needs index value pairs for at most 63 positions, not %d "
                      "elements",
                      c.name(), ac.count);
    int n = 0, previous = 0;
    for (int i = 0; i < ac.count; i += 2) {
        int index, value;
        if (!IntIn(c, interp, ac.elems[i], "index", 1, 63, index) ||
            !IntIn(c, interp, ac.elems[i + 1], "value", -32768, 32767, value))
            return false;
        if (index <= previous)
            return c.fail("%s: AC index %d does not follow %d: indexes must increase", c.name(),
                          index, previous);
        previous = index;
        if (value == 0)
            continue;
        next.index[n] = static_cast<uint8_t>(index);
        next.value[n] = static_cast<int16_t>(value);
        n++;
    }
    next.numOfAC = static_cast<int8_t>(n);
    if (block.count == 3) {
        SplitList flags;
        if (!flags.split(interp, block.elems[2]))
            return false;
        if (flags.count != 3)
            return c.fail("%s: the flags are {intracoded skipMB skipBlock}, not %d elements",
                          c.name(), flags.count);
        int f[3];
        for (int i = 0; i < 3; i++)
            if (!IntIn(c, interp, flags.elems[i], "flag", 0, 1, f[i]))
                return false;
        next.intracoded = f[0];
        next.skipMB = static_cast<uint8_t>(f[1]);
        next.skipBlock = static_cast<uint8_t>(f[2]);
    }
    return true;
}
} // namespace

/*
 * sc_set_block scImage x y block: stores {dc {index value ...} ?flags?};
 * without the flags the block keeps its own. Values of 0 are dropped;
 * nothing is stored on error.
 */
int ScSetBlockCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ScImage *sc;
    ScBlock *b;
    const char *text;
    if (!c.usage("scImage x y block") || !c.handle(sc, scLookup) || !BlockArg(c, sc, b) ||
        !c.word(text))
        return TCL_ERROR;
    ScBlock next = *b;
    if (!ParseBlock(c, interp, text, next))
        return TCL_ERROR;
    *b = next;
    return TCL_OK;
}

static const KivCmdEntry blockRows[] = {
    {"sc_get_block", ScGetBlockCmd, nullptr, nullptr},
    {"sc_set_block", ScSetBlockCmd, nullptr, nullptr},
    {"sc_transform", ScTransformCmd, nullptr, nullptr},
};

KIV_COMMAND_SEGMENT(kivScBlockCommands, blockRows)
