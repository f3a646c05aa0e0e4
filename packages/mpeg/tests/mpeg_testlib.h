/*
 * mpeg_testlib.h --
 *
 *	What the MPEG GoogleTest files share: a bit parser on a stream that
 *	holds exactly the given bytes.
 */
#ifndef KIV_MPEG_TESTLIB_H
#define KIV_MPEG_TESTLIB_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "kiv/bitstream.h"

namespace kiv_test {

/*
 * A reader over exactly the given bytes, or a writer with room bytes more.
 * With no room the buffer ends where the data do, so a read past the data
 * is also a read past the allocation under the sanitizers.
 */
struct Stream {
    explicit Stream(const std::vector<uint8_t> &bytes, int room = 0) {
        bs = BitStreamNew(static_cast<int>(bytes.size()) + room);
        if (!bytes.empty())
            std::memcpy(bs->buffer, bytes.data(), bytes.size());
        bs->endDataPtr = bs->buffer + bytes.size();
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    /* The byte cursor, unclamped: a cursor outside the buffer shows as such. */
    int tell() const { return static_cast<int>(bp->offsetPtr - bs->buffer); }
    std::vector<uint8_t> data() const { return {bs->buffer, bs->endDataPtr}; }
    BitStream *bs;
    BitParser *bp;
};

} // namespace kiv_test

#endif /* KIV_MPEG_TESTLIB_H */
