/*
 * fuzz_support.h --
 *
 *	Pieces every fuzz target shares: a check that stops the run on a broken
 *	invariant, and a parser over an exact-size copy of the input, so that a
 *	read past the data lands outside the allocation and the sanitizer sees it.
 */
#ifndef KIV_FUZZ_SUPPORT_H
#define KIV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kiv/bitstream.h"

namespace fuzz {

/* A broken invariant is a finding: stop here, where the stack shows it. */
inline void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

/*
 * A stream of capacity bytes whose first length bytes are the data (capacity
 * may exceed the data for writers), and a parser wrapped on it.
 */
struct Stream {
    std::unique_ptr<uint8_t[]> bytes;
    BitStream *bs;
    BitParser *bp;
    Stream(const uint8_t *data, size_t length, size_t capacity) {
        bytes.reset(new uint8_t[capacity ? capacity : 1]);
        if (length)
            std::memcpy(bytes.get(), data, length < capacity ? length : capacity);
        bs = KivBitStreamNewView(capacity ? bytes.get() : nullptr, static_cast<int>(capacity),
                                 static_cast<int>(length < capacity ? length : capacity), nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    Stream(const uint8_t *data, size_t length) : Stream(data, length, length) {}
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int tell() const { return BitParserTell(bp); }
    /* The cursor lies within the data. */
    bool inside() const { return bp->offsetPtr >= bs->buffer && bp->offsetPtr <= bs->endDataPtr; }
};

} // namespace fuzz

#endif
