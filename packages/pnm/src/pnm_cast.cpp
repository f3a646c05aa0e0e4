/*
 * pnm_cast.cpp --
 *
 *	Zero-copy casts between bit streams and byte or bit images, and their
 *	commands. A view retains the reference-counted memory it shows, so it
 *	stays valid when the object it was cast from is freed or resized; it
 *	is marked virtual so that freeing it never frees the shared bytes.
 */
#include <algorithm>
#include <cstdlib>

#include "kiv/cmd.h"
#include "kiv/pnm.h"
#include "pnm_internal.h"

namespace {

/* Why a stream-to-image cast is refused (0 when it is not). */
enum CastRefusal { kCastOk = 0, kCastType, kCastMaxVal, kCastSize, kCastOffset, kCastRange };

/*
 * The checks of both stream-to-image casts. For a byte view (bit false)
 * the header must be type 5 or 6 with maxVal <= 255; for a bit view type 4.
 * The rows the view spans, stride * height bytes from buffer + offset, must
 * lie inside the stream's buffer (its capacity: a view may show bytes past
 * the data end, for example to fill a body in place). On success *stride is the row stride in
 * bytes of the view.
 */
CastRefusal CheckCast(const BitStream *bs, const PnmHdr *hdr, int offset, bool bit,
                      int64_t *stride) {
    if (bit ? hdr->type != 4 : hdr->type != 5 && hdr->type != 6)
        return kCastType;
    if (!bit && hdr->maxVal > 255)
        return kCastMaxVal;
    if (hdr->width < 0 || hdr->height < 0)
        return kCastSize;
    int64_t w = hdr->width;
    *stride = bit ? (w + 7) / 8 : hdr->type == 6 ? 3 * w : w;
    if (*stride > INT32_MAX)
        return kCastSize;
    if (offset < 0)
        return kCastOffset;
    if (!bs->buffer || !KivRangeInside(offset, *stride * hdr->height, bs->endBufPtr - bs->buffer))
        return kCastRange;
    return kCastOk;
}

/*
 * How many of count bytes from first lie inside the memory the block
 * holds; count itself when there is no block to tell (a C caller's record).
 */
int64_t InsideBlock(const KivBlock *block, const unsigned char *first, int64_t count) {
    if (!block)
        return count;
    intptr_t begin = reinterpret_cast<intptr_t>(block->data);
    intptr_t end = begin + static_cast<intptr_t>(block->size);
    intptr_t at = reinterpret_cast<intptr_t>(first);
    if (at < begin || at > end)
        return 0;
    return std::min<int64_t>(count, end - at);
}

} // namespace

ByteImage *BitStreamCastToByte(BitStream *bs, PnmHdr *hdr, int offset) {
    int64_t stride;
    if (CheckCast(bs, hdr, offset, false, &stride) != kCastOk)
        return nullptr;
    ByteImage *image = static_cast<ByteImage *>(std::calloc(1, sizeof(ByteImage)));
    if (!image)
        return nullptr;
    image->width = static_cast<int32_t>(stride);
    image->height = hdr->height;
    image->parentWidth = static_cast<int32_t>(stride);
    image->isVirtual = 1;
    image->firstByte = bs->buffer + offset;
    image->block = KivBlockRetain(bs->block);
    return image;
}

BitImage *BitStreamCastToBit(BitStream *bs, PnmHdr *hdr, int offset) {
    int64_t stride;
    if (CheckCast(bs, hdr, offset, true, &stride) != kCastOk)
        return nullptr;
    BitImage *image = static_cast<BitImage *>(std::calloc(1, sizeof(BitImage)));
    if (!image)
        return nullptr;
    image->height = hdr->height;
    image->width = hdr->width;
    image->byteWidth = hdr->width >> 3;
    image->lastBit = static_cast<uint8_t>(hdr->width & 7);
    image->firstBit = 0;
    image->parentWidth = static_cast<int32_t>(stride);
    image->isVirtual = 1;
    image->firstByte = bs->buffer + offset;
    image->block = KivBlockRetain(bs->block);
    return image;
}

/* The stream view common to both image-to-stream casts. */
static BitStream *StreamView(unsigned char *first, int64_t count, KivBlock *block) {
    if (count < 0)
        count = 0;
    count = InsideBlock(block, first, count);
    if (count > INT32_MAX)
        return nullptr;
    int size = static_cast<int>(count);
    return KivBitStreamNewView(size ? first : nullptr, size, size, block);
}

BitStream *ByteCastToBitStream(ByteImage *image) {
    int64_t count = static_cast<int64_t>(image->width) * image->height;
    return StreamView(image->firstByte, count, image->block);
}

BitStream *BitCastToBitStream(BitImage *image) {
    int64_t rowBytes = image->byteWidth + (image->lastBit != 0 ? 1 : 0);
    return StreamView(image->firstByte, rowBytes * image->height, image->block);
}

/* ---- Commands ------------------------------------------------------------------ */

namespace {

const char kNoHdr[] = "%s: no such pnm hdr %s";

/* The message of a refused stream-to-image cast. */
int CastRefused(kiv::Cmd &c, CastRefusal why, const BitStream *bs, const PnmHdr *hdr, int offset,
                const char *what) {
    switch (why) {
    case kCastType:
        return c.error("%s: a header of type %d cannot be viewed as a %s", c.name(), hdr->type,
                       what);
    case kCastMaxVal:
        return c.errorCode("UNSUPPORTED",
                           "%s: maxval %d needs two bytes a sample; a byte image views one",
                           c.name(), hdr->maxVal);
    case kCastSize:
        return c.error("%s: bad image size %d x %d in %s", c.name(), hdr->width, hdr->height,
                       c.arg(2));
    case kCastOffset: return c.error("%s: bad offset %d", c.name(), offset);
    default:
        return c.errorCode(
            "NOT_ENOUGH_DATA",
            "%s: the %s of %s at offset %d reaches past the end of the %d-byte buffer of %s",
            c.name(), what, c.arg(2), offset, bs->size, c.arg(1));
    }
}

/* Both stream-to-image casts: usage words, the stream's lookup message, the view's kind. */
template <class View, View *Cast(BitStream *, PnmHdr *, int)>
int StreamToImage(const char *usage, const char *noStream, bool bit, Tcl_Interp *interp, int argc,
                  const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitStream *bs;
    PnmHdr *hdr;
    int offset;
    if (!c.usage(usage) || !c.handle(bs, noStream) || !c.handle(hdr, kNoHdr) || !c.integer(offset))
        return TCL_ERROR;
    int64_t stride;
    if (CastRefusal why = CheckCast(bs, hdr, offset, bit, &stride))
        return CastRefused(c, why, bs, hdr, offset, bit ? "bit image" : "byte image");
    View *view = Cast(bs, hdr, offset);
    if (!view)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(view);
}

} // namespace

int BitStreamCastToByteCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return StreamToImage<ByteImage, BitStreamCastToByte>(
        "bitstream pnmHdr offset", "%s: no such bitstream %s", false, interp, argc, argv);
}

int BitStreamCastToBitCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return StreamToImage<BitImage, BitStreamCastToBit>(
        "bitStream pnmHdr offset", "%s: no such bit stream %s", true, interp, argc, argv);
}

int ByteCastToBitStreamCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    ByteImage *image;
    if (!c.usage("byteImage") || !c.handle(image, "%s: no such byte image %s"))
        return TCL_ERROR;
    BitStream *bs = ByteCastToBitStream(image);
    if (!bs)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(bs);
}

/* The usage word is "byteImage" although the argument is a bit image: the published text. */
int BitCastToBitStreamCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitImage *image;
    if (!c.usage("byteImage") || !c.handle(image, "%s: no such bit image %s"))
        return TCL_ERROR;
    BitStream *bs = BitCastToBitStream(image);
    if (!bs)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(bs);
}
