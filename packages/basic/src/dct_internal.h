/*
 * dct_internal.h --
 *
 *	Entries of dct.cpp for the core's own hot loops (motion compensation),
 *	with hidden visibility so that calls from other sources of the library
 *	bind directly instead of through the exported, interposable names.
 *	Each does exactly what the exported function of the same purpose does.
 */
#ifndef KIV_DCT_INTERNAL_H
#define KIV_DCT_INTERNAL_H

#include "kiv/scimage.h"

namespace kiv::internal {
/* The scalar switch (KIV_SCALAR at load, then kiv::SetScalarForced); ScalarPathsForced reads it. */
__attribute__((visibility("hidden"))) extern bool scalarForced;
/* As kiv::ScalarForced, inline. */
inline bool ScalarPathsForced() { return scalarForced; }
/* As kiv::ScBlockSanitizeInverse. */
__attribute__((visibility("hidden"))) void SanitizeInverse(ScBlock *block, int32_t *out);
/*
 * SanitizeInverse with the result added to a prediction (8x8 samples, rows
 * predStride bytes apart) and saturated into dest, rows `stride` bytes
 * apart: from the block record to pixels in one pass. pred may be dest
 * (with the same stride): the residual is then added in place.
 */
__attribute__((visibility("hidden"))) void SanitizeInverseAdd(ScBlock *block,
                                                              const unsigned char *pred,
                                                              int predStride, unsigned char *dest,
                                                              int stride);
} // namespace kiv::internal

#endif /* KIV_DCT_INTERNAL_H */
