/*
 * mpeg_bits.h --
 *
 *	Bit readers for the picture parsers. The symbol decoders of
 *	mpeg_vlc.h and mpeg_picture.h are written once over any reader with
 *	peek(n), skip(n), get(n) (n of 1 to 16 for ParserReader, to 32 for
 *	PictureBits) and consume(n), which consumes bits the last peek showed:
 *
 *	  - ParserReader reads through a BitParser, with the BitParser's own
 *	    primitives (its state stays in the record);
 *	  - PictureBits is a copy of a BitParser's position kept in a local
 *	    variable for the length of a picture: 64 bits cached, refilled
 *	    eight bytes at a time, so the compiler holds it in registers
 *	    (stores into block records cannot alias it). It is loaded from a
 *	    BitParser with From and written back with StoreTo; in between the
 *	    BitParser must not be used.
 *
 *	Both give the same bits: past the end of the data they supply zero
 *	bits and the BitParser written back reports the overrun, exactly as
 *	the BitParser's own refill does.
 */
#ifndef KIV_MPEG_BITS_H
#define KIV_MPEG_BITS_H

#include <stdint.h>
#include <string.h>

#include "kiv/bitstream.h"

namespace kiv::mpeg {

/* The BitParser's primitives as a reader (n of 1 to 16). */
struct ParserReader {
    BitParser *bp;
    uint32_t peek(int n) { return Bp_PeekBits(bp, n); }
    void fill() {}
    void skip(int n) { Bp_FlushBits(bp, n); }
    void consume(int n) { Bp_FlushBits(bp, n); }
    uint32_t get(int n) { return Bp_GetBits(bp, n); }
};

/* A local reader for one picture (n of 1 to 32). */
struct PictureBits {
    uint64_t cache;       /* the next bits, from bit 63 down; `count` of them are valid */
    int count;            /* valid bits in cache */
    const uint8_t *at;    /* next byte to load, at most end */
    const uint8_t *end;   /* end of the data */
    const uint8_t *start; /* start of the buffer (positions count from it) */
    int64_t padding;      /* zero bits supplied past the end */

    /* The bit position: bits consumed since the start of the buffer. */
    int64_t position() const { return (int64_t)(at - start) * 8 + padding - count; }

    /* A reader at the position of bp (which may lie past the end of its data). */
    static PictureBits From(const BitParser *bp) {
        PictureBits r;
        r.start = bp->bs->buffer;
        r.end = bp->bs->endDataPtr;
        r.cache = 0;
        r.count = 0;
        int64_t pos = (int64_t)((uintptr_t)bp->offsetPtr - (uintptr_t)r.start) * 8 - bp->bitCount;
        if (pos < 0)
            pos = 0;
        int64_t dataBits = (int64_t)(r.end - r.start) * 8;
        if (pos <= dataBits) {
            r.at = r.start + (pos >> 3);
            r.padding = 0;
            if (pos & 7)
                r.skip((int)(pos & 7));
        } else {
            r.at = r.end;
            r.padding = pos - dataBits;
        }
        return r;
    }

    /*
     * Writes the position back into bp: byte pointer and the bits of a
     * partly read byte, and the overrun flag when zero bits past the end
     * were consumed.
     */
    void StoreTo(BitParser *bp) const {
        int64_t pos = position();
        int64_t byte = (pos + 7) >> 3;
        int64_t dataBytes = end - start;
        bp->offsetPtr = (uint8_t *)((uintptr_t)start + (uintptr_t)byte);
        bp->bitCount = (int32_t)(byte * 8 - pos);
        bp->currentBits = bp->bitCount && byte - 1 < dataBytes ? start[byte - 1] : 0;
        if (pos > dataBytes * 8)
            bp->overrun |= KIV_BP_READ_OVERRUN;
    }

    /* Loads bytes one at a time, zero bits past the end; leaves more than 56 bits cached. */
    static __attribute__((noinline)) PictureBits RefillSlowly(PictureBits r) {
        while (r.count <= 56) {
            uint64_t byte = 0;
            if (r.at < r.end)
                byte = *r.at++;
            else
                r.padding += 8;
            r.cache |= byte << (56 - r.count);
            r.count += 8;
        }
        return r;
    }

    /*
     * Leaves at least 56 bits cached: eight bytes loaded at once while
     * eight remain. Bits of the load beyond the whole bytes counted are
     * the stream's next bits, so loading them again later changes nothing.
     */
    __attribute__((always_inline)) void refill() {
        if (__builtin_expect(end - at >= 8, 1)) {
            uint64_t word;
            memcpy(&word, at, 8);
            cache |= __builtin_bswap64(word) >> count;
            int bytes = (63 - count) >> 3;
            at += bytes;
            count += bytes * 8;
        } else {
            *this = RefillSlowly(*this);
        }
    }

    /*
     * Refills without a test of the count: at least 56 bits cached after
     * it, so peeks of up to 56 bits that follow need no test either. In a
     * loop over short codes this replaces an unpredictable branch by a
     * few instructions.
     */
    __attribute__((always_inline)) void fill() {
        refill();
        if (count < 56)
            __builtin_unreachable();
    }

    __attribute__((always_inline)) uint32_t peek(int n) {
        if (count < n)
            refill();
        return (uint32_t)(cache >> (64 - n));
    }
    __attribute__((always_inline)) void skip(int n) {
        if (count < n)
            refill();
        cache <<= n;
        count -= n;
    }
    /* Consumes n bits already cached (n no more than the last peek's width). */
    __attribute__((always_inline)) void consume(int n) {
        cache <<= n;
        count -= n;
    }
    __attribute__((always_inline)) uint32_t get(int n) {
        uint32_t v = peek(n);
        cache <<= n;
        count -= n;
        return v;
    }
};

} // namespace kiv::mpeg

#endif /* KIV_MPEG_BITS_H */
