/*
 * display_photo.cpp --
 *
 *	byte_to_photo and rgb_to_photo: ByteImages into Tk photo images.
 *
 *	Tk's photo block describes pixels as one pointer, a pitch and a byte
 *	offset per channel from that pointer. Three planes from separate
 *	allocations cannot be described that way (their distance does not fit
 *	the offset fields, and Tk would read far outside the planes), and a
 *	clip's rows are parentWidth apart. So the planes are always interleaved
 *	first into one temporary block of four bytes a pixel (red, green, blue
 *	and an opaque alpha), read row by row with their parent's stride; that
 *	layout is also the one Tk copies into the photo without converting.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kiv/cmd.h"
#include "kiv/display.h"

#ifdef KIV_HAVE_TK
#include <tk.h>

using namespace kiv;

namespace {

constexpr int kPixelSize = 4;

/* Interleaves one row: red, green, blue, 255 per pixel. */
void InterleaveRow(uint8_t *out, const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                   int width) {
    for (int i = 0; i < width; i++) {
        out[0] = red[i];
        out[1] = green[i];
        out[2] = blue[i];
        out[3] = 255;
        out += kPixelSize;
    }
}

/*
 * Puts width x height pixels of three planes (each with its own first
 * sample and row stride; a grey image passes the same plane thrice) at the
 * photo's top-left corner. Answers TCL_OK, or TCL_ERROR with Tk's message.
 */
int PutPlanes(Tcl_Interp *interp, Tk_PhotoHandle photo, const ByteImage *red,
              const ByteImage *green, const ByteImage *blue, int width, int height) {
    if (width <= 0 || height <= 0)
        return TCL_OK;
    if (static_cast<int64_t>(width) * kPixelSize > INT_MAX ||
        static_cast<int64_t>(width) * height > INT_MAX / kPixelSize) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("image too large for a photo", -1));
        return TCL_ERROR;
    }
    size_t pitch = static_cast<size_t>(width) * kPixelSize;
    std::unique_ptr<uint8_t[], decltype(&std::free)> pixels(
        static_cast<uint8_t *>(std::malloc(pitch * static_cast<size_t>(height))), &std::free);
    if (!pixels) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("not enough free memory for image buffer", -1));
        return TCL_ERROR;
    }
    for (int row = 0; row < height; row++) {
        InterleaveRow(pixels.get() + row * pitch,
                      red->firstByte + static_cast<ptrdiff_t>(row) * red->parentWidth,
                      green->firstByte + static_cast<ptrdiff_t>(row) * green->parentWidth,
                      blue->firstByte + static_cast<ptrdiff_t>(row) * blue->parentWidth, width);
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = pixels.get();
    block.width = width;
    block.height = height;
    block.pitch = static_cast<int>(pitch);
    block.pixelSize = kPixelSize;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    return Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
}

/* The photo named name, or NULL with the lookup message of command. */
Tk_PhotoHandle FindPhoto(Cmd &c, const char *name) {
    Tk_PhotoHandle photo = Tk_FindPhoto(c.interp(), name);
    if (!photo)
        c.errorCode("HANDLE", "%s: no such photo image %s", c.name(), name);
    return photo;
}

} // namespace

int ByteToPhoto(Tcl_Interp *interp, const ByteImage *image, const char *photoName) {
    return RgbToPhoto(interp, image, image, image, photoName);
}

int RgbToPhoto(Tcl_Interp *interp, const ByteImage *r, const ByteImage *g, const ByteImage *b,
               const char *photoName) {
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, photoName);
    if (!photo) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("no such photo image %s", photoName));
        return TCL_ERROR;
    }
    return PutPlanes(interp, photo, r, g, b, r->width, r->height);
}

/* byte_to_photo byte photo */
int ByteToPhotoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *image;
    const char *name;
    if (!c.usage("byte photo") || !c.handle(image, "%s: no such byte image %s") || !c.word(name))
        return TCL_ERROR;
    Tk_PhotoHandle photo = FindPhoto(c, name);
    if (!photo)
        return TCL_ERROR;
    return PutPlanes(interp, photo, image, image, image, image->width, image->height);
}

/* rgb_to_photo r g b photo: the three planes must agree in size and in row stride. */
int RgbToPhotoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *r, *g, *b;
    const char *name;
    if (!c.usage("r g b photo") || !c.handle(r, "%s: no such byte image %s") ||
        !c.handle(g, "%s: no such byte image %s") || !c.handle(b, "%s: no such byte image %s") ||
        !c.word(name))
        return TCL_ERROR;
    Tk_PhotoHandle photo = FindPhoto(c, name);
    if (!photo)
        return TCL_ERROR;
    if (r->width != g->width || r->width != b->width || r->height != g->height ||
        r->height != b->height)
        return c.errorCode("VALUE", "%s: mismatched dimensions", c.name());
    if (r->parentWidth != g->parentWidth || r->parentWidth != b->parentWidth)
        return c.errorCode("VALUE", "%s: mismatched strides", c.name());
    return PutPlanes(interp, photo, r, g, b, r->width, r->height);
}

#endif /* KIV_HAVE_TK */
