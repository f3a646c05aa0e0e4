/*
 * jpeg_codec_test.cpp --
 *
 *	The table-driven scan decoder and the code-word encoder against a plain
 *	reference written here: a bit-at-a-time reader that walks the canonical
 *	codes. Random blocks (any run, magnitudes up to the baseline limits,
 *	lists ending at position 63, restart intervals) go through our encoder,
 *	the reference decodes the bits, and our decoder must give the same
 *	blocks. Also the example tables against cjpeg's and the quantisation
 *	rules of the two encoder families.
 */
#include <gtest/gtest.h>

#include <random>

#include "jpeg_testlib.h"

using namespace jt;

namespace {

/* A bit-at-a-time reader of entropy-coded data (stuffed zeros and RSTn markers understood). */
struct ReferenceReader {
    const std::vector<uint8_t> &data;
    size_t pos;
    int bit = 8; /* next bit of data[pos] to read, 8 = load the next byte */
    uint8_t current = 0;
    bool failed = false;

    ReferenceReader(const std::vector<uint8_t> &d, size_t start) : data(d), pos(start) {}
    int readBit() {
        if (bit == 8) {
            if (pos >= data.size()) {
                failed = true;
                return 0;
            }
            current = data[pos++];
            if (current == 0xFF) {
                if (pos >= data.size() || data[pos] != 0x00) {
                    failed = true;
                    return 0;
                }
                pos++;
            }
            bit = 0;
        }
        return (current >> (7 - bit++)) & 1;
    }
    int readBits(int n) {
        int v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 1) | readBit();
        return v;
    }
    /* Drops the padding bits and reads the RSTn marker that must follow. */
    bool restart(int expected) {
        bit = 8;
        if (pos + 1 >= data.size() || data[pos] != 0xFF || data[pos + 1] != 0xD0 + (expected & 7))
            return false;
        pos += 2;
        return true;
    }
    /* One symbol, walking the canonical codes length by length. */
    int symbol(const JpegCodeSet &codeSet) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 16; len++) {
            code = (code << 1) | readBit();
            int count = codeSet.bits[len - 1];
            if (code - first < count)
                return codeSet.values[index + code - first];
            index += count;
            first = (first + count) << 1;
        }
        failed = true;
        return 0;
    }
};

/* A quantised block: levels[k] at zig-zag position k. */
struct Levels {
    int level[64];
};

/* Decodes one block with the reference; answers false on a reading failure. */
bool ReferenceBlock(ReferenceReader &r, const JpegCodeSet &dc, const JpegCodeSet &ac,
                    int &predictor, Levels &out, std::vector<int> *symbols = nullptr) {
    for (int &l : out.level)
        l = 0;
    int s = r.symbol(dc);
    int diff = 0;
    if (s) {
        int v = r.readBits(s);
        diff = v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    predictor += diff;
    out.level[0] = predictor;
    for (int k = 1; k < 64;) {
        int sym = r.symbol(ac);
        if (symbols)
            symbols->push_back(sym);
        int run = sym >> 4, size = sym & 15;
        if (size == 0) {
            if (run != 15)
                break;
            k += 16;
            continue;
        }
        k += run;
        if (k > 63)
            return false;
        int v = r.readBits(size);
        out.level[k] = v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
        k++;
    }
    return !r.failed;
}

/* A header for encoding with the example tables and random quantisers. */
JpegHdr RandomHeader(std::mt19937 &rng, int width, int height, int count, const int *h,
                     const int *v, int restart) {
    JpegHdr hdr{};
    JpegHdrStdHtInit(&hdr);
    JpegHdrStdQtInit(&hdr);
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 64; k++)
            hdr.qt[t].values[k] = static_cast<int16_t>(1 + rng() % 255);
    hdr.width = static_cast<int16_t>(width);
    hdr.height = static_cast<int16_t>(height);
    hdr.precision = 8;
    hdr.numOfComponents = static_cast<uint8_t>(count);
    hdr.restartInterval = static_cast<int16_t>(restart);
    for (int i = 0; i < count; i++) {
        hdr.blockWidth[i] = static_cast<uint8_t>(h[i]);
        hdr.blockHeight[i] = static_cast<uint8_t>(v[i]);
        hdr.qtId[i] = i ? 1 : 0;
        hdr.maxBlockWidth = std::max<uint8_t>(hdr.maxBlockWidth, h[i]);
        hdr.maxBlockHeight = std::max<uint8_t>(hdr.maxBlockHeight, v[i]);
    }
    return hdr;
}

/* Random dequantised-domain blocks: sparse lists, long runs, the extremes. */
void FillRandom(std::mt19937 &rng, ScImage *image) {
    for (int r = 0; r < image->height; r++)
        for (int c = 0; c < image->width; c++) {
            ScBlock *b = BlockAt(image, c, r);
            memset(b, 0, sizeof *b);
            b->dc = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
            int n = 0;
            int density = 1 + rng() % 8;
            for (int k = 1; k < 64; k++) {
                if (rng() % density)
                    continue;
                int v = static_cast<int>(rng() % 4001) - 2000;
                if (rng() % 10 == 0)
                    v = rng() % 2 ? 32767 : -32768;
                b->index[n] = static_cast<uint8_t>(k);
                b->value[n++] = static_cast<int16_t>(v);
            }
            if (rng() % 4 == 0 && n < 63 && (n == 0 || b->index[n - 1] < 63)) {
                b->index[n] = 63;
                b->value[n++] = 1000;
            }
            b->numOfAC = static_cast<int8_t>(n);
        }
}

/* What the whole-scan encoder makes of a block: levels with truncation and the limits. */
Levels ExpectedLevels(const ScBlock *b, const int16_t *qz) {
    Levels l{};
    int dc = std::clamp<int>(b->dc, -2048, 2047);
    l.level[0] = std::clamp((dc - 1024) / std::max<int>(qz[0], 1), -1024, 1023);
    for (int i = 0; i < b->numOfAC; i++) {
        int q = std::max<int>(qz[b->index[i]], 1);
        l.level[b->index[i]] = std::clamp(b->value[i] / q, -1023, 1023);
    }
    return l;
}

} // namespace

TEST(JpegCodec, ExampleHuffmanTablesAreCjpegs) {
    std::vector<std::string> fixtures = FixtureJpegs();
    ASSERT_FALSE(fixtures.empty());
    Decoded d = DecodeOurs(ReadFile(fixtures[0])); /* f_420: cjpeg's default tables */
    ASSERT_EQ(d.code, 0) << d.detail;
    const JpegCodeSet *expected[4] = {&d.hdr.huffTables[0].dc, &d.hdr.huffTables[0].ac,
                                      &d.hdr.huffTables[1].dc, &d.hdr.huffTables[1].ac};
    for (int t = 0; t < 4; t++) {
        const JpegCodeSet *ours = kiv::JpegStdCodeSet(t);
        EXPECT_EQ(0, memcmp(ours->bits, expected[t]->bits, 16)) << t;
        EXPECT_EQ(0, memcmp(ours->values, expected[t]->values, 256)) << t;
    }
}

TEST(JpegCodec, DcCodeWordsCombineTheCategoryCodeAndItsBits) {
    JpegHdr hdr{};
    JpegHdrStdHtInit(&hdr);
    JpegScanHdr scan{};
    scan.numOfComponents = 1;
    JpegHuffTable *t = JpegHuffTableNew(1);
    ASSERT_EQ(JpegHuffTableInit(&hdr, &scan, t), 0);
    /* Each row: difference, code word, length. */
    const int rows[][3] = {{0, 0b00, 2},
                           {-1, 0b0100, 4},
                           {1, 0b0101, 4},
                           {3, 0b01111, 5},
                           {-3, 0b01100, 5},
                           {2047, (0b111111110 << 11) | 2047, 20},
                           {-2047, (0b111111110 << 11) | 0, 20}};
    for (auto &row : rows) {
        EXPECT_EQ(t->dcWords[row[0] + 2047], static_cast<uint32_t>(row[1])) << row[0];
        EXPECT_EQ(t->dcLengths[row[0] + 2047], row[2]) << row[0];
        EXPECT_EQ(t->dcCodes[row[0] + 2047], static_cast<uint16_t>(row[1])) << row[0];
    }
    EXPECT_EQ(t->categories[0], 0);
    EXPECT_EQ(t->categories[1], 1);
    EXPECT_EQ(t->categories[512], 10);
    EXPECT_EQ(t->categories[1023], 10);
    EXPECT_EQ(t->acLengths[0x00], 4); /* end of block: 1010 */
    EXPECT_EQ(t->acCodes[0x00], 0b1010);
    EXPECT_EQ(t->acLengths[0xF0], 11);
    JpegHuffTableFree(t);
}

TEST(JpegCodec, CodeSetValidity) {
    /* Each row: the counts of lengths 1..4 (the rest 0) and whether they form a code set. */
    const int rows[][5] = {{2, 0, 0, 0, 1}, {3, 0, 0, 0, 0}, {1, 2, 0, 0, 1},  {1, 1, 2, 0, 1},
                           {0, 4, 0, 0, 1}, {0, 4, 1, 0, 0}, {0, 0, 0, 16, 1}, {0, 0, 0, 17, 0}};
    for (auto &row : rows) {
        uint8_t bits[16] = {};
        for (int i = 0; i < 4; i++)
            bits[i] = static_cast<uint8_t>(row[i]);
        EXPECT_EQ(kiv::JpegCodeSetValid(bits), row[4] != 0) << row[0] << row[1] << row[2] << row[3];
    }
    uint8_t many[16] = {0, 0, 0, 0, 0, 0, 0, 255, 2};
    EXPECT_FALSE(kiv::JpegCodeSetValid(many)); /* they would fit, but 257 symbols do not */
}

/* Random scans: our encoder's bits read by the reference, then by our decoder. */
TEST(JpegCodec, RandomScansAgainstTheReferenceReader) {
    std::mt19937 rng(20261222);
    const int samplings[][6] = {{1, 0, 0, 1, 0, 0}, {2, 1, 1, 2, 1, 1}, {2, 1, 1, 1, 1, 1},
                                {1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 1}, {4, 1, 1, 1, 1, 1}};
    for (int round = 0; round < 60; round++) {
        const int *s = samplings[round % 6];
        int count = s[1] ? 3 : 1;
        int h[3] = {s[0], s[1], s[2]}, v[3] = {s[3], s[4], s[5]};
        int width = 1 + rng() % 70, height = 1 + rng() % 50;
        int restart = rng() % 3 ? 0 : 1 + rng() % 5;
        JpegHdr hdr = RandomHeader(rng, width, height, count, h, v, restart);
        JpegScanHdr scan{};
        scan.numOfComponents = count;
        for (int i = 0; i < count; i++) {
            scan.scanId[i] = static_cast<uint8_t>(i);
            scan.dcId[i] = scan.acId[i] = i ? 1 : 0;
        }
        std::vector<Image> images;
        ScImage *raw[3] = {};
        for (int i = 0; i < count; i++) {
            int w, hh;
            RequiredSize(hdr, scan, i, w, hh);
            images.emplace_back(ScNew(w, hh));
            raw[i] = images.back().get();
            FillRandom(rng, raw[i]);
        }
        JpegHuffTable *table = JpegHuffTableNew(count);
        ASSERT_EQ(JpegHuffTableInit(&hdr, &scan, table), 0);
        Stream out(1 << 20);
        int n = JpegScanEncode(&hdr, &scan, table, raw, count, out.bp);
        JpegHuffTableFree(table);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> bytes = out.bytes();

        /* The reference reads the bits back, MCU by MCU. */
        ReferenceReader r(bytes, 0);
        int predictor[3] = {};
        int hmax = hdr.maxBlockWidth, vmax = hdr.maxBlockHeight;
        int mcusX = count == 1 ? raw[0]->width : (width + 8 * hmax - 1) / (8 * hmax);
        int mcusY = count == 1 ? raw[0]->height : (height + 8 * vmax - 1) / (8 * vmax);
        for (int m = 0; m < mcusX * mcusY; m++) {
            if (restart && m > 0 && m % restart == 0) {
                ASSERT_TRUE(r.restart(m / restart - 1)) << round << " MCU " << m;
                predictor[0] = predictor[1] = predictor[2] = 0;
            }
            for (int i = 0; i < count; i++) {
                int bh = count == 1 ? 1 : h[i], bv = count == 1 ? 1 : v[i];
                const JpegHuffPair &pair = hdr.huffTables[scan.dcId[i]];
                for (int y = 0; y < bv; y++)
                    for (int x = 0; x < bh; x++) {
                        Levels got;
                        ASSERT_TRUE(ReferenceBlock(r, pair.dc, pair.ac, predictor[i], got))
                            << round << " MCU " << m;
                        const ScBlock *b =
                            BlockAt(raw[i], (m % mcusX) * bh + x, (m / mcusX) * bv + y);
                        Levels want = ExpectedLevels(b, hdr.qt[hdr.qtId[i]].values);
                        for (int k = 0; k < 64; k++)
                            ASSERT_EQ(got.level[k], want.level[k])
                                << round << " MCU " << m << " k " << k;
                    }
            }
        }
        /* The rest is the padding of the last byte, all 1 bits. */
        while (r.bit < 8)
            ASSERT_EQ(r.readBit(), 1);
        EXPECT_EQ(r.pos, bytes.size());

        /* Our decoder reads the same scan into the dequantised levels. */
        JpegHdr decodeHdr = hdr;
        for (int t = 0; t < 2; t++)
            for (int k = 0; k < 64; k++)
                decodeHdr.qt[t].values[theZigZag[k]] = hdr.qt[t].values[k];
        std::vector<Image> decoded;
        ScImage *back[3] = {};
        for (int i = 0; i < count; i++) {
            decoded.emplace_back(ScNew(raw[i]->width, raw[i]->height));
            back[i] = decoded.back().get();
        }
        Stream in(bytes);
        ASSERT_EQ(JpegScanParse(in.bp, &decodeHdr, &scan, back, count), n) << round;
        for (int i = 0; i < count; i++)
            for (int by = 0; by < raw[i]->height; by++)
                for (int bx = 0; bx < raw[i]->width; bx++) {
                    const int16_t *qz = hdr.qt[hdr.qtId[i]].values;
                    Levels want = ExpectedLevels(BlockAt(raw[i], bx, by), qz);
                    const ScBlock *b = BlockAt(back[i], bx, by);
                    Levels got{};
                    got.level[0] = (b->dc - 1024) / qz[0];
                    ASSERT_EQ(b->dc, want.level[0] * qz[0] + 1024);
                    for (int j = 0; j < b->numOfAC; j++) {
                        ASSERT_GT(b->index[j], j ? b->index[j - 1] : 0);
                        got.level[b->index[j]] = b->value[j] / qz[b->index[j]];
                        ASSERT_EQ(b->value[j] % qz[b->index[j]], 0);
                    }
                    for (int k = 1; k < 64; k++)
                        ASSERT_EQ(got.level[k], want.level[k]) << round;
                }
    }
}

/* The rounding rules and the run-length cases of the two encoder families. */
TEST(JpegCodec, QuantisationAndRunLengthCases) {
    JpegHdr hdr{};
    JpegHdrStdHtInit(&hdr);
    hdr.width = 8;
    hdr.height = 8;
    hdr.numOfComponents = 3;
    hdr.maxBlockWidth = hdr.maxBlockHeight = 1;
    for (int i = 0; i < 3; i++)
        hdr.blockWidth[i] = hdr.blockHeight[i] = 1;
    for (int k = 0; k < 64; k++)
        hdr.qt[0].values[k] = 10;
    JpegScanHdr scan{};
    scan.numOfComponents = 3;
    for (int i = 0; i < 3; i++)
        scan.scanId[i] = static_cast<uint8_t>(i);
    JpegHuffTable *table = JpegHuffTableNew(3);
    JpegHuffTableInit(&hdr, &scan, table);

    /* Y of the 4:2:0 layout is 2 x 2 blocks; the general encoder sees one block per component. */
    Image y(ScNew(2, 2)), u(ScNew(1, 1)), v(ScNew(1, 1));
    for (ScImage *img : {y.get(), u.get(), v.get()})
        for (int i = 0; i < img->width * img->height; i++) {
            ScBlock *b = &img->firstByte[i];
            memset(b, 0, sizeof *b);
            b->dc = 1024;
        }
    ScBlock *b = BlockAt(y.get(), 0, 0);
    /* -19 at 1, 4 at 2 (quantises to 0, so a run of 20 zeros follows), 5 at 22, a term at 63. */
    const int index[] = {1, 2, 22, 63}, value[] = {-19, 4, 50, 10};
    for (int i = 0; i < 4; i++) {
        b->index[i] = static_cast<uint8_t>(index[i]);
        b->value[i] = static_cast<int16_t>(value[i]);
    }
    b->numOfAC = 4;

    struct Case {
        bool fixed;
        int atOne;
    } cases[] = {{false, -1}, {true, -2}};
    for (const Case &c : cases) {
        Stream out(4096);
        Image yFirst(ScClip(y.get(), 0, 0, 1, 1));
        ScImage *images[3] = {yFirst.get(), u.get(), v.get()};
        int n = c.fixed ? JpegScanEncode420(&hdr, &scan, table, y.get(), u.get(), v.get(), out.bp)
                        : JpegScanEncode(&hdr, &scan, table, images, 3, out.bp);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> bytes = out.bytes();
        ReferenceReader r(bytes, 0);
        int predictor = 0;
        Levels got;
        std::vector<int> symbols;
        ASSERT_TRUE(ReferenceBlock(r, hdr.huffTables[0].dc, hdr.huffTables[0].ac, predictor, got,
                                   &symbols));
        EXPECT_EQ(got.level[1], c.atOne);
        EXPECT_EQ(got.level[2], 0);
        EXPECT_EQ(got.level[22], 5);
        EXPECT_EQ(got.level[63], 1);
        /* -19 (size 1 or 2); run 20 as ZRL and run 4 of size 3; run 40 as two ZRLs and run 8;
         * no end of block after position 63. */
        std::vector<int> expected = {c.atOne == -1 ? 0x01 : 0x02, 0xF0, 0x43, 0xF0, 0xF0, 0x81};
        EXPECT_EQ(symbols, expected);
    }
    JpegHuffTableFree(table);
}

/*
 * The one-look-up fast path and the plain 16-bit table give the same
 * blocks and the same result, also on damaged data (flipped bits, cut
 * scans), where the error paths are taken.
 */
TEST(JpegCodec, FastAndReferenceDecodersAgree) {
    std::mt19937 rng(7);
    int damagedRuns = 0;
    for (int round = 0; round < 80; round++) {
        int h[3] = {2, 1, 1}, v[3] = {round % 2 ? 2 : 1, 1, 1};
        JpegHdr hdr = RandomHeader(rng, 1 + rng() % 60, 1 + rng() % 40, 3, h, v, rng() % 2 ? 0 : 3);
        JpegScanHdr scan{};
        scan.numOfComponents = 3;
        for (int i = 0; i < 3; i++) {
            scan.scanId[i] = static_cast<uint8_t>(i);
            scan.dcId[i] = scan.acId[i] = i ? 1 : 0;
        }
        std::vector<Image> images;
        ScImage *raw[3];
        for (int i = 0; i < 3; i++) {
            int w, hh;
            RequiredSize(hdr, scan, i, w, hh);
            images.emplace_back(ScNew(w, hh));
            raw[i] = images.back().get();
            FillRandom(rng, raw[i]);
        }
        JpegHuffTable *table = JpegHuffTableNew(3);
        JpegHuffTableInit(&hdr, &scan, table);
        Stream out(1 << 20);
        ASSERT_GT(JpegScanEncode(&hdr, &scan, table, raw, 3, out.bp), 0);
        JpegHuffTableFree(table);
        std::vector<uint8_t> bytes = out.bytes();
        if (round % 4) {
            /* Damage: flipped bits, sometimes a cut. */
            for (int f = 0; f < 1 + static_cast<int>(rng() % 4); f++)
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (round % 3 == 0)
                bytes.resize(rng() % bytes.size());
            damagedRuns++;
        }
        int codes[2];
        std::vector<Image> decoded[2];
        for (int path = 0; path < 2; path++) {
            kiv::JpegSetFastPaths(path == 0);
            ScImage *back[3];
            for (int i = 0; i < 3; i++) {
                decoded[path].emplace_back(ScNew(raw[i]->width, raw[i]->height));
                back[i] = decoded[path].back().get();
                memset(back[i]->firstByte, 0, sizeof(ScBlock) * back[i]->width * back[i]->height);
            }
            Stream in(bytes);
            codes[path] = JpegScanParse(in.bp, &hdr, &scan, back, 3);
        }
        kiv::JpegSetFastPaths(true);
        ASSERT_EQ(codes[0], codes[1]) << round;
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(0, memcmp(decoded[0][i]->firstByte, decoded[1][i]->firstByte,
                                sizeof(ScBlock) * raw[i]->width * raw[i]->height))
                << round << " component " << i;
    }
    EXPECT_GT(damagedRuns, 0);
}
