/*
 * color.h --
 *
 *	Colour-space conversion between RGB and YCbCr held as separate byte
 *	image planes (the package KivColor).
 *
 *	The arithmetic is full-range YCbCr with the BT.601 luma weights: Y, Cb
 *	and Cr all span 0..255 and the chroma is centred on 128. The chroma
 *	planes are called u (Cb) and v (Cr). Chroma is either at full
 *	resolution (4:4:4) or subsampled: 2:1 horizontally (4:2:2), 2:1 both
 *	ways (4:2:0) or 4:1 horizontally (4:1:1).
 *
 *	Every plane is walked row by row through its own parentWidth, so clips
 *	work as planes. An operation converts the common area of its planes:
 *	the whole groups of pixels (1x1, 2x1, 2x2 or 4x1) that lie inside every
 *	full-resolution plane and whose chroma sample lies inside both chroma
 *	planes. A trailing part-group (an odd last column or row for 4:2:0, for
 *	example) is not converted. Planes of the expected sizes are thus
 *	converted whole, and no size can make an operation touch memory
 *	outside its images.
 *
 *	An output plane may be the same image as an input plane at the same
 *	resolution (for example rgb_to_yuv_444 r g b r g b converts in place):
 *	every pixel's inputs are read before its outputs are written. Other
 *	overlaps give unspecified samples, never a memory error.
 */
#ifndef KIV_COLOR_H
#define KIV_COLOR_H

#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"

/* Forward conversions: r, g, b in; y, u, v out. */
KIV_EXPORT void RgbToYuv444(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, ByteImage *u,
                            ByteImage *v);
KIV_EXPORT void RgbToYuv422(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, ByteImage *u,
                            ByteImage *v);
KIV_EXPORT void RgbToYuv420(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, ByteImage *u,
                            ByteImage *v);
KIV_EXPORT void RgbToYuv411(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, ByteImage *u,
                            ByteImage *v);
/* Inverse conversions: y, u, v in; r, g, b out. */
KIV_EXPORT void YuvToRgb444(ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r, ByteImage *g,
                            ByteImage *b);
KIV_EXPORT void YuvToRgb422(ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r, ByteImage *g,
                            ByteImage *b);
KIV_EXPORT void YuvToRgb420(ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r, ByteImage *g,
                            ByteImage *b);
KIV_EXPORT void YuvToRgb411(ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r, ByteImage *g,
                            ByteImage *b);
/* The luma plane alone: r, g, b in; y out. */
KIV_EXPORT void RgbToY(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y);

KIV_EXPORT int RgbToYuv444Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbToYuv422Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbToYuv420Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbToYuv411Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int YuvToRgb444Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int YuvToRgb422Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int YuvToRgb420Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int YuvToRgb411Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbToYCmd(ClientData, Tcl_Interp *, int, const char *[]);

#ifdef __cplusplus
namespace kiv::color {

/* Chroma layouts: samples of chroma per group of sx x sy pixels. */
enum class Subsampling { S444, S422, S420, S411 };

/*
 * Which version to run: the table-driven reference loop, the vectorised
 * one for the best instruction set the processor has, or the vectorised
 * one built for the baseline instruction set (so tests can compare every
 * build of the fast loops on any machine).
 */
enum class Path { Scalar, Fast, Baseline };

/* The path the exported operations use: Fast unless KIV_SCALAR is set to a non-zero value. */
KIV_API Path DefaultPath();

/* The conversions with an explicit path (the exported operations use DefaultPath()). */
KIV_API void RgbToYuv(Subsampling s, ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y,
                      ByteImage *u, ByteImage *v, Path path);
KIV_API void YuvToRgb(Subsampling s, ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r,
                      ByteImage *g, ByteImage *b, Path path);
KIV_API void RgbToLuma(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, Path path);

} // namespace kiv::color
#endif

#endif /* KIV_COLOR_H */
