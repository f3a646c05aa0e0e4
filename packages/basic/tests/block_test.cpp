/*
 * block_test.cpp --
 *
 *	Memory blocks of every size class: small ones inline on the heap,
 *	large ones (2 MiB and more) in memory of their own. Each is aligned,
 *	zeroed when asked, writable over its whole size, shared by a retain and
 *	released by the last drop; a byte image of a large picture starts out
 *	black and its clips see its pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kiv/block.h"
#include "kiv/image.h"

namespace {

TEST(Block, EverySizeIsAlignedZeroedAndWritable) {
    const size_t sizes[] = {0,
                            1,
                            63,
                            4096,
                            (size_t(2) << 20) - 1,
                            size_t(2) << 20,
                            (size_t(2) << 20) + 1,
                            4000000,
                            (size_t(6) << 20) + 7};
    for (size_t size : sizes) {
        KivBlock *b = KivBlockNew(size, 1);
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(b->size, size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % 64, 0u) << size;
        bool zero = true;
        for (size_t i = 0; i < size; i++)
            zero = zero && b->data[i] == 0;
        EXPECT_TRUE(zero) << size;
        for (size_t i = 0; i < size; i++)
            b->data[i] = static_cast<unsigned char>(i * 7);
        KivBlock *again = KivBlockRetain(b);
        KivBlockDrop(b);
        if (size) {
            EXPECT_EQ(again->data[size - 1], static_cast<unsigned char>((size - 1) * 7));
        }
        KivBlockDrop(again);
    }
}

TEST(Block, ALargeByteImageStartsBlackAndItsClipsSeeIt) {
    ByteImage *img = ByteNew(2000, 2000);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->firstByte[0], 0);
    EXPECT_EQ(img->firstByte[2000 * 2000 - 1], 0);
    img->firstByte[1999 * 2000 + 1999] = 200;
    ByteImage *clip = ByteClip(img, 1990, 1990, 10, 10);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->firstByte[9 * clip->parentWidth + 9], 200);
    ByteFree(img);
    /* The clip keeps the memory alive. */
    EXPECT_EQ(clip->firstByte[9 * clip->parentWidth + 9], 200);
    ByteFree(clip);
}

} // namespace
