/*
 * mpeg_picture.h --
 *
 *	The pieces the I-, P- and B-picture parsers share: what they read of
 *	the headers, the picture grid, slice-start handling, intra and
 *	non-intra block decoding with dequantisation, and motion-vector
 *	reconstruction. Everything here is inline so that each picture loop
 *	compiles into one straight decoder.
 *
 *	Units and conventions. Quantiser scales are 1..31. Matrices are 64
 *	entries in natural (row-major) order. Coefficient positions are
 *	zig-zag scan positions. Every dequantised value is odd (or 0) and
 *	saturated to [-2048, 2047] before it is stored. Vectors are in
 *	half-sample units of the luminance plane.
 */
#ifndef KIV_MPEG_PICTURE_H
#define KIV_MPEG_PICTURE_H

#include <stdint.h>
#include <string.h>

#include "kiv/bitstream.h"
#include "kiv/image.h"
#include "kiv/scimage.h"
#include "mpeg_vlc.h"

namespace kiv::mpeg {

/* What the picture parsers take from the sequence and picture headers. */
struct PictureCoding {
    int mbWidth;                   /* macroblocks per row, for slice addresses */
    const uint8_t *intraMatrix;    /* 64 entries, natural order */
    const uint8_t *nonIntraMatrix; /* 64 entries, natural order */
    int forwardRSize, fullPelForward;
    int backwardRSize, fullPelBackward;
};

/* Results of the picture parsers (the exported functions answer the same numbers). */
enum PictureResult {
    PICTURE_OK = 1,
    PICTURE_END_OF_DATA = 0 /* the data ended before the picture did */
};

/* The six blocks of macroblock (column, row): four luminance in raster order, then Cb, Cr. */
struct Macroblock {
    ScBlock *block[6];
};

/*
 * The macroblock grid of a picture: (y.width / 2) x (y.height / 2), cut
 * to what the chrominance and vector images cover, so nothing is written
 * outside them whatever the caller passed.
 */
struct Grid {
    int columns, rows;
    ScImage *y, *u, *v;

    Macroblock at(int column, int row) const {
        ScBlock *y0 = y->firstByte + (ptrdiff_t)(2 * row) * y->parentWidth + 2 * column;
        return {{y0, y0 + 1, y0 + y->parentWidth, y0 + y->parentWidth + 1,
                 u->firstByte + (ptrdiff_t)row * u->parentWidth + column,
                 v->firstByte + (ptrdiff_t)row * v->parentWidth + column}};
    }
};

static inline int MinInt(int a, int b) { return a < b ? a : b; }

static inline Grid GridOf(ScImage *y, ScImage *u, ScImage *v, const VectorImage *fmv,
                          const VectorImage *bmv) {
    Grid g{MinInt(y->width / 2, MinInt(u->width, v->width)),
           MinInt(y->height / 2, MinInt(u->height, v->height)), y, u, v};
    for (const VectorImage *mv : {fmv, bmv}) {
        if (!mv)
            continue;
        g.columns = MinInt(g.columns, mv->width);
        g.rows = MinInt(g.rows, mv->height);
    }
    if (g.columns < 0)
        g.columns = 0;
    if (g.rows < 0)
        g.rows = 0;
    return g;
}

static inline Vector *VectorAt(VectorImage *mv, int column, int row) {
    return mv->firstByte + (ptrdiff_t)row * mv->parentWidth + column;
}

/* Coefficient saturation: every stored value lies in [-2048, 2047]. */
constexpr int16_t SaturateCoefficient(int v) {
    return (int16_t)(v < -2048 ? -2048 : v > 2047 ? 2047 : v);
}

/*
 * Intra dequantisation of level L with weight q W (scale times matrix
 * entry): (2 L q W) / 16 truncated toward zero, then an even non-zero
 * result moves one step toward zero (every value odd), then saturation.
 */
constexpr int16_t DequantizeIntra(int level, int weight) {
    int magnitude = ((level < 0 ? -level : level) * weight) >> 3;
    magnitude -= (magnitude != 0) & ~magnitude & 1;
    return SaturateCoefficient(level < 0 ? -magnitude : magnitude);
}

/* Non-intra dequantisation: ((2 L + sign L) q N) / 16 truncated toward zero, made odd, saturated.
 */
constexpr int16_t DequantizeNonIntra(int level, int weight) {
    int magnitude = ((2 * (level < 0 ? -level : level) + 1) * weight) >> 4;
    magnitude -= (magnitude != 0) & ~magnitude & 1;
    return SaturateCoefficient(level < 0 ? -magnitude : magnitude);
}

/*
 * Non-intra values for a flat matrix of 16s (the default one), where the
 * weight is 16 times the scale at every position: DequantizeNonIntra's
 * result by scale (0..31) and level (-256..255, at index level + 256), so
 * that a coefficient takes one load rather than a multiplication waiting
 * on its position's weight.
 */
struct FlatNonIntraLevels {
    int16_t value[32][512];
};
extern const FlatNonIntraLevels flatNonIntraLevels;

/* Whether a non-intra matrix (natural order) is the flat one of 16s. */
static inline bool FlatNonIntraMatrix(const uint8_t *matrix) {
    for (int i = 0; i < 64; i++)
        if (matrix[i] != 16)
            return false;
    return true;
}

/* Decoder state of one picture. */
struct PictureState {
    int quant = 0;
    /* Scale times matrix entry for each scan position, following quant (SetQuant). */
    int16_t intraWeight[64] = {};
    int16_t nonIntraWeight[64] = {};
    /* flatNonIntraLevels' values for quant, indexed by level (-256..255). */
    const int16_t *flatLevels = nullptr;
    const uint8_t *intraMatrix, *nonIntraMatrix; /* natural order */
    int dcPredictor[3] = {1024, 1024, 1024};     /* Y, Cb, Cr, in dequantised units */
    int address = -1;
    int previousAddress = -1;      /* -1: a missing first slice shifts nothing */
    int previousIntraAddress = -2; /* the first intra macroblock resets the DC predictors */
    int forward[2] = {0, 0};       /* motion predictors, horizontal then vertical */
    int backward[2] = {0, 0};
    bool corrupt = false; /* an invalid code was met (decoding goes on within bounds) */

    PictureState(const PictureCoding &pc)
        : intraMatrix(pc.intraMatrix), nonIntraMatrix(pc.nonIntraMatrix) {
        SetQuant(1);
    }

    /* A new quantiser scale (0..31) and the weights that go with it. */
    void SetQuant(int q) {
        if (q == quant)
            return;
        quant = q;
        flatLevels = flatNonIntraLevels.value[q & 31] + 256;
        for (int z = 0; z < 64; z++) {
            intraWeight[z] = (int16_t)(q * intraMatrix[theZigZag[z]]);
            nonIntraWeight[z] = (int16_t)(q * nonIntraMatrix[theZigZag[z]]);
        }
    }

    /* Moves the address on; capped so that corrupt increments can never overflow it. */
    void Advance(int increment) { address = address > (1 << 28) ? address : address + increment; }

    void ResetDc() { dcPredictor[0] = dcPredictor[1] = dcPredictor[2] = 1024; }
    void ResetMotion() { forward[0] = forward[1] = backward[0] = backward[1] = 0; }
};

/* ---- Slices ------------------------------------------------------------------------ */

/* What the check at a macroblock position found. */
enum SliceCheck {
    SLICE_GOES_ON,  /* macroblock data follows */
    SLICE_STARTED,  /* a slice header was read; the state is reset for it */
    PICTURE_ENDED,  /* another start code: the cursor rests on it, not consumed */
    SEQUENCE_ENDED, /* a sequence end code: the cursor rests on it */
    DATA_ENDED      /* no start code before the end of the data */
};

/* The bit position of a parser: bytes loaded times 8 minus the bits still cached. */
static inline int64_t BitPosition(const BitParser *bp) {
    return (int64_t)((uintptr_t)bp->offsetPtr - (uintptr_t)bp->bs->buffer) * 8 - bp->bitCount;
}

/* Nonzero when the 23 bits at the bit position are all 0 (bits past the data count as 0). */
static inline bool Next23BitsZero(const BitParser *bp) {
    if (bp->bitCount >= 23)
        return ((bp->currentBits >> (bp->bitCount - 23)) & 0x7FFFFF) == 0;
    int64_t position = BitPosition(bp);
    const uint8_t *data = bp->bs->buffer;
    int64_t length = bp->bs->endDataPtr - data;
    uint32_t word = 0;
    for (int64_t i = position >> 3; i < (position >> 3) + 4; i++)
        word = (word << 8) | (i >= 0 && i < length ? data[i] : 0u);
    return ((word << (position & 7)) >> 9) == 0;
}

/*
 * The check made before each macroblock header. When the next 23 bits are
 * zero a start code follows: the parser is byte-aligned and the start code
 * found. A slice start code is consumed with its header (quantiser scale,
 * extra information bytes): the DC and motion predictors are reset and the
 * address is set before the slice's first macroblock. Any other start
 * code is left unconsumed for the next header parse.
 */
static inline SliceCheck CheckSlice(BitParser *bp, PictureState &s, int mbWidth) {
    if (!Next23BitsZero(bp))
        return SLICE_GOES_ON;
    Bp_ByteAlign(bp);
    const uint8_t *p = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    while (end - p >= 4 && !(p[0] == 0 && p[1] == 0 && p[2] == 1))
        p++;
    if (end - p < 4) {
        if (p < end)
            bp->offsetPtr = (uint8_t *)end;
        return DATA_ENDED;
    }
    bp->offsetPtr = (uint8_t *)p;
    int code = p[3];
    if (code == 0xB7)
        return SEQUENCE_ENDED;
    if (code < 0x01 || code > 0xAF)
        return PICTURE_ENDED;
    bp->offsetPtr = (uint8_t *)p + 4;
    s.SetQuant((int)Bp_GetBits(bp, 5));
    /* Extra slice information: bytes announced by a 1 bit each, closed by a 0 bit. */
    while (Bp_GetBits(bp, 1)) {
        Bp_FlushBits(bp, 8);
        if (Bp_ReadPastEnd(bp))
            break;
    }
    s.ResetDc();
    s.ResetMotion();
    s.address = (code - 1) * mbWidth - 1;
    return SLICE_STARTED;
}

/*
 * The same check on a picture's local reader: the reader is written back
 * to bp for the slice header and loaded again after it.
 */
static inline __attribute__((always_inline)) SliceCheck CheckSlice(PictureBits &r, BitParser *bp,
                                                                   PictureState &s, int mbWidth) {
    if (r.peek(23) != 0)
        return SLICE_GOES_ON;
    r.StoreTo(bp);
    SliceCheck check = CheckSlice(bp, s, mbWidth);
    r = PictureBits::From(bp);
    return check;
}

/* ---- Macroblock headers ------------------------------------------------------------ */

/* What a macroblock header holds. */
struct MacroblockHeaderFields {
    int increment; /* address increment, 1 or more; 0 for an invalid code (nothing consumed) */
    int type;      /* MB_ flags, or VLC_INVALID for an invalid pattern (its 6 bits consumed) */
    int rawType;   /* the 6 bits the type was looked up with */
    int quant;     /* the new quantiser scale when the type carries one, else -1 */
};

/*
 * Reads one macroblock header of any picture type: the address increment
 * (stuffing and escapes), the type looked up on 6 peeked bits in the
 * picture type's table (mbTypeIPeek6Table, mbTypePTable or mbTypeBTable),
 * and the quantiser scale when the type carries one.
 */
template <class Bits>
static inline __attribute__((always_inline)) MacroblockHeaderFields
ReadMacroblockHeader(Bits &bp, const std::array<VlcEntry, 64> &types) {
    MacroblockHeaderFields h;
    h.increment = DecodeAddressIncrement(bp);
    h.rawType = (int)bp.peek(6);
    VlcEntry e = types[h.rawType];
    bp.consume(e.length ? e.length : 6);
    h.type = e.length ? e.value : VLC_INVALID;
    h.quant = e.length && (e.value & MB_QUANT) ? (int)bp.get(5) : -1;
    return h;
}

static inline MacroblockHeaderFields ReadMacroblockHeader(BitParser *bp,
                                                          const std::array<VlcEntry, 64> &types) {
    ParserReader r{bp};
    return ReadMacroblockHeader(r, types);
}

/*
 * The header as the picture loops use it: the address moved on and the
 * quantiser set. Invalid codes mark the state corrupt and read as an
 * increment of 1 and an intra macroblock. Answers the type flags.
 */
template <class Bits>
static inline __attribute__((always_inline)) int
ReadMacroblockHeader(Bits &bp, PictureState &s, const std::array<VlcEntry, 64> &types) {
    MacroblockHeaderFields h = ReadMacroblockHeader(bp, types);
    if (h.increment == 0) {
        s.corrupt = true;
        h.increment = 1;
    }
    s.Advance(h.increment);
    if (h.type == VLC_INVALID) {
        s.corrupt = true;
        h.type = MB_INTRA;
    }
    if (h.quant >= 0)
        s.SetQuant(h.quant);
    return h.type;
}

/* ---- Blocks ------------------------------------------------------------------------ */

/*
 * Copies n (0..63) bytes with fixed-size moves: overlapping 8-byte moves
 * from 8 bytes on, two 4-byte moves from 4, single bytes below. Nothing
 * outside the n bytes is read or written.
 */
static inline __attribute__((always_inline)) void CopyPositions(uint8_t *dst, const uint8_t *src,
                                                                int n) {
    if (n >= 8) {
        for (int i = 0; i + 8 < n; i += 8) {
            uint64_t word;
            memcpy(&word, src + i, 8);
            __asm__("" : "+r"(word)); /* keeps the loop from becoming a call to memcpy */
            memcpy(dst + i, &word, 8);
        }
        memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        memcpy(dst, src, 4);
        memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        /* Written out: a loop here would become a call to memcpy. */
        if (n > 0)
            dst[0] = src[0];
        if (n > 1)
            dst[1] = src[1];
        if (n > 2)
            dst[2] = src[2];
    }
}

/*
 * Decodes the AC coefficients of a block after `position` (0 for intra
 * blocks, the first coefficient's position otherwise) into its lists from
 * entry `count`, dequantised with `dequantize`, and consumes the end of
 * block code. A code that is invalid or would pass position 63 ends the
 * block early and marks the state corrupt.
 */
template <class Bits, class Dequantize>
static inline __attribute__((always_inline)) void
DecodeAcCoefficients(Bits &bp, ScBlock *b, int position, int count, PictureState &s,
                     Dequantize dequantize) {
    /* The positions are gathered in a local and stored once: byte stores into
     * the record could alias the bit reader, which would then be reloaded
     * after every coefficient. (The 16-bit values cannot alias it.) */
    uint8_t index[64];
    int first = count;
    bool corrupt = false;
    for (;;) {
        bp.fill();
        Coefficient k = DecodeCoefficient(bp, coefNextTable);
        if (k.run >= RL_LONG) {
            corrupt = k.run != RL_END_OF_BLOCK;
            break;
        }
        position += k.run + 1;
        if (position > 63) {
            corrupt = true;
            break;
        }
        index[count] = (uint8_t)position;
        b->value[count] = dequantize(k.level, position);
        count++;
    }
    if (corrupt)
        s.corrupt = true;
    CopyPositions(b->index + first, index + first, count - first);
    b->numOfAC = (int8_t)count;
    bp.skip(2);
}

/* An intra block: DC from its predictor (component 0 Y, 1 Cb, 2 Cr), then the AC list. */
template <class Bits>
static inline __attribute__((always_inline)) void DecodeIntraBlock(Bits &bp, ScBlock *b,
                                                                   int component, PictureState &s) {
    int &predictor = s.dcPredictor[component];
    /* Kept within 16 bits so corrupt data can never overflow it; valid streams stay in 0..2040. */
    int sum = predictor + 8 * DecodeDcDifferential(bp, component != 0);
    predictor = sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum;
    b->dc = SaturateCoefficient(predictor);
    const int16_t *weight = s.intraWeight;
    DecodeAcCoefficients(bp, b, 0, 0, s, [weight](int level, int position) {
        return DequantizeIntra(level, weight[position]);
    });
}

/*
 * A non-intra block: the first coefficient may be the DC; all use the
 * non-intra rule. `flat`: the matrix is the flat one of 16s, whose values
 * come from flatNonIntraLevels.
 */
template <bool flat, class Bits>
static inline __attribute__((always_inline)) void DecodeNonIntraBlock(Bits &bp, ScBlock *b,
                                                                      PictureState &s) {
    const int16_t *weight = s.nonIntraWeight;
    const int16_t *levels = s.flatLevels;
    auto dequantize = [weight, levels](int level, int position) {
        if constexpr (flat)
            return levels[level];
        else
            return DequantizeNonIntra(level, weight[position]);
    };
    Coefficient k = DecodeCoefficient(bp, coefFirstTable);
    if (k.run >= RL_LONG) { /* no end of block can come first: corrupt */
        s.corrupt = true;
        b->dc = 0;
        b->numOfAC = 0;
        bp.skip(2);
        return;
    }
    int position = k.run;
    if (position == 0) {
        b->dc = dequantize(k.level, 0);
        DecodeAcCoefficients(bp, b, 0, 0, s, dequantize);
    } else {
        b->dc = 0;
        b->index[0] = (uint8_t)position;
        b->value[0] = dequantize(k.level, position);
        DecodeAcCoefficients(bp, b, position, 1, s, dequantize);
    }
}

/* Marks a block as carrying no coefficients (flags given), with a zero residual. */
static inline void SetUncodedBlock(ScBlock *b, uint8_t skipMB) {
    b->intracoded = 0;
    b->skipMB = skipMB;
    b->skipBlock = 1;
    b->dc = 0;
    b->numOfAC = 0;
}

/* ---- Motion vectors ----------------------------------------------------------------- */

/*
 * One reconstructed vector component with range factor f = 1 << rSize:
 * the motion code, its residual, and the wrap into [-16 f, 16 f - 1]
 * around the predictor, which becomes the new value. Answers the value in
 * the picture's own units (full or half samples).
 */
template <class Bits>
static inline __attribute__((always_inline)) int
DecodeMotionComponent(Bits &bp, int rSize, int &predictor, PictureState &s) {
    int code = DecodeVlc<11>(bp, motionCodeTable);
    if (code == VLC_INVALID) {
        s.corrupt = true;
        code = 0;
    }
    int f = 1 << rSize;
    int complement = 0;
    if (f != 1 && code != 0)
        complement = f - 1 - (int)bp.get(rSize);
    int little = 0, big = 0;
    if (code > 0) {
        little = code * f - complement;
        big = little - 32 * f;
    } else if (code < 0) {
        little = code * f + complement;
        big = little + 32 * f;
    }
    int v = predictor + little;
    if (v > 16 * f - 1 || v < -16 * f)
        v = predictor + big;
    predictor = v;
    return v;
}

/*
 * A whole vector (horizontal, then vertical) into `out` with exists 1,
 * doubled for full-sample pictures. Every vector the codes can give fits
 * the element: at most -1024..1023, doubled -2048..2046.
 */
template <class Bits>
static inline __attribute__((always_inline)) void
DecodeVector(Bits &bp, int rSize, int fullPel, int (&predictor)[2], PictureState &s, Vector *out) {
    int right = DecodeMotionComponent(bp, rSize, predictor[0], s);
    int down = DecodeMotionComponent(bp, rSize, predictor[1], s);
    if (fullPel) {
        right *= 2;
        down *= 2;
    }
    *out = Vector{1, (int16_t)down, (int16_t)right};
}

/* Bounds the r-size taken from a header to the range f-codes 1..7 give. */
static inline int SaneRSize(int rSize) { return rSize < 0 ? 0 : rSize > 6 ? 6 : rSize; }

} // namespace kiv::mpeg

#endif /* KIV_MPEG_PICTURE_H */
