/*
 * bitstream.cpp --
 *
 *	BitStream and BitParser operations, the cold paths of the inline bit
 *	primitives, and the parser check shared by every command that takes a
 *	parser.
 *
 *	Memory. An owning stream's buffer is a reference-counted block; a stream
 *	that shares it (bitstream_share_buffer) or a cast of another object's
 *	memory holds a further reference, so the memory outlives whichever
 *	holder is freed or resized first. A mapped stream's block unmaps the
 *	file when its last holder lets go.
 */
#include "kiv/bitstream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kiv/cmd.h"
#include "kiv/registry.h"

namespace {

constexpr uint32_t MakeMask(int n) { return n == 0 ? 0u : (n >= 32 ? ~0u : (1u << n) - 1u); }

/* The data length of a stream. */
int64_t DataLength(const BitStream *bs) { return bs->endDataPtr - bs->buffer; }

/* Releases the stream's hold on its buffer (the block reference, or a C caller's malloc'd
 * buffer of an owning stream without a block). */
void ReleaseBuffer(BitStream *bs) {
    if (bs->block) {
        KivBlockDrop(bs->block);
    } else if (!bs->isVirtual && bs->kind == KIV_STREAM_OWNED && bs->buffer) {
        std::free(bs->buffer);
    }
    bs->block = nullptr;
    bs->buffer = bs->endDataPtr = bs->endBufPtr = nullptr;
    bs->size = 0;
}

bool IsMapped(const BitStream *bs) { return !bs->isVirtual && bs->kind == KIV_STREAM_MAPPED; }
bool IsOwning(const BitStream *bs) { return !bs->isVirtual && bs->kind == KIV_STREAM_OWNED; }

} // namespace

extern "C" __attribute__((visibility("default"))) const uint32_t kivBitMask[32] = {
    MakeMask(0),  MakeMask(1),  MakeMask(2),  MakeMask(3),  MakeMask(4),  MakeMask(5),
    MakeMask(6),  MakeMask(7),  MakeMask(8),  MakeMask(9),  MakeMask(10), MakeMask(11),
    MakeMask(12), MakeMask(13), MakeMask(14), MakeMask(15), MakeMask(16), MakeMask(17),
    MakeMask(18), MakeMask(19), MakeMask(20), MakeMask(21), MakeMask(22), MakeMask(23),
    MakeMask(24), MakeMask(25), MakeMask(26), MakeMask(27), MakeMask(28), MakeMask(29),
    MakeMask(30), MakeMask(31)};

/* ---- Cold paths of the primitives -------------------------------------------- */

void Bp_RefillPastEnd(BitParser *bp) {
    const uint8_t *p = bp->offsetPtr;
    ptrdiff_t available = bp->bs->endDataPtr - p;
    uint32_t byte0 = available >= 1 ? p[0] : 0;
    /* available >= 2 never reaches here */
    bp->currentBits = (bp->currentBits << 16) | (byte0 << 8);
    /* Advance as if two bytes were there so that Bp_ByteAlign and Bp_ReadPastEnd see a
     * consistent position; the pointer is never dereferenced past the data. */
    bp->offsetPtr = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) + 2);
    bp->bitCount += 16;
    bp->overrun |= KIV_BP_READ_OVERRUN;
}

void Bp_FlushPastEnd(BitParser *bp, int count) {
    uint8_t *p = bp->offsetPtr;
    uint8_t *end = bp->bs->endBufPtr;
    if (reinterpret_cast<uintptr_t>(p) > reinterpret_cast<uintptr_t>(end))
        p = end;
    for (int i = 0; i < count && p != end; i++)
        *p++ = static_cast<uint8_t>(bp->currentBits >> (24 - 8 * i));
    bp->offsetPtr = p;
    bp->overrun |= KIV_BP_WRITE_OVERRUN;
}

/* ---- BitStream operations ---------------------------------------------------- */

BitStream *BitStreamNew(int size) {
    if (size < 0)
        return nullptr;
    BitStream *bs = static_cast<BitStream *>(std::calloc(1, sizeof(BitStream)));
    if (!bs)
        return nullptr;
    if (size > 0) {
        bs->block = KivBlockNew(static_cast<size_t>(size), 0);
        if (!bs->block) {
            std::free(bs);
            return nullptr;
        }
        bs->buffer = bs->block->data;
    }
    bs->endDataPtr = bs->buffer;
    bs->endBufPtr = bs->buffer ? bs->buffer + size : nullptr;
    bs->size = size;
    bs->isVirtual = 0;
    bs->kind = KIV_STREAM_OWNED;
    return bs;
}

BitStream *KivBitStreamNewView(uint8_t *data, int size, int length, KivBlock *block) {
    if (size < 0 || length < 0 || length > size || (!data && size > 0))
        return nullptr;
    BitStream *bs = static_cast<BitStream *>(std::calloc(1, sizeof(BitStream)));
    if (!bs)
        return nullptr;
    bs->buffer = data;
    bs->endDataPtr = data ? data + length : nullptr;
    bs->endBufPtr = data ? data + size : nullptr;
    bs->size = size;
    bs->isVirtual = 1;
    bs->kind = KIV_STREAM_FOREIGN;
    bs->block = KivBlockRetain(block);
    return bs;
}

int BitStreamFree(BitStream *bs) {
    if (!bs)
        return 0;
    if (IsMapped(bs))
        return -1;
    ReleaseBuffer(bs);
    std::free(bs);
    return 0;
}

void BitStreamFreeBuffer(BitStream *bs) {
    if (bs && IsOwning(bs))
        ReleaseBuffer(bs);
}

int BitStreamResize(BitStream *bs, int size) {
    if (size < 0 || !IsOwning(bs))
        return -1;
    if (size == bs->size)
        return 0;
    int64_t length = std::min<int64_t>(DataLength(bs), size);
    if (size == 0) {
        ReleaseBuffer(bs);
        return 0;
    }
    KivBlock *block = KivBlockNew(static_cast<size_t>(size), 0);
    if (!block)
        return -1;
    size_t keep = static_cast<size_t>(std::min(bs->size, size));
    if (keep)
        std::memcpy(block->data, bs->buffer, keep);
    ReleaseBuffer(bs);
    bs->block = block;
    bs->buffer = block->data;
    bs->endDataPtr = bs->buffer + length;
    bs->endBufPtr = bs->buffer + size;
    bs->size = size;
    return 0;
}

int BitStreamShareBuffer(BitStream *src, BitStream *dest) {
    if (src == dest)
        return 0;
    if (IsMapped(dest))
        return -1;
    /* Take the new reference before letting go of the old one, in case dest already
     * shows src's memory. */
    KivBlock *block = KivBlockRetain(src->block);
    ReleaseBuffer(dest);
    dest->buffer = src->buffer;
    dest->endDataPtr = src->endDataPtr;
    dest->endBufPtr = src->endBufPtr;
    dest->size = src->size;
    dest->isVirtual = 1;
    dest->kind = KIV_STREAM_FOREIGN;
    dest->block = block;
    return 0;
}

int BitStreamBytesLeft(BitStream *bs, int offset) {
    int64_t left = DataLength(bs) - static_cast<int64_t>(offset);
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

int BitStreamShift(BitStream *bs, int offset) {
    if (offset < 0)
        return -1;
    int64_t length = DataLength(bs);
    if (offset >= length) {
        bs->endDataPtr = bs->buffer;
        return 0;
    }
    int64_t rest = length - offset;
    if (offset > 0)
        std::memmove(bs->buffer, bs->buffer + offset, static_cast<size_t>(rest));
    bs->endDataPtr = bs->buffer + rest;
    return 0;
}

int BitStreamDump(BitStream *src, int srcOffset, BitStream *dest, int destOffset, int length) {
    if (!KivRangeInside(srcOffset, length, src->size) ||
        !KivRangeInside(destOffset, length, dest->size))
        return -1;
    if (length > 0)
        std::memmove(dest->buffer + destOffset, src->buffer + srcOffset,
                     static_cast<size_t>(length));
    if (dest->buffer)
        dest->endDataPtr = dest->buffer + destOffset + length;
    return 0;
}

/*
 * Nonzero when every one of times pieces of length bytes, the k-th at
 * offset + k * step, lies inside [0, limit). The starts are linear in k, so
 * the first and the last piece bound them all.
 */
KIV_EXPORT int KivSegmentsInside(int64_t offset, int64_t length, int64_t step, int64_t times,
                                 int64_t limit) {
    if (times <= 0)
        return 1;
    if (length < 0)
        return 0;
    int64_t last = offset + (times - 1) * step;
    return KivRangeInside(offset, length, limit) && KivRangeInside(last, length, limit);
}

int BitStreamDumpSegments(BitStream *src, int srcOffset, BitStream *dest, int destOffset, int size,
                          int skip, int times) {
    if (times <= 0)
        return 0;
    int64_t srcStep = static_cast<int64_t>(size) + skip;
    if (!KivSegmentsInside(srcOffset, size, srcStep, times, src->size) ||
        !KivSegmentsInside(destOffset, size, size, times, dest->size))
        return -1;
    if (size == 0)
        return 0;
    for (int64_t k = 0; k < times; k++)
        std::memmove(dest->buffer + destOffset + k * size, src->buffer + srcOffset + k * srcStep,
                     static_cast<size_t>(size));
    return 0;
}

/* ---- BitParser operations ---------------------------------------------------- */

BitParser *BitParserNew(void) {
    BitParser *bp = static_cast<BitParser *>(std::calloc(1, sizeof(BitParser)));
    if (bp)
        bp->streamId = -1;
    return bp;
}

void BitParserFree(BitParser *bp) { std::free(bp); }

void BitParserWrap(BitParser *bp, BitStream *bs) {
    bp->bs = bs;
    bp->offsetPtr = bs->buffer;
    bp->base = bs->buffer;
    bp->currentBits = 0;
    bp->bitCount = 0;
    bp->overrun = 0;
    bp->streamId = KivIdOf(bs);
}

void BitParserSeek(BitParser *bp, int offset) {
    BitStream *bs = bp->bs;
    if (!bs)
        return;
    int32_t at = std::clamp(offset, 0, bs->size);
    bp->offsetPtr = bs->buffer ? bs->buffer + at : nullptr;
    bp->base = bs->buffer;
    bp->currentBits = 0;
    bp->bitCount = 0;
    bp->overrun = 0;
}

int BitParserTell(BitParser *bp) {
    BitStream *bs = bp->bs;
    if (!bs)
        return 0;
    intptr_t at = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(bp->offsetPtr) -
                                        reinterpret_cast<uintptr_t>(bs->buffer));
    return static_cast<int>(std::clamp<intptr_t>(at, 0, bs->size));
}

/* ---- The parser check of the command layer ----------------------------------- */

namespace kiv {

bool CheckBitParser(Cmd &c, BitParser *bp, const char *arg) {
    if (!bp->bs)
        return c.fail("%s : bitparser %s has no attached bitstream", c.name(), arg);
    if (bp->streamId < 0)
        bp->streamId = KivIdOf(bp->bs);
    if (bp->streamId < 0 || KivGetTypedByNum(bp->streamId, KivType<BitStream>::prefix) != bp->bs)
        return c.fail("The bitstream associated with bitparser %s has been freed", arg);
    BitStream *bs = bp->bs;
    if (bp->base != bs->buffer) {
        /* The buffer moved (resize, shared anew) since the parser was positioned: keep the
         * byte offset, clamped to the new buffer, instead of pointing into released memory. */
        intptr_t at = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(bp->offsetPtr) -
                                            reinterpret_cast<uintptr_t>(bp->base));
        at = std::clamp<intptr_t>(at, 0, bs->size);
        bp->offsetPtr = bs->buffer ? bs->buffer + at : nullptr;
        bp->base = bs->buffer;
    }
    return true;
}

} // namespace kiv
