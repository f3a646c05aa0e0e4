// The stdio twins of the channel transfers, and the mapping layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiv/bitstream.h"

namespace {

// Neighbouring bytes differ and the sequence repeats only after 256 bytes, so data taken from a
// slightly wrong offset does not match.
std::vector<uint8_t> Pattern(int n) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// A file in /tmp that exists as long as the object does. mkstemp fills in the name in place, so it
// needs a writable array. The constructor uses EXPECT because gtest's ASSERT macros return from
// the function and cannot be used in a constructor.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        char name[] = "/tmp/kiv_bsio_XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (!bytes.empty()) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        }
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

// The valid bytes only, up to endDataPtr and not to the end of the buffer.
std::vector<uint8_t> Data(BitStream *bs) { return {bs->buffer, bs->endDataPtr}; }

// 188-byte pieces of 192-byte units, from a seekable file and from a pipe (skipped bytes
// read and discarded).
TEST(BitStreamFileIo, ReadSegmentsFromFileAndPipe) {
    auto bytes = Pattern(576);
    TempFile t(bytes);
    std::vector<uint8_t> expect;
    for (int k = 0; k < 3; k++)
        expect.insert(expect.end(), &bytes[k * 192], &bytes[k * 192 + 188]);
    for (bool pipe : {false, true}) {
        // cat through popen gives a stream that cannot seek, so the skipped bytes have to be
        // consumed by reading. Such a stream must be closed with pclose, hence the choice again at
        // the end.
        FILE *f = pipe ? popen(("cat " + t.path).c_str(), "r") : std::fopen(t.path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        BitStream *bs = BitStreamNew(600);
        // The result counts only the bytes kept: 3 * 188 = 564 of the 576 in the file.
        EXPECT_EQ(BitStreamFileReadSegments(bs, f, 0, 188, 4, 3), 564);
        EXPECT_EQ(Data(bs), expect);
        EXPECT_EQ(BitStreamFileReadSegments(bs, f, 0, 188, 4, 3), 0);  // at end of file
        EXPECT_EQ(BitStreamFileReadSegments(bs, f, 0, 188, 4, 4), -1); // outside the buffer
        pipe ? pclose(f) : std::fclose(f);
        BitStreamFree(bs);
    }
}

TEST(BitStreamFileIo, ReadAndWriteWholeAndSegment) {
    auto bytes = Pattern(100);
    TempFile t(bytes);
    FILE *f = std::fopen(t.path.c_str(), "rb");
    BitStream *bs = BitStreamNew(4096);
    // The buffer has room for 4096 bytes but the file ends after 100; a short read is reported by
    // its count and is no error.
    EXPECT_EQ(BitStreamFileRead(bs, f, 0), 100);
    // Reading at the end of the file returns 0 and must leave the 100 bytes already held in place.
    EXPECT_EQ(BitStreamFileRead(bs, f, 100), 0);
    EXPECT_EQ(BitStreamBytesLeft(bs, 0), 100);
    EXPECT_EQ(BitStreamFileRead(bs, f, 4097), -1);
    std::fclose(f);

    TempFile out({});
    f = std::fopen(out.path.c_str(), "wb");
    // Writing starts at byte 10 and stops at the end of the data, not of the buffer: 100 - 10 =
    // 90.
    EXPECT_EQ(BitStreamFileWrite(bs, f, 10), 90);
    EXPECT_EQ(BitStreamFileWrite(bs, f, 101), -1);
    // Two bytes are taken and two skipped, three times, which writes bytes 0, 1, 4, 5, 8 and 9.
    EXPECT_EQ(BitStreamFileWriteSegments(bs, f, 0, 2, 4, 3), 6);
    EXPECT_EQ(BitStreamFileWriteSegment(bs, f, 0, 4097), -1);
    std::fclose(f);
    f = std::fopen(out.path.c_str(), "rb");
    // The array is larger than the 96 bytes expected, so anything written by the refused calls
    // would show up as surplus.
    std::vector<uint8_t> got(200);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    std::vector<uint8_t> expect(bytes.begin() + 10, bytes.end());
    for (int k = 0; k < 3; k++)
        expect.insert(expect.end(), &bytes[k * 4], &bytes[k * 4 + 2]);
    EXPECT_EQ(got, expect);
    BitStreamFree(bs);
}

TEST(Mapping, OffsetsLengthsAndRefusals) {
    auto bytes = Pattern(10000);
    TempFile t(bytes);
    // A length of 0 asks for everything from the offset to the end of the file, and the real
    // length comes back through the pointer. The offset 5000 is not on a page boundary, as mmap
    // itself would demand, yet the view must begin at exactly that byte.
    int length = 0;
    auto *view = static_cast<uint8_t *>(Kiv_Mmap(nullptr, &length, 1, 0, t.path.c_str(), 5000));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(std::memcmp(view, &bytes[5000], 5000), 0);
    EXPECT_EQ(Kiv_Munmap(view, 0), 0);
    EXPECT_EQ(Kiv_Munmap(view, 0), -1); // no longer mapped

    // The offset may not be negative or at the end of the file, and offset plus length may not
    // pass it: 5000 + 5001 is one byte too many.
    struct Refused {
        int length, protection, offset;
    } refused[] = {{0, 3, 0},     {0, 1, 10000},   {0, 1, -1},
                   {10001, 1, 0}, {5001, 1, 5000}, {-1, 1, 0}};
    for (auto r : refused) {
        // A fresh copy for each call, because the length is passed by pointer and can be changed.
        int len = r.length;
        EXPECT_EQ(Kiv_Mmap(nullptr, &len, r.protection, 0, t.path.c_str(), r.offset), nullptr);
    }
    int len = 0;
    EXPECT_EQ(Kiv_Mmap(nullptr, &len, 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Kiv_Munmap(bytes.data(), 0), -1); // never unmaps what it did not map
}

TEST(Mapping, StreamIsCopyOnWriteAndFilesOver2GiBFail) {
    auto bytes = Pattern(4096);
    TempFile t(bytes);
    BitStream *bs = BitStreamMmapReadNew(t.path.c_str());
    ASSERT_NE(bs, nullptr);
    // A mapped stream can neither be resized nor released by the ordinary function. Both refuse
    // with -1 and leave it usable for the steps below.
    EXPECT_EQ(BitStreamFree(bs), -1);
    EXPECT_EQ(BitStreamResize(bs, 10), -1);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    for (int i = 0; i < 4096; i++)
        Bp_PutByte(bp, 0xEE); // writes stay in this process
    // The 4096 bytes of the view are full now, so this further byte must only raise the overrun
    // flag.
    Bp_PutByte(bp, 0xEE);
    EXPECT_TRUE(Bp_WriteOverrun(bp));
    EXPECT_EQ(bs->buffer[4095], 0xEE);
    BitParserFree(bp);
    EXPECT_EQ(BitStreamMmapReadFree(bs), 0);
    bs = BitStreamMmapReadNew(t.path.c_str());
    EXPECT_EQ(Data(bs), bytes); // the file is unchanged
    BitStreamMmapReadFree(bs);

    // The reverse also holds: the release function for mapped streams refuses an ordinary one,
    // which must still be freed normally.
    BitStream *plain = BitStreamNew(4);
    EXPECT_EQ(BitStreamMmapReadFree(plain), -1);
    BitStreamFree(plain);

    // A sparse file of 2 GiB takes no disk space.
    TempFile big({});
    // 2^31 is one more than the largest int, so such a length cannot be expressed in the stream's
    // int sizes.
    ASSERT_EQ(truncate(big.path.c_str(), 1LL << 31), 0);
    EXPECT_EQ(BitStreamMmapReadNew(big.path.c_str()), nullptr);
    EXPECT_EQ(BitStreamMmapReadNew("/nonexistent/kiv"), nullptr);
    EXPECT_EQ(BitStreamMmapReadNew("/tmp"), nullptr);
}

} // namespace
