/*
 * sc_arith.h --
 *
 *	Arithmetic and addressing shared by the ScImage, transform and motion
 *	code of the core (private: not installed, not exported). The quantisers,
 *	the intra encoder and the DC-only inverse must round alike, and every
 *	walk over an ScImage and its pixel plane must agree on which blocks the
 *	plane covers, so each rule is written here once.
 */
#ifndef KIV_CORE_SC_ARITH_H
#define KIV_CORE_SC_ARITH_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kiv/scimage.h"

namespace kiv {

/* round(v / 8), halves away from zero: the DC quantiser and the DC-only inverse. */
inline int RoundDiv8(int v) { return v >= 0 ? (v + 4) >> 3 : -((4 - v) >> 3); }

/* round(8 v / m) for m > 0, halves away from zero: the AC quantiser of intra coding. */
inline int QuantizeRounded(int v, int m) {
    int v8 = 8 * v;
    return v8 >= 0 ? (v8 + m / 2) / m : -((m / 2 - v8) / m);
}

/* The table entry of zig-zag position z as a divisor: tables hold 1..255, anything below counts
 * as 1. */
inline int QuantEntry(const int *table, int z) { return std::max(1, table[theZigZag[z]]); }

/* v limited to the 16-bit range of a coefficient field. */
inline int16_t Clamp16(long long v) {
    return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}

/* Block (c, r) of an ScImage and sample (x, y) of a ByteImage, through the row stride. */
inline ScBlock *BlockAt(const ScImage *img, int c, int r) {
    return img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth + c;
}
inline unsigned char *PixelAt(const ByteImage *img, int x, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth + x;
}

/* The block columns w and rows h of sc whose 8x8 pixels lie inside img (never negative). */
inline void CoveredBlocks(const ScImage *sc, const ByteImage *img, int &w, int &h) {
    w = std::max(0, std::min(sc->width, img->width / 8));
    h = std::max(0, std::min(sc->height, img->height / 8));
}

} // namespace kiv

#endif /* KIV_CORE_SC_ARITH_H */
