/*
 * jpeg_peer_test.cpp --
 *
 *	The JPEG package against libjpeg on the corpus's files: coefficients
 *	bit-exact after the scan parse, component planes within 1 of libjpeg's
 *	accurate integer IDCT, re-encoding reproducing the scan bytes (and
 *	decoding without a single libjpeg warning), and clean errors on the
 *	broken files and on every truncation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "jpeg_testlib.h"

using namespace jt;

namespace {

// A path without a slash comes back whole, because rfind then answers npos and npos + 1 wraps to
// 0.
std::string Base(const std::string &path) { return path.substr(path.rfind('/') + 1); }

/* Files these baseline checks leave out: progressive ones (their own test) and arithmetic ones. */
bool Rejected(const std::string &path) {
    return path.find("progressive") != std::string::npos ||
           path.find("arithmetic") != std::string::npos;
}

#ifdef KIV_HAVE_LIBJPEG
/* Every block of every scan equals libjpeg's coefficients times the table. */
void ExpectSameCoefficients(const Decoded &ours, const PeerDecoded &peer, const std::string &name) {
    ASSERT_TRUE(peer.ok) << name << ": " << peer.message;
    ASSERT_EQ(ours.code, 0) << name << ": " << ours.detail;
    ASSERT_EQ(static_cast<int>(ours.hdr.numOfComponents), static_cast<int>(peer.comps.size()));
    std::vector<bool> covered(peer.comps.size(), false);
    for (const Scan &scan : ours.scans) {
        for (int i = 0; i < scan.scanHdr.numOfComponents; i++) {
            int f = scan.scanHdr.scanId[i];
            const PeerComponent &pc = peer.comps[f];
            covered[f] = true;
            ASSERT_EQ(BlocksDiffer(scan.images[i].get(), pc), "") << name << " component " << f;
        }
    }
    for (size_t f = 0; f < covered.size(); f++)
        EXPECT_TRUE(covered[f]) << name << " " << f;
}
#endif

} // namespace

TEST(JpegPeer, CoefficientsEqualLibjpegOnTheCorpus) {
    std::vector<std::string> files = ValidJpegs();
    ASSERT_FALSE(files.empty());
    int compared = 0;
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes = ReadFile(path);
        Decoded ours = DecodeOurs(bytes);
        if (Rejected(path)) {
            if (path.find("progressive") != std::string::npos)
                continue;
            EXPECT_TRUE(ours.code == JPEG_UNSUPPORTED || ours.code == JPEG_ARITHMETIC)
                << Base(path) << " " << ours.code << " " << ours.detail;
            continue;
        }
        EXPECT_EQ(ours.code, 0) << Base(path) << ": " << ours.detail;
        EXPECT_EQ(ours.eoiAt + 2, static_cast<int>(bytes.size())) << Base(path);
#ifdef KIV_HAVE_LIBJPEG
        ExpectSameCoefficients(ours, PeerCoefficients(bytes), Base(path));
        compared++;
#endif
    }
#ifdef KIV_HAVE_LIBJPEG
    EXPECT_GE(compared, 4);
#endif
}

#ifdef KIV_HAVE_LIBJPEG
/*
 * libjpeg runs the same integer transform with its column pass first, so a
 * few samples land one step away; anything more is a fault upstream.
 */
TEST(JpegPeer, PlanesWithinOneOfLibjpegIntegerIdct) {
    std::vector<std::string> files = ValidJpegs();
    ASSERT_FALSE(files.empty());
    long samples = 0, differing = 0;
    for (const std::string &path : files) {
        if (Rejected(path))
            continue;
        std::vector<uint8_t> bytes = ReadFile(path);
        Decoded ours = DecodeOurs(bytes);
        PeerDecoded peer = PeerPlanes(bytes);
        ASSERT_TRUE(peer.ok) << Base(path) << ": " << peer.message;
        for (const Scan &scan : ours.scans)
            for (int i = 0; i < scan.scanHdr.numOfComponents; i++) {
                const PeerComponent &pc = peer.comps[scan.scanHdr.scanId[i]];
                ScImage *image = scan.images[i].get();
                ByteImage *plane = ByteNew(image->width * 8, image->height * 8);
                ScImage *copy = ScNew(image->width, image->height);
                ScCopy(image, copy); /* the transform sanitises its input in place */
                ScIToByte(copy, plane);
                /* The library's own transform order gives its samples exactly. */
                ByteImage *islow = ByteNew(image->width * 8, image->height * 8);
                kiv::ScIToByteIslow(image, islow);
                /* libjpeg forms no samples for the padding blocks outside the picture. */
                int w = std::min(plane->width, pc.codedWidth);
                int h = std::min(plane->height, pc.codedHeight);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        int a = plane->firstByte[y * plane->parentWidth + x];
                        int b = pc.plane[static_cast<size_t>(y) * pc.planeWidth + x];
                        ASSERT_LE(std::abs(a - b), 1) << Base(path) << " at " << x << "," << y;
                        ASSERT_EQ(islow->firstByte[y * islow->parentWidth + x], b)
                            << Base(path) << " islow at " << x << "," << y;
                        samples++;
                        differing += a != b;
                    }
                ScFree(copy);
                ByteFree(islow);
                ByteFree(plane);
            }
    }
    EXPECT_GT(samples, 0);
    /* Reported, not asserted: the share of samples one step away. */
    printf("planes: %ld samples, %.3f%% differ by 1\n", samples, 100.0 * differing / samples);
}

TEST(JpegPeer, IslowFastPathEqualsTheScalarReference) {
    /* Random blocks over the whole 16-bit range and over a JPEG-like range, and DC-only ones. */
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 20000; trial++) {
        int32_t coef[64];
        int range = trial % 3 == 0 ? 65536 : trial % 3 == 1 ? 2048 : 64;
        for (int k = 0; k < 64; k++)
            coef[k] = static_cast<int32_t>(next() % range) - range / 2;
        /* DC alone, terms only in the top rows, only in the left columns, only top-left. */
        for (int k = 1; k < 64; k++) {
            int row = k / 8, column = k % 8;
            if ((trial % 7 == 0) || (trial % 7 == 1 && row >= 4) ||
                (trial % 7 == 2 && column >= 4) || (trial % 7 == 3 && (row >= 4 || column >= 4)))
                coef[k] = 0;
        }
        unsigned char a[64], b[64];
        kiv::IslowToByteScalar(coef, a, 8);
        kiv::IslowToByteFast(coef, b, 8);
        ASSERT_EQ(0, memcmp(a, b, 64)) << "trial " << trial;
    }
}

TEST(JpegPeer, ReencodingReproducesTheScanBytesAndPassesLibjpeg) {
    std::vector<std::string> files = ValidJpegs();
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        if (Rejected(path))
            continue;
        std::vector<uint8_t> bytes = ReadFile(path);
        Decoded ours = DecodeOurs(bytes);
        ASSERT_EQ(ours.code, 0) << Base(path);
        std::vector<std::pair<int, int>> ranges;
        // EncodeOurs records one half-open byte range per scan, covering only the entropy-coded
        // data in the written file.
        std::vector<uint8_t> written = EncodeOurs(ours.hdr, ours.scans, &ranges);
        ASSERT_FALSE(written.empty()) << Base(path);
        ASSERT_EQ(ranges.size(), ours.scans.size());
        for (size_t s = 0; s < ranges.size(); s++) {
            // Only the scan data is compared. The headers may differ legitimately, since the
            // encoder renumbers the component identifiers and lays out its own segments. The bytes
            // can match because each scan is coded again with the Huffman tables that were in
            // effect when it was read.
            std::vector<uint8_t> original(bytes.begin() + ours.scans[s].dataStart,
                                          bytes.begin() + ours.scans[s].dataEnd);
            std::vector<uint8_t> again(written.begin() + ranges[s].first,
                                       written.begin() + ranges[s].second);
            EXPECT_EQ(original, again) << Base(path) << " scan " << s;
        }
        PeerDecoded peerOriginal = PeerCoefficients(bytes), peerOurs = PeerCoefficients(written);
        ASSERT_TRUE(peerOurs.ok) << Base(path) << ": " << peerOurs.message;
        // libjpeg reports damaged scan data as a warning and carries on, so ok alone would not
        // show that the written file is sound.
        EXPECT_EQ(peerOurs.warnings, 0) << Base(path) << ": " << peerOurs.message;
        ASSERT_EQ(peerOurs.comps.size(), peerOriginal.comps.size());
        // Compares whole vectors of quantised coefficients, padding blocks included. The
        // quantisation tables are not part of this comparison.
        for (size_t c = 0; c < peerOurs.comps.size(); c++)
            EXPECT_EQ(peerOurs.comps[c].coef, peerOriginal.comps[c].coef) << Base(path) << " " << c;
    }
}
#endif

/* The fixed-layout and strip encoders write what the general encoder writes for the same blocks. */
TEST(JpegPeer, FixedLayoutAndStripEncodersMatchTheGeneralEncoder) {
    std::vector<std::string> files = ValidJpegs();
    ASSERT_FALSE(files.empty());
    int checked = 0;
    for (const std::string &path : files) {
        if (Rejected(path))
            continue;
        Decoded ours = DecodeOurs(ReadFile(path));
        // The encoders under test take one interleaved scan of three components, so files with
        // separate scans or a single component do not apply.
        if (ours.code || ours.scans.size() != 1 || ours.hdr.numOfComponents != 3)
            continue;
        const JpegHdr &p = ours.hdr;
        // A luma block group of 2x2 selects the 4:2:0 encoders and 2x1 the 4:2:2 ones, given
        // chroma of 1x1.
        bool is420 = p.blockWidth[0] == 2 && p.blockHeight[0] == 2;
        bool is422 = p.blockWidth[0] == 2 && p.blockHeight[0] == 1;
        if ((!is420 && !is422) || p.blockWidth[1] != 1 || p.blockHeight[1] != 1)
            continue;
        Scan &scan = ours.scans[0];
        JpegHdr h = EncodingHeader(scan.hdrAtScan);
        JpegScanHdr sh = scan.scanHdr;
        // One table serves all three encoders, so a difference in the output comes from the
        // encoders and not from their Huffman codes.
        JpegHuffTable *table = JpegHuffTableNew(3);
        JpegHuffTableInit(&h, &sh, table);
        ScImage *y = scan.images[0].get(), *u = scan.images[1].get(), *v = scan.images[2].get();
        ScImage *images[3] = {y, u, v};

        Stream general(1 << 20), fixed(1 << 20), strips(1 << 20);
        // The result is the number of bytes written, which the strip encoder's running total has
        // to reach below.
        int n = JpegScanEncode(&h, &sh, table, images, 3, general.bp);
        ASSERT_GT(n, 0);
        int m = is420 ? JpegScanEncode420(&h, &sh, table, y, u, v, fixed.bp)
                      : JpegScanEncode422(&h, &sh, table, y, u, v, fixed.bp);
        EXPECT_EQ(general.bytes(), fixed.bytes()) << Base(path) << " " << m;

        /* One MCU row per strip, through clips of the whole images. */
        auto inc = is420 ? JpegScanIncEncode420 : JpegScanIncEncode422;
        // Calls with a null y image bracket the strips. This first one must report 0 bytes; the
        // one after the loop reports what remained to be written, and that count belongs in the
        // total.
        ASSERT_EQ(inc(&h, &sh, table, nullptr, u, v, strips.bp), 0);
        // One chroma block row pairs with two luma rows in 4:2:0 and one in 4:2:2. With a 4:2:0
        // chroma image 2 rows high, the strips take luma rows 0-1 and then 2-3.
        int yRows = is420 ? 2 : 1, total = 0;
        for (int row = 0; row < u->height; row++) {
            ScImage *ys = ScClip(y, 0, row * yRows, y->width, yRows);
            ScImage *us = ScClip(u, 0, row, u->width, 1), *vs = ScClip(v, 0, row, v->width, 1);
            int k = inc(&h, &sh, table, ys, us, vs, strips.bp);
            ASSERT_GE(k, 0);
            total += k;
            // The clips last for one strip only; the whole images they were cut from are still
            // needed for the next row and belong to the scan.
            ScFree(ys);
            ScFree(us);
            ScFree(vs);
        }
        total += inc(&h, &sh, table, nullptr, u, v, strips.bp);
        EXPECT_EQ(total, n);
        EXPECT_EQ(general.bytes(), strips.bytes()) << Base(path);
        JpegHuffTableFree(table);
        checked++;
    }
    // Requires that the filters above let at least two files through.
    EXPECT_GE(checked, 2);
}

/* Broken files and every truncation of every file: an error, never a crash or a stray read. */
TEST(JpegPeer, BrokenAndTruncatedFilesGiveErrors) {
    // Without a corpus this list is empty and the first loop does nothing; the truncation loop
    // still runs on the fixtures.
    std::vector<std::string> bad = CorpusJpegs(true);
    for (const std::string &path : bad) {
        Decoded d = DecodeOurs(ReadFile(path));
        if (path.find("nosoi") != std::string::npos) {
            /* Without SOI the segments that follow are still a whole file; it may decode. */
            EXPECT_TRUE(d.code < 0 || d.eoiAt > 0) << Base(path);
            continue;
        }
        EXPECT_LT(d.code, 0) << Base(path);
        // A failure must also carry a message, not just a negative code.
        EXPECT_FALSE(d.detail.empty()) << Base(path);
    }
    for (const std::string &path : ValidJpegs()) {
        std::vector<uint8_t> bytes = ReadFile(path);
        // Runs from the empty stream to one byte short of the whole file. Even that last cut must
        // fail: a lone FF is left where DecodeOurs needs two bytes to see EOI, so it tries to
        // parse another scan header.
        for (size_t length = 0; length < bytes.size(); length++) {
            Decoded d = DecodeOurs(bytes, length);
            ASSERT_LT(d.code, 0) << Base(path) << " cut at " << length;
        }
    }
}

/*
 * The corpus's own coefficient listings (made by libjpeg when the corpus was
 * built): every listed block of every component, where our images cover it,
 * equals the listed coefficients times the table. Runs without libjpeg.
 */
TEST(JpegPeer, CoefficientsEqualTheCorpusListings) {
    // The listings exist only beside corpus files, so the fixtures cannot stand in and the test is
    // skipped without a corpus.
    std::vector<std::string> files = CorpusJpegs(false);
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    int listings = 0;
    for (const std::string &path : files) {
        // Replaces a four-character extension: x.jpg is looked up as x.coef.txt. A file without a
        // listing is passed over, but one that has a listing must decode.
        std::string listing = path.substr(0, path.size() - 4) + ".coef.txt";
        FILE *f = fopen(listing.c_str(), "rb");
        if (!f)
            continue;
        Decoded ours = DecodeOurs(ReadFile(path));
        ASSERT_EQ(ours.code, 0) << Base(path) << ": " << ours.detail;
        /* The image holding each frame component after the last scan that names it. */
        ScImage *plane[3] = {};
        // The scans are walked by reference, so these borrowed pointers stay valid as long as ours
        // does.
        for (const Scan &scan : ours.scans)
            for (int i = 0; i < scan.scanHdr.numOfComponents; i++)
                plane[scan.scanHdr.scanId[i]] = scan.images[i].get();
        // The listing is read in one pass, so order matters: a qt line has to come before the
        // component line that uses it, and both before the block lines. Otherwise the products
        // below would use zeros.
        int tables[4][64] = {}, qt[3][64] = {}, compared = 0;
        // A line must fit in 4095 characters, or fgets would deliver it in pieces and the rest
        // would be read as a separate line.
        char line[4096];
        while (fgets(line, sizeof line, f)) {
            int c, bx, by, n;
            // %n stores the offset reached but is not counted in the result, hence the 1. For "qt
            // 0 16 11 ..." n is 5, so p starts at the 16.
            if (sscanf(line, "qt %d %n", &c, &n) == 1) {
                char *p = line + n;
                for (int k = 0; k < 64 && c >= 0 && c < 4; k++)
                    tables[c][k] = static_cast<int>(strtol(p, &p, 10));
                continue;
            }
            int component, qtIndex;
            // The starred fields are matched and dropped, leaving two stored values: "component 1
            // id 2 h 1 v 1 qt 1" gives component 1 and qtIndex 1.
            if (sscanf(line, "component %d id %*d h %*d v %*d qt %d", &component, &qtIndex) == 2) {
                if (component >= 0 && component < 3 && qtIndex >= 0 && qtIndex < 4)
                    memcpy(qt[component], tables[qtIndex], sizeof qt[0]);
                continue;
            }
            if (sscanf(line, "b %d %d %d %n", &c, &bx, &by, &n) != 3 || c > 2 || !plane[c])
                continue;
            // The listing may include padding blocks that a single-component scan does not code,
            // so blocks outside our image are passed over.
            if (bx >= plane[c]->width || by >= plane[c]->height)
                continue;
            int coef[64];
            BlockCoefficients(BlockAt(plane[c], bx, by), coef);
            char *p = line + n;
            for (int k = 0; k < 64; k++) {
                // strtol moves p past each number, so the loop walks the 64 listed values in
                // natural order, each scaled by its component's own table.
                long want = strtol(p, &p, 10) * qt[c][k];
                ASSERT_EQ(coef[k], want)
                    << Base(path) << " " << c << " " << bx << "," << by << " k " << k;
            }
            compared++;
        }
        fclose(f);
        // A listing whose lines were all skipped would otherwise count as a match.
        EXPECT_GT(compared, 0) << Base(path);
        listings++;
    }
    EXPECT_GE(listings, 10);
}
