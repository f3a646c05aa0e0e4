/*
 * mpeg_pictures.h --
 *
 *	The picture parsers behind the exported MpegPicIParse, MpegPicPParse
 *	and MpegPicBParse, on the few header values they read (see
 *	PictureCoding). Each answers a PictureResult.
 */
#ifndef KIV_MPEG_PICTURES_H
#define KIV_MPEG_PICTURES_H

#include "mpeg_picture.h"

namespace kiv::mpeg {

int DecodeIPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v);
int DecodePPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v,
                   VectorImage *fmv);
int DecodeBPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v,
                   VectorImage *fmv, VectorImage *bmv);

} // namespace kiv::mpeg

#endif /* KIV_MPEG_PICTURES_H */
