/*
 * gif_hdr_test.cpp --
 *
 *	The GIF header functions from C: the bits of every table size against
 *	a plain model, parsers whose position lies outside the data, and
 *	writers at the very end of a buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gif_testlib.h"
#include "kiv/gif.h"

namespace {

using kiv_test::Stream;

TEST(GifCtBits, MatchesTheLeastPowerOfTwoHoldingTheSize) {
    for (int size = -3; size <= 300; size++) {
        int clamped = size < 0 ? 0 : size > 256 ? 256 : size;
        int expected = 1;
        while ((1 << expected) < clamped)
            expected++;
        EXPECT_EQ(GifCtBits(size), expected) << size;
    }
    GifImgHdr img{};
    EXPECT_EQ(GifImgHdrSetCtSize(&img, 129), 8);
    EXPECT_EQ(img.ctSize, 129);
}

TEST(GifParse, APositionPastTheDataReadsNothing) {
    Stream s({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C}, 64);
    /* The parser was moved past the data by a caller (for example after a stream shrank). */
    s.bp->offsetPtr = s.bs->buffer + 40;
    GifSeqHdr seq{};
    EXPECT_EQ(GifSeqHdrParse(s.bp, &seq), KIV_GIF_NOT_ENOUGH_DATA);
    GifImgHdr img{};
    EXPECT_EQ(GifImgHdrParse(s.bp, &img), KIV_GIF_NOT_ENOUGH_DATA);
    EXPECT_EQ(GifImgSkip(s.bp), KIV_GIF_INVALID_DATA);
    EXPECT_EQ(s.bp->offsetPtr, s.bs->buffer + 40);
    EXPECT_EQ(GifImgFind(s.bp), KIV_GIF_TRAILER);
}

TEST(GifEncode, WritersFillTheBufferExactlyAndNoFurther) {
    Stream s({}, 20);
    ASSERT_EQ(GifSeqLoopEncode(s.bp), KIV_GIF_OK);
    EXPECT_EQ(GifSeqTrailerEncode(s.bp), KIV_GIF_OK);
    EXPECT_EQ(GifSeqTrailerEncode(s.bp), KIV_GIF_NO_ROOM);
    EXPECT_EQ(s.bs->endDataPtr, s.bs->buffer + 20);
    EXPECT_EQ(s.bytes[19], 0x3B);
    /* A position beyond the buffer is refused as well. */
    s.bp->offsetPtr = s.bs->buffer + 25;
    EXPECT_EQ(GifSeqTrailerEncode(s.bp), KIV_GIF_NO_ROOM);
}

TEST(GifEncode, WritingInsideDataMakesTheNewPositionTheDataEnd) {
    Stream s(std::vector<uint8_t>(30, 0xAA), 30);
    BitParserSeek(s.bp, 4);
    ASSERT_EQ(GifSeqTrailerEncode(s.bp), KIV_GIF_OK);
    EXPECT_EQ(s.bs->endDataPtr - s.bs->buffer, 5);
}

} // namespace
