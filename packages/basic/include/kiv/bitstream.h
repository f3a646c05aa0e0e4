/*
 * bitstream.h --
 *
 *	BitStream (a byte buffer with an end-of-data mark) and BitParser (a bit
 *	cursor on one stream), the inline bit primitives every codec expands in
 *	its inner loops, and the stream operations and I/O of the core.
 *
 *	Bits are read and written most significant bit first within each byte,
 *	bytes in buffer order.
 *
 *	Bounds. The primitives never touch memory outside the stream: a read
 *	only loads bytes in [buffer, endDataPtr), a write only stores bytes in
 *	[buffer, endBufPtr). The fast path of a refill or a flush is the
 *	specified two-byte move plus one compare against the stream's end; when
 *	the compare fails a cold out-of-line path takes over:
 *	  - reading past endDataPtr supplies zero bits (offsetPtr still moves on
 *	    as if bytes were there, so Bp_ByteAlign stays consistent) and sets
 *	    KIV_BP_READ_OVERRUN in the parser; Bp_ReadPastEnd tells whether the
 *	    bits actually consumed went beyond the data;
 *	  - writing past endBufPtr stores the bytes that still fit, drops the
 *	    rest and sets KIV_BP_WRITE_OVERRUN; endDataPtr never passes
 *	    endBufPtr. Encoders report a set flag as an error.
 *	Both flags are cleared by BitParserWrap and BitParserSeek.
 *
 *	Between commands a parser is byte-synchronised (bitCount 0): parse
 *	operations end with Bp_ByteAlign, encode operations with
 *	Bp_OutByteAlign.
 */
#ifndef KIV_BITSTREAM_H
#define KIV_BITSTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <tcl.h>

#include "kiv/block.h"
#include "kiv/export.h"

/* What a stream's buffer is (private field `kind`). */
enum {
    KIV_STREAM_OWNED = 0,   /* heap buffer owned by the stream (or no buffer) */
    KIV_STREAM_FOREIGN = 1, /* another object's memory: a shared buffer, a cast */
    KIV_STREAM_MAPPED = 2   /* a memory-mapped file; released by BitStreamMmapReadFree */
};

typedef struct BitStream {
    uint8_t *buffer;     /* first byte of the buffer; NULL when there is none */
    uint8_t *endDataPtr; /* one past the last valid byte */
    uint8_t *endBufPtr;  /* one past the end of the buffer (buffer + size) */
    uint8_t isVirtual;   /* 1: the buffer belongs to another object; 0: owned or mapped */
    int32_t size;        /* capacity in bytes */
    /* Private. */
    uint8_t kind;    /* KIV_STREAM_OWNED, _FOREIGN or _MAPPED */
    KivBlock *block; /* reference on the memory shown (NULL for a C caller's own record) */
} BitStream;

/* Overrun flags of a parser (private field `overrun`). */
#define KIV_BP_READ_OVERRUN 1u  /* zero bits were supplied past endDataPtr */
#define KIV_BP_WRITE_OVERRUN 2u /* bytes past endBufPtr were dropped */

typedef struct BitParser {
    BitStream *bs;        /* the stream wrapped on; NULL until wrapped */
    uint8_t *offsetPtr;   /* next byte to load (reading) or to store (writing) */
    uint32_t currentBits; /* reading: low bitCount bits are the next bits; writing: pending
                             bits left-aligned from bit 31 */
    int32_t bitCount;     /* reading: valid cached bits; writing: pending bits */
    /* Private. */
    uint8_t *base;    /* bs->buffer when offsetPtr was last derived from it */
    int32_t streamId; /* registry id of bs at wrap time, -1 when it had none */
    uint32_t overrun; /* KIV_BP_READ_OVERRUN | KIV_BP_WRITE_OVERRUN */
} BitParser;

/* mask[n] = 2^n - 1 for n = 0..31. */
KIV_EXTERN_C __attribute__((visibility("default"))) const uint32_t kivBitMask[32];

/*
 * Cold paths of the primitives (out of line). Bp_RefillPastEnd loads the
 * bytes that remain before endDataPtr, zero bits for the rest, and records
 * the overrun. Bp_FlushPastEnd stores those of the count (0 to 2) high
 * bytes of currentBits that fit before endBufPtr, drops the rest, records
 * the overrun and leaves offsetPtr no further than endBufPtr.
 */
KIV_EXPORT __attribute__((cold, noinline)) void Bp_RefillPastEnd(BitParser *bp);
KIV_EXPORT __attribute__((cold, noinline)) void Bp_FlushPastEnd(BitParser *bp, int count);

/* ---- Reading ---------------------------------------------------------------- */

/* Refill rule: when fewer than 16 bits are cached, load the next two bytes. */
static inline __attribute__((always_inline)) void Bp_Refill(BitParser *bp) {
    if (bp->bitCount < 16) {
        const uint8_t *p = bp->offsetPtr;
        if (__builtin_expect(bp->bs->endDataPtr - p >= 2, 1)) {
            bp->currentBits = (bp->currentBits << 16) | ((uint32_t)p[0] << 8) | p[1];
            bp->offsetPtr = (uint8_t *)p + 2;
            bp->bitCount += 16;
        } else {
            Bp_RefillPastEnd(bp);
        }
    }
}

/* The next n bits (1 <= n <= 16), consumed. */
static inline __attribute__((always_inline)) uint32_t Bp_GetBits(BitParser *bp, int n) {
    Bp_Refill(bp);
    bp->bitCount -= n;
    return (bp->currentBits >> bp->bitCount) & kivBitMask[n];
}

/* The next n bits (1 <= n <= 16), not consumed. */
static inline __attribute__((always_inline)) uint32_t Bp_PeekBits(BitParser *bp, int n) {
    Bp_Refill(bp);
    return (bp->currentBits >> (bp->bitCount - n)) & kivBitMask[n];
}

/* Consumes n bits (1 <= n <= 16). */
static inline __attribute__((always_inline)) void Bp_FlushBits(BitParser *bp, int n) {
    Bp_Refill(bp);
    bp->bitCount -= n;
}

/*
 * Gives back the last n bits read; valid while they are still cached
 * (bitCount + n <= 32). The count is capped at 32 so that a misuse yields
 * wrong bits, never an undefined shift.
 */
static inline __attribute__((always_inline)) void Bp_UngetBits(BitParser *bp, int n) {
    int32_t count = bp->bitCount + n;
    bp->bitCount = count > 32 ? 32 : count;
}

/*
 * The byte at offsetPtr, bypassing the cache (byte-synchronised state
 * only); 0 with the read overrun recorded when no data byte is left.
 * offsetPtr advances by 1 either way.
 */
static inline __attribute__((always_inline)) uint32_t Bp_GetByte(BitParser *bp) {
    const uint8_t *p = bp->offsetPtr;
    if (__builtin_expect(bp->bs->endDataPtr - p >= 1, 1)) {
        bp->offsetPtr = (uint8_t *)p + 1;
        return *p;
    }
    bp->overrun |= KIV_BP_READ_OVERRUN;
    bp->offsetPtr = (uint8_t *)((uintptr_t)p + 1);
    return 0;
}

/*
 * Returns the whole unread bytes of the cache to the stream and drops the
 * rest of a partly read byte: the next read starts at a byte boundary. The
 * position never moves before the buffer.
 */
static inline void Bp_ByteAlign(BitParser *bp) {
    ptrdiff_t back = bp->bitCount >> 3;
    uintptr_t start = (uintptr_t)bp->bs->buffer;
    uintptr_t at = (uintptr_t)bp->offsetPtr;
    bp->offsetPtr = (uint8_t *)(at - start >= (uintptr_t)back ? at - back : start);
    bp->bitCount = 0;
}

/*
 * Moves the read position back by n bits (n >= 0, never before the start
 * of the buffer): the next bit read is the first of the last n consumed.
 */
static inline void Bp_RestoreAnyBits(BitParser *bp, int n) {
    int64_t position = (int64_t)((uintptr_t)bp->offsetPtr - (uintptr_t)bp->bs->buffer) * 8 -
                       bp->bitCount - (n > 0 ? n : 0);
    if (position < 0)
        position = 0;
    bp->offsetPtr = (uint8_t *)((uintptr_t)bp->bs->buffer + (uintptr_t)(position >> 3));
    bp->bitCount = 0;
    if (position & 7)
        Bp_FlushBits(bp, (int)(position & 7));
}

/*
 * Nonzero when the bits consumed so far reach beyond endDataPtr, that is
 * when some of them were zero padding.
 */
static inline int Bp_ReadPastEnd(const BitParser *bp) {
    if (!(bp->overrun & KIV_BP_READ_OVERRUN))
        return 0;
    int64_t beyond = (int64_t)((uintptr_t)bp->offsetPtr - (uintptr_t)bp->bs->endDataPtr);
    return beyond * 8 > bp->bitCount;
}

/* Nonzero when a write was dropped at endBufPtr since the last wrap or seek. */
static inline int Bp_WriteOverrun(const BitParser *bp) {
    return (bp->overrun & KIV_BP_WRITE_OVERRUN) != 0;
}

/* ---- Writing ---------------------------------------------------------------- */

/* Appends the low n bits of value (1 <= n <= 16); whole 16-bit halves go to the stream. */
static inline __attribute__((always_inline)) void Bp_PutBits(BitParser *bp, int n, uint32_t value) {
    bp->currentBits |= (value & kivBitMask[n]) << (32 - n - bp->bitCount);
    bp->bitCount += n;
    if (bp->bitCount >= 16) {
        uint8_t *p = bp->offsetPtr;
        if (__builtin_expect(bp->bs->endBufPtr - p >= 2, 1)) {
            p[0] = (uint8_t)(bp->currentBits >> 24);
            p[1] = (uint8_t)(bp->currentBits >> 16);
            bp->offsetPtr = p + 2;
        } else {
            Bp_FlushPastEnd(bp, 2);
        }
        bp->currentBits <<= 16;
        bp->bitCount -= 16;
        bp->bs->endDataPtr = bp->offsetPtr;
    }
}

/* Stores one byte (no bits pending); dropped and recorded at the end of the buffer. */
static inline __attribute__((always_inline)) void Bp_PutByte(BitParser *bp, uint32_t b) {
    uint8_t *p = bp->offsetPtr;
    if (__builtin_expect(bp->bs->endBufPtr - p >= 1, 1)) {
        *p = (uint8_t)b;
        bp->offsetPtr = p + 1;
    } else {
        Bp_FlushPastEnd(bp, 0);
    }
    bp->bs->endDataPtr = bp->offsetPtr;
}

/* Stores the pending bits padded with zero bits to a whole byte; nothing is left pending. */
static inline void Bp_OutByteAlign(BitParser *bp) {
    int count = bp->bitCount > 8 ? 2 : bp->bitCount > 0 ? 1 : 0;
    if (count) {
        uint8_t *p = bp->offsetPtr;
        if (bp->bs->endBufPtr - p >= count) {
            p[0] = (uint8_t)(bp->currentBits >> 24);
            if (count == 2)
                p[1] = (uint8_t)(bp->currentBits >> 16);
            bp->offsetPtr = p + count;
        } else {
            Bp_FlushPastEnd(bp, count);
        }
    }
    bp->currentBits = 0;
    bp->bitCount = 0;
    bp->bs->endDataPtr = bp->offsetPtr;
}

/* ---- BitStream operations ----------------------------------------------------- */

/* A new empty owning stream of size bytes (no buffer for 0); NULL for a negative size or no memory.
 */
KIV_EXPORT BitStream *BitStreamNew(int size);
/*
 * A non-owning stream (isVirtual 1) over size bytes at data holding length
 * bytes of data; it takes a reference on block (which may be NULL when the
 * caller guarantees the memory outlives the stream). For casts of other
 * objects' memory into streams.
 */
KIV_EXPORT BitStream *KivBitStreamNewView(uint8_t *data, int size, int length, KivBlock *block);
/* Releases the stream and its buffer reference. A mapped stream is refused (-1, untouched); else 0.
 */
KIV_EXPORT int BitStreamFree(BitStream *bs);
/* Releases an owned buffer (stream left empty, size 0); other streams unchanged. */
KIV_EXPORT void BitStreamFreeBuffer(BitStream *bs);
/*
 * Gives an owning stream a buffer of exactly size bytes, keeping the first
 * min(old, new) bytes and the data length clamped to the new size. Streams
 * sharing the old buffer keep it. Answers 0, or -1 (nothing changed) for a
 * negative size, a foreign or mapped stream, or no memory.
 */
KIV_EXPORT int BitStreamResize(BitStream *bs, int size);
/*
 * Makes dest show src's buffer (dest becomes non-owning and holds a
 * reference, so the memory stays valid after src is freed or resized).
 * dest's own buffer is released first. Answers 0, or -1 for a mapped dest.
 * Sharing a stream with itself does nothing.
 */
KIV_EXPORT int BitStreamShareBuffer(BitStream *src, BitStream *dest);
/* max(0, data length - offset). */
KIV_EXPORT int BitStreamBytesLeft(BitStream *bs, int offset);
/*
 * Discards the first offset bytes of the data (the stream is emptied when
 * offset reaches the length). Answers 0, or -1 for a negative offset.
 */
KIV_EXPORT int BitStreamShift(BitStream *bs, int offset);
/*
 * Copies length bytes from src + srcOffset to dest + destOffset (overlap
 * allowed) and sets dest's data end after them. Answers 0, or -1 (nothing
 * done) when a range lies outside a buffer.
 */
KIV_EXPORT int BitStreamDump(BitStream *src, int srcOffset, BitStream *dest, int destOffset,
                             int length);
/*
 * Copies times segments of size bytes, the k-th from src + srcOffset +
 * k * (size + skip) to dest + destOffset + k * size; dest's data end is not
 * changed. Answers 0 (also for times <= 0), or -1 when a segment would lie
 * outside a buffer.
 */
KIV_EXPORT int BitStreamDumpSegments(BitStream *src, int srcOffset, BitStream *dest, int destOffset,
                                     int size, int skip, int times);

/* Nonzero when [offset, offset + length) lies inside [0, limit), in 64-bit arithmetic. */
static inline int KivRangeInside(int64_t offset, int64_t length, int64_t limit) {
    return offset >= 0 && length >= 0 && offset <= limit && length <= limit - offset;
}

/*
 * Nonzero when each of times pieces of length bytes, the k-th starting at
 * offset + k * step, lies inside [0, limit); always for times <= 0.
 */
KIV_EXPORT int KivSegmentsInside(int64_t offset, int64_t length, int64_t step, int64_t times,
                                 int64_t limit);

/* ---- BitParser operations ------------------------------------------------------ */

KIV_EXPORT BitParser *BitParserNew(void);
/* Releases the record only. */
KIV_EXPORT void BitParserFree(BitParser *bp);
/* Puts bp at the first byte of bs, byte-synchronised, flags cleared. */
KIV_EXPORT void BitParserWrap(BitParser *bp, BitStream *bs);
/* Moves to byte offset, clamped to [0, size]; byte-synchronised, flags cleared. */
KIV_EXPORT void BitParserSeek(BitParser *bp, int offset);
/* The byte position, in [0, size] (0 for a parser never wrapped). */
KIV_EXPORT int BitParserTell(BitParser *bp);

/* ---- BitStream I/O ------------------------------------------------------------------ */

/*
 * Channel transfers answer the byte count Tcl reports (0 at end of file, -1
 * on an error). Reads set endDataPtr to the end of what they placed (after
 * an error: the end of what earlier rounds placed). A range outside the
 * buffer answers -1 without any transfer.
 */
KIV_EXPORT int BitStreamChannelRead(BitStream *bs, Tcl_Channel channel, int offset);
KIV_EXPORT int BitStreamChannelReadSegment(BitStream *bs, Tcl_Channel channel, int offset,
                                           int length);
/* Stops at the first failed read or skip and answers -1. A channel that cannot seek has
 * the skipped bytes read and discarded. */
KIV_EXPORT int BitStreamChannelReadSegments(BitStream *bs, Tcl_Channel channel, int offset,
                                            int length, int skip, int times);
KIV_EXPORT int BitStreamChannelWrite(BitStream *bs, Tcl_Channel channel, int offset);
KIV_EXPORT int BitStreamChannelWriteSegment(BitStream *bs, Tcl_Channel channel, int offset,
                                            int length);
/* The k-th piece starts at offset + k * skip. Stops at the first failed write (-1). */
KIV_EXPORT int BitStreamChannelWriteSegments(BitStream *bs, Tcl_Channel channel, int offset,
                                             int length, int skip, int times);

/* The stdio twins; counts are fread/fwrite item totals, -1 for a refused range. */
KIV_EXPORT int BitStreamFileRead(BitStream *bs, FILE *file, int offset);
KIV_EXPORT int BitStreamFileReadSegment(BitStream *bs, FILE *file, int offset, int length);
KIV_EXPORT int BitStreamFileReadSegments(BitStream *bs, FILE *file, int offset, int length,
                                         int skip, int times);
KIV_EXPORT int BitStreamFileWrite(BitStream *bs, FILE *file, int offset);
KIV_EXPORT int BitStreamFileWriteSegment(BitStream *bs, FILE *file, int offset, int length);
KIV_EXPORT int BitStreamFileWriteSegments(BitStream *bs, FILE *file, int offset, int length,
                                          int skip, int times);

/*
 * A stream over the whole named file, mapped copy-on-write (the file is
 * never changed, and a write into the stream never faults); NULL for a
 * missing, unreadable, non-regular or empty file, or one of 2 GiB or more.
 */
KIV_EXPORT BitStream *BitStreamMmapReadNew(const char *fileName);
/* Unmaps and frees a mapped stream: 0, or -1 (untouched) for a stream that was not mapped. */
KIV_EXPORT int BitStreamMmapReadFree(BitStream *bs);

/*
 * Maps *lengthInOut bytes (0: to the end) of fileName from offset.
 * protection 1: a private copy-on-write view (the file is opened read-only
 * and never changed); 2: a shared read-write view. address and flags are
 * ignored. On success *lengthInOut receives the mapped length.
 */
KIV_EXPORT void *Kiv_Mmap(void *address, int *lengthInOut, int protection, int flags,
                          const char *fileName, int offset);
/* Unmaps a view made by Kiv_Mmap (length is not needed): 0, or -1 for an unknown address. */
KIV_EXPORT int Kiv_Munmap(void *address, int length);

/* ---- Command procedures -------------------------------------------------------------- */

#define KIV_DECLARE_BS_CMD(name)                                                                   \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_BS_CMD(BitStreamNewCmd);
KIV_DECLARE_BS_CMD(BitStreamFreeCmd);
KIV_DECLARE_BS_CMD(BitStreamResizeCmd);
KIV_DECLARE_BS_CMD(BitStreamShareBufferCmd);
KIV_DECLARE_BS_CMD(BitStreamBytesLeftCmd);
KIV_DECLARE_BS_CMD(BitStreamShiftCmd);
KIV_DECLARE_BS_CMD(BitStreamDumpCmd);
KIV_DECLARE_BS_CMD(BitStreamDumpSegmentsCmd);
KIV_DECLARE_BS_CMD(BitParserNewCmd);
KIV_DECLARE_BS_CMD(BitParserFreeCmd);
KIV_DECLARE_BS_CMD(BitParserWrapCmd);
KIV_DECLARE_BS_CMD(BitParserSeekCmd);
KIV_DECLARE_BS_CMD(BitParserTellCmd);
KIV_DECLARE_BS_CMD(BitParserGetBitStreamCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelReadCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelReadSegmentCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelReadSegmentsCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelWriteCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelWriteSegmentCmd);
KIV_DECLARE_BS_CMD(BitStreamChannelWriteSegmentsCmd);
KIV_DECLARE_BS_CMD(BitStreamMmapReadNewCmd);
KIV_DECLARE_BS_CMD(BitStreamMmapReadFreeCmd);

#ifdef __cplusplus
namespace kiv {
class Cmd;
/*
 * The lookup check of every command taking a parser: refuses a parser that
 * was never wrapped ("%s : bitparser %s has no attached bitstream") or whose
 * stream has been freed ("The bitstream associated with bitparser %s has
 * been freed"); re-derives offsetPtr (same byte offset, clamped) when the
 * stream's buffer moved since the parser was positioned.
 */
KIV_API bool CheckBitParser(Cmd &c, BitParser *bp, const char *arg);
} // namespace kiv

template <class T> struct KivType;
template <> struct KivType<BitStream> { static constexpr const char *prefix = "kivStream"; };
template <> struct KivType<BitParser> {
    static constexpr const char *prefix = "kivParser";
    static bool check(kiv::Cmd &c, BitParser *bp, const char *arg) {
        return kiv::CheckBitParser(c, bp, arg);
    }
};
#endif

#endif /* KIV_BITSTREAM_H */
