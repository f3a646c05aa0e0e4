/*
 * mpeg_vlc.h --
 *
 *	The variable-length codes of MPEG-1 video pictures as direct lookup
 *	tables, and the inline symbol decoders the picture parsers are built
 *	from. Every decoder peeks a fixed number of bits, looks the value and
 *	the code length up in one table and flushes the length: one peek and
 *	one lookup per symbol; only the rare long coefficient codes take a
 *	second lookup and a separate sign bit.
 *
 *	A table entry with length 0 marks a bit pattern that starts no valid
 *	code (corrupt data). The decoders then consume nothing and report the
 *	invalid value; callers decide how to go on.
 *
 *	The code lists the tables are built from live in mpeg_vlc.cpp, one
 *	row per code, and the tables are expanded from them at compile time.
 */
#ifndef KIV_MPEG_VLC_H
#define KIV_MPEG_VLC_H

#include <stdint.h>

#include <array>

#include "kiv/bitstream.h"
#include "mpeg_bits.h"

namespace kiv::mpeg {

/* A decoded value and the number of bits its code takes (0: invalid pattern). */
struct VlcEntry {
    int8_t value;
    uint8_t length;
};

/* Macroblock-type flags (one bit each in the value of a type entry). */
enum : uint8_t {
    MB_QUANT = 0x01,    /* a new quantiser scale follows */
    MB_FORWARD = 0x02,  /* a forward motion vector follows */
    MB_BACKWARD = 0x04, /* a backward motion vector follows */
    MB_PATTERN = 0x08,  /* a coded block pattern follows */
    MB_INTRA = 0x10     /* all six blocks are intra coded */
};

/* Special values of the macroblock address increment table. */
enum { MBA_STUFFING = 34, MBA_ESCAPE = 35 };

/*
 * A run/level entry of the coefficient tables. `level` carries its sign
 * when `signIncluded` is 1 (the sign bit is part of `length`); otherwise
 * it is the absolute level and one sign bit follows the code.
 */
struct RunLevel {
    uint8_t run;    /* 0..31, or one of the RL_ markers */
    uint8_t length; /* bits to flush */
    int8_t level;   /* signed level (signIncluded) or absolute level */
    uint8_t signIncluded;
};
/*
 * Markers in the run field, above every real run (escapes carry runs up to
 * 63). RL_LONG: six leading zeros, look the code up in coefLongTable.
 */
enum : uint8_t { RL_LONG = 64, RL_ESCAPE = 65, RL_END_OF_BLOCK = 66, RL_INVALID = 67 };

/* The tables (definitions and their code lists in mpeg_vlc.cpp). */
extern const std::array<VlcEntry, 2048> mbAddressIncrementTable; /* 11-bit peek */
extern const std::array<VlcEntry, 4> mbTypeITable;               /* 2-bit peek */
extern const std::array<VlcEntry, 64> mbTypeIPeek6Table; /* the I codes at the P and B width */
extern const std::array<VlcEntry, 64> mbTypePTable;      /* 6-bit peek */
extern const std::array<VlcEntry, 64> mbTypeBTable;      /* 6-bit peek */
extern const std::array<VlcEntry, 512> codedBlockPatternTable; /* 9-bit peek */
extern const std::array<VlcEntry, 2048> motionCodeTable;       /* 11-bit peek, sign included */
extern const std::array<VlcEntry, 512> dcSizeLumaTable;        /* 9-bit peek */
extern const std::array<VlcEntry, 1024> dcSizeChromaTable;     /* 10-bit peek */
/*
 * Coefficient codes: the first 10 of 16 peeked bits index the table of the
 * first or of the next coefficients of a block (they differ only in the
 * codes starting with 1: "1s" is run 0 level 1 first, "10" is end of block
 * and "11s" run 0 level 1 next). Codes starting with six zero bits are
 * resolved by the low 10 of the 16 bits in the long table.
 */
extern const std::array<RunLevel, 1024> coefFirstTable;
extern const std::array<RunLevel, 1024> coefNextTable;
extern const std::array<RunLevel, 1024> coefLongTable;

/* ---- Symbol decoders ------------------------------------------------------------ */

/*
 * The symbol decoders are written over a bit reader (mpeg_bits.h); each
 * also takes a BitParser directly.
 */

/*
 * The macroblock address increment: stuffing codes are passed over and each
 * escape adds 33. Answers the increment (1 or more), or 0 for an invalid
 * code (nothing of it consumed). The sum is capped so that corrupt data
 * made of escapes cannot overflow it.
 */
template <class Bits>
static inline __attribute__((always_inline)) int DecodeAddressIncrement(Bits &r) {
    int escapes = 0;
    for (;;) {
        VlcEntry e = mbAddressIncrementTable[r.peek(11)];
        if (e.length == 0)
            return 0;
        r.consume(e.length);
        if (__builtin_expect(e.value < MBA_STUFFING, 1))
            return escapes + e.value;
        if (e.value == MBA_ESCAPE && escapes < (1 << 20))
            escapes += 33;
    }
}
static inline int DecodeAddressIncrement(BitParser *bp) {
    ParserReader r{bp};
    return DecodeAddressIncrement(r);
}

/* The value DecodeVlc answers for an invalid code (no table holds it). */
constexpr int VLC_INVALID = -128;

/* A table lookup on `peek` bits; answers the value, or VLC_INVALID (nothing consumed). */
template <int peek, size_t size, class Bits>
static inline __attribute__((always_inline)) int
DecodeVlc(Bits &r, const std::array<VlcEntry, size> &table) {
    static_assert(size == (1u << peek));
    VlcEntry e = table[r.peek(peek)];
    if (e.length == 0)
        return VLC_INVALID;
    r.consume(e.length);
    return e.value;
}
template <int peek, size_t size>
static inline __attribute__((always_inline)) int
DecodeVlc(BitParser *bp, const std::array<VlcEntry, size> &table) {
    ParserReader r{bp};
    return DecodeVlc<peek>(r, table);
}

/*
 * The DC differential of an intra block (size code, then that many bits),
 * for luminance (chroma false) or chrominance. An invalid size code gives
 * a differential of 0 with nothing consumed.
 */
template <class Bits>
static inline __attribute__((always_inline)) int DecodeDcDifferential(Bits &r, bool chroma) {
    VlcEntry e = chroma ? dcSizeChromaTable[r.peek(10)] : dcSizeLumaTable[r.peek(9)];
    if (e.length == 0)
        return 0;
    r.consume(e.length);
    int size = e.value;
    if (size == 0)
        return 0;
    int bits = (int)r.get(size);
    /* A leading 0 bit marks a negative differential. */
    return (bits >> (size - 1)) ? bits : bits + 1 - (1 << size);
}
static inline int DecodeDcDifferential(BitParser *bp, bool chroma) {
    ParserReader r{bp};
    return DecodeDcDifferential(r, chroma);
}

/* One run/level pair (run 0..63); RL_END_OF_BLOCK (not consumed) or RL_INVALID end a block. */
struct Coefficient {
    int run;
    int level;
};

/*
 * Decodes the next coefficient of a block with the given 10-bit table
 * (coefFirstTable or coefNextTable). End of block is reported without
 * consuming its two bits; an invalid code consumes nothing. Escapes give
 * a 6-bit run and a level of -255..255 (8-bit field, or 0 / 128 followed
 * by 8 more bits).
 */
template <class Bits>
static inline __attribute__((always_inline)) Coefficient
DecodeCoefficient(Bits &r, const std::array<RunLevel, 1024> &table) {
    uint32_t bits = r.peek(16);
    RunLevel e = table[bits >> 6];
    if (__builtin_expect(e.signIncluded, 1)) {
        r.consume(e.length);
        return {e.run, e.level};
    }
    if (e.run != RL_LONG && e.run != RL_ESCAPE)
        return {e.run, 0}; /* end of block, invalid */
    if (e.run == RL_ESCAPE) {
        r.skip(6);
        uint32_t field = r.get(14);
        int run = (int)(field >> 8);
        int level = (int)(field & 0xFF);
        if (level == 0)
            level = (int)r.get(8);
        else if (level == 128)
            level = (int)r.get(8) - 256;
        else
            level = (int8_t)level;
        return {run, level};
    }
    /* Six leading zeros: the long table resolves the code; the sign bit follows it. */
    e = coefLongTable[bits & 0x3FF];
    if (e.run == RL_INVALID)
        return {RL_INVALID, 0};
    r.consume(e.length);
    return {e.run, r.get(1) ? -e.level : e.level};
}
static inline Coefficient DecodeCoefficient(BitParser *bp,
                                            const std::array<RunLevel, 1024> &table) {
    ParserReader r{bp};
    return DecodeCoefficient(r, table);
}

} // namespace kiv::mpeg

#endif /* KIV_MPEG_VLC_H */
