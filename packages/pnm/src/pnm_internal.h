/*
 * pnm_internal.h --
 *
 *	Helpers shared by the sources of the PNM package (not exported).
 */
#ifndef KIV_PNM_INTERNAL_H
#define KIV_PNM_INTERNAL_H

#include <cstdint>

#include "kiv/bitstream.h"
#include "kiv/pnm.h"

namespace kiv::pnm {

/* Bytes of data from the parser's position to the stream's data end (0 when past it). */
inline int64_t BytesLeft(const BitParser *bp) {
    if (!bp->bs || !bp->offsetPtr)
        return 0;
    intptr_t left =
        reinterpret_cast<intptr_t>(bp->bs->endDataPtr) - reinterpret_cast<intptr_t>(bp->offsetPtr);
    return left > 0 ? left : 0;
}

/* Bytes of buffer from the parser's position to the stream's buffer end (0 when past it). */
inline int64_t RoomLeft(const BitParser *bp) {
    if (!bp->bs || !bp->offsetPtr)
        return 0;
    intptr_t left =
        reinterpret_cast<intptr_t>(bp->bs->endBufPtr) - reinterpret_cast<intptr_t>(bp->offsetPtr);
    return left > 0 ? left : 0;
}

/* After an encode: the parser's position and the stream's data end both move to at. */
inline void EndWriteAt(BitParser *bp, uint8_t *at) {
    bp->offsetPtr = at;
    bp->bs->endDataPtr = at;
}

/*
 * Bodies of two bytes a sample. A header parse or encode with maxVal above
 * 255 (types other than PBM) remembers, for its parser, where the body
 * starts; RememberBody with maxVal <= 255 forgets it. WideBodyAt answers
 * that maxVal when the parser still stands at that body in the same
 * stream, else 0: the one-byte body operations refuse to run there.
 */
void RememberBody(const BitParser *bp, int maxVal);
int WideBodyAt(const BitParser *bp);

} // namespace kiv::pnm

#endif /* KIV_PNM_INTERNAL_H */
