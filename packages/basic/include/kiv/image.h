/*
 * image.h --
 *
 *	The image-buffer family: ByteImage (8-bit), Byte16Image, Byte32Image,
 *	FloatImage and VectorImage (one motion vector per macroblock). All five
 *	share one record layout that other packages read and write directly.
 *
 *	Element (row r, column c) lies at firstByte + r * parentWidth + c (in
 *	elements). Rows are not contiguous in general: every loop walks rows by
 *	parentWidth.
 *
 *	Memory. An image made by a constructor owns a reference-counted block of
 *	width * height elements. A clip is a window onto its parent's memory: it
 *	takes a reference on the same block, so the memory stays valid for the
 *	clip even after its parent is freed. A clip of a clip addresses the root
 *	block directly (x and y are relative to the immediate parent,
 *	parentWidth is the root's). Records built by C callers without a block
 *	(block NULL) own nothing and are the caller's to keep alive.
 */
#ifndef KIV_IMAGE_H
#define KIV_IMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <tcl.h>

#include "kiv/block.h"
#include "kiv/export.h"

/* The shared record. ELEM is the element type of firstByte. */
#define KIV_IMAGE_RECORD(ELEM)                                                                 \
    int32_t width;       /* width in elements */                                               \
    int32_t height;      /* height in rows */                                                  \
    int32_t x;           /* clip: column of the top-left element in the parent; 0 for owners */ \
    int32_t y;           /* clip: likewise the row */                                          \
    int32_t parentWidth; /* row stride in elements */                                          \
    uint8_t isVirtual;   /* 1 for a clip, 0 for an owner */                                    \
    ELEM *firstByte;     /* the top-left element */                                            \
    KivBlock *block      /* private: the memory shown, retained by this record (may be NULL) */

typedef struct ByteImage {
    KIV_IMAGE_RECORD(unsigned char);
} ByteImage;

typedef struct Byte16Image {
    KIV_IMAGE_RECORD(uint16_t);
} Byte16Image;

typedef struct Byte32Image {
    KIV_IMAGE_RECORD(int32_t);
} Byte32Image;

typedef struct FloatImage {
    KIV_IMAGE_RECORD(float);
} FloatImage;

/*
 * One motion vector: exists (0 none, 1 present; encoders also use 2), then
 * the down and right components in half-sample units of the luminance
 * plane. The components are 16 bits wide so that every vector a stream can
 * code fits (f_code 7 reaches -1024..1023 half-samples; full-sample
 * pictures double that). The byte after exists is alignment padding.
 */
typedef struct Vector {
    int8_t exists;
    int16_t down;
    int16_t right;
} Vector;

#ifdef __cplusplus
static_assert(sizeof(Vector) == 6 && alignof(Vector) == 2, "Vector layout");
static_assert(offsetof(Vector, exists) == 0 && offsetof(Vector, down) == 2 &&
                  offsetof(Vector, right) == 4,
              "Vector field offsets");
#endif

typedef struct VectorImage {
    KIV_IMAGE_RECORD(Vector);
} VectorImage;

/*
 * The saturation table: indexes -2048..2047 map to 0 for negatives, the
 * index itself for 0..255 and 255 above. theCropTable points at entry 0, so
 * theCropTable[v] is valid for v in [-2048, 2047]; KivSaturate clamps any
 * int through it.
 */
#define KIV_CROP_MIN (-2048)
#define KIV_CROP_MAX 2047
KIV_EXTERN_C __attribute__((visibility("default"))) const unsigned char *const theCropTable;

static inline unsigned char KivSaturate(int v) {
    if (v < KIV_CROP_MIN) return 0;
    if (v > KIV_CROP_MAX) return 255;
    return theCropTable[v];
}

/* Constructors answer NULL for negative sizes or when memory runs out. */
KIV_EXPORT ByteImage *ByteNew(int width, int height);
KIV_EXPORT void ByteFree(ByteImage *image);
/*
 * Clip (parent, x, y, width, height): a window on the intersection of the
 * requested rectangle with the parent. NULL for a negative origin or size.
 */
KIV_EXPORT ByteImage *ByteClip(ByteImage *parent, int x, int y, int width, int height);
/* Reclip: the same window written into an existing clip; 0 on success, -1 refused. */
KIV_EXPORT int ByteReclip(ByteImage *parent, int x, int y, int width, int height, ByteImage *clip);
KIV_EXPORT void ByteCopy(ByteImage *src, ByteImage *dest);

KIV_EXPORT Byte16Image *Byte16New(int width, int height);
KIV_EXPORT void Byte16Free(Byte16Image *image);
KIV_EXPORT Byte16Image *Byte16Clip(Byte16Image *parent, int x, int y, int width, int height);
KIV_EXPORT int Byte16Reclip(Byte16Image *parent, int x, int y, int width, int height,
                            Byte16Image *clip);
KIV_EXPORT void Byte16Copy(Byte16Image *src, Byte16Image *dest);

KIV_EXPORT Byte32Image *Byte32New(int width, int height);
KIV_EXPORT void Byte32Free(Byte32Image *image);
KIV_EXPORT Byte32Image *Byte32Clip(Byte32Image *parent, int x, int y, int width, int height);
KIV_EXPORT int Byte32Reclip(Byte32Image *parent, int x, int y, int width, int height,
                            Byte32Image *clip);
KIV_EXPORT void Byte32Copy(Byte32Image *src, Byte32Image *dest);

KIV_EXPORT FloatImage *FloatNew(int width, int height);
KIV_EXPORT void FloatFree(FloatImage *image);
KIV_EXPORT FloatImage *FloatClip(FloatImage *parent, int x, int y, int width, int height);
KIV_EXPORT int FloatReclip(FloatImage *parent, int x, int y, int width, int height,
                           FloatImage *clip);
KIV_EXPORT void FloatCopy(FloatImage *src, FloatImage *dest);

KIV_EXPORT VectorImage *VectorNew(int width, int height);
KIV_EXPORT void VectorFree(VectorImage *image);
KIV_EXPORT VectorImage *VectorClip(VectorImage *parent, int x, int y, int width, int height);
KIV_EXPORT int VectorReclip(VectorImage *parent, int x, int y, int width, int height,
                            VectorImage *clip);
KIV_EXPORT void VectorCopy(VectorImage *src, VectorImage *dest);

/* ByteImage operations; all work on the common area and never change a record. */
KIV_EXPORT void ByteSet(ByteImage *image, int value);
/*
 * Interleaved access in groups of g = 1, 2 or 4 bytes. The step from one
 * group to the next is stride + g - 1 bytes; groups start offset bytes into
 * each row and only groups lying wholly inside the row are touched. A step
 * below 1 or a negative offset does nothing.
 */
KIV_EXPORT void ByteCopyMux1(ByteImage *src, int srcOffset, int srcStride, ByteImage *dest,
                             int destOffset, int destStride);
KIV_EXPORT void ByteCopyMux2(ByteImage *src, int srcOffset, int srcStride, ByteImage *dest,
                             int destOffset, int destStride);
KIV_EXPORT void ByteCopyMux4(ByteImage *src, int srcOffset, int srcStride, ByteImage *dest,
                             int destOffset, int destStride);
KIV_EXPORT void ByteSetMux1(ByteImage *image, int offset, int stride, int value);
KIV_EXPORT void ByteSetMux2(ByteImage *image, int offset, int stride, int value);
KIV_EXPORT void ByteSetMux4(ByteImage *image, int offset, int stride, int value);
/* Edge replication into a border of bw columns and nh rows (split half before, half after). */
KIV_EXPORT void ByteExtend(ByteImage *image, int bw, int nh);
/* dest = min(src1 + src2, 255) over the common area. */
KIV_EXPORT void ByteAdd(ByteImage *src1, ByteImage *src2, ByteImage *dest);
/* dest = clamp(trunc(src * k), 0, 255); NaN gives 0. */
KIV_EXPORT void ByteMultiply(ByteImage *src, double k, ByteImage *dest);

/* Command procedures. */
#define KIV_DECLARE_CMD(name) \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_CMD(ByteNewCmd);
KIV_DECLARE_CMD(ByteFreeCmd);
KIV_DECLARE_CMD(ByteClipCmd);
KIV_DECLARE_CMD(ByteReclipCmd);
KIV_DECLARE_CMD(ByteCopyCmd);
KIV_DECLARE_CMD(ByteCopyMuxCmd);
KIV_DECLARE_CMD(ByteSetCmd);
KIV_DECLARE_CMD(ByteSetMuxCmd);
KIV_DECLARE_CMD(ByteExtendCmd);
KIV_DECLARE_CMD(ByteAddCmd);
KIV_DECLARE_CMD(ByteMultiplyCmd);
KIV_DECLARE_CMD(ByteGetXCmd);
KIV_DECLARE_CMD(ByteGetYCmd);
KIV_DECLARE_CMD(ByteGetWidthCmd);
KIV_DECLARE_CMD(ByteGetHeightCmd);
KIV_DECLARE_CMD(ByteGetVirtualCmd);
KIV_DECLARE_CMD(ByteInfoCmd);

#define KIV_DECLARE_IMAGE_CMDS(T)                                                              \
    KIV_DECLARE_CMD(T##NewCmd);                                                                \
    KIV_DECLARE_CMD(T##FreeCmd);                                                               \
    KIV_DECLARE_CMD(T##ClipCmd);                                                               \
    KIV_DECLARE_CMD(T##ReclipCmd);                                                             \
    KIV_DECLARE_CMD(T##CopyCmd);                                                               \
    KIV_DECLARE_CMD(T##GetXCmd);                                                               \
    KIV_DECLARE_CMD(T##GetYCmd);                                                               \
    KIV_DECLARE_CMD(T##GetWidthCmd);                                                           \
    KIV_DECLARE_CMD(T##GetHeightCmd);                                                          \
    KIV_DECLARE_CMD(T##GetVirtualCmd);                                                         \
    KIV_DECLARE_CMD(T##InfoCmd)

KIV_DECLARE_IMAGE_CMDS(Byte16);
KIV_DECLARE_IMAGE_CMDS(Byte32);
KIV_DECLARE_IMAGE_CMDS(Float);
KIV_DECLARE_IMAGE_CMDS(Vector);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<ByteImage> {
    static constexpr const char *prefix = "kivByte__";
};
template <> struct KivType<Byte16Image> {
    static constexpr const char *prefix = "kivByte16";
};
template <> struct KivType<Byte32Image> {
    static constexpr const char *prefix = "kivByte32";
};
template <> struct KivType<FloatImage> {
    static constexpr const char *prefix = "kivFloat_";
};
template <> struct KivType<VectorImage> {
    static constexpr const char *prefix = "kivVector";
};
#endif

#endif /* KIV_IMAGE_H */
