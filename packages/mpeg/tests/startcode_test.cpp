// Start-code search and the header primitives from C: the fast search
// against the byte-window reference and a reference written here, over
// random buffers dense in 00 and 01 bytes, every start and end; the bit
// level end-of-slice test; the end-code writers; and encode/parse round
// trips of random field values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kiv/mpeg.h"
#include "mpeg_testlib.h"

namespace {

using kiv_test::Stream;

// The obvious search: a code at i needs bytes i..i+3 inside [0, n).
long RefFind(const std::vector<uint8_t> &d, size_t from, size_t end) {
    for (size_t i = from; i + 4 <= end; i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            return static_cast<long>(i);
    return -1;
}

std::vector<uint8_t> RandomBytes(std::mt19937 &rng, size_t n) {
    // Mostly 00 and 01 so that codes, near-codes and long zero runs are common.
    std::vector<uint8_t> d(n);
    for (auto &b : d) {
        unsigned r = rng() % 8;
        b = r < 4 ? 0 : r < 6 ? 1 : static_cast<uint8_t>(rng());
    }
    return d;
}

TEST(StartCodeSearch, FastAndScalarMatchTheReferenceEverywhere) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; round++) {
        size_t n = rng() % 70;
        std::vector<uint8_t> d = RandomBytes(rng, n);
        // A heap copy of exactly n bytes: any read outside is caught by ASan.
        uint8_t *heap = static_cast<uint8_t *>(std::malloc(n ? n : 1));
        if (n)
            std::memcpy(heap, d.data(), n);
        for (size_t from = 0; from <= n; from++) {
            for (size_t end = from; end <= n; end++) {
                long want = RefFind(d, from, end);
                const uint8_t *fast = KivMpegFindStartCode(heap + from, heap + end);
                const uint8_t *slow = KivMpegFindStartCodeScalar(heap + from, heap + end);
                ASSERT_EQ(fast ? fast - heap : -1, want)
                    << "n=" << n << " from=" << from << " end=" << end;
                ASSERT_EQ(slow ? slow - heap : -1, want);
            }
        }
        std::free(heap);
    }
}

// Lengths that reach the 64- and 128-byte vector blocks and their tails.
TEST(StartCodeSearch, BlockSizedBuffersAtRandomBounds) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; round++) {
        size_t n = 64 + rng() % 600;
        std::vector<uint8_t> d(n);
        // Sparse codes in mostly-zero data: long zero runs and codes at block edges.
        for (auto &b : d)
            b = (rng() % 16) ? 0 : static_cast<uint8_t>(rng() % 3);
        uint8_t *heap = static_cast<uint8_t *>(std::malloc(n));
        std::memcpy(heap, d.data(), n);
        for (int k = 0; k < 400; k++) {
            size_t from = rng() % (n + 1), end = from + rng() % (n - from + 1);
            long want = RefFind(d, from, end);
            const uint8_t *fast = KivMpegFindStartCode(heap + from, heap + end);
            ASSERT_EQ(fast ? fast - heap : -1, want)
                << "n=" << n << " from=" << from << " end=" << end;
        }
        std::free(heap);
    }
}

TEST(StartCodeSearch, LongBuffersWithRareCodes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 20; round++) {
        std::vector<uint8_t> d(1 << 16);
        for (auto &b : d)
            b = static_cast<uint8_t>(rng() | 2); // never 00 or 01
        for (int k = 0; k < 30; k++) {
            size_t at = rng() % (d.size() - 4);
            d[at] = 0;
            d[at + 1] = 0;
            d[at + 2] = 1;
        }
        size_t from = 0;
        while (true) {
            long want = RefFind(d, from, d.size());
            const uint8_t *got = KivMpegFindStartCode(d.data() + from, d.data() + d.size());
            ASSERT_EQ(got ? got - d.data() : -1, want);
            if (want < 0)
                break;
            from = static_cast<size_t>(want) + 4;
        }
    }
}

TEST(NextStartCode, CountsAndCursor) {
    {
        Stream s({0x00, 0x00, 0x00, 0x01, 0xB3, 0x55});
        int count = -7;
        EXPECT_EQ(NextStartCode(s.bp, &count), 0x1B3);
        EXPECT_EQ(count, 5);
        EXPECT_EQ(s.tell(), 5);
        EXPECT_EQ(NextStartCode(s.bp, &count), 0); // one byte left: nothing moves
        EXPECT_EQ(count, 5);
        EXPECT_EQ(s.tell(), 5);
    }
    {
        Stream s({0x00, 0x00, 0x01});
        int count = -7;
        EXPECT_EQ(NextStartCode(s.bp, &count), 0);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(s.tell(), 0);
    }
    {
        // No code in six bytes: the scan ends at the end of the data.
        Stream s({0x00, 0x00, 0x02, 0x00, 0x00, 0x01});
        int count = -7;
        EXPECT_EQ(NextStartCode(s.bp, &count), 0);
        EXPECT_EQ(s.tell(), 6);
    }
}

TEST(NextStartCode, DumpCopiesTheConsumedBytes) {
    std::vector<uint8_t> in = {0xAA, 0xBB, 0x00, 0x00, 0x01, 0x00, 0xCC};
    Stream src(in), out({}, 16);
    int count = 0;
    EXPECT_EQ(DumpUntilNextStartCode(src.bp, out.bp, &count), 0x100);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(out.data(), std::vector<uint8_t>(in.begin(), in.begin() + 6));
    // A full output keeps what fits and records the overrun.
    Stream src2(in), small({}, 3);
    EXPECT_EQ(DumpUntilNextStartCode(src2.bp, small.bp, &count), 0x100);
    EXPECT_EQ(small.data(), std::vector<uint8_t>(in.begin(), in.begin() + 3));
    EXPECT_TRUE(Bp_WriteOverrun(small.bp));
}

TEST(Next23BitsIsZero, MatchesTheBitsAtEveryPosition) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        size_t n = 1 + rng() % 12;
        std::vector<uint8_t> d(n);
        for (auto &b : d)
            b = (rng() % 3) ? 0 : static_cast<uint8_t>(1u << (rng() % 8));
        for (size_t bit = 0; bit <= n * 8; bit++) {
            Stream s(d);
            // Position the reader at `bit` the way a decoder does: whole 16-bit reads then the
            // rest.
            size_t left = bit;
            while (left >= 16) {
                Bp_GetBits(s.bp, 16);
                left -= 16;
            }
            if (left)
                Bp_GetBits(s.bp, static_cast<int>(left));
            bool want = true;
            for (size_t k = bit; k < bit + 23 && k < n * 8; k++)
                if (d[k / 8] & (0x80 >> (k % 8)))
                    want = false;
            int result = -1;
            Next23BitsIsZero(s.bp, &result);
            ASSERT_EQ(result, want ? 1 : 0) << "bit " << bit;
            // Nothing consumed: the next bits read are the same.
            if (bit + 8 <= n * 8) {
                uint32_t next = Bp_GetBits(s.bp, 8);
                uint32_t expect = 0;
                for (int k = 0; k < 8; k++)
                    expect = (expect << 1) | ((d[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
                ASSERT_EQ(next, expect);
            }
        }
    }
}

TEST(EndCodes, EnderBacksUpToThePartlyReadByte) {
    Stream s({0x00, 0x00, 0x01, 0xB8, 0x12, 0x34, 0x56, 0x78, 0x9A});
    s.bp->offsetPtr += 4; // after the start code, byte-aligned
    Bp_GetBits(s.bp, 13); // 13 bits: into the second byte of the unit
    MpegSeqEnder(s.bp);
    // Aligned to byte 6 (the byte after the partly read one), the end code there, data cut after
    // it.
    std::vector<uint8_t> want = {0x00, 0x00, 0x01, 0xB8, 0x12, 0x34, 0x00, 0x00, 0x01};
    // Only 9 bytes of buffer: the fourth end-code byte does not fit and is recorded.
    EXPECT_EQ(s.data(), want);
    EXPECT_TRUE(Bp_WriteOverrun(s.bp));

    Stream t({0x00, 0x00, 0x01, 0xB8, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    t.bp->offsetPtr += 4;
    Bp_GetBits(t.bp, 13);
    MpegSeqEnder(t.bp);
    std::vector<uint8_t> want2 = {0x00, 0x00, 0x01, 0xB8, 0x12, 0x34, 0x00, 0x00, 0x01, 0xB7};
    EXPECT_EQ(t.data(), want2);
    EXPECT_EQ(t.tell(), 10);
}

TEST(Records, NewRecordsAreZeroFilled) {
    MpegSeqHdr *s = MpegSeqHdrNew();
    MpegGopHdr *g = MpegGopHdrNew();
    MpegPicHdr *p = MpegPicHdrNew();
    const uint8_t *bytes[] = {reinterpret_cast<uint8_t *>(s), reinterpret_cast<uint8_t *>(g),
                              reinterpret_cast<uint8_t *>(p)};
    size_t sizes[] = {sizeof *s, sizeof *g, sizeof *p};
    for (int k = 0; k < 3; k++)
        for (size_t i = 0; i < sizes[k]; i++)
            ASSERT_EQ(bytes[k][i], 0) << k << " " << i;
    MpegSeqHdrFree(s);
    MpegGopHdrFree(g);
    MpegPicHdrFree(p);
}

// Encode then parse gives back every field (as masked to its stream width).
TEST(RoundTrip, RandomSequenceHeaders) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 500; round++) {
        MpegSeqHdr h{};
        int values[64];
        h.width = static_cast<int16_t>(rng() % 4096);
        h.height = static_cast<int16_t>(rng() % 4096);
        h.aspectCode = rng() % 16;
        h.picRateCode = rng() % 16;
        h.bitRate = static_cast<int32_t>(rng() % 0x40000);
        h.bufferSize = static_cast<int32_t>(1 + rng() % 1023) * 2048;
        h.constrained = rng() % 2;
        if (rng() % 2) {
            for (int &v : values)
                v = 1 + rng() % 255;
            MpegSeqHdrSetIQT(&h, values);
        } else {
            MpegSeqHdrSetDefaultIQT(&h);
        }
        if (rng() % 2) {
            for (int &v : values)
                v = 1 + rng() % 255;
            MpegSeqHdrSetNIQT(&h, values);
        } else {
            MpegSeqHdrSetDefaultNIQT(&h);
        }
        Stream w({}, 200);
        int size = MpegSeqHdrEncode(&h, w.bp);
        ASSERT_EQ(size, 12 + 64 * (!!(h.matrixFlags & 1) + !!(h.matrixFlags & 2)));
        Stream r(w.data());
        MpegSeqHdr back;
        std::memset(&back, 0xEE, sizeof back);
        ASSERT_EQ(MpegSeqHdrParse(r.bp, &back), size);
        ASSERT_EQ(back.width, h.width);
        ASSERT_EQ(back.height, h.height);
        ASSERT_EQ(back.mbWidth, (h.width + 15) / 16);
        ASSERT_EQ(back.mbHeight, (h.height + 15) / 16);
        ASSERT_EQ(back.aspectCode, h.aspectCode);
        ASSERT_EQ(back.picRateCode, h.picRateCode);
        ASSERT_EQ(back.bitRate, h.bitRate);
        ASSERT_EQ(back.bufferSize, h.bufferSize);
        ASSERT_EQ(back.constrained, h.constrained);
        ASSERT_EQ(back.matrixFlags, h.matrixFlags);
        ASSERT_EQ(0, std::memcmp(back.intraMatrix, h.intraMatrix, 64));
        ASSERT_EQ(0, std::memcmp(back.nonIntraMatrix, h.nonIntraMatrix, 64));
    }
}

TEST(RoundTrip, RandomGopAndPictureHeaders) {
    std::mt19937 rng(77);
    for (int round = 0; round < 1000; round++) {
        MpegGopHdr g;
        MpegGopHdrSet(&g, rng() % 2, rng() % 32, rng() % 64, rng() % 64, rng() % 64, rng() % 2,
                      rng() % 2);
        MpegPicHdr p{};
        int type = 1 + rng() % 4;
        MpegPicHdrSet(&p, rng() % 1024, type, 0, rng() % 2, 1 + rng() % 7, rng() % 2,
                      1 + rng() % 7);
        p.vbvDelay = static_cast<uint16_t>(rng());
        Stream w({}, 32);
        ASSERT_EQ(MpegGopHdrEncode(&g, w.bp), 8);
        int picSize = MpegPicHdrEncode(&p, w.bp);
        ASSERT_EQ(picSize, type == 2 || type == 3 ? 9 : 8);
        Stream r(w.data());
        MpegGopHdr g2;
        MpegPicHdr p2{};
        ASSERT_EQ(MpegGopHdrParse(r.bp, &g2), 8);
        ASSERT_EQ(0, std::memcmp(&g, &g2, sizeof g));
        ASSERT_EQ(MpegPicHdrParse(r.bp, &p2), picSize);
        ASSERT_EQ(p2.temporalRef, p.temporalRef);
        ASSERT_EQ(p2.type, p.type);
        ASSERT_EQ(p2.vbvDelay, p.vbvDelay);
        if (type == 2 || type == 3) {
            ASSERT_EQ(p2.fullPelForward, p.fullPelForward);
            ASSERT_EQ(p2.forwardRSize, p.forwardRSize);
            ASSERT_EQ(p2.forwardF, 1 << p.forwardRSize);
        }
        if (type == 3) {
            ASSERT_EQ(p2.fullPelBackward, p.fullPelBackward);
            ASSERT_EQ(p2.backwardRSize, p.backwardRSize);
            ASSERT_EQ(p2.backwardF, 1 << p.backwardRSize);
        }
    }
}

TEST(Setters, TablesAndFCodes) {
    MpegSeqHdr h{};
    MpegSeqHdrSetAspectRatio(&h, 1.2015);
    EXPECT_EQ(h.aspectCode, 14);
    MpegSeqHdrSetAspectRatio(&h, 1.2);
    EXPECT_EQ(h.aspectCode, 14);
    MpegSeqHdrSetPicRate(&h, 23.976);
    EXPECT_EQ(h.picRateCode, 1);
    EXPECT_EQ(MpegSeqHdrGetPicRate(&h), 23.976);
    h.picRateCode = 9;
    EXPECT_EQ(MpegSeqHdrGetPicRate(&h), 0.0);
    MpegPicHdr p{};
    MpegPicHdrSetForwardFCode(&p, 3);
    EXPECT_EQ(p.forwardRSize, 2);
    EXPECT_EQ(p.forwardF, 4);
    // The VBV field 0 reads as 64 KiB and writes back as 32 units.
    Stream s({0x00, 0x00, 0x01, 0xB3, 0x01, 0x00, 0x10, 0x11, 0xFF, 0xFF, 0xE0, 0x00});
    ASSERT_EQ(MpegSeqHdrParse(s.bp, &h), 12);
    EXPECT_EQ(h.bufferSize, 65536);
    Stream w({}, 12);
    ASSERT_EQ(MpegSeqHdrEncode(&h, w.bp), 12);
    EXPECT_EQ(w.data()[10], 0xE1); // bit-rate bits, the marker, then 00001 of the field 32
}

} // namespace
