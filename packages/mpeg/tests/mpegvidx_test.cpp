// The video index from C: random indexes through the stored form, every
// cut of a stored form and random bytes read from streams of exactly that
// size (a read past the data is a read past the allocation under the
// sanitizers), and an encode behind pending bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv/mpegvidx.h"
#include "mpeg_testlib.h"

namespace {

using kiv_test::Stream;

// A GOP-like index of n pictures in stream order with random positions.
MpegVideoIndex *RandomIndex(std::mt19937 &rng, int n) {
    MpegVideoIndex *v = MpegVideoIndexNew(n);
    int lastAnchor = 0;
    for (int k = 0; k < n; k++) {
        // The types repeat every 12 pictures as 1 3 3 2 3 3 2 3 3 2 3 3, so k = 12 starts the next
        // group with a 1.
        int type = k % 12 == 0 ? 1 : (k % 3 == 0 ? 2 : 3);
        // A zero or negative distance back to the latest picture that is not type 3: at k = 5
        // lastAnchor is 3, giving -2.
        int past = type == 1 ? 0 : lastAnchor - k;
        EXPECT_EQ(MpegVideoIndexTableAdd(v, k, static_cast<int>(rng()), type,
                                         static_cast<int>(rng()), past, k % 7 - 3),
                  0);
        // Updated only after the add, so a type 2 picture points at the anchor before it and not
        // at itself: k = 6 stores 3 - 6 = -3.
        if (type != 3)
            lastAnchor = k;
    }
    return v;
}

TEST(MpegVideoIndex, RandomIndexesRoundTrip) {
    std::mt19937 rng(7);
    for (int n : {0, 1, 13, 200}) {
        MpegVideoIndex *v = RandomIndex(rng, n);
        // Four bytes of count plus 12 for each entry, with no slack, so an encode that needed more
        // could not succeed.
        Stream out({}, 4 + 12 * n);
        ASSERT_EQ(MpegVideoIndexEncode(v, out.bp), 4 + 12 * n);
        Stream in(out.data());
        MpegVideoIndex *w = MpegVideoIndexNew(0);
        ASSERT_EQ(MpegVideoIndexParse(in.bp, w), 4 + 12 * n);
        ASSERT_EQ(w->count, n);
        for (int k = 0; k < n; k++)
            EXPECT_EQ(std::memcmp(&v->table[k], &w->table[k], sizeof(MpegVideoIndexEntry)), 0);
        MpegVideoIndexFree(v);
        MpegVideoIndexFree(w);
    }
}

TEST(MpegVideoIndex, CutAndRandomStoredFormsAreRefusedCleanly) {
    std::mt19937 rng(11);
    MpegVideoIndex *v = RandomIndex(rng, 30);
    Stream out({}, 4 + 12 * 30);
    ASSERT_GT(MpegVideoIndexEncode(v, out.bp), 0);
    std::vector<uint8_t> good = out.data();
    // The full length is left out, since it would parse. Cuts below 4 lose part of the count;
    // later ones keep a count of 30 with too few entries behind it.
    for (size_t cut = 0; cut < good.size(); cut++) {
        Stream in({good.begin(), good.begin() + static_cast<long>(cut)});
        MpegVideoIndex *w = MpegVideoIndexNew(2);
        EXPECT_EQ(MpegVideoIndexParse(in.bp, w), MPEG_VIDX_END_OF_DATA) << cut;
        // A refused parse must leave both the cursor and the index as they were.
        EXPECT_EQ(in.bp->offsetPtr, in.bs->buffer);
        EXPECT_EQ(w->count, 0);
        MpegVideoIndexFree(w);
    }
    for (int round = 0; round < 500; round++) {
        std::vector<uint8_t> bytes(rng() % 64);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(rng());
        // With these bytes cleared the little-endian count is just bytes[0]. At most 63 bytes hold
        // four whole entries (4 + 4 * 12 = 52), so an unmasked 32-bit count would hardly ever fit
        // and the lookups below would seldom run.
        if (bytes.size() >= 4 && round % 2)
            bytes[1] = bytes[2] = bytes[3] = 0; /* small counts */
        Stream in(bytes);
        MpegVideoIndex *w = MpegVideoIndexNew(0);
        int r = MpegVideoIndexParse(in.bp, w);
        if (r >= 0) {
            MpegVideoIndex *o = MpegVideoIndexNew(8);
            // Random types and distances may not resolve, so only the upper bound of the result is
            // checked.
            for (int k = 0; k < w->count; k++)
                EXPECT_LE(MpegVideoIndexFindRefs(w, o, k), 1);
            MpegVideoIndexFree(o);
        }
        MpegVideoIndexFree(w);
    }
    MpegVideoIndexFree(v);
}

TEST(MpegVideoIndex, EncodeBehindPendingBitsStartsAtTheNextByte) {
    MpegVideoIndex *v = MpegVideoIndexNew(1);
    ASSERT_EQ(MpegVideoIndexTableAdd(v, 0, 0x01020304, 1, 9, 0, 0), 0);
    // One byte for the pending bits, 4 for the count and 12 for the entry; the encode's answer of
    // 16 leaves out the first.
    Stream out({}, 17);
    Bp_PutBits(out.bp, 3, 5);
    ASSERT_EQ(MpegVideoIndexEncode(v, out.bp), 16);
    std::vector<uint8_t> d = out.data();
    ASSERT_EQ(d.size(), 17u);
    // The three bits 101, padded with zeros to 10100000.
    EXPECT_EQ(d[0], 0xA0);
    EXPECT_EQ(d[1], 1); /* count, little-endian */
    EXPECT_EQ(d[6], 1); /* type */
    // The position fills d[9] to d[12], lowest byte first.
    EXPECT_EQ(d[9], 0x04);
    EXPECT_EQ(d[12], 0x01);
    // Enough for the index alone but not for the pending byte before it.
    Stream small({}, 16);
    Bp_PutBits(small.bp, 3, 5);
    EXPECT_EQ(MpegVideoIndexEncode(v, small.bp), MPEG_VIDX_NO_ROOM);
    EXPECT_EQ(small.bp->offsetPtr, small.bs->buffer);
    MpegVideoIndexFree(v);
}

} // namespace
