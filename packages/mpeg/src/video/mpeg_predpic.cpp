/*
 * mpeg_predpic.cpp --
 *
 *	P- and B-picture decoding: the slices of a predicted picture into
 *	three ScImages of residual or intra blocks with their flags, and one
 *	(P) or two (B) VectorImages with a vector per macroblock. Pixels are
 *	formed later by the DCT-domain motion compensation, which reads the
 *	flags and vectors written here.
 *
 *	Both picture types share one loop (a template on the type); they
 *	differ in the macroblock-type table, in the backward vector, and in
 *	what skipped and uncoded macroblocks mean:
 *	  - P: a skipped macroblock is a copy of the reference at the same
 *	    place (zero vector); the motion predictors are reset for it and
 *	    for every macroblock without forward motion;
 *	  - B: a skipped macroblock repeats the prediction of the previous
 *	    coded macroblock (the reconstruction keeps that); the predictors
 *	    survive skipped macroblocks.
 */
#include "mpeg_picture.h"
#include "mpeg_pictures.h"

namespace kiv::mpeg {

namespace {
constexpr FlatNonIntraLevels BuildFlatNonIntraLevels() {
    FlatNonIntraLevels t{};
    for (int q = 0; q < 32; q++)
        for (int level = -256; level < 256; level++)
            t.value[q][level + 256] = DequantizeNonIntra(level, 16 * q);
    return t;
}
} // namespace

constinit const FlatNonIntraLevels flatNonIntraLevels = BuildFlatNonIntraLevels();

namespace {

/* One picture loop per picture type and kind of non-intra matrix (flat: the default of 16s). */
template <bool bidirectional, bool flat> struct Predicted {
    BitParser *bp;
    const PictureCoding &pc;
    Grid g;
    VectorImage *fmv, *bmv;
    PictureState s;
    /* The vectors last written with exists 1, kept in the stored (doubled) form. */
    Vector lastForward{0, 0, 0}, lastBackward{0, 0, 0};

    /* A macroblock nothing was coded for: flags and zero vectors. */
    void Skip(int column, int row) {
        Macroblock mb = g.at(column, row);
        for (ScBlock *b : mb.block)
            SetUncodedBlock(b, 1);
        *VectorAt(fmv, column, row) = Vector{0, 0, 0};
        if (bidirectional)
            *VectorAt(bmv, column, row) = Vector{0, 0, 0};
    }

    /*
     * The vector of one direction: decoded when the type carries it,
     * otherwise an entry with exists 0 (B) or a zero vector with the
     * predictors reset (P).
     */
    __attribute__((always_inline)) void Direction(PictureBits &r, bool present, int rSize,
                                                  int fullPel, int (&predictor)[2], Vector &last,
                                                  Vector *out) {
        if (present) {
            /* Built in a local and stored twice: reading the entry back would wait on its
             * field-by-field stores. */
            Vector v;
            DecodeVector(r, rSize, fullPel, predictor, s, &v);
            *out = v;
            last = v;
        } else if (bidirectional) {
            *out = Vector{0, last.down, last.right};
        } else {
            *out = Vector{0, 0, 0};
            predictor[0] = predictor[1] = 0;
        }
    }

    /* Decodes the body of the macroblock at (column, row) whose header gave `type`. */
    __attribute__((always_inline)) void Decode(PictureBits &r, int column, int row, int type) {
        Direction(r, type & MB_FORWARD, SaneRSize(pc.forwardRSize), pc.fullPelForward, s.forward,
                  lastForward, VectorAt(fmv, column, row));
        if (bidirectional)
            Direction(r, type & MB_BACKWARD, SaneRSize(pc.backwardRSize), pc.fullPelBackward,
                      s.backward, lastBackward, VectorAt(bmv, column, row));

        Macroblock mb = g.at(column, row);
        if (type & MB_INTRA) {
            if (s.address - s.previousIntraAddress > 1)
                s.ResetDc();
            s.previousIntraAddress = s.address;
            for (int i = 0; i < 6; i++) {
                ScBlock *b = mb.block[i];
                b->intracoded = 1;
                b->skipMB = 0;
                b->skipBlock = 0;
                DecodeIntraBlock(r, b, i < 4 ? 0 : i - 3, s);
            }
            s.ResetMotion();
            return;
        }

        int pattern = 0;
        if (type & MB_PATTERN) {
            pattern = DecodeVlc<9>(r, codedBlockPatternTable);
            if (pattern == VLC_INVALID) {
                s.corrupt = true;
                r.skip(9);
                pattern = 0;
            }
        } else {
            /* Motion compensation alone: P marks the whole macroblock skipped, B its blocks. */
            for (ScBlock *b : mb.block)
                SetUncodedBlock(b, bidirectional ? 0 : 1);
            return;
        }
        /* Every block marked uncoded, then the coded ones (pattern bit 0x20 >> i) decoded in
         * order: a branch per coded block rather than one on each unpredictable bit. */
        for (ScBlock *b : mb.block)
            SetUncodedBlock(b, 0);
        for (unsigned bits = (unsigned)pattern << 26; bits != 0;) {
            int i = __builtin_clz(bits);
            bits &= ~(0x80000000u >> i);
            mb.block[i]->skipBlock = 0;
            DecodeNonIntraBlock<flat>(r, mb.block[i], s);
        }
    }

    /*
     * The picture loop: slice checks, macroblock headers, runs of skipped
     * macroblocks (the header after a gap is read first and its macroblock
     * decoded once the skipped ones before it are written).
     */
    int Run() {
        Bp_ByteAlign(bp);
        const std::array<VlcEntry, 64> &types = bidirectional ? mbTypeBTable : mbTypePTable;
        int count = g.columns * g.rows;
        int pending = 0; /* positions still to skip before the macroblock already read */
        int pendingType = 0;
        SliceCheck ending = SLICE_GOES_ON;
        PictureBits r = PictureBits::From(bp);
        for (int position = 0; position < count; position++) {
            int column = position % g.columns, row = position / g.columns;
            int type;
            if (pending > 0) {
                if (--pending > 0) {
                    Skip(column, row);
                    continue;
                }
                type = pendingType;
            } else {
                SliceCheck check = CheckSlice(r, bp, s, pc.mbWidth);
                if (check != SLICE_GOES_ON && check != SLICE_STARTED) {
                    ending = check;
                    for (int p = position; p < count; p++)
                        Skip(p % g.columns, p / g.columns);
                    break;
                }
                type = ReadMacroblockHeader(r, s, types);
                int gap = s.address - s.previousAddress;
                s.previousAddress = s.address;
                if (gap > 1) {
                    Skip(column, row);
                    if (!bidirectional)
                        s.forward[0] = s.forward[1] = 0;
                    /* gap - 1 skipped positions, this one included, then the macroblock read. */
                    pending = gap - 1;
                    pendingType = type;
                    continue;
                }
            }
            Decode(r, column, row, type);
        }
        r.StoreTo(bp);
        if (ending == DATA_ENDED || (ending != SEQUENCE_ENDED && Bp_ReadPastEnd(bp)))
            return PICTURE_END_OF_DATA;
        Bp_ByteAlign(bp);
        return PICTURE_OK;
    }
};

} // namespace

int DecodePPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v,
                   VectorImage *fmv) {
    Grid g = GridOf(y, u, v, fmv, nullptr);
    if (FlatNonIntraMatrix(pc.nonIntraMatrix))
        return Predicted<false, true>{bp, pc, g, fmv, nullptr, PictureState(pc)}.Run();
    return Predicted<false, false>{bp, pc, g, fmv, nullptr, PictureState(pc)}.Run();
}

int DecodeBPicture(BitParser *bp, const PictureCoding &pc, ScImage *y, ScImage *u, ScImage *v,
                   VectorImage *fmv, VectorImage *bmv) {
    Grid g = GridOf(y, u, v, fmv, bmv);
    if (FlatNonIntraMatrix(pc.nonIntraMatrix))
        return Predicted<true, true>{bp, pc, g, fmv, bmv, PictureState(pc)}.Run();
    return Predicted<true, false>{bp, pc, g, fmv, bmv, PictureState(pc)}.Run();
}

} // namespace kiv::mpeg
