// Bit primitives and stream operations, against a plain bit-string model.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/bitstream.h"

namespace {

// A stream holding exactly the given bytes (capacity == length).
struct Fixture {
    BitStream *bs;
    BitParser *bp;
    // Without a capacity the buffer ends right after the data, so ASan catches a read of even one
    // byte too many. A given capacity must be at least the number of bytes, as they are copied
    // unchecked.
    explicit Fixture(const std::vector<uint8_t> &bytes, int capacity = -1) {
        int size = capacity < 0 ? static_cast<int>(bytes.size()) : capacity;
        bs = BitStreamNew(size);
        // For an empty vector and size 0 the buffer is null, so the copy is skipped.
        if (!bytes.empty())
            std::memcpy(bs->buffer, bytes.data(), bytes.size());
        bs->endDataPtr = bs->buffer + bytes.size();
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Fixture() {
        // The parser points into the stream and is therefore released first.
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    std::vector<uint8_t> data() const { return {bs->buffer, bs->endDataPtr}; }
};

// After each step offsetPtr * 8 - bitCount is the number of bits consumed. Taking 1 bit loads two
// bytes and leaves 15. The next 4 bits trigger another load, giving 4 * 8 - 27 = 5. The offset can
// thus run beyond the data, and aligning moves it back to the first byte not yet used.
TEST(BitPrimitives, ReadEdgeCases) {
    // The documented examples of the read side, one row each.
    struct Step {
        char op; // g get, a align
        int n;
        uint32_t expect; // value for g
        ptrdiff_t offsetAfter;
        int bitCountAfter;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<Step> steps;
    } cases[] = {
        {{0xB7, 0xF8}, {{'g', 1, 1, 2, 15}, {'g', 4, 6, 4, 27}, {'g', 8, 255, 4, 19}}},
        {{0xB7, 0xF8, 0x00}, {{'g', 5, 0x16, 2, 11}, {'a', 0, 0, 1, 0}}},
        {{0xB7, 0xF8, 0x12, 0x34}, {{'g', 13, 0x16FF, 2, 3}, {'a', 0, 0, 2, 0}}},
        {{0x12, 0x34, 0x56}, {{'g', 16, 0x1234, 2, 0}, {'g', 8, 0x56, 4, 8}, {'a', 0, 0, 3, 0}}},
    };
    // The steps of a case share one parser, so each expectation builds on the state left by the
    // previous step.
    for (auto &tc : cases) {
        Fixture f(tc.bytes);
        for (auto &s : tc.steps) {
            if (s.op == 'g') {
                EXPECT_EQ(Bp_GetBits(f.bp, s.n), s.expect);
            } else {
                Bp_ByteAlign(f.bp);
            }
            EXPECT_EQ(f.bp->offsetPtr - f.bs->buffer, s.offsetAfter);
            EXPECT_EQ(f.bp->bitCount, s.bitCountAfter);
        }
    }
}

TEST(BitPrimitives, WriteEdgeCases) {
    struct Case {
        std::vector<std::pair<int, uint32_t>> puts;
        std::vector<uint8_t> expect;
    } cases[] = {
        {{{3, 0b101}}, {0xA0}},
        {{{12, 0xABC}}, {0xAB, 0xC0}},
        {{{16, 0xBEEF}}, {0xBE, 0xEF}},
        {{{1, 1}, {4, 6}, {8, 0xFF}, {3, 0}}, {0xB7, 0xF8}},
        {{{8, 0x1FF}}, {0xFF}}, // value masked to n bits
        {{}, {}},
    };
    for (auto &tc : cases) {
        Fixture f({}, 8);
        for (auto [n, v] : tc.puts)
            Bp_PutBits(f.bp, n, v);
        // Aligning pads the last partial byte with zeros, so the three bits 101 become 0xA0. With
        // nothing written it must not add a byte, as the last case checks.
        Bp_OutByteAlign(f.bp);
        EXPECT_EQ(f.data(), tc.expect);
        EXPECT_EQ(f.bp->bitCount, 0);
        EXPECT_FALSE(Bp_WriteOverrun(f.bp));
    }
}

// The model: a bit string, positions in bits, zeros past the end.
struct Model {
    std::vector<bool> bits;
    // The first bit taken becomes the highest of the result. Positions past the end count as
    // zeros, the same as the parser is expected to deliver.
    uint32_t take(size_t pos, int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 1) | (pos + i < bits.size() ? bits[pos + i] : 0);
        return v;
    }
};

TEST(BitPrimitives, RandomPutThenMixedReads) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        Model m;
        std::vector<std::pair<int, uint32_t>> puts;
        int count = std::uniform_int_distribution<int>(0, 200)(rng);
        // At most 200 puts of 16 bits make 400 bytes, and an alignment takes the place of a put
        // and adds at most 7 bits. 512 bytes are therefore always enough, and an overrun here is
        // an error.
        Fixture w({}, 512);
        for (int i = 0; i < count; i++) {
            if (rng() % 16 == 0) {
                Bp_OutByteAlign(w.bp);
                while (m.bits.size() % 8)
                    m.bits.push_back(false);
                continue;
            }
            int n = std::uniform_int_distribution<int>(1, 16)(rng);
            // The value keeps all its 32 random bits, so Bp_PutBits has to ignore those above n.
            // The model stores just the low n bits.
            uint32_t v = rng();
            Bp_PutBits(w.bp, n, v);
            for (int b = n - 1; b >= 0; b--)
                m.bits.push_back((v >> b) & 1);
        }
        Bp_OutByteAlign(w.bp);
        while (m.bits.size() % 8)
            m.bits.push_back(false);
        ASSERT_FALSE(Bp_WriteOverrun(w.bp));
        std::vector<uint8_t> bytes = w.data();
        ASSERT_EQ(bytes.size() * 8, m.bits.size());
        for (size_t i = 0; i < m.bits.size(); i++)
            ASSERT_EQ((bytes[i / 8] >> (7 - i % 8)) & 1, m.bits[i] ? 1 : 0);

        // Read back into a buffer of exactly the data size, a little past the end too.
        Fixture r(bytes);
        // pos is the model's position in bits. lastConsumed limits how far the next unget may go
        // back, since only bits just taken are sure to be still held by the parser.
        size_t pos = 0;
        int lastConsumed = 0;
        while (pos < m.bits.size() + 40) {
            int op = rng() % 10;
            int n = std::uniform_int_distribution<int>(1, 16)(rng);
            if (op < 4) {
                ASSERT_EQ(Bp_GetBits(r.bp, n), m.take(pos, n)) << "at bit " << pos;
                pos += n;
                lastConsumed = n;
            } else if (op < 6) {
                ASSERT_EQ(Bp_PeekBits(r.bp, n), m.take(pos, n));
                Bp_FlushBits(r.bp, n);
                pos += n;
                lastConsumed = n;
            } else if (op == 6 && lastConsumed > 0 && r.bp->bitCount + lastConsumed <= 32) {
                // The condition above also keeps bitCount within 32, the most the parser can hold.
                // Ungetting more than that is capped and would no longer match the model.
                int k = std::uniform_int_distribution<int>(1, lastConsumed)(rng);
                Bp_UngetBits(r.bp, k);
                pos -= k;
                // Cleared so that a second unget cannot reach behind the bits of the last read.
                lastConsumed = 0;
            } else if (op == 7) {
                Bp_ByteAlign(r.bp);
                // Rounds up to the next byte boundary and leaves an aligned position alone: 13
                // becomes 16, and 16 stays.
                pos = (pos + 7) / 8 * 8;
                lastConsumed = 0;
            } else if (op == 8) {
                int k = std::uniform_int_distribution<int>(0, 40)(rng);
                Bp_RestoreAnyBits(r.bp, k);
                // Unlike unget, this step may go back over any distance, and it stops at the start
                // of the data.
                pos = pos >= static_cast<size_t>(k) ? pos - k : 0;
                lastConsumed = 0;
            }
            // Standing exactly at the end is not past it. The flag must also go away again when a
            // step back returns into the data. An op that does nothing still checks this.
            ASSERT_EQ(Bp_ReadPastEnd(r.bp) != 0, pos > m.bits.size()) << "at bit " << pos;
        }
    }
}

// Every length 0..64 read to its last bit (and beyond) from a buffer of exactly that size:
// ASan sees any load outside it.
TEST(BitPrimitives, ReadsToLastBitAtEveryLength) {
    for (int len = 0; len <= 64; len++) {
        std::vector<uint8_t> bytes(len);
        for (int i = 0; i < len; i++)
            bytes[i] = static_cast<uint8_t>(i * 37 + 1);
        for (int width : {1, 3, 7, 8, 13, 16}) {
            Fixture f(bytes);
            int64_t total = int64_t(len) * 8;
            int64_t pos = 0;
            Model m;
            for (uint8_t b : bytes)
                for (int i = 7; i >= 0; i--)
                    m.bits.push_back((b >> i) & 1);
            // Reads only while a full width fits, so the flag has to stay clear up to here even if
            // the parser has loaded ahead.
            while (pos + width <= total) {
                ASSERT_EQ(Bp_GetBits(f.bp, width), m.take(pos, width));
                pos += width;
            }
            EXPECT_FALSE(Bp_ReadPastEnd(f.bp));
            EXPECT_EQ(Bp_GetBits(f.bp, 16), m.take(pos, 16)); // the tail then zeros
            // Fewer than width bits were left after the loop, and width is at most 16, so this
            // read always crosses the end.
            EXPECT_EQ(Bp_ReadPastEnd(f.bp) != 0, pos + 16 > total);
            // Aligning drops the bits still held, so the byte reads after the seek begin with byte
            // 0 and not with leftovers.
            Bp_ByteAlign(f.bp);
            BitParserSeek(f.bp, 0);
            for (int i = 0; i < len; i++)
                ASSERT_EQ(Bp_GetByte(f.bp), bytes[i]);
            EXPECT_EQ(Bp_GetByte(f.bp), 0u);
            EXPECT_TRUE(Bp_ReadPastEnd(f.bp));
        }
    }
}

// A buffer ending exactly at a page boundary followed by an inaccessible page: reading to
// the last bit never faults.
TEST(BitPrimitives, PageEndReadsWithoutFault) {
    long page = sysconf(_SC_PAGESIZE);
    for (int pages : {1, 2}) {
        size_t len = static_cast<size_t>(page) * pages;
        auto *mem = static_cast<uint8_t *>(
            mmap(nullptr, len + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(mem, MAP_FAILED);
        // The last page loses all access rights, so a load that touches even one byte beyond len
        // faults at once.
        ASSERT_EQ(mprotect(mem + len, page, PROT_NONE), 0);
        for (size_t i = 0; i < len; i++)
            mem[i] = static_cast<uint8_t>(i);
        BitStream *bs =
            KivBitStreamNewView(mem, static_cast<int>(len), static_cast<int>(len), nullptr);
        BitParser *bp = BitParserNew();
        for (int start = 0; start < 3; start++) {
            BitParserWrap(bp, bs);
            // Starting 3, 2 and 1 bytes before the end covers both parities, so a load of two
            // bytes would straddle the page boundary in some of the runs.
            BitParserSeek(bp, static_cast<int>(len) - 3 + start);
            // Adding up the results gives the reads a use. 40 reads of 5 bits are 200 bits, far
            // more than the 24 that remain at most.
            uint32_t sum = 0;
            for (int i = 0; i < 40; i++)
                sum += Bp_GetBits(bp, 5);
            (void)sum;
            EXPECT_TRUE(Bp_ReadPastEnd(bp));
        }
        BitParserFree(bp);
        BitStreamFree(bs);
        // The memory was mapped by the test and is unmapped here, after the stream that views it
        // has been released.
        munmap(mem, len + page);
    }
}

TEST(BitPrimitives, WritesStopAtEndOfBuffer) {
    for (int capacity = 0; capacity <= 5; capacity++) {
        Fixture f({}, capacity);
        // Ten puts make 120 bits or 15 bytes, three times the largest capacity tried.
        for (int i = 0; i < 10; i++)
            Bp_PutBits(f.bp, 12, 0xABC);
        Bp_OutByteAlign(f.bp);
        Bp_PutByte(f.bp, 0x55);
        EXPECT_TRUE(Bp_WriteOverrun(f.bp));
        EXPECT_EQ(f.bs->endDataPtr - f.bs->buffer, capacity);
        EXPECT_LE(f.bp->offsetPtr, f.bs->endBufPtr);
        // What fitted is the true prefix of the bit string.
        std::vector<uint8_t> expect = {0xAB, 0xCA, 0xBC, 0xAB, 0xCA};
        expect.resize(capacity);
        EXPECT_EQ(f.data(), expect);
    }
}

TEST(BitPrimitives, PutByteAndGetByte) {
    Fixture f({}, 4);
    Bp_PutByte(f.bp, 0x00);
    Bp_PutByte(f.bp, 0x01);
    Bp_PutBits(f.bp, 4, 0xB);
    Bp_OutByteAlign(f.bp);
    EXPECT_EQ(f.data(), (std::vector<uint8_t>{0x00, 0x01, 0xB0}));
    // The same parser turns from writing to reading. This works because aligning has first written
    // out the pending four bits as 0xB0.
    BitParserSeek(f.bp, 0);
    EXPECT_EQ(Bp_GetByte(f.bp), 0u);
    EXPECT_EQ(Bp_GetByte(f.bp), 1u);
    EXPECT_EQ(Bp_GetBits(f.bp, 4), 0xBu);
}

TEST(BitPrimitives, UngetAndRestoreClampAtStart) {
    Fixture f({0xF0, 0x0F});
    Bp_UngetBits(f.bp, 40); // misuse: capped, no undefined shift
    EXPECT_EQ(f.bp->bitCount, 32);
    // With 32 bits held at offset 0, stepping back by whole bytes would land four bytes before the
    // buffer; the pointer must stop at its start.
    Bp_ByteAlign(f.bp);
    EXPECT_EQ(f.bp->offsetPtr, f.bs->buffer);
    Bp_GetBits(f.bp, 3);
    // Only 3 bits were consumed, so going back 100 ends at bit 0 and the first byte is read again.
    Bp_RestoreAnyBits(f.bp, 100);
    EXPECT_EQ(Bp_GetBits(f.bp, 8), 0xF0u);
}

TEST(BitStreamOps, NewResizeShiftDump) {
    BitStream *empty = BitStreamNew(0);
    EXPECT_EQ(empty->buffer, nullptr);
    // A stream made with size 0 has no buffer, and resizing gives it one. The data length stays 0
    // because new room is not data.
    EXPECT_EQ(BitStreamResize(empty, 16), 0);
    EXPECT_NE(empty->buffer, nullptr);
    EXPECT_EQ(BitStreamBytesLeft(empty, 0), 0);
    BitStreamFree(empty);
    EXPECT_EQ(BitStreamNew(-1), nullptr);

    BitStream *bs = BitStreamNew(10);
    for (int i = 0; i < 10; i++)
        bs->buffer[i] = static_cast<uint8_t>(i);
    // Writing straight into the buffer does not move the end of the data, so it is set by hand.
    bs->endDataPtr = bs->endBufPtr;
    EXPECT_EQ(BitStreamBytesLeft(bs, 4), 6);
    EXPECT_EQ(BitStreamBytesLeft(bs, 11), 0);
    // 10 minus the smallest int is beyond the int range, so the result stops at the largest int
    // instead of wrapping.
    EXPECT_EQ(BitStreamBytesLeft(bs, INT32_MIN), INT32_MAX);
    // Shifting drops the first three bytes and moves 3 to 9 to the front. A shift by more than is
    // held just empties the stream, while a negative one is refused.
    EXPECT_EQ(BitStreamShift(bs, 3), 0);
    EXPECT_EQ(BitStreamBytesLeft(bs, 0), 7);
    EXPECT_EQ(bs->buffer[0], 3);
    EXPECT_EQ(bs->buffer[6], 9);
    EXPECT_EQ(BitStreamShift(bs, -1), -1);
    EXPECT_EQ(BitStreamShift(bs, 100), 0);
    EXPECT_EQ(BitStreamBytesLeft(bs, 0), 0);

    BitStream *dst = BitStreamNew(20);
    dst->endDataPtr = dst->endBufPtr;
    // The source holds no data after the last shift, yet the copy succeeds: the limits are those
    // of the buffers. The destination's data now ends at 5 + 3 = 8, although it reached 20 before.
    // The refused calls would end at 11 of 10 and at 21 of 20 bytes.
    EXPECT_EQ(BitStreamDump(bs, 0, dst, 5, 3), 0);
    EXPECT_EQ(BitStreamBytesLeft(dst, 0), 8);
    EXPECT_EQ(BitStreamDump(bs, 8, dst, 0, 3), -1);
    EXPECT_EQ(BitStreamDump(bs, 0, dst, 18, 3), -1);
    EXPECT_EQ(BitStreamDump(bs, 0, dst, 0, -1), -1);

    // 188-byte pieces of 192-byte units.
    BitStream *ts = BitStreamNew(192 * 3);
    // The last four bytes of each unit are filler, so a wrong step between pieces brings 0xEE into
    // the result.
    for (int i = 0; i < 192 * 3; i++)
        ts->buffer[i] = static_cast<uint8_t>(i % 192 < 188 ? i : 0xEE);
    BitStream *es = BitStreamNew(188 * 3);
    EXPECT_EQ(BitStreamDumpSegments(ts, 0, es, 0, 188, 4, 3), 0);
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 188; i++)
            ASSERT_EQ(es->buffer[k * 188 + i], static_cast<uint8_t>(k * 192 + i));
    // Four pieces need 4 * 188 = 752 bytes and the destination has 564, so the call is refused as
    // a whole. The huge counts further down must be refused as well, although their total would
    // wrap in 32 bits.
    EXPECT_EQ(BitStreamDumpSegments(ts, 0, es, 0, 188, 4, 4), -1);
    EXPECT_EQ(BitStreamDumpSegments(ts, 0, es, 0, 188, 4, 0), 0);
    EXPECT_EQ(BitStreamDumpSegments(ts, 0, es, 0, 1 << 30, 1 << 30, INT32_MAX), -1);
    for (BitStream *s : {bs, dst, ts, es})
        BitStreamFree(s);
}

TEST(BitStreamOps, SharedBufferOutlivesOwner) {
    BitStream *src = BitStreamNew(8);
    std::memcpy(src->buffer, "abcdefgh", 8);
    src->endDataPtr = src->endBufPtr;
    BitStream *dest = BitStreamNew(4);
    // The destination gives up its own four bytes and uses the source's memory, which lives until
    // the last stream using it is gone. This is why the owner may be resized or freed first.
    EXPECT_EQ(BitStreamShareBuffer(src, dest), 0);
    EXPECT_EQ(dest->isVirtual, 1);
    EXPECT_EQ(BitStreamResize(dest, 100), -1); // foreign: refused
    EXPECT_EQ(BitStreamResize(src, 100), 0);   // dest keeps the old memory
    EXPECT_EQ(std::memcmp(dest->buffer, "abcdefgh", 8), 0);
    EXPECT_EQ(BitStreamFree(src), 0);
    EXPECT_EQ(std::memcmp(dest->buffer, "abcdefgh", 8), 0); // ASan: still valid
    // Sharing a stream with itself must succeed without dropping the memory it stands on.
    EXPECT_EQ(BitStreamShareBuffer(dest, dest), 0);
    EXPECT_EQ(BitStreamFree(dest), 0);
}

TEST(BitParserOps, SeekAndTellClamp) {
    Fixture f({1, 2, 3, 4}, 10);
    // The upper limit is the capacity of 10, not the data length of 4, so a position may lie
    // beyond the data.
    BitParserSeek(f.bp, 100);
    EXPECT_EQ(BitParserTell(f.bp), 10);
    BitParserSeek(f.bp, -5);
    EXPECT_EQ(BitParserTell(f.bp), 0);
    BitParserSeek(f.bp, 2);
    EXPECT_EQ(Bp_GetBits(f.bp, 8), 3u);
}

} // namespace
