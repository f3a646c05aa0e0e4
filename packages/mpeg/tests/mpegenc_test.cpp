/*
 * mpegenc_test.cpp --
 *
 *	Picture encoding at the bit level (DC differentials, run/level codes
 *	and escapes, address increments, skips where they are legal and not
 *	where they are not, slice layout, illegal types), vectors of every
 *	f-code through the encoder and back through the decoder, and the
 *	SIMD sum of absolute differences against its scalar reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv/bitstream.h"
#include "kiv/dct.h"
#include "kiv/mpeg.h"
#include "kiv/mpegenc.h"
#include "kiv/mpegpic.h"
#include "kiv/scimage.h"

namespace {

/* A writer on a stream of its own; bits() gives what was written as 0/1 digits. */
struct Writer {
    BitStream *bs = BitStreamNew(1 << 20);
    BitParser *bp = BitParserNew();
    Writer() { BitParserWrap(bp, bs); }
    ~Writer() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    /* The bits written so far, pending ones included. */
    std::string bits() const {
        std::string s;
        for (uint8_t *p = bs->buffer; p < bp->offsetPtr; p++)
            for (int i = 7; i >= 0; i--)
                s += ((*p >> i) & 1) ? '1' : '0';
        for (int i = 0; i < bp->bitCount; i++)
            s += ((bp->currentBits >> (31 - i)) & 1) ? '1' : '0';
        return s;
    }
    int bytes() const { return (int)(bp->offsetPtr - bs->buffer); }
};

std::string Strip(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c == '0' || c == '1')
            out += c;
    return out;
}

ScBlock Block(int dc, std::vector<std::pair<int, int>> ac) {
    ScBlock b;
    std::memset(&b, 0, sizeof b);
    b.dc = (int16_t)dc;
    b.numOfAC = (int8_t)ac.size();
    for (size_t k = 0; k < ac.size(); k++) {
        b.index[k] = (uint8_t)ac[k].first;
        b.value[k] = (int16_t)ac[k].second;
    }
    return b;
}

TEST(MpegEncodeBits, DcDifferentials) {
    struct Case {
        bool chroma;
        int dc, predictor;
        const char *bits;
        int after;
    } cases[] = {
        {false, 128, 128, "100", 128},
        {true, 128, 128, "00", 128},
        {false, 131, 128, "101 011", 131},          /* size 2... d = 3: size 2, bits 11 */
        {false, 125, 128, "01 00", 125},            /* d = -3: size 2, bits 00 */
        {false, 428, 128, "1111110 11111111", 383}, /* 300 limited to 255 */
        {true, 0, 255, "11111110 00000000", 0},     /* d = -255, size 8 */
    };
    cases[2].bits = "01 11";
    for (const Case &c : cases) {
        Writer w;
        short predictor = (short)c.predictor;
        if (c.chroma)
            EncodeCDC(w.bp, c.dc, &predictor);
        else
            EncodeYDC(w.bp, c.dc, &predictor);
        EXPECT_EQ(w.bits(), Strip(c.bits)) << "dc " << c.dc << " predictor " << c.predictor;
        EXPECT_EQ(predictor, c.after);
    }
}

TEST(MpegEncodeBits, Coefficients) {
    struct Case {
        bool intra;
        ScBlock block;
        const char *bits;
    } cases[] = {
        /* A lone level 1 at scan position 0 of a non-intra block: "1s", then end of block. */
        {false, Block(1, {}), "10 10"},
        {false, Block(-1, {}), "11 10"},
        /* Later run 0 level 1 is "11s". */
        {false, Block(1, {{1, 1}}), "10 110 10"},
        /* Without a DC the first AC entry's run counts from position 0. */
        {false, Block(0, {{2, 1}}), "01010 10"},
        /* A zero entry is not sent: its run joins the next one's. */
        {true, Block(100, {{1, 0}, {3, 1}}), "01010 10"},
        /* Escapes: 8-bit level, 16-bit level (positive and negative). */
        {true, Block(0, {{1, 100}}), "000001 000000 01100100 10"},
        {true, Block(0, {{1, 200}}), "000001 000000 00000000 11001000 10"},
        {true, Block(0, {{1, -200}}), "000001 000000 10000000 00111000 10"},
        /* Levels beyond 255 are limited. */
        {true, Block(0, {{1, 900}}), "000001 000000 00000000 11111111 10"},
        /* The per-run limit: run 1 has codes up to level 18, level 19 escapes. */
        {true, Block(0, {{2, 18}}), "0000000000010000 0 10"},
        {true, Block(0, {{2, 19}}), "000001 000001 00010011 10"},
        /* Run 31 level 1 has a code; run 32 escapes. */
        {true, Block(0, {{32, -1}}), "0000000000011011 1 10"},
        {true, Block(0, {{33, 1}}), "000001 100000 00000001 10"},
        /* A list cut where ScBlockSanitize cuts it: an index not above its predecessor. */
        {true, Block(0, {{5, 1}, {5, 1}, {9, 1}}), "00110 0 10"},
    };
    for (Case &c : cases) {
        Writer w;
        if (c.intra)
            IBlockHuffEncode(w.bp, &c.block);
        else
            NonIBlockHuffEncode(w.bp, &c.block);
        EXPECT_EQ(w.bits(), Strip(c.bits)) << c.bits;
    }
}

TEST(MpegEncodeBits, MacroblockHeaders) {
    MpegPicHdr pic{};
    pic.type = MPEG_I_PICTURE;
    Writer a;
    /* An increment of 40: one escape, then the code of 7. */
    EXPECT_EQ(MpegMacroBlockHdrEncode(a.bp, &pic, 40, 0, 1, 0, 0, 0, 0, 0, 0, 0), MPEG_ENCODE_OK);
    EXPECT_EQ(a.bits(), Strip("00000001000 00010 1"));
    /* An illegal combination writes nothing. */
    pic.type = MPEG_P_PICTURE;
    Writer b;
    EXPECT_EQ(MpegMacroBlockHdrEncode(b.bp, &pic, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0),
              MPEG_ENCODE_ILLEGAL_TYPE);
    EXPECT_EQ(b.bits(), "");
    /* f = 4 (r-size 2): differential 5 is code 2, residual 0; -64 wraps from 64. */
    pic.forwardRSize = 2;
    pic.forwardF = 4;
    Writer c;
    EXPECT_EQ(MpegMacroBlockHdrEncode(c.bp, &pic, 1, 0, 0, 0, 4, 0, 5, 64, 0, 0), MPEG_ENCODE_OK);
    EXPECT_EQ(c.bits(), Strip("1 001 0010 00 00000011001 11"));
}

/* The planes and scale of a picture of columns x rows macroblocks. */
struct Picture {
    int columns, rows;
    ScImage *y, *u, *v;
    VectorImage *fmv, *bmv;
    ByteImage *qs;
    Picture(int c, int r)
        : columns(c), rows(r), y(ScNew(2 * c, 2 * r)), u(ScNew(c, r)), v(ScNew(c, r)),
          fmv(VectorNew(c, r)), bmv(VectorNew(c, r)), qs(ByteNew(c, r)) {
        ByteSet(qs, 8);
        AllSkipped();
    }
    ~Picture() {
        ScFree(y);
        ScFree(u);
        ScFree(v);
        VectorFree(fmv);
        VectorFree(bmv);
        ByteFree(qs);
    }
    void AllSkipped() {
        for (ScImage *s : {y, u, v})
            for (int i = 0; i < s->width * s->height; i++)
                s->firstByte[i].skipBlock = 1;
    }
    Vector &F(int c, int r) { return fmv->firstByte[r * fmv->parentWidth + c]; }
    Vector &B(int c, int r) { return bmv->firstByte[r * bmv->parentWidth + c]; }
};

const char *kSlice1 = "00000000 00000000 00000001 00000001 01000 0"; /* row 1, scale 8 */

TEST(MpegEncodePicture, PSkipsOnlyInsideSlices) {
    Picture p(3, 1);
    for (int c = 0; c < 3; c++)
        p.F(c, 0) = Vector{1, 0, 0};
    MpegPicHdr pic{};
    pic.type = MPEG_P_PICTURE;
    pic.forwardF = 1;
    Writer w;
    int slices[] = {3};
    ASSERT_EQ(MpegPicPEncode(&pic, p.y, p.u, p.v, p.fmv, p.qs, slices, 1, w.bp), MPEG_ENCODE_OK);
    /* First: motion compensated, not coded, zero vector; the middle one skipped; the
     * last sent with increment 2. Then zero bits to the byte boundary. */
    std::string expect = Strip(std::string(kSlice1) + "1 001 1 1" + "011 001 1 1");
    std::string got = w.bits();
    EXPECT_EQ(got.substr(0, expect.size()), expect);
    EXPECT_EQ(got.size() % 8, 0u);
}

TEST(MpegEncodePicture, EmptyCodedBlocksGoAsNotCoded) {
    Picture p(1, 1);
    p.F(0, 0) = Vector{1, 0, 2};
    p.y->firstByte[0].skipBlock = 0; /* marked coded, but nothing to send */
    MpegPicHdr pic{};
    pic.type = MPEG_P_PICTURE;
    pic.forwardF = 1;
    Writer w;
    int slices[] = {1};
    ASSERT_EQ(MpegPicPEncode(&pic, p.y, p.u, p.v, p.fmv, p.qs, slices, 1, w.bp), MPEG_ENCODE_OK);
    std::string expect = Strip(std::string(kSlice1) + "1 001 0010 1");
    EXPECT_EQ(w.bits().substr(0, expect.size()), expect);
    EXPECT_EQ(p.y->firstByte[0].skipBlock, 1);
}

TEST(MpegEncodePicture, BSkipsWhereLegal) {
    /* Four macroblocks all asked to be skipped; the first of the slice cannot be
     * (sent forward, not coded, zero differentials), the next two can, the last
     * cannot. */
    Picture p(4, 1);
    for (int c = 0; c < 4; c++)
        p.F(c, 0) = p.B(c, 0) = Vector{2, 0, 0};
    MpegPicHdr pic{};
    pic.type = MPEG_B_PICTURE;
    pic.forwardF = pic.backwardF = 1;
    int slices[] = {4};
    Writer w;
    ASSERT_EQ(MpegPicBEncode(&pic, p.y, p.u, p.v, p.fmv, p.bmv, p.qs, slices, 1, w.bp),
              MPEG_ENCODE_OK);
    std::string expect = Strip(std::string(kSlice1) + "1 0010 1 1" + "010 0010 1 1");
    EXPECT_EQ(w.bits().substr(0, expect.size()), expect);
    /* After an intra macroblock (flat blocks of DC 0) a skip is not legal either. */
    p.F(0, 0) = p.B(0, 0) = Vector{0, 0, 0};
    for (ScBlock *b :
         {&p.y->firstByte[0], &p.y->firstByte[1], &p.y->firstByte[p.y->parentWidth],
          &p.y->firstByte[p.y->parentWidth + 1], &p.u->firstByte[0], &p.v->firstByte[0]})
        *b = Block(0, {});
    Writer x;
    ASSERT_EQ(MpegPicBEncode(&pic, p.y, p.u, p.v, p.fmv, p.bmv, p.qs, slices, 1, x.bp),
              MPEG_ENCODE_OK);
    std::string intra = "1 00011 1111110 01111111 10  100 10  100 10  100 10"
                        " 11111110 01111111 10  11111110 01111111 10";
    expect = Strip(std::string(kSlice1) + intra + "1 0010 1 1" + "011 0010 1 1");
    EXPECT_EQ(x.bits().substr(0, expect.size()), expect);
}

TEST(MpegEncodePicture, IllegalTypeRefusedWithNothingWritten) {
    Picture p(2, 1);
    p.F(0, 0) = Vector{2, 0, 0};
    p.B(0, 0) = Vector{0, 0, 0};
    MpegPicHdr pic{};
    pic.type = MPEG_B_PICTURE;
    pic.forwardF = pic.backwardF = 1;
    Writer w;
    int slices[] = {2};
    EXPECT_EQ(MpegPicBEncode(&pic, p.y, p.u, p.v, p.fmv, p.bmv, p.qs, slices, 1, w.bp),
              MPEG_ENCODE_ILLEGAL_TYPE);
    EXPECT_EQ(w.bytes(), 0);
    EXPECT_EQ(w.bp->bitCount, 0);
}

TEST(MpegEncodePicture, SliceLayout) {
    /* 22 x 18 macroblocks of flat grey; count the slice start codes and their rows. */
    Picture p(22, 18);
    for (ScImage *s : {p.y, p.u, p.v})
        for (int i = 0; i < s->width * s->height; i++)
            s->firstByte[i] = Block(128, {});
    MpegPicHdr pic{};
    pic.type = MPEG_I_PICTURE;
    struct Case {
        std::vector<int> lengths;
        std::vector<int> rows; /* vertical position of each slice */
    } cases[2];
    cases[0].lengths = {22};
    for (int r = 1; r <= 18; r++)
        cases[0].rows.push_back(r);
    cases[1].lengths = {10, 12};
    for (int mb = 0, k = 0; mb < 22 * 18; mb += cases[1].lengths[k], k ^= 1)
        cases[1].rows.push_back(mb / 22 + 1);
    for (Case &c : cases) {
        Writer w;
        ASSERT_EQ(MpegPicIEncode(&pic, p.y, p.u, p.v, p.qs, c.lengths.data(), (int)c.lengths.size(),
                                 w.bp),
                  MPEG_ENCODE_OK);
        std::vector<int> rows;
        for (uint8_t *q = w.bs->buffer; q + 3 < w.bp->offsetPtr; q++)
            if (q[0] == 0 && q[1] == 0 && q[2] == 1)
                rows.push_back(q[3]);
        EXPECT_EQ(rows, c.rows);
    }
    int bad[] = {4, 0};
    Writer w;
    EXPECT_EQ(MpegPicIEncode(&pic, p.y, p.u, p.v, p.qs, bad, 2, w.bp), MPEG_ENCODE_BAD_SLICES);
    EXPECT_EQ(MpegPicIEncode(&pic, p.y, p.u, p.v, p.qs, bad, 0, w.bp), MPEG_ENCODE_BAD_SLICES);
}

/* Every f-code: the longest vectors it codes go through the encoder and come back from
 * the decoder unchanged; one step further is refused. */
TEST(MpegEncodePicture, VectorsOfEveryFCode) {
    MpegSeqHdr *seq = MpegSeqHdrNew();
    MpegSeqHdrSet(seq, 64, 16, 1, 5, -1, 32768, 0, 0, 0, nullptr, nullptr);
    for (int fcode = 1; fcode <= 7; fcode++) {
        int f = 1 << (fcode - 1);
        Picture p(4, 1);
        /* Extremes in both directions, and a jump from one to the other. */
        int values[4][2] = {
            {16 * f - 1, -16 * f}, {-16 * f, 16 * f - 1}, {1, -1}, {-16 * f, -16 * f}};
        for (int c = 0; c < 4; c++)
            p.F(c, 0) = Vector{1, (int16_t)values[c][0], (int16_t)values[c][1]};
        MpegPicHdr pic{};
        pic.type = MPEG_P_PICTURE;
        pic.forwardRSize = (uint8_t)(fcode - 1);
        pic.forwardF = (uint8_t)f;
        Writer w;
        int slices[] = {4};
        ASSERT_EQ(MpegPicPEncode(&pic, p.y, p.u, p.v, p.fmv, p.qs, slices, 1, w.bp), MPEG_ENCODE_OK)
            << "f-code " << fcode;
        Picture back(4, 1);
        BitParser *rp = BitParserNew();
        BitParserWrap(rp, w.bs);
        EXPECT_EQ(MpegPicPParse(rp, seq, &pic, back.y, back.u, back.v, back.fmv), MPEG_PICTURE_OK);
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(back.F(c, 0).down, values[c][0]) << "f-code " << fcode << " mb " << c;
            EXPECT_EQ(back.F(c, 0).right, values[c][1]) << "f-code " << fcode << " mb " << c;
        }
        BitParserFree(rp);
        p.F(2, 0).right = (int16_t)(16 * f);
        Writer x;
        EXPECT_EQ(MpegPicPEncode(&pic, p.y, p.u, p.v, p.fmv, p.qs, slices, 1, x.bp),
                  MPEG_ENCODE_VECTOR_RANGE);
        EXPECT_EQ(x.bytes(), 0);
    }
    MpegSeqHdrFree(seq);
}

TEST(MpegSearchKernels, SadFastEqualsScalar) {
    std::mt19937 rng(12345);
    std::vector<unsigned char> cur(256), ref(64 * 80);
    for (int round = 0; round < 5000; round++) {
        /* Mostly random data, sometimes near-equal blocks so sums stay small. */
        bool close = round % 3 == 0;
        for (auto &b : ref)
            b = (unsigned char)rng();
        int stride = 16 + (int)(rng() % 48);
        int x = (int)(rng() % (64 - 16 + 1)), y = (int)(rng() % (80 - 16 + 1));
        if (stride + x > 64)
            stride = 64 - x > 16 ? 64 - x : 16;
        const unsigned char *pred = ref.data() + y * stride + x;
        for (int i = 0; i < 16; i++)
            for (int j = 0; j < 16; j++) {
                int p = pred[i * stride + j];
                cur[16 * i + j] = close
                                      ? (unsigned char)std::clamp(p + (int)(rng() % 7) - 3, 0, 255)
                                      : (unsigned char)rng();
            }
        int limits[] = {INT_MAX, 0, (int)(rng() % 40000), (int)(rng() % 2000), -1};
        for (int limit : limits)
            ASSERT_EQ(kiv::mpeg::SadBlockFast(cur.data(), pred, stride, limit),
                      kiv::mpeg::SadBlockScalar(cur.data(), pred, stride, limit))
                << "round " << round << " limit " << limit;
    }
}

TEST(MpegSearchKernels, IntermediatesRoundAndRepeatEdges) {
    ByteImage *ref = ByteNew(5, 3);
    for (int i = 0; i < 15; i++)
        ref->firstByte[i] = (unsigned char)(i * 17 % 256);
    ByteImage *out[3] = {ByteNew(5, 3), ByteNew(5, 3), ByteNew(4, 2)};
    ByteComputeIntermediates(ref, out);
    auto P = [&](int x, int y) { return (int)ref->firstByte[std::min(y, 2) * 5 + std::min(x, 4)]; };
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            EXPECT_EQ(out[0]->firstByte[y * 5 + x], (P(x, y) + P(x + 1, y) + 1) / 2);
            EXPECT_EQ(out[1]->firstByte[y * 5 + x], (P(x, y) + P(x, y + 1) + 1) / 2);
            if (x < 4 && y < 2) {
                EXPECT_EQ(out[2]->firstByte[y * 4 + x],
                          (P(x, y) + P(x + 1, y) + P(x, y + 1) + P(x + 1, y + 1) + 2) / 4);
            }
        }
    for (ByteImage *b : out)
        ByteFree(b);
    ByteFree(ref);
}

} // namespace
