/*
 * mpeg_encode.cpp --
 *
 *	The slice layer of MPEG-1 I, P and B pictures from quantised
 *	ScImages: slice headers, macroblock headers (address increments with
 *	escapes, types, quantiser changes, differential vectors, coded block
 *	patterns) and the entropy-coded blocks (differential DC, run/level
 *	codes, escapes, end of block).
 *
 *	Where a macroblock may be skipped. In P and B pictures the first and
 *	the last macroblock of every slice are always sent (a decoder can
 *	only infer skipped macroblocks between two sent ones of one slice);
 *	in B pictures a skip also needs a sent, non-intra macroblock before it
 *	in the slice, whose prediction the skipped one repeats. A macroblock
 *	asked to be skipped where that is not possible goes as not coded with
 *	differentials of zero, which predicts it the same way.
 *
 *	Quantiser. A slice starts with the scale of its first macroblock; a
 *	later macroblock whose scale differs and that has coefficients to send
 *	carries its scale in its header (a macroblock without coefficients
 *	needs none), so every block is read back with the scale it was
 *	quantised with.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/mpegenc.h"
#include "mpeg_picture.h"
#include "mpeg_vlc_encode.h"

using namespace kiv::mpeg;

namespace {

/* A writer straight on a BitParser, for the exported single-item encoders. */
struct ParserBits {
    BitParser *bp;
    /* Appends the low n bits of value, n up to 32. */
    void put(int n, uint32_t value) {
        if (n > 16) {
            Bp_PutBits(bp, n - 16, value >> 16);
            n = 16;
        }
        Bp_PutBits(bp, n, value);
    }
    void align() { Bp_OutByteAlign(bp); }
};

/*
 * The picture writer's bit buffer: 64 bits in a register, stored four
 * bytes at a time, instead of a test and a store every 16 bits. It takes
 * over the parser's pending bits and gives the rest back at finish(). Near
 * the end of the buffer the bits go through Bp_PutBits, which stops at the
 * end and records the overrun.
 */
class FastBits {
  public:
    explicit FastBits(BitParser *bp)
        : bp_(bp), acc_((uint64_t)bp->currentBits << 32), n_(bp->bitCount) {
        bp->currentBits = 0;
        bp->bitCount = 0;
    }
    /* Appends the low n bits of value, n up to 32. */
    void put(int n, uint32_t value) {
        acc_ |= (uint64_t)(value & (uint32_t)((1ull << n) - 1)) << (64 - n_ - n);
        n_ += n;
        if (n_ >= 32)
            Store();
    }
    /* Zero bits up to a byte boundary (the buffer holds zeros past n_). */
    void align() {
        n_ = (n_ + 7) & ~7;
        if (n_ >= 32)
            Store();
    }
    /* Hands the pending bits to the parser and ends byte-aligned (Bp_OutByteAlign). */
    void finish() {
        while (n_ > 0) {
            int k = n_ < 16 ? n_ : 16;
            Bp_PutBits(bp_, k, (uint32_t)(acc_ >> (64 - k)));
            acc_ <<= k;
            n_ -= k;
        }
        Bp_OutByteAlign(bp_);
    }

  private:
    void Store() {
        uint8_t *p = bp_->offsetPtr;
        if (__builtin_expect(bp_->bs->endBufPtr - p >= 4, 1)) {
            p[0] = (uint8_t)(acc_ >> 56);
            p[1] = (uint8_t)(acc_ >> 48);
            p[2] = (uint8_t)(acc_ >> 40);
            p[3] = (uint8_t)(acc_ >> 32);
            bp_->offsetPtr = p + 4;
            bp_->bs->endDataPtr = p + 4;
        } else {
            Bp_PutBits(bp_, 16, (uint32_t)(acc_ >> 48));
            Bp_PutBits(bp_, 16, (uint32_t)(acc_ >> 32));
        }
        acc_ <<= 32;
        n_ -= 32;
    }

    BitParser *bp_;
    uint64_t acc_; /* pending bits from bit 63 down */
    int n_;        /* their count, below 32 between calls */
};

template <class W> inline void PutCode(W &w, VlcCode code) { w.put(code.length, code.bits); }

inline int ClampLevel(int level) { return level < -255 ? -255 : level > 255 ? 255 : level; }

/* The number of list entries ScBlockSanitize would keep. */
int SanitizedCount(const ScBlock *b) {
    int n = b->numOfAC < 0 ? 0 : b->numOfAC > 63 ? 63 : b->numOfAC;
    int previous = 0;
    for (int k = 0; k < n; k++) {
        int index = b->index[k];
        if (index > 63 || index <= previous)
            return k;
        previous = index;
    }
    return n;
}

/*
 * One run/level pair: the table code and its sign bit, or the escape. A
 * non-intra block's first coefficient of run 0 and level +-1 takes the
 * short "1s" code.
 */
template <class W> void PutCoefficient(W &w, int run, int level, bool first) {
    int magnitude = level < 0 ? -level : level;
    if (first && run == 0 && magnitude == 1) {
        w.put(2, level < 0 ? 3u : 2u);
        return;
    }
    if (run < 32 && magnitude <= COEF_MAX_TABLE_LEVEL) {
        VlcCode code = coefCode[run][magnitude];
        if (code.length) {
            w.put(code.length + 1, ((uint32_t)code.bits << 1) | (level < 0));
            return;
        }
    }
    /* 0000 01, the 6-bit run, then the level in 8 bits or 16. */
    uint32_t escape = (1u << 6) | (uint32_t)run;
    if (magnitude <= 127)
        w.put(20, escape << 8 | ((uint32_t)level & 0xFF));
    else if (level > 0)
        w.put(28, escape << 16 | (uint32_t)level);
    else
        w.put(28, escape << 16 | 0x8000u | (uint32_t)(level + 256));
}

template <class W> inline void PutEndOfBlock(W &w) { w.put(2, 2); }

template <class W>
void EncodeDc(W &w, int dc, short *predictor, const std::array<VlcCode, 12> &sizes) {
    int d = dc - *predictor;
    d = d < -255 ? -255 : d > 255 ? 255 : d;
    int magnitude = d < 0 ? -d : d;
    int size = 0;
    while (magnitude >> size)
        size++;
    if (size)
        w.put(sizes[size].length + size, (uint32_t)sizes[size].bits << size |
                                             ((uint32_t)(d > 0 ? d : d - 1) & kivBitMask[size]));
    else
        PutCode(w, sizes[0]);
    *predictor = (short)(*predictor + d);
}

/* One motion differential in motion units, wrapped into the range of f. */
template <class W> void PutMotion(W &w, int d, int f, int rSize) {
    int range = 16 * f;
    if (d < -range)
        d += 2 * range;
    else if (d > range - 1)
        d -= 2 * range;
    int code = d >= 0 ? (d + f - 1) / f : -((-d + f - 1) / f);
    PutCode(w, motionCodeCode[code + 16]);
    if (f != 1 && code != 0) {
        int residual = f - 1 - std::abs(code * f - d);
        w.put(rSize, (uint32_t)residual);
    }
}

template <class W>
void SliceHeader(W &w, int verticalPosition, int quantScale, const unsigned char *extra,
                 unsigned extraLength) {
    w.align();
    w.put(32, 0x100u | ((uint32_t)verticalPosition & 0xFF));
    w.put(5, (uint32_t)quantScale);
    for (unsigned i = 0; i < extraLength; i++)
        w.put(9, 0x100u | extra[i]);
    w.put(1, 0);
}

template <class W>
int MacroblockHeader(W &w, const MpegPicHdr *pic, int addressIncrement, int quant, int intra,
                     int pattern, int forwardF, int backwardF, int forwardH, int forwardV,
                     int backwardH, int backwardV) {
    int flags = (quant ? MB_QUANT : 0) | (intra ? MB_INTRA : 0) | (pattern ? MB_PATTERN : 0) |
                (forwardF ? MB_FORWARD : 0) | (backwardF ? MB_BACKWARD : 0);
    int table = pic->type == MPEG_I_PICTURE   ? 0
                : pic->type == MPEG_P_PICTURE ? 1
                : pic->type == MPEG_B_PICTURE ? 2
                                              : -1;
    VlcCode type{0, 0};
    if (table >= 0) {
        type = mbTypeCode[table][flags];
        if (type.length == 0)
            return MPEG_ENCODE_ILLEGAL_TYPE;
    }
    if (addressIncrement < 1)
        addressIncrement = 1;
    for (int escapes = (addressIncrement - 1) / 33; escapes > 0; escapes--)
        PutCode(w, mbAddressIncrementCode[0]);
    PutCode(w, mbAddressIncrementCode[(addressIncrement - 1) % 33 + 1]);
    if (type.length)
        PutCode(w, type);
    if (quant)
        w.put(5, (uint32_t)quant);
    if (forwardF) {
        PutMotion(w, forwardH, forwardF, pic->forwardRSize);
        PutMotion(w, forwardV, forwardF, pic->forwardRSize);
    }
    if (backwardF) {
        PutMotion(w, backwardH, backwardF, pic->backwardRSize);
        PutMotion(w, backwardV, backwardF, pic->backwardRSize);
    }
    if (pattern)
        PutCode(w, codedBlockPatternCode[pattern & 63]);
    return MPEG_ENCODE_OK;
}

template <class W> void IntraBlock(W &w, const ScBlock *block) {
    int n = SanitizedCount(block);
    int previous = 0;
    for (int k = 0; k < n; k++) {
        int level = ClampLevel(block->value[k]);
        if (level == 0)
            continue;
        PutCoefficient(w, block->index[k] - previous - 1, level, false);
        previous = block->index[k];
    }
    PutEndOfBlock(w);
}

template <class W> void NonIntraBlock(W &w, const ScBlock *block) {
    bool first = true;
    int previous = -1;
    if (block->dc != 0) {
        PutCoefficient(w, 0, ClampLevel(block->dc), true);
        first = false;
        previous = 0;
    }
    int n = SanitizedCount(block);
    for (int k = 0; k < n; k++) {
        int level = ClampLevel(block->value[k]);
        if (level == 0)
            continue;
        PutCoefficient(w, block->index[k] - previous - 1, level, first);
        first = false;
        previous = block->index[k];
    }
    PutEndOfBlock(w);
}

/* True when a non-intra block has a level to send. */
bool HasLevels(const ScBlock *b) {
    if (b->dc != 0)
        return true;
    int n = SanitizedCount(b);
    for (int k = 0; k < n; k++)
        if (b->value[k] != 0)
            return true;
    return false;
}

/* The state of one picture's encode. */
class PictureWriter {
  public:
    PictureWriter(MpegPicHdr *pic, const Grid &grid, VectorImage *fmv, VectorImage *bmv,
                  ByteImage *qScale, const int *lengths, int count, BitParser *bp)
        : pic_(pic), grid_(grid), fmv_(fmv), bmv_(bmv), qScale_(qScale), lengths_(lengths),
          count_(count), bits_(bp) {}

    int run() {
        int total = grid_.columns * grid_.rows;
        for (int row = 0; row < grid_.rows; row++) {
            for (int column = 0; column < grid_.columns; column++) {
                int mb = row * grid_.columns + column;
                if (mb == 0 || inSlice_ == lengths_[slice_]) {
                    if (mb != 0)
                        slice_ = (slice_ + 1) % count_;
                    StartSlice(column, row);
                }
                first_ = inSlice_ == 0;
                last_ = inSlice_ + 1 == lengths_[slice_] || mb + 1 == total;
                int result;
                switch (pic_->type) {
                case MPEG_P_PICTURE: result = PMacroblock(column, row); break;
                case MPEG_B_PICTURE: result = BMacroblock(column, row); break;
                default: result = IntraMacroblock(column, row); break;
                }
                if (result != MPEG_ENCODE_OK)
                    return result;
                inSlice_++;
            }
        }
        bits_.finish();
        return MPEG_ENCODE_OK;
    }

  private:
    int ScaleAt(int column, int row) const {
        return qScale_->firstByte[(ptrdiff_t)row * qScale_->parentWidth + column];
    }

    void StartSlice(int column, int row) {
        quant_ = ScaleAt(column, row);
        SliceHeader(bits_, row + 1, quant_, nullptr, 0);
        inSlice_ = 0;
        increment_ = column + 1;
        ResetDc();
        forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
        previousMode_ = 0;
        previousIntra_ = true;
    }

    void ResetDc() { dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128; }

    /* The scale to put in a header: the macroblock's when it changes and levels follow. */
    int QuantToSend(int column, int row, bool levelsFollow) {
        int q = ScaleAt(column, row);
        if (!levelsFollow || q == quant_)
            return 0;
        quant_ = q;
        return q;
    }

    static void SetFlags(const Macroblock &m, int skipMB, int skipBlock) {
        for (ScBlock *b : m.block) {
            b->skipMB = (uint8_t)skipMB;
            b->skipBlock = (uint8_t)skipBlock;
        }
    }

    int IntraMacroblock(int column, int row) {
        Macroblock m = grid_.at(column, row);
        int q = QuantToSend(column, row, true);
        int result = MacroblockHeader(bits_, pic_, increment_, q, 1, 0, 0, 0, 0, 0, 0, 0);
        if (result != MPEG_ENCODE_OK)
            return result;
        for (int i = 0; i < 4; i++) {
            EncodeDc(bits_, m.block[i]->dc, &dcPredictor_[0], dcSizeLumaCode);
            IntraBlock(bits_, m.block[i]);
        }
        EncodeDc(bits_, m.block[4]->dc, &dcPredictor_[1], dcSizeChromaCode);
        IntraBlock(bits_, m.block[4]);
        EncodeDc(bits_, m.block[5]->dc, &dcPredictor_[2], dcSizeChromaCode);
        IntraBlock(bits_, m.block[5]);
        if (pic_->type != MPEG_I_PICTURE)
            SetFlags(m, 0, 0);
        increment_ = 1;
        forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
        previousMode_ = 0;
        previousIntra_ = true;
        return MPEG_ENCODE_OK;
    }

    /*
     * The coded block pattern of a predicted macroblock; blocks marked
     * coded that have no level to send are marked not coded.
     */
    static int Pattern(const Macroblock &m) {
        int pattern = 0;
        for (int i = 0; i < 6; i++) {
            ScBlock *b = m.block[i];
            if (!b->skipBlock && HasLevels(b))
                pattern |= 0x20 >> i;
            else
                b->skipBlock = 1;
        }
        return pattern;
    }

    void PutBlocks(const Macroblock &m, int pattern) {
        for (int i = 0; i < 6; i++)
            if (pattern & (0x20 >> i))
                NonIntraBlock(bits_, m.block[i]);
    }

    /* A vector entry in motion units; false when the f range cannot hold it. */
    static bool MotionUnits(const Vector *v, int fullPel, int f, int &h, int &vert) {
        h = v->right;
        vert = v->down;
        if (fullPel) {
            h >>= 1;
            vert >>= 1;
        }
        if (f < 1)
            f = 1;
        return h >= -16 * f && h < 16 * f && vert >= -16 * f && vert < 16 * f;
    }

    int PMacroblock(int column, int row) {
        const Vector *v = VectorAt(fmv_, column, row);
        if (v->exists == 0)
            return IntraMacroblock(column, row);
        Macroblock m = grid_.at(column, row);
        int f = pic_->forwardF < 1 ? 1 : pic_->forwardF;
        int h, vert;
        if (!MotionUnits(v, pic_->fullPelForward, f, h, vert))
            return MPEG_ENCODE_VECTOR_RANGE;
        int pattern = Pattern(m);
        for (ScBlock *b : m.block)
            b->skipMB = pattern == 0;
        int result;
        if (h != 0 || vert != 0) {
            int q = QuantToSend(column, row, pattern != 0);
            result = MacroblockHeader(bits_, pic_, increment_, q, 0, pattern, f, 0, h - forward_[0],
                                      vert - forward_[1], 0, 0);
        } else if (pattern) {
            int q = QuantToSend(column, row, true);
            result = MacroblockHeader(bits_, pic_, increment_, q, 0, pattern, 0, 0, 0, 0, 0, 0);
        } else if (!first_ && !last_) {
            increment_++;
            forward_[0] = forward_[1] = 0;
            ResetDc();
            return MPEG_ENCODE_OK;
        } else {
            result = MacroblockHeader(bits_, pic_, increment_, 0, 0, 0, f, 0, -forward_[0],
                                      -forward_[1], 0, 0);
        }
        if (result != MPEG_ENCODE_OK)
            return result;
        forward_[0] = h;
        forward_[1] = vert;
        PutBlocks(m, pattern);
        ResetDc();
        increment_ = 1;
        return MPEG_ENCODE_OK;
    }

    int BMacroblock(int column, int row) {
        const Vector *fv = VectorAt(fmv_, column, row);
        const Vector *bv = VectorAt(bmv_, column, row);
        Macroblock m = grid_.at(column, row);
        int fF = pic_->forwardF < 1 ? 1 : pic_->forwardF;
        int bF = pic_->backwardF < 1 ? 1 : pic_->backwardF;
        if (fv->exists == 2 && bv->exists == 2) {
            SetFlags(m, 1, 1);
            if (!first_ && !last_ && !previousIntra_ && previousMode_ != 0) {
                increment_++;
                return MPEG_ENCODE_OK;
            }
            /* Not coded with zero differentials: the prediction a skip would repeat. */
            int mode = previousMode_ ? previousMode_ : MB_FORWARD;
            int result =
                MacroblockHeader(bits_, pic_, increment_, 0, 0, 0, (mode & MB_FORWARD) ? fF : 0,
                                 (mode & MB_BACKWARD) ? bF : 0, 0, 0, 0, 0);
            if (result != MPEG_ENCODE_OK)
                return result;
            previousMode_ = mode;
            previousIntra_ = false;
            ResetDc();
            increment_ = 1;
            return MPEG_ENCODE_OK;
        }
        bool forward = fv->exists == 1, backward = bv->exists == 1;
        if (!forward && !backward) {
            if (fv->exists == 0 && bv->exists == 0)
                return IntraMacroblock(column, row);
            return MPEG_ENCODE_ILLEGAL_TYPE;
        }
        int fh = 0, fvert = 0, bh = 0, bvert = 0;
        if (forward && !MotionUnits(fv, pic_->fullPelForward, fF, fh, fvert))
            return MPEG_ENCODE_VECTOR_RANGE;
        if (backward && !MotionUnits(bv, pic_->fullPelBackward, bF, bh, bvert))
            return MPEG_ENCODE_VECTOR_RANGE;
        int pattern = Pattern(m);
        for (ScBlock *b : m.block)
            b->skipMB = 0;
        int q = QuantToSend(column, row, pattern != 0);
        int result = MacroblockHeader(bits_, pic_, increment_, q, 0, pattern, forward ? fF : 0,
                                      backward ? bF : 0, fh - forward_[0], fvert - forward_[1],
                                      bh - backward_[0], bvert - backward_[1]);
        if (result != MPEG_ENCODE_OK)
            return result;
        if (forward) {
            forward_[0] = fh;
            forward_[1] = fvert;
        }
        if (backward) {
            backward_[0] = bh;
            backward_[1] = bvert;
        }
        PutBlocks(m, pattern);
        previousMode_ = (forward ? MB_FORWARD : 0) | (backward ? MB_BACKWARD : 0);
        previousIntra_ = false;
        ResetDc();
        increment_ = 1;
        return MPEG_ENCODE_OK;
    }

    MpegPicHdr *pic_;
    Grid grid_;
    VectorImage *fmv_, *bmv_;
    ByteImage *qScale_;
    const int *lengths_;
    int count_;
    FastBits bits_;

    int slice_ = 0, inSlice_ = 0, increment_ = 1, quant_ = 1;
    bool first_ = true, last_ = false;
    short dcPredictor_[3] = {128, 128, 128};
    int forward_[2] = {0, 0}, backward_[2] = {0, 0}; /* motion predictors, h then v */
    int previousMode_ = 0;                           /* MB_FORWARD | MB_BACKWARD, 0 none */
    bool previousIntra_ = true;
};

/*
 * The checks and the frame of the three encoders: the grid, the slice
 * lengths, the scales, the height; then the picture, and on any failure
 * the parser and its stream's end of data put back.
 */
int EncodePicture(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, VectorImage *fmv,
                  VectorImage *bmv, ByteImage *qScale, int *sliceLengths, int sliceCount,
                  BitParser *bp) {
    if (sliceCount < 1 || !sliceLengths)
        return MPEG_ENCODE_BAD_SLICES;
    for (int i = 0; i < sliceCount; i++)
        if (sliceLengths[i] < 1)
            return MPEG_ENCODE_BAD_SLICES;
    Grid grid = GridOf(y, u, v, fmv, bmv);
    grid.columns = MinInt(grid.columns, qScale->width);
    grid.rows = MinInt(grid.rows, qScale->height);
    if (grid.rows > MPEG_MAX_MB_ROWS)
        return MPEG_ENCODE_TOO_TALL;
    for (int row = 0; row < grid.rows; row++) {
        const unsigned char *s = qScale->firstByte + (ptrdiff_t)row * qScale->parentWidth;
        for (int column = 0; column < grid.columns; column++)
            if (s[column] < 1 || s[column] > 31)
                return MPEG_ENCODE_BAD_SCALE;
    }
    BitParser saved = *bp;
    uint8_t *savedEnd = bp->bs->endDataPtr;
    bp->overrun &= ~KIV_BP_WRITE_OVERRUN;
    PictureWriter writer(pic, grid, fmv, bmv, qScale, sliceLengths, sliceCount, bp);
    int result = writer.run();
    if (result == MPEG_ENCODE_OK && Bp_WriteOverrun(bp))
        result = MPEG_ENCODE_NO_ROOM;
    if (result != MPEG_ENCODE_OK) {
        *bp = saved;
        bp->bs->endDataPtr = savedEnd;
    } else {
        bp->overrun |= saved.overrun;
    }
    return result;
}

} // namespace

void MpegSliceHdrEncode(BitParser *bp, int verticalPosition, int quantScale, unsigned char *extra,
                        unsigned extraLength) {
    ParserBits w{bp};
    SliceHeader(w, verticalPosition, quantScale, extra, extraLength);
}

int MpegMacroBlockHdrEncode(BitParser *bp, MpegPicHdr *pic, int addressIncrement, int quant,
                            int intra, int pattern, int forwardF, int backwardF, int forwardH,
                            int forwardV, int backwardH, int backwardV) {
    ParserBits w{bp};
    return MacroblockHeader(w, pic, addressIncrement, quant, intra, pattern, forwardF, backwardF,
                            forwardH, forwardV, backwardH, backwardV);
}

int MpegIMacroBlockHdrEncode(BitParser *bp, MpegPicHdr *pic, int addressIncrement, int quantScale) {
    (void)quantScale;
    return MpegMacroBlockHdrEncode(bp, pic, addressIncrement, 0, 1, 0, 0, 0, 0, 0, 0, 0);
}

void EncodeYDC(BitParser *bp, int dc, short *predictor) {
    ParserBits w{bp};
    EncodeDc(w, dc, predictor, dcSizeLumaCode);
}

void EncodeCDC(BitParser *bp, int dc, short *predictor) {
    ParserBits w{bp};
    EncodeDc(w, dc, predictor, dcSizeChromaCode);
}

void IBlockHuffEncode(BitParser *bp, ScBlock *block) {
    ParserBits w{bp};
    IntraBlock(w, block);
}

void NonIBlockHuffEncode(BitParser *bp, ScBlock *block) {
    ParserBits w{bp};
    NonIntraBlock(w, block);
}

int MpegPicIEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, ByteImage *qScale,
                   int *sliceLengths, int sliceCount, BitParser *bp) {
    MpegPicHdr intra = *pic;
    intra.type = MPEG_I_PICTURE;
    return EncodePicture(&intra, y, u, v, nullptr, nullptr, qScale, sliceLengths, sliceCount, bp);
}

int MpegPicPEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, VectorImage *fmv,
                   ByteImage *qScale, int *sliceLengths, int sliceCount, BitParser *bp) {
    MpegPicHdr predicted = *pic;
    predicted.type = MPEG_P_PICTURE;
    return EncodePicture(&predicted, y, u, v, fmv, nullptr, qScale, sliceLengths, sliceCount, bp);
}

int MpegPicBEncode(MpegPicHdr *pic, ScImage *y, ScImage *u, ScImage *v, VectorImage *fmv,
                   VectorImage *bmv, ByteImage *qScale, int *sliceLengths, int sliceCount,
                   BitParser *bp) {
    MpegPicHdr bidirectional = *pic;
    bidirectional.type = MPEG_B_PICTURE;
    return EncodePicture(&bidirectional, y, u, v, fmv, bmv, qScale, sliceLengths, sliceCount, bp);
}
