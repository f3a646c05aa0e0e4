/*
 * image_family.h --
 *
 *	C++ templates behind the five image types (ByteImage, Byte16Image,
 *	Byte32Image, FloatImage, VectorImage) and any later record that shares
 *	their layout: construction, freeing, clipping, copying, and the command
 *	wrappers built on them. One template serves every element type.
 */
#ifndef KIV_IMAGE_FAMILY_H
#define KIV_IMAGE_FAMILY_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kiv/cmd.h"
#include "kiv/image.h"

namespace kiv {

template <class Img> using ElemOf = std::remove_pointer_t<decltype(Img::firstByte)>;

/* A new owner of width x height zeroed elements, or nullptr (negative size, no memory). */
template <class Img> Img *ImageNew(int width, int height) {
    using E = ElemOf<Img>;
    if (width < 0 || height < 0) return nullptr;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count > SIZE_MAX / sizeof(E) / 2) return nullptr;
    Img *img = static_cast<Img *>(std::calloc(1, sizeof(Img)));
    if (!img) return nullptr;
    img->block = KivBlockNew(count * sizeof(E), 1);
    if (!img->block) {
        std::free(img);
        return nullptr;
    }
    img->width = width;
    img->height = height;
    img->parentWidth = width;
    img->isVirtual = 0;
    img->firstByte = reinterpret_cast<E *>(img->block->data);
    return img;
}

/* Frees the record and drops its reference on the memory. */
template <class Img> void ImageFree(Img *img) {
    if (!img) return;
    KivBlockDrop(img->block);
    std::free(img);
}

/*
 * Writes into clip a window on the intersection of (x, y, width, height)
 * with parent. x and y are kept as asked; the window's size is cut to what
 * lies inside the parent (empty when the origin is outside it). The clip
 * retains the parent's memory. Answers false for a negative origin or size.
 * parent and clip may be the same record.
 */
template <class Img> bool ImageClipInto(const Img *parent, int x, int y, int width, int height,
                                        Img *clip) {
    if (x < 0 || y < 0 || width < 0 || height < 0) return false;
    int cx = std::min(x, parent->width);
    int cy = std::min(y, parent->height);
    int w = std::min(width, parent->width - cx);
    int h = std::min(height, parent->height - cy);
    int32_t stride = parent->parentWidth;
    ElemOf<Img> *first = parent->firstByte + static_cast<ptrdiff_t>(cy) * stride + cx;
    KivBlock *block = KivBlockRetain(parent->block);
    KivBlockDrop(clip->block);
    clip->width = w;
    clip->height = h;
    clip->x = x;
    clip->y = y;
    clip->parentWidth = stride;
    clip->isVirtual = 1;
    clip->firstByte = first;
    clip->block = block;
    return true;
}

template <class Img> Img *ImageClip(const Img *parent, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width < 0 || height < 0) return nullptr;
    Img *clip = static_cast<Img *>(std::calloc(1, sizeof(Img)));
    if (!clip) return nullptr;
    ImageClipInto(parent, x, y, width, height, clip);
    return clip;
}

/* Reclip refuses an owner: it would lose its memory. 0 on success, -1 refused. */
template <class Img> int ImageReclip(const Img *parent, int x, int y, int width, int height,
                                     Img *clip) {
    if (!clip->isVirtual) return -1;
    return ImageClipInto(parent, x, y, width, height, clip) ? 0 : -1;
}

/* Calls fn(destRow, srcRow, n) for each row of the common rectangle of two images. */
template <class A, class B, class Fn> void ForCommonRows(A *a, B *b, Fn fn) {
    int w = std::min(a->width, b->width);
    int h = std::min(a->height, b->height);
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++) {
        fn(a->firstByte + static_cast<ptrdiff_t>(r) * a->parentWidth,
           b->firstByte + static_cast<ptrdiff_t>(r) * b->parentWidth, w);
    }
}

/* Copies the common rectangle row by row (memmove, so overlap is harmless). */
template <class Img> void ImageCopy(const Img *src, Img *dest) {
    using E = ElemOf<Img>;
    int w = std::min(src->width, dest->width);
    int h = std::min(src->height, dest->height);
    if (w <= 0 || h <= 0) return;
    if (w == src->parentWidth && w == dest->parentWidth) {
        std::memmove(dest->firstByte, src->firstByte, static_cast<size_t>(w) * h * sizeof(E));
        return;
    }
    for (int r = 0; r < h; r++) {
        std::memmove(dest->firstByte + static_cast<ptrdiff_t>(r) * dest->parentWidth,
                     src->firstByte + static_cast<ptrdiff_t>(r) * src->parentWidth,
                     static_cast<size_t>(w) * sizeof(E));
    }
}

/*
 * The texts of one image type's commands. `usage*` are the usage words,
 * `lookup` the lookup message, `spacedLife` whether new/free/clip/reclip use
 * the "wrong # args :" form.
 */
struct ImageTexts {
    const char *lookup;
    Colon lifeColon;
    const char *freeUsage;
    const char *clipUsage;
    const char *reclipUsage;
    const char *copyUsage;
    const char *getUsage;
};

template <class Img> int ImageNewCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                     const char *argv[]) {
    Cmd c(interp, argc, argv);
    int width, height;
    if (!c.usage("width height", t.lifeColon) || !c.integer(width) || !c.integer(height) ||
        !CheckSize(c, width, height, sizeof(ElemOf<Img>)))
        return TCL_ERROR;
    Img *img = ImageNew<Img>(width, height);
    if (!img) return c.error("%s: not enough memory for a %d x %d image", c.name(), width, height);
    return c.newHandle(img);
}

template <class Img> int ImageFreeCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                      const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *img;
    if (!c.usage(t.freeUsage, t.lifeColon) || !c.take(img, t.lookup)) return TCL_ERROR;
    ImageFree(img);
    return TCL_OK;
}

template <class Img> bool ClipArgs(Cmd &c, const ImageTexts &t, Img *&parent, int (&r)[4]) {
    if (!c.handle(parent, t.lookup) || !c.integer(r[0]) || !c.integer(r[1]) || !c.integer(r[2]) ||
        !c.integer(r[3]))
        return false;
    if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0)
        return c.fail("%s: clip origin and size must not be negative (got %d %d %d %d)", c.name(),
                      r[0], r[1], r[2], r[3]);
    return true;
}

template <class Img> int ImageClipCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                      const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *parent;
    int r[4];
    if (!c.usage(t.clipUsage, t.lifeColon) || !ClipArgs(c, t, parent, r)) return TCL_ERROR;
    Img *clip = ImageClip(parent, r[0], r[1], r[2], r[3]);
    if (!clip) return c.error("%s: not enough memory", c.name());
    return c.newHandle(clip);
}

template <class Img> int ImageReclipCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                        const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *parent, *clip;
    int r[4];
    if (!c.usage(t.reclipUsage, t.lifeColon) || !ClipArgs(c, t, parent, r) ||
        !c.handle(clip, t.lookup))
        return TCL_ERROR;
    if (ImageReclip(parent, r[0], r[1], r[2], r[3], clip) < 0)
        return c.error("%s: %s owns its memory and cannot be reclipped", c.name(), c.arg(6));
    return TCL_OK;
}

template <class Img> int ImageCopyCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                      const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *src, *dest;
    if (!c.usage(t.copyUsage) || !c.handle(src, t.lookup) || !c.handle(dest, t.lookup))
        return TCL_ERROR;
    ImageCopy(src, dest);
    return TCL_OK;
}

/* The five field getters and info share one shape: look the image up, answer a field. */
enum class Field { X, Y, Width, Height, Virtual };

template <class Img> int ImageGetCmd(const ImageTexts &t, Field f, Tcl_Interp *interp, int argc,
                                     const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *img;
    if (!c.usage(t.getUsage) || !c.handle(img, t.lookup)) return TCL_ERROR;
    switch (f) {
    case Field::X: return c.resultInt(img->x);
    case Field::Y: return c.resultInt(img->y);
    case Field::Width: return c.resultInt(img->width);
    case Field::Height: return c.resultInt(img->height);
    case Field::Virtual: return c.resultInt(img->isVirtual);
    }
    return TCL_OK;
}

template <class Img> int ImageInfoCmd(const ImageTexts &t, Tcl_Interp *interp, int argc,
                                      const char *argv[]) {
    Cmd c(interp, argc, argv);
    Img *img;
    if (!c.usage(t.getUsage) || !c.handle(img, t.lookup)) return TCL_ERROR;
    return c.resultf("%d %d %d %d %d", img->x, img->y, img->width, img->height, img->isVirtual);
}

} // namespace kiv

#endif /* KIV_IMAGE_FAMILY_H */
