/*
 * pnm_rgb.h --
 *
 *	The interleaving kernels behind the PPM body operations: one row of
 *	red, green, blue triples split into three planes, or three planes
 *	merged into triples. Each exists as a plain reference loop and as a
 *	fast version (SSSE3 byte shuffles, chosen at run time) with identical
 *	output; the randomized tests hold the two together.
 */
#ifndef KIV_PNM_RGB_H
#define KIV_PNM_RGB_H

#include <cstddef>
#include <cstdint>

#include "kiv/export.h"

namespace kiv::pnm {

/* Which version to run: the reference loop, or the best the processor supports. */
enum class Path { Scalar, Fast };

/* pixels triples at rgb into r, g and b (pixels bytes each). No overlap. */
KIV_API void SplitRgbRow(const uint8_t *rgb, uint8_t *r, uint8_t *g, uint8_t *b, size_t pixels,
                         Path path);
/* r, g and b (pixels bytes each) into pixels triples at rgb. No overlap. */
KIV_API void MergeRgbRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *rgb,
                         size_t pixels, Path path);
/* The path the body operations use: Fast unless KIV_SCALAR is set to a non-zero value. */
KIV_API Path DefaultPath();

} // namespace kiv::pnm

#endif /* KIV_PNM_RGB_H */
