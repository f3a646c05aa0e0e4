/*
 * gif_testlib.h --
 *
 *	What the GIF GoogleTest files share: a bit parser on a stream that
 *	shows the given bytes and has a set capacity.
 */
#ifndef KIV_GIF_TESTLIB_H
#define KIV_GIF_TESTLIB_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kiv/bitstream.h"

namespace kiv_test {

/*
 * A parser on a stream of capacity bytes (at least the data's length)
 * whose data are the given bytes; the stream is a view of the vector it
 * holds, so the buffer ends exactly at the capacity.
 */
struct Stream {
    std::vector<uint8_t> bytes;
    BitStream *bs;
    BitParser *bp;
    Stream(std::vector<uint8_t> data, size_t capacity) : bytes(std::move(data)) {
        size_t length = bytes.size();
        bytes.resize(capacity ? capacity : 1);
        bs = KivBitStreamNewView(bytes.data(), static_cast<int>(capacity), static_cast<int>(length),
                                 nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    std::vector<uint8_t> data() const { return std::vector<uint8_t>(bs->buffer, bs->endDataPtr); }
};

} // namespace kiv_test

#endif /* KIV_GIF_TESTLIB_H */
