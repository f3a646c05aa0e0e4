/*
 * mpeg_pic_fuzz.h --
 *
 *	The body shared by the picture-parser fuzz targets. The input's first
 *	byte sets the picture header (bits 0-2 forward f-code - 1, bits 3-5
 *	backward f-code - 1, bit 6 full-sample vectors); the rest is picture
 *	data (slices) in a stream of exactly that size, so any read outside it
 *	is caught. The picture is 4 x 3 macroblocks, decoded into clips of
 *	larger images (so row strides differ from widths); the parse must end
 *	with one of its results and leave every block's list well formed.
 */
#ifndef KIV_MPEG_PIC_FUZZ_H
#define KIV_MPEG_PIC_FUZZ_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiv/bitstream.h"
#include "kiv/mpeg.h"
#include "kiv/mpegpic.h"
#include "kiv/scimage.h"

static void CheckBlocks(const ScImage *sc) {
    for (int r = 0; r < sc->height; r++) {
        for (int c = 0; c < sc->width; c++) {
            const ScBlock &b = sc->firstByte[r * sc->parentWidth + c];
            if (b.numOfAC < 0 || b.numOfAC > 63)
                abort();
            for (int k = 0; k < b.numOfAC; k++) {
                if (b.index[k] < 1 || b.index[k] > 63)
                    abort();
                if (k && b.index[k] <= b.index[k - 1])
                    abort();
                if (b.value[k] < -2048 || b.value[k] > 2047)
                    abort();
            }
            if (b.dc < -2048 || b.dc > 2047)
                abort();
        }
    }
}

/* type: 'i', 'p' or 'b'. */
static int FuzzPicture(char type, const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    uint8_t params = data[0];
    size_t length = size - 1;
    uint8_t *copy = static_cast<uint8_t *>(malloc(length ? length : 1));
    if (length)
        memcpy(copy, data + 1, length);
    BitStream *bs = KivBitStreamNewView(copy, (int)length, (int)length, nullptr);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);

    MpegSeqHdr *seq = MpegSeqHdrNew();
    seq->width = 64;
    seq->height = 48;
    seq->mbWidth = 4;
    seq->mbHeight = 3;
    const int *intra = ScNamedQuantTable("mpeg-intra");
    for (int i = 0; i < 64; i++) {
        seq->intraMatrix[i] = (uint8_t)intra[i];
        seq->nonIntraMatrix[i] = 16;
    }
    MpegPicHdr *pic = MpegPicHdrNew();
    pic->forwardRSize = params & 7;
    pic->forwardF = (uint8_t)(1 << pic->forwardRSize);
    pic->backwardRSize = (params >> 3) & 7;
    pic->backwardF = (uint8_t)(1 << pic->backwardRSize);
    pic->fullPelForward = pic->fullPelBackward = (params >> 6) & 1;

    ScImage *ys = ScNew(10, 8), *us = ScNew(6, 4), *vs = ScNew(6, 4);
    ScImage *y = ScClip(ys, 1, 1, 8, 6), *u = ScClip(us, 1, 1, 4, 3), *v = ScClip(vs, 1, 1, 4, 3);
    VectorImage *fs = VectorNew(6, 5), *bs2 = VectorNew(6, 5);
    VectorImage *fmv = VectorClip(fs, 1, 1, 4, 3), *bmv = VectorClip(bs2, 1, 1, 4, 3);

    int result = type == 'i'   ? MpegPicIParse(bp, seq, pic, y, u, v)
                 : type == 'p' ? MpegPicPParse(bp, seq, pic, y, u, v, fmv)
                               : MpegPicBParse(bp, seq, pic, y, u, v, fmv, bmv);
    if (result < MPEG_PICTURE_END_OF_DATA || result > MPEG_PICTURE_OK)
        abort();
    if (bp->bitCount != 0 && result == MPEG_PICTURE_OK)
        abort();
    CheckBlocks(ys);
    CheckBlocks(us);
    CheckBlocks(vs);

    VectorFree(fmv), VectorFree(bmv), VectorFree(fs), VectorFree(bs2);
    ScFree(y), ScFree(u), ScFree(v), ScFree(ys), ScFree(us), ScFree(vs);
    MpegPicHdrFree(pic);
    MpegSeqHdrFree(seq);
    BitParserFree(bp);
    BitStreamFree(bs);
    free(copy);
    return 0;
}

#endif /* KIV_MPEG_PIC_FUZZ_H */
