/*
 * jpeg_optimize_test.cpp --
 *
 *	Optimised Huffman tables against jpegtran -optimize: a baseline file
 *	written here with the standard tables, optimised by jpegtran, equals
 *	byte for byte the same file written here with tables built from its
 *	own statistics; and the optimised file decodes to the same coefficients.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "jpeg_testlib.h"

using namespace jt;

namespace {

/* The JFIF segment libjpeg writes for a file without one: version 1.01, 1:1 density. */
const uint8_t kJfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                         0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

/* One interleaved scan of the decoded images, standard or optimised tables. */
std::vector<uint8_t> WriteFile(const JpegHdr &parsed, const Scan &scan, bool optimise) {
    JpegHdr h = EncodingHeader(parsed);
    h.restartInterval = 0;
    JpegHdrStdHtInit(&h);
    for (int t = 0; t < 4; t++)
        h.huffTables[t].htFlags = 0;
    JpegScanHdr sh = scan.scanHdr;
    for (int i = 0; i < sh.numOfComponents; i++) {
        sh.dcId[i] = sh.acId[i] = sh.scanId[i] ? 1 : 0;
        h.huffTables[sh.dcId[i]].htFlags = 3;
    }
    ScImage *images[3] = {scan.images[0].get(), scan.images[1].get(), scan.images[2].get()};
    if (optimise) {
        JpegStatus status{};
        EXPECT_EQ(kiv::JpegOptimizeTables(&h, &sh, images, sh.numOfComponents, false, &status), 0)
            << status.detail;
    }
    Stream out(1 << 22);
    JpegStartCodeEncode(out.bp);
    memcpy(out.bp->offsetPtr, kJfif, sizeof kJfif);
    out.bp->offsetPtr += sizeof kJfif;
    out.bs->endDataPtr = out.bp->offsetPtr;
    JpegHdrQtEncode(&h, out.bp);
    /* 16-bit quantisers make an extended-sequential frame (SOF1), as libjpeg writes it. */
    bool wide = false;
    for (int c = 0; c < h.numOfComponents; c++)
        wide = wide || h.qt[h.qtId[c]].precision == 16;
    JpegHdrEncode(&h, wide ? 0 : 1, out.bp);
    JpegHdrHtEncode(&h, out.bp);
    JpegScanHdrEncode(&h, &sh, out.bp);
    JpegHuffTable *table = JpegHuffTableNew(sh.numOfComponents);
    EXPECT_EQ(JpegHuffTableInit(&h, &sh, table), 0);
    int n = JpegScanEncode(&h, &sh, table, images, sh.numOfComponents, out.bp);
    JpegHuffTableFree(table);
    EXPECT_GT(n, 0);
    JpegEndCodeEncode(out.bp);
    return out.bytes();
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

TEST(JpegOptimize, FilesEqualJpegtranOptimize) {
    if (system("command -v jpegtran >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no jpegtran";
    char dir[] = "/tmp/kiv_jpeg_opt_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string standard = std::string(dir) + "/standard.jpg", peer = std::string(dir) + "/peer.jpg";
    int compared = 0;
    for (const std::string &path : ValidJpegs()) {
        std::vector<uint8_t> bytes = ReadFile(path);
        Decoded ours = DecodeOurs(bytes);
        /* Files of one interleaved scan (the others have images of their scans' own sizes). */
        if (ours.code != 0 || ours.scans.size() != 1 ||
            ours.scans[0].scanHdr.numOfComponents != ours.hdr.numOfComponents)
            continue;
        std::vector<uint8_t> plain = WriteFile(ours.hdr, ours.scans[0], false);
        std::vector<uint8_t> optimised = WriteFile(ours.hdr, ours.scans[0], true);
        ASSERT_TRUE(WriteBytes(standard, plain));
        ASSERT_EQ(system(("jpegtran -optimize -outfile " + peer + " " + standard).c_str()), 0);
        std::vector<uint8_t> expected = ReadFile(peer);
        EXPECT_LT(optimised.size(), plain.size()) << path;
        EXPECT_TRUE(optimised == expected)
            << path << ": " << optimised.size() << " bytes, jpegtran " << expected.size();
        /* The same coefficients as the source. */
        Decoded again = DecodeOurs(optimised);
        ASSERT_EQ(again.code, 0) << path << ": " << again.detail;
        const ScImage *a = ours.scans[0].images[0].get(), *b = again.scans[0].images[0].get();
        ASSERT_EQ(a->width * a->height, b->width * b->height);
        for (int k = 0; k < a->width * a->height; k++) {
            ASSERT_EQ(a->firstByte[k].dc, b->firstByte[k].dc);
            ASSERT_EQ(a->firstByte[k].numOfAC, b->firstByte[k].numOfAC);
        }
        compared++;
    }
    EXPECT_GT(compared, 3);
    (void)!system((std::string("rm -rf ") + dir).c_str());
}
