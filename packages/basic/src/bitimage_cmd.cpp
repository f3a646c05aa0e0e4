/*
 * bitimage_cmd.cpp --
 *
 *	Tcl commands of bit images, and the masked copy and set of byte images.
 */
#include "commands.h"
#include "kiv/bitimage.h"
#include "kiv/image_family.h"

using namespace kiv;

namespace {

// Turns Tcl commands into calls on bit images and on byte images used with a bit mask. A command
// wraps its arguments in a Cmd, checks usage, then pulls handles and integers from left to right
// in one short-circuit condition, so the first failure returns TCL_ERROR before the image function
// runs. Commands with the same argument shape share a helper that receives the image function and
// its refusal message, and the field getters share one switch. Images stay behind handles, which
// bit_new and bit_clip create and bit_free removes. The table at the end ties Tcl names to
// functions.
const char *const kBitLookup = "%s: no such bit image %s";
const char *const kByteLookup = "%s: no such byte image %s";

/* Lifetime commands share the image family's clip-argument checks. */
const ImageTexts bitTexts = {kBitLookup,
                             Colon::Plain,
                             "bitImage",
                             "bitImage x y width height",
                             "bitImage x y width height clipped",
                             "srcBitImage destBitImage",
                             "bitImage "};

/* Field getters: one wrapper per field, bound through client data. */
enum class BitField { X, Y, Width, Height, Virtual, Size, Aligned, LeftAligned };

// The field arrives as an ordinary argument from the wrappers generated by KIV_BIT_FIELD_CMD,
// which ignore their ClientData. A new getter therefore needs an enumerator, a case here, a
// wrapper and a table row.
int BitFieldCmd(BitField f, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *img;
    /* Every getter's usage ends in a blank after the word, except bit_get_size's. */
    if (!c.usage(f == BitField::Size ? "bitImage" : "bitImage ") || !c.handle(img, kBitLookup))
        return TCL_ERROR;
    switch (f) {
    case BitField::X: return c.resultf("%d", img->x);
    case BitField::Y: return c.resultf("%d", img->y);
    case BitField::Width: return c.resultf("%d", img->width);
    case BitField::Height: return c.resultf("%d", img->height);
    case BitField::Virtual: return c.resultf("%d", img->isVirtual);
    // The size is computed by BitGetSize rather than read from a field of the image.
    case BitField::Size: return c.resultf("%d", BitGetSize(img));
    case BitField::Aligned: return c.resultf("%d", BitIsAligned(img) ? 1 : 0);
    // Looks at the starting bit alone: firstBit 0 answers 1, firstBit 3 answers 0. The Aligned
    // case asks BitIsAligned instead, so the two answers need not agree.
    case BitField::LeftAligned: return c.resultf("%d", img->firstBit == 0 ? 1 : 0);
    }
    // Every current enumerator returns inside the switch. One added without a case would fall
    // through to here and report success without a result being set in this function.
    return TCL_OK;
}

/* src dest with a refusal message naming the command and both handles. */
int BitPairCmd(int (*op)(BitImage *, BitImage *), const char *refusal, Tcl_Interp *interp, int argc,
               const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *src, *dest;
    // The order of the calls is the order of the arguments, because the Cmd hands them out one
    // after another. Both pointers are uninitialised until their lookup succeeds, so op must stay
    // behind this test.
    if (!c.usage("srcBitImage destBitImage") || !c.handle(src, kBitLookup) ||
        !c.handle(dest, kBitLookup))
        return TCL_ERROR;
    // A negative return is the refusal. The message must take exactly three strings: command name,
    // source and destination. If BitCopy refuses a and b, the script sees "bit_copy: both
    // srcBitImage a and destBitImage b is byte-aligned."
    if (op(src, dest) < 0)
        return c.error(refusal, c.name(), argv[1], argv[2]);
    return TCL_OK;
}

// Shared body of bit_set_8 and bit_set. The refusal text takes two strings, the command name and
// the image handle; the value is not part of it. The value is passed to op as parsed, with no
// range check at this level.
int BitSetLikeCmd(int (*op)(BitImage *, int), const char *refusal, Tcl_Interp *interp, int argc,
                  const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *img;
    int value;
    if (!c.usage("bitImage value") || !c.handle(img, kBitLookup) || !c.integer(value))
        return TCL_ERROR;
    if (op(img, value) < 0)
        return c.error(refusal, c.name(), argv[1]);
    return TCL_OK;
}

// Shared body of the union and intersect commands, with the destination as the last argument. The
// refusal text must take four strings, since the command name and all three handles are passed to
// it; a format with more placeholders would read arguments that are not there.
int BitTripleCmd(int (*op)(BitImage *, BitImage *, BitImage *), const char *refusal,
                 Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *a, *b, *d;
    if (!c.usage("src1 src2 dest") || !c.handle(a, kBitLookup) || !c.handle(b, kBitLookup) ||
        !c.handle(d, kBitLookup))
        return TCL_ERROR;
    if (op(a, b, d) < 0)
        return c.error(refusal, c.name(), argv[1], argv[2], argv[3]);
    return TCL_OK;
}

// The refusal texts come in opposing pairs: the commands ending in _8 report an operand that is
// not byte-aligned, their counterparts report that the operands are aligned. The number of
// placeholders must match the helper each text is given to.
const char *const kNotAligned2 =
    "%s: one of srcBitImage %s and destBitImage %s is not byte-aligned.";
const char *const kBothAligned = "%s: both srcBitImage %s and destBitImage %s is byte-aligned.";
const char *const kNotAligned1 = "%s: %s is not byte-aligned.";
const char *const kAligned1 = "%s: %s is byte-aligned.";
const char *const kNotAligned3 = "%s: one of the inputs %s, %s and %s is not byte-aligned";
const char *const kAllAligned = "%s: all three input %s, %s and %s is byte-aligned.";

} // namespace

/* ---- Lifetime ------------------------------------------------------------- */

/* bit_new width height: a new zero-filled owner; answers its handle. */
int BitNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int width, height;
    // CheckSize comes last because it needs both integers parsed; it refuses a size before BitNew
    // is asked for memory.
    if (!c.usage("width height") || !c.integer(width) || !c.integer(height) ||
        !CheckSize(c, width, height, 1))
        return TCL_ERROR;
    BitImage *img = BitNew(width, height);
    if (!img)
        return c.error("%s: not enough memory for a %d x %d image", c.name(), width, height);
    // The new image becomes reachable from scripts here, and its handle is the command's result.
    return c.newHandle(img);
}

/* bit_free bitImage: removes the handle; the memory lives on while clips hold it. */
int BitFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *img;
    // Uses take where the other commands use handle: the name is removed as part of the lookup, so
    // it no longer resolves by the time BitFree runs.
    if (!c.usage(bitTexts.freeUsage) || !c.take(img, kBitLookup))
        return TCL_ERROR;
    BitFree(img);
    return TCL_OK;
}

/* bit_clip bitImage x y width height: a new window cut to the parent; answers its handle. */
int BitClipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *parent;
    int r[4];
    // ClipArgs reads the parent and the four numbers, leaving r as x, y, width, height in the
    // order BitClip expects.
    if (!c.usage(bitTexts.clipUsage) || !ClipArgs(c, bitTexts, parent, r))
        return TCL_ERROR;
    BitImage *clip = BitClip(parent, r[0], r[1], r[2], r[3]);
    if (!clip)
        return c.error("%s: not enough memory", c.name());
    return c.newHandle(clip);
}

/* bit_reclip bitImage x y width height clipped: moves an existing clip (owners refused). */
int BitReclipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *parent, *clip;
    int r[4];
    // ClipArgs consumes the first five arguments, so the clip to be moved is looked up afterwards
    // as the sixth.
    if (!c.usage(bitTexts.reclipUsage) || !ClipArgs(c, bitTexts, parent, r) ||
        !c.handle(clip, kBitLookup))
        return TCL_ERROR;
    // The error names argument 6, the clip, and not the parent: what is refused is the target of
    // the move.
    if (BitReclip(parent, r[0], r[1], r[2], r[3], clip) < 0)
        return c.error("%s: %s owns its memory and cannot be reclipped", c.name(), c.arg(6));
    return TCL_OK;
}

/* ---- Copy, set, union, intersect ------------------------------------------ */

int BitCopy8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitPairCmd(BitCopy8, kNotAligned2, interp, argc, argv);
}
int BitCopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    // Same helper as bit_copy_8 with the opposite refusal, so a function and its message must be
    // changed together.
    return BitPairCmd(BitCopy, kBothAligned, interp, argc, argv);
}
int BitSet8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitSetLikeCmd(BitSet8, kNotAligned1, interp, argc, argv);
}
int BitSetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitSetLikeCmd(BitSet, kAligned1, interp, argc, argv);
}
int BitUnion8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitTripleCmd(BitUnion8, kNotAligned3, interp, argc, argv);
}
int BitUnionCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitTripleCmd(BitUnion, kAllAligned, interp, argc, argv);
}
int BitIntersect8Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitTripleCmd(BitIntersect8, kNotAligned3, interp, argc, argv);
}
int BitIntersectCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return BitTripleCmd(BitIntersect, kAllAligned, interp, argc, argv);
}

/* bit_make_from_key byteImage low high bitImage: pixel = low <= sample <= high. */
int BitMakeFromKeyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *bytes;
    BitImage *bits;
    int low, high;
    if (!c.usage("byteImage low high bitImage") || !c.handle(bytes, kByteLookup) ||
        !c.integer(low) || !c.integer(high) || !c.handle(bits, kBitLookup))
        return TCL_ERROR;
    // The bounds are handed on as given, with no check here of their order or range, and no result
    // is examined.
    BitMakeFromKey(bytes, low, high, bits);
    return TCL_OK;
}

/* ---- Masked byte-image operations ----------------------------------------- */

/* byte_copy_with_mask src bitMask dest: copies the samples under set mask pixels. */
int ByteCopyWithMaskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    BitImage *mask;
    // The mask stands between the two byte images, so the lookup message switches with the
    // argument: byte, bit, byte.
    if (!c.usage("src bitMask dest") || !c.handle(src, kByteLookup) ||
        !c.handle(mask, kBitLookup) || !c.handle(dest, kByteLookup))
        return TCL_ERROR;
    ByteCopyWithMask(src, mask, dest);
    return TCL_OK;
}

/* byte_set_with_mask byteImage bitMask value: sets the samples under set mask pixels. */
int ByteSetWithMaskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *img;
    BitImage *mask;
    int value;
    if (!c.usage("byteImage bitMask value") || !c.handle(img, kByteLookup) ||
        !c.handle(mask, kBitLookup) || !c.integer(value))
        return TCL_ERROR;
    // As with bit_set, the value is not limited here before it is passed on.
    ByteSetWithMask(img, mask, value);
    return TCL_OK;
}

/* ---- Fields --------------------------------------------------------------- */

#define KIV_BIT_FIELD_CMD(Name, field)                                                             \
    int Name(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {                       \
        return BitFieldCmd(BitField::field, interp, argc, argv);                                   \
    }

// Each line expands to a whole function definition, which is why no semicolon follows. BitGetXCmd,
// for example, becomes a command function that calls BitFieldCmd with BitField::X.
KIV_BIT_FIELD_CMD(BitGetXCmd, X)
KIV_BIT_FIELD_CMD(BitGetYCmd, Y)
KIV_BIT_FIELD_CMD(BitGetWidthCmd, Width)
KIV_BIT_FIELD_CMD(BitGetHeightCmd, Height)
KIV_BIT_FIELD_CMD(BitGetVirtualCmd, Virtual)
KIV_BIT_FIELD_CMD(BitGetSizeCmd, Size)
KIV_BIT_FIELD_CMD(BitIsAlignedCmd, Aligned)
KIV_BIT_FIELD_CMD(BitIsLeftAlignedCmd, LeftAligned)

/* bit_info bitImage: "x y width height isVirtual". */
int BitInfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitImage *img;
    if (!c.usage("bitImage ") || !c.handle(img, kBitLookup))
        return TCL_ERROR;
    // Reads five fields with one lookup. An owner-style image at 0, 0 of 64 by 32 with isVirtual 0
    // answers "0 0 64 32 0"; scripts that split the list depend on this order.
    return c.resultf("%d %d %d %d %d", img->x, img->y, img->width, img->height, img->isVirtual);
}

/* ---- Command table -------------------------------------------------------- */

static const KivCmdEntry bitImageCommands[] = {
    {"bit_new", BitNewCmd, nullptr, nullptr},
    {"bit_free", BitFreeCmd, nullptr, nullptr},
    {"bit_clip", BitClipCmd, nullptr, nullptr},
    {"bit_reclip", BitReclipCmd, nullptr, nullptr},
    {"bit_copy_8", BitCopy8Cmd, nullptr, nullptr},
    {"bit_copy", BitCopyCmd, nullptr, nullptr},
    {"bit_set_8", BitSet8Cmd, nullptr, nullptr},
    {"bit_set", BitSetCmd, nullptr, nullptr},
    {"bit_union_8", BitUnion8Cmd, nullptr, nullptr},
    {"bit_union", BitUnionCmd, nullptr, nullptr},
    {"bit_intersect_8", BitIntersect8Cmd, nullptr, nullptr},
    {"bit_intersect", BitIntersectCmd, nullptr, nullptr},
    {"bit_make_from_key", BitMakeFromKeyCmd, nullptr, nullptr},
    {"byte_copy_with_mask", ByteCopyWithMaskCmd, nullptr, nullptr},
    {"byte_set_with_mask", ByteSetWithMaskCmd, nullptr, nullptr},
    {"bit_get_x", BitGetXCmd, nullptr, nullptr},
    {"bit_get_y", BitGetYCmd, nullptr, nullptr},
    {"bit_get_width", BitGetWidthCmd, nullptr, nullptr},
    {"bit_get_height", BitGetHeightCmd, nullptr, nullptr},
    {"bit_get_virtual", BitGetVirtualCmd, nullptr, nullptr},
    {"bit_get_size", BitGetSizeCmd, nullptr, nullptr},
    {"bit_is_aligned", BitIsAlignedCmd, nullptr, nullptr},
    {"bit_is_left_aligned", BitIsLeftAlignedCmd, nullptr, nullptr},
    {"bit_info", BitInfoCmd, nullptr, nullptr},
};

// Exposes the table under the name kivBitImageCommands. The two trailing columns are null in every
// row, matching command functions that leave their ClientData unnamed.
KIV_COMMAND_SEGMENT(kivBitImageCommands, bitImageCommands)
