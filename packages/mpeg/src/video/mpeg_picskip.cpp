/*
 * mpeg_picskip.cpp --
 *
 *	Passing over or copying the slices of a picture without decoding
 *	them: for scripts that drop pictures or cut streams.
 */
#include <cstring>

#include "kiv/mpegpic.h"

namespace {

/* A code that ends the run of slices of a picture. */
bool EndsPicture(unsigned code) {
    return code == MPEG_PIC_START_CODE || code == MPEG_GOP_START_CODE ||
           code == MPEG_SEQ_START_CODE || code == MPEG_SEQ_END_CODE;
}

bool OnSlice(BitParser *bp) {
    unsigned code = MpegGetCurrStartCode(bp);
    return code >= MPEG_SLICE_MIN_START_CODE && code <= MPEG_SLICE_MAX_START_CODE;
}

/* The start of the first code after `from` that ends the picture, or the end of the data. */
const uint8_t *PictureEnd(const uint8_t *from, const uint8_t *end) {
    for (const uint8_t *p = from;; p += 4) {
        p = KivMpegFindStartCode(p, end);
        if (!p)
            return end;
        if (EndsPicture(0x100u | p[3]))
            return p;
    }
}

} // namespace

/*
 * MpegPicSkip --
 *	Moves the cursor from a slice start code to the code ending the
 *	picture; answers the bytes passed minus the first four, or -1.
 */
int MpegPicSkip(BitParser *bp) {
    if (!OnSlice(bp))
        return -1;
    const uint8_t *start = bp->offsetPtr;
    const uint8_t *stop = PictureEnd(start + 4, bp->bs->endDataPtr);
    bp->offsetPtr = (uint8_t *)stop;
    return (int)(stop - start) - 4;
}

/*
 * MpegPicDump --
 *	As MpegPicSkip, copying the bytes passed (the first slice start code
 *	included) to out's cursor and moving out's end of data along.
 */
int MpegPicDump(BitParser *in, BitParser *out) {
    if (!OnSlice(in))
        return -1;
    const uint8_t *start = in->offsetPtr;
    const uint8_t *stop = PictureEnd(start + 4, in->bs->endDataPtr);
    ptrdiff_t length = stop - start;
    ptrdiff_t room = out->bs->endBufPtr - out->offsetPtr;
    if (room < 0)
        room = 0;
    ptrdiff_t stored = length < room ? length : room;
    std::memmove(out->offsetPtr, start, (size_t)stored);
    out->offsetPtr += stored;
    out->bs->endDataPtr = out->offsetPtr;
    in->offsetPtr = (uint8_t *)stop;
    if (stored < length) {
        out->overrun |= KIV_BP_WRITE_OVERRUN;
        return MPEG_NO_ROOM;
    }
    return (int)length - 4;
}
