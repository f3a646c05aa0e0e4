/*
 * mpeg_ipic.cpp --
 *
 *	I-picture decoding: the slices of one intra-coded picture into three
 *	ScImages (Y, Cb, Cr) of dequantised DC values and AC lists.
 */
#include "mpeg_picture.h"
#include "mpeg_pictures.h"

namespace kiv::mpeg {

/* The block an I picture gets where its data ended early: flat grey, flags untouched. */
static void FillGrey(const Grid &g, int from) {
    for (int position = from; position < g.columns * g.rows; position++) {
        Macroblock mb = g.at(position % g.columns, position / g.columns);
        for (ScBlock *b : mb.block) {
            b->dc = 1024;
            b->numOfAC = 0;
        }
    }
}

/*
 * DecodeIPicture --
 *	Decodes every macroblock of the grid in raster order. Answers
 *	PICTURE_OK, or PICTURE_END_OF_DATA when the data ended before the
 *	picture did (missing macroblocks are grey). The parser ends
 *	byte-aligned, on the start code that ended the picture when one did.
 */
int DecodeIPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v) {
    Bp_ByteAlign(bp);
    Grid g = GridOf(y, u, v, nullptr, nullptr);
    PictureState s(pc);
    SliceCheck ending = SLICE_GOES_ON;
    int count = g.columns * g.rows;
    PictureBits r = PictureBits::From(bp);
    for (int position = 0; position < count; position++) {
        SliceCheck check = CheckSlice(r, bp, s, pc.mbWidth);
        if (check == SLICE_STARTED) {
            s.previousAddress = -2;
        } else if (check != SLICE_GOES_ON) {
            ending = check;
            FillGrey(g, position);
            break;
        }
        ReadMacroblockHeader(r, s, mbTypeIPeek6Table);
        if (s.address - s.previousAddress > 1)
            s.ResetDc();
        s.previousAddress = s.address;

        Macroblock mb = g.at(position % g.columns, position / g.columns);
        for (int i = 0; i < 6; i++)
            DecodeIntraBlock(r, mb.block[i], i < 4 ? 0 : i - 3, s);
    }
    r.StoreTo(bp);
    if (ending == DATA_ENDED || (ending != SEQUENCE_ENDED && Bp_ReadPastEnd(bp)))
        return PICTURE_END_OF_DATA;
    Bp_ByteAlign(bp);
    return PICTURE_OK;
}

} // namespace kiv::mpeg
