/*
 * image.cpp --
 *
 *	Constructors, clipping and copying of the five image types, their Tcl
 *	commands, and the shared saturation table.
 */
#include "kiv/image.h"

#include "commands.h"
#include "kiv/image_family.h"

using namespace kiv;

/* ---- The saturation table ------------------------------------------------ */

namespace {
// Clamping by lookup: one byte for each integer from KIV_CROP_MIN to KIV_CROP_MAX, holding that
// integer limited to 0..255. A caller can saturate a computed value with one load instead of two
// comparisons, but must keep the value within those two limits, since a plain array access checks
// nothing.
struct CropTable {
    // The + 1 is there because both limits have an entry. With limits of -2 and 3, for example,
    // the integers -2, -1, 0, 1, 2 and 3 need 3 - (-2) + 1 = 6 bytes; without it the loop's last
    // store would fall outside the array.
    unsigned char entries[KIV_CROP_MAX - KIV_CROP_MIN + 1];
    // entries() zeroes the array before the loop fills it. Before C++20 a constexpr constructor
    // had to initialise every member this way, so dropping it can stop the table from compiling as
    // a constant.
    constexpr CropTable() : entries() {
        // Value i lives in slot i - KIV_CROP_MIN, which puts the lowest value in slot 0. Among
        // values within the limits, -7 would store 0, 90 would store 90 and 300 would store 255,
        // so the cast to unsigned char never loses bits.
        for (int i = KIV_CROP_MIN; i <= KIV_CROP_MAX; i++)
            entries[i - KIV_CROP_MIN] = static_cast<unsigned char>(i < 0 ? 0 : i > 255 ? 255 : i);
    }
};
// Being constexpr, the table is worked out by the compiler and exists before any start-up code
// runs, so static initialisers elsewhere can't find it half filled. It is also read-only and can
// be shared between threads without locking.
constexpr CropTable cropTable;
} // namespace

// The pointer is shifted by KIV_CROP_MIN so that callers index it with the value itself, negative
// ones included: theCropTable[v] reads entries[v - KIV_CROP_MIN]. The linkage specification gives
// the name external linkage, which a const at namespace scope would otherwise lack, and keeps it
// unmangled for C. Default visibility exports it even from a library built with hidden symbols.
extern "C" __attribute__((visibility("default")))
const unsigned char *const theCropTable = cropTable.entries - KIV_CROP_MIN;

/* ---- C primitives of the family ------------------------------------------ */

#define KIV_DEFINE_IMAGE_PRIMITIVES(T)                                                         \
    T##Image *T##New(int width, int height) { return ImageNew<T##Image>(width, height); }      \
    void T##Free(T##Image *image) { ImageFree(image); }                                        \
    T##Image *T##Clip(T##Image *parent, int x, int y, int width, int height) {                 \
        return ImageClip(parent, x, y, width, height);                                         \
    }                                                                                          \
    int T##Reclip(T##Image *parent, int x, int y, int width, int height, T##Image *clip) {     \
        return ImageReclip(parent, x, y, width, height, clip);                                 \
    }                                                                                          \
    void T##Copy(T##Image *src, T##Image *dest) { ImageCopy(src, dest); }

// Each line defines the New, Free, Clip, Reclip and Copy functions of one type. The argument is
// pasted in front of both the function names and the word Image, so Byte16 yields Byte16New
// working on Byte16Image; a new type needs a record named to that pattern.
KIV_DEFINE_IMAGE_PRIMITIVES(Byte16)
KIV_DEFINE_IMAGE_PRIMITIVES(Byte32)
KIV_DEFINE_IMAGE_PRIMITIVES(Float)
KIV_DEFINE_IMAGE_PRIMITIVES(Vector)

/* ByteImage's record name has no "Image" suffix variant, so it is spelled out. */
ByteImage *ByteNew(int width, int height) { return ImageNew<ByteImage>(width, height); }
// The template finds the record type from the pointer passed in. ImageNew has no image argument to
// deduce it from, which is why the constructor above has to name ByteImage explicitly.
void ByteFree(ByteImage *image) { ImageFree(image); }
// These wrappers repeat the signatures the macro generates for the other types, so a change to the
// macro's parameters has to be made here by hand as well.
ByteImage *ByteClip(ByteImage *parent, int x, int y, int width, int height) {
    return ImageClip(parent, x, y, width, height);
}
// The existing clip comes last, after the rectangle, and the template's int result is handed back
// unchanged for the caller to interpret.
int ByteReclip(ByteImage *parent, int x, int y, int width, int height, ByteImage *clip) {
    return ImageReclip(parent, x, y, width, height, clip);
}
// Source first, destination second. Both have the same type, so the compiler won't notice swapped
// arguments, and the void return gives the caller no result to test.
void ByteCopy(ByteImage *src, ByteImage *dest) { ImageCopy(src, dest); }

/* ---- Command texts ---------------------------------------------------------- */

namespace {

// The fields are filled by position and nearly all are plain strings, so two swapped entries would
// still compile and only show up as wrong messages. The lookup format takes the command name and
// then the argument. This family writes its colon directly after the command name, and
// Colon::Plain goes with that; its lookup text has no trailing newline.
const ImageTexts byteTexts = {"%s: no such byte image %s", Colon::Plain, "byteImage",
                              "byteImage x y width height", "byteImage x y width height clippedImage",
                              "src dest", "byteImage"};

// From here on the lookup texts put a space before the colon and end in a newline, and
// Colon::Spaced is paired with them. Change the format and the colon style together, or one
// command would report its errors in two styles.
const ImageTexts byte16Texts = {"%s : no such byte16 image %s\n", Colon::Spaced, "byte16Image",
                                "byte16Image x y width height",
                                "byte16Image x y width height clipped",
                                "srcByte16Image destByte16Image", "byte16Image"};

// Apart from the type name this matches byte16Texts word for word, so a change of wording belongs
// in both.
const ImageTexts byte32Texts = {"%s : no such byte32 image %s\n", Colon::Spaced, "byte32Image",
                                "byte32Image x y width height",
                                "byte32Image x y width height clipped",
                                "srcByte32Image destByte32Image", "byte32Image"};

// The argument names in the clip, reclip and copy strings stand in the order a script must give
// them: image, rectangle, then the clip to reuse, or source before destination.
const ImageTexts floatTexts = {"%s : no such float image %s\n", Colon::Spaced, "floatImage",
                               "floatImage x y width height", "floatImage x y width height clipped",
                               "srcFloatImage destFloatImage", "floatImage"};

// The record is only read, and one copy serves all the vector command procedures generated below,
// so an edit here reaches each of them.
const ImageTexts vectorTexts = {"%s : no such vector image %s\n", Colon::Spaced, "vectorImage",
                                "vectorImage x y width height",
                                "vectorImage x y width height clipped",
                                "srcVectorImage destVectorImage", "vectorImage"};

} // namespace

/* ---- Command procedures ---------------------------------------------------- */

#define KIV_DEFINE_IMAGE_CMDS(T, Img, texts)                                                   \
    int T##NewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {              \
        return ImageNewCmd<Img>(texts, interp, argc, argv);                                    \
    }                                                                                          \
    int T##FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageFreeCmd<Img>(texts, interp, argc, argv);                                   \
    }                                                                                          \
    int T##ClipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageClipCmd<Img>(texts, interp, argc, argv);                                   \
    }                                                                                          \
    int T##ReclipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {           \
        return ImageReclipCmd<Img>(texts, interp, argc, argv);                                 \
    }                                                                                          \
    int T##CopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageCopyCmd<Img>(texts, interp, argc, argv);                                   \
    }                                                                                          \
    int T##GetXCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageGetCmd<Img>(texts, Field::X, interp, argc, argv);                          \
    }                                                                                          \
    int T##GetYCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageGetCmd<Img>(texts, Field::Y, interp, argc, argv);                          \
    }                                                                                          \
    int T##GetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {         \
        return ImageGetCmd<Img>(texts, Field::Width, interp, argc, argv);                      \
    }                                                                                          \
    int T##GetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {        \
        return ImageGetCmd<Img>(texts, Field::Height, interp, argc, argv);                     \
    }                                                                                          \
    int T##GetVirtualCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {       \
        return ImageGetCmd<Img>(texts, Field::Virtual, interp, argc, argv);                    \
    }                                                                                          \
    int T##InfoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {             \
        return ImageInfoCmd<Img>(texts, interp, argc, argv);                                   \
    }

// Each line generates eleven command procedures that ignore their ClientData and forward to shared
// templates, adding the record type and the texts. The five getters share ImageGetCmd and differ
// only in the Field value. The first argument must be the prefix used in the command table: Byte16
// produces Byte16GetXCmd, which KIV_FAMILY_ROWS("byte_16", Byte16) binds to byte_16_get_x by
// joining adjacent string literals.
KIV_DEFINE_IMAGE_CMDS(Byte, ByteImage, byteTexts)
KIV_DEFINE_IMAGE_CMDS(Byte16, Byte16Image, byte16Texts)
KIV_DEFINE_IMAGE_CMDS(Byte32, Byte32Image, byte32Texts)
KIV_DEFINE_IMAGE_CMDS(Float, FloatImage, floatTexts)
KIV_DEFINE_IMAGE_CMDS(Vector, VectorImage, vectorTexts)

/* ---- Command table ---------------------------------------------------------- */

#define KIV_FAMILY_ROWS(t, T)                                                                  \
    {t "_new", T##NewCmd, nullptr, nullptr}, {t "_free", T##FreeCmd, nullptr, nullptr},        \
        {t "_clip", T##ClipCmd, nullptr, nullptr},                                             \
        {t "_reclip", T##ReclipCmd, nullptr, nullptr},                                         \
        {t "_copy", T##CopyCmd, nullptr, nullptr},                                             \
        {t "_get_x", T##GetXCmd, nullptr, nullptr},                                            \
        {t "_get_y", T##GetYCmd, nullptr, nullptr},                                            \
        {t "_get_width", T##GetWidthCmd, nullptr, nullptr},                                    \
        {t "_get_height", T##GetHeightCmd, nullptr, nullptr},                                  \
        {t "_get_virtual", T##GetVirtualCmd, nullptr, nullptr},                                \
        {t "_info", T##InfoCmd, nullptr, nullptr}

static const KivCmdEntry imageCommands[] = {
    {"byte_new", ByteNewCmd, nullptr, nullptr},
    {"byte_free", ByteFreeCmd, nullptr, nullptr},
    {"byte_clip", ByteClipCmd, nullptr, nullptr},
    {"byte_reclip", ByteReclipCmd, nullptr, nullptr},
    {"byte_copy", ByteCopyCmd, nullptr, nullptr},
    {"byte_copy_mux_1", ByteCopyMuxCmd, reinterpret_cast<ClientData>(1), nullptr},
    {"byte_copy_mux_2", ByteCopyMuxCmd, reinterpret_cast<ClientData>(2), nullptr},
    {"byte_copy_mux_4", ByteCopyMuxCmd, reinterpret_cast<ClientData>(4), nullptr},
    {"byte_set", ByteSetCmd, nullptr, nullptr},
    {"byte_set_mux_1", ByteSetMuxCmd, reinterpret_cast<ClientData>(1), nullptr},
    {"byte_set_mux_2", ByteSetMuxCmd, reinterpret_cast<ClientData>(2), nullptr},
    {"byte_set_mux_4", ByteSetMuxCmd, reinterpret_cast<ClientData>(4), nullptr},
    {"byte_extend", ByteExtendCmd, nullptr, nullptr},
    {"byte_add", ByteAddCmd, nullptr, nullptr},
    {"byte_multiply", ByteMultiplyCmd, nullptr, nullptr},
    {"byte_get_x", ByteGetXCmd, nullptr, nullptr},
    {"byte_get_y", ByteGetYCmd, nullptr, nullptr},
    {"byte_get_width", ByteGetWidthCmd, nullptr, nullptr},
    {"byte_get_height", ByteGetHeightCmd, nullptr, nullptr},
    {"byte_get_virtual", ByteGetVirtualCmd, nullptr, nullptr},
    /* ByteInfoCmd exists but is bound to no command name. */
    KIV_FAMILY_ROWS("byte_16", Byte16),
    KIV_FAMILY_ROWS("byte_32", Byte32),
    KIV_FAMILY_ROWS("float", Float),
    KIV_FAMILY_ROWS("vector", Vector),
};

// The byte rows are written out because that family has extra commands and no info row. The mux
// rows carry 1, 2 or 4 as client data, cast to a pointer-sized value, which lets three command
// names share one procedure; the number in the name and the one in the cast must agree. The table
// ends without a terminating row.
KIV_COMMAND_SEGMENT(kivImageCommands, imageCommands)
