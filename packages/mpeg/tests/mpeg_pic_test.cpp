/*
 * mpeg_pic_test.cpp --
 *
 *	Picture parsers on hand-made streams, written bit by bit from the
 *	code tables of the format: DC differentials, dequantisation of intra
 *	and non-intra levels, escapes, slice information bytes, vector
 *	reconstruction, skipped macroblocks across gaps, pictures ended by
 *	other start codes or by the end of the data. The block records are
 *	read directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiv/bitstream.h"
#include "kiv/mpeg.h"
#include "kiv/mpegpic.h"
#include "kiv/scimage.h"

namespace {

/* Bytes from a string of 0/1 digits (other characters ignored), padded with zero bits. */
std::vector<uint8_t> Bits(const std::string &bits) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char ch : bits) {
        if (ch != '0' && ch != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (ch == '1')
            out.back() |= (uint8_t)(0x80 >> (n % 8));
        n++;
    }
    return out;
}

std::string Binary(unsigned value, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; i--)
        s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

/* A sequence header of width x height with the default matrices. */
std::string SeqHeader(int width, int height) {
    return "00000000 00000000 00000001 10110011" + Binary(width, 12) + Binary(height, 12) +
           "0001 0011" + std::string(18, '1') + "1" + Binary(20, 10) + "0 0 0";
}

/* A picture header ('i', 'p' or 'b'), byte-aligned. */
std::string PicHeader(char type, int fullPel = 0, int fCode = 1) {
    std::string s = "00000000 00000000 00000001 00000000" + Binary(0, 10) +
                    Binary(type == 'i'   ? 1
                           : type == 'p' ? 2
                                         : 3,
                           3) +
                    std::string(16, '1');
    if (type != 'i')
        s += Binary(fullPel, 1) + Binary(fCode, 3);
    if (type == 'b')
        s += Binary(fullPel, 1) + Binary(fCode, 3);
    return s + "0";
}

std::string Align(const std::string &bits) {
    std::string s = bits;
    size_t n = 0;
    for (char ch : s)
        n += (ch == '0' || ch == '1');
    while (n % 8) {
        s += '0';
        n++;
    }
    return s;
}

std::string Slice(int row, int quant) {
    return "00000000 00000000 00000001" + Binary(row, 8) + Binary(quant, 5) + "0";
}

/* An intra macroblock (address increment 1) whose six blocks have DC differential 0, no AC. */
const std::string flatIntra = "1 1  100 10  100 10  100 10  100 10  00 10  00 10";

struct Picture {
    std::vector<uint8_t> data;
    BitStream *bs;
    BitParser *bp;
    MpegSeqHdr *seq = MpegSeqHdrNew();
    MpegPicHdr *pic = MpegPicHdrNew();
    ScImage *y, *u, *v;
    VectorImage *fmv, *bmv;

    /* The stream of the given bits, headers parsed, images of mbw x mbh macroblocks. */
    Picture(const std::string &bits, int mbw, int mbh) : data(Bits(bits)) {
        bs = BitStreamNew((int)data.size());
        std::memcpy(bs->buffer, data.data(), data.size());
        bs->endDataPtr = bs->buffer + data.size();
        bp = BitParserNew();
        BitParserWrap(bp, bs);
        EXPECT_GT(MpegSeqHdrParse(bp, seq), 0);
        EXPECT_GT(MpegPicHdrParse(bp, pic), 0);
        y = ScNew(2 * mbw, 2 * mbh);
        u = ScNew(mbw, mbh);
        v = ScNew(mbw, mbh);
        fmv = VectorNew(mbw, mbh);
        bmv = VectorNew(mbw, mbh);
    }
    ~Picture() {
        ScFree(y), ScFree(u), ScFree(v), VectorFree(fmv), VectorFree(bmv);
        MpegSeqHdrFree(seq);
        MpegPicHdrFree(pic);
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int I() { return MpegPicIParse(bp, seq, pic, y, u, v); }
    int P() { return MpegPicPParse(bp, seq, pic, y, u, v, fmv); }
    int B() { return MpegPicBParse(bp, seq, pic, y, u, v, fmv, bmv); }
    ScBlock &Y(int c, int r) { return y->firstByte[r * y->parentWidth + c]; }
    Vector &F(int c, int r) { return fmv->firstByte[r * fmv->parentWidth + c]; }
    Vector &Bw(int c, int r) { return bmv->firstByte[r * bmv->parentWidth + c]; }
    int Offset() { return (int)(bp->offsetPtr - bs->buffer); }
};

std::string IStream(const std::string &slices) {
    return SeqHeader(16, 16) + Align(PicHeader('i')) + slices;
}

TEST(MpegPicI, DcDifferentialsAndPredictors) {
    /* DC sizes 3 with bits 010 (-5) then 110 (+6): 1024 - 40, then 984 + 48. */
    Picture p(
        IStream(Align(Slice(1, 8) + "1 1  101 010 10  101 110 10  100 10  100 10  00 10  00 10")),
        1, 1);
    ASSERT_EQ(p.I(), MPEG_PICTURE_OK);
    EXPECT_EQ(p.Y(0, 0).dc, 984);
    EXPECT_EQ(p.Y(1, 0).dc, 1032);
    EXPECT_EQ(p.Y(0, 1).dc, 1032);
    EXPECT_EQ(p.u->firstByte[0].dc, 1024);
}

TEST(MpegPicI, IntraLevelsAndEscapes) {
    struct Case {
        const char *name;
        std::string ac; /* coefficient codes after DC size 0 */
        int count, index, value;
    } cases[] = {
        /* level +1 at position 1, q 8, weight 16: 256 / 16 = 16, even, 15 */
        {"plus one", "110", 1, 1, 15},
        {"minus one", "111", 1, 1, -15},
        /* escape, run 5, level field 0 then 200: position 6, weight 22 (q 8): 200*8*22/8 = 4400
           saturated */
        {"escape long positive", "000001 000101 00000000 11001000", 1, 6, 2047},
        /* escape, run 5, level field 128 then 0x38: -200 */
        {"escape long negative", "000001 000101 10000000 00111000", 1, 6, -2048},
        /* escape with an 8-bit level 3: 3*8*22/8 = 66, even, 65 */
        {"escape short", "000001 000101 00000011", 1, 6, 65},
        /* run 1 level 1 ("011s") puts the coefficient at position 2, weight 16: 15 */
        {"run", "0110", 1, 2, 15},
    };
    for (const Case &c : cases) {
        Picture p(IStream(Align(Slice(1, 8) + "1 1  100 " + c.ac +
                                " 10  100 10  100 10  100 10  00 10  00 10")),
                  1, 1);
        ASSERT_EQ(p.I(), MPEG_PICTURE_OK) << c.name;
        ScBlock &b = p.Y(0, 0);
        ASSERT_EQ(b.numOfAC, c.count) << c.name;
        EXPECT_EQ(b.index[0], c.index) << c.name;
        EXPECT_EQ(b.value[0], c.value) << c.name;
        EXPECT_EQ(p.Y(1, 0).numOfAC, 0) << c.name;
    }
}

TEST(MpegPicI, ExtraSliceInformationAndQuantiserChange) {
    /* Two extra information bytes (each announced by a 1 bit), then the macroblock with
       type 01 and quantiser 4: level +1 at position 1 gives 4*16/8 = 8, even, 7. */
    std::string slice = "00000000 00000000 00000001 00000001 01000 1 10101010 1 01010101 0";
    Picture p(
        IStream(Align(slice + "1 01 00100  100 110 10  100 10  100 10  100 10  00 10  00 10")), 1,
        1);
    ASSERT_EQ(p.I(), MPEG_PICTURE_OK);
    EXPECT_EQ(p.Y(0, 0).numOfAC, 1);
    EXPECT_EQ(p.Y(0, 0).value[0], 7);
}

TEST(MpegPicI, AnotherStartCodeEndsThePictureGreyAndUnconsumed) {
    /* A 2x1 grid with one macroblock coded, then a picture start code. */
    std::string bits =
        SeqHeader(32, 16) + Align(PicHeader('i')) +
        Align(Slice(1, 8) + "1 1  101 010 10  100 10  100 10  100 10  00 10  00 10") +
        "00000000 00000000 00000001 00000000";
    Picture p(bits, 2, 1);
    p.Y(2, 0).dc = 77;
    p.Y(2, 0).numOfAC = 5;
    ASSERT_EQ(p.I(), MPEG_PICTURE_OK);
    EXPECT_EQ(p.Y(0, 0).dc, 984);
    EXPECT_EQ(p.Y(2, 0).dc, 1024);
    EXPECT_EQ(p.Y(2, 0).numOfAC, 0);
    EXPECT_EQ(MpegGetCurrStartCode(p.bp), MPEG_PIC_START_CODE);
}

TEST(MpegPicI, EndOfDataJudgedByBitPosition) {
    /* A picture that ends exactly at the end of the data decodes; one byte less does not. */
    std::string bits = IStream(Align(Slice(1, 8) + flatIntra));
    {
        Picture p(bits, 1, 1);
        EXPECT_EQ(p.I(), MPEG_PICTURE_OK);
    }
    Picture cut(bits, 1, 1);
    cut.bs->endDataPtr--;
    EXPECT_EQ(cut.I(), MPEG_PICTURE_END_OF_DATA);
    /* A grid larger than the data: the rows after the end are missing. */
    Picture tall(SeqHeader(16, 32) + Align(PicHeader('i')) + Align(Slice(1, 8) + flatIntra), 1, 2);
    EXPECT_EQ(tall.I(), MPEG_PICTURE_END_OF_DATA);
}

TEST(MpegPicP, GapsBecomeSkippedMacroblocks) {
    /* A 4x1 grid: macroblock 0 coded (pattern only, one Y block with 1s), then increment 3
       ("010"): 1 and 2 skipped, 3 motion-compensated, not coded ("001", vector 0 0). */
    std::string mb0 = "1 01 1100 1 0 10"; /* increment 1, type 01, cbp 8 (third Y block) */
    std::string mb3 = "010 001 1 1";      /* increment 3, type 001, vector (0, 0) */
    std::string bits =
        SeqHeader(64, 16) + Align(PicHeader('p', 0, 1)) + Align(Slice(1, 8) + mb0 + mb3);
    Picture p(bits, 4, 1);
    p.F(1, 0) = Vector{1, 5, 5};
    ASSERT_EQ(p.P(), MPEG_PICTURE_OK);
    ScBlock &coded = p.Y(0, 1);
    EXPECT_EQ(coded.skipBlock, 0);
    EXPECT_EQ(coded.intracoded, 0);
    /* First coefficient 1s, run 0, q 8, N 16: 3*8*16/16 = 24, even, 23 as dc. */
    EXPECT_EQ(coded.dc, 23);
    EXPECT_EQ(p.Y(0, 0).skipBlock, 1);
    for (int c = 1; c <= 2; c++) {
        EXPECT_EQ(p.Y(2 * c, 0).skipMB, 1) << c;
        EXPECT_EQ(p.F(c, 0).exists, 0) << c;
        EXPECT_EQ(p.F(c, 0).right, 0) << c;
    }
    EXPECT_EQ(p.Y(6, 0).skipMB, 1);
    EXPECT_EQ(p.F(3, 0).exists, 1);
}

/*
 * Non-intra levels with the default flat matrix of 16s (its values come
 * from a table by scale and level) and with a loaded matrix of 17s (the
 * weighted rule): ((2 L + sign L) q N) / 16 toward zero, made odd,
 * saturated to [-2048, 2047].
 */
TEST(MpegPicP, NonIntraLevelsWithFlatAndLoadedMatrices) {
    struct Case {
        const char *name;
        int quant;
        std::string codes; /* the block's coefficient codes before its end of block */
        int count, index;  /* index -1: the value is the dc */
        int flat, loaded;
    } cases[] = {
        /* 3*8 = 24, even, 23; 3*8*17/16 = 25 */
        {"dc plus one", 8, "1 0", 0, -1, 23, 25},
        /* 3*31 = 93; 3*31*17/16 = 98, even, 97 */
        {"dc minus one q 31", 31, "1 1", 0, -1, -93, -97},
        /* escape, run 5, level 200: 401*8 = 3208 saturated; 401*8*17/16 = 3408 saturated */
        {"escape long positive", 8, "000001 000101 00000000 11001000", 1, 5, 2047, 2047},
        {"escape long negative", 8, "000001 000101 10000000 00111000", 1, 5, -2048, -2048},
        /* escape, run 5, level 3: 7*8 = 56, even, 55; 7*8*17/16 = 59 */
        {"escape short", 8, "000001 000101 00000011", 1, 5, 55, 59},
        /* level -1 at 0, then 11s (run 0 level 1 next): position 1, 3*2 = 6, even, 5; 3*2*17/16 =
           6, even, 5 */
        {"second coefficient", 2, "1 1  11 0", 1, 1, 5, 5},
        /* escape, run 0, level -128 (field 128 then 0x80) at q 1: -257, odd; -257*17/16 = -273 */
        {"escape level -128", 1, "000001 000000 10000000 10000000", 0, -1, -257, -273},
    };
    std::string loadedMatrix;
    for (int i = 0; i < 64; i++)
        loadedMatrix += Binary(17, 8);
    std::string flatSeq = SeqHeader(16, 16);
    /* The same header with the non-intra matrix loaded (its flag is the last bit). */
    std::string loadedSeq = flatSeq.substr(0, flatSeq.size() - 1) + "1" + loadedMatrix;
    for (bool loaded : {false, true}) {
        for (const Case &c : cases) {
            std::string bits = (loaded ? loadedSeq : flatSeq) + Align(PicHeader('p')) +
                               Align(Slice(1, c.quant) + "1 01 1010 " + c.codes + " 10");
            Picture p(bits, 1, 1);
            std::string name = std::string(c.name) + (loaded ? " loaded" : " flat");
            ASSERT_EQ(p.P(), MPEG_PICTURE_OK) << name;
            ScBlock &b = p.Y(0, 0);
            int want = loaded ? c.loaded : c.flat;
            EXPECT_EQ(b.skipBlock, 0) << name;
            ASSERT_EQ(b.numOfAC, c.count) << name;
            if (c.index < 0) {
                EXPECT_EQ(b.dc, want) << name;
            } else {
                EXPECT_EQ(b.index[0], c.index) << name;
                EXPECT_EQ(b.value[0], want) << name;
            }
            EXPECT_EQ(p.Y(1, 0).skipBlock, 1) << name;
        }
    }
}

TEST(MpegPicP, VectorReconstruction) {
    struct Case {
        const char *name;
        int fullPel, fCode;
        std::string motion; /* horizontal then vertical */
        int right, down;
    } cases[] = {
        /* code 3 ("0001 0"), f 2, residual 1: complement 0, little 6 */
        {"code 3 f 2", 0, 2, "00010 1  1", 6, 0},
        {"code 3 f 2 full", 1, 2, "00010 1  1", 12, 0},
        /* code -1 ("011"), f 1: -1; vertical code 2 ("0010"): 2 */
        {"small", 0, 1, "011  0010", -1, 2},
        /* code 16 with f 1 and predictor 0: 16 > 15 wraps to 16 - 32 = -16 */
        {"wrap", 0, 1, "00000011000  1", -16, 0},
        /* Vectors beyond 8 bits, up to the largest f-code at both ends of the range. */
        /* f 8, code 10, residual 7: complement 0, little 80; full-sample 160 */
        {"f 8 full", 1, 4, "0000010010 111  1", 160, 0},
        /* f 64, code 16, residual 62: complement 1, little 1023 */
        {"f 64 top", 0, 7, "00000011000 111110  1", 1023, 0},
        {"f 64 top full", 1, 7, "00000011000 111110  1", 2046, 0},
        /* f 64, code -16, residual 63: little -1024, the lowest vector */
        {"f 64 bottom", 0, 7, "1  00000011001 111111", 0, -1024},
        {"f 64 bottom full", 1, 7, "1  00000011001 111111", 0, -2048},
        /* code 16, residual 63: 1024 is above 1023 and wraps to -1024 */
        {"f 64 wrap", 0, 7, "00000011000 111111  1", -1024, 0},
    };
    for (const Case &c : cases) {
        std::string bits = SeqHeader(16, 16) + Align(PicHeader('p', c.fullPel, c.fCode)) +
                           Align(Slice(1, 8) + "1 001 " + c.motion);
        Picture p(bits, 1, 1);
        ASSERT_EQ(p.P(), MPEG_PICTURE_OK) << c.name;
        EXPECT_EQ(p.F(0, 0).right, c.right) << c.name;
        EXPECT_EQ(p.F(0, 0).down, c.down) << c.name;
        EXPECT_EQ(p.Y(0, 0).skipMB, 1) << c.name;
    }
}

TEST(MpegPicP, SequenceEndFillsTheRestSkipped) {
    std::string bits = SeqHeader(32, 32) + Align(PicHeader('p')) +
                       Align(Slice(1, 8) + "1 001 1 1") + "00000000 00000000 00000001 10110111";
    Picture p(bits, 2, 2);
    ASSERT_EQ(p.P(), MPEG_PICTURE_OK);
    EXPECT_EQ(p.Y(0, 0).skipMB, 1);
    for (int c = 0; c < 2; c++)
        for (int r = 0; r < 2; r++)
            EXPECT_EQ(p.Y(2 * c, 2 * r).skipMB, 1);
    EXPECT_EQ(MpegGetCurrStartCode(p.bp), MPEG_SEQ_END_CODE);
}

TEST(MpegPicB, DirectionsAndPredictors) {
    /* 4x1 grid: forward not coded ("0010", vector +1 0), backward not coded ("010", vector
       -1 0), one skipped macroblock (increment 2), then interpolated not coded ("10") with
       zero motion codes, which keep both predictors. */
    std::string bits = SeqHeader(64, 16) + Align(PicHeader('b')) +
                       Align(Slice(1, 8) + "1 0010 010 1" + "1 010 011 1" + "011 10 1 1 1 1");
    Picture p(bits, 4, 1);
    ASSERT_EQ(p.B(), MPEG_PICTURE_OK);
    EXPECT_EQ(p.F(0, 0).exists, 1);
    EXPECT_EQ(p.F(0, 0).right, 1);
    EXPECT_EQ(p.Bw(0, 0).exists, 0);
    EXPECT_EQ(p.Y(0, 0).skipMB, 0);
    EXPECT_EQ(p.Y(0, 0).skipBlock, 1);
    EXPECT_EQ(p.F(1, 0).exists, 0);
    EXPECT_EQ(p.Bw(1, 0).exists, 1);
    EXPECT_EQ(p.Bw(1, 0).right, -1);
    EXPECT_EQ(p.Y(4, 0).skipMB, 1);
    EXPECT_EQ(p.F(2, 0).exists, 0);
    EXPECT_EQ(p.F(3, 0).exists, 1);
    EXPECT_EQ(p.F(3, 0).right, 1); /* the forward predictor survived the backward macroblock */
    EXPECT_EQ(p.Bw(3, 0).exists, 1);
    EXPECT_EQ(p.Bw(3, 0).right, -1);
}

} // namespace

namespace {

TEST(MpegMacroblockHeader, AddressTypeAndQuantiser) {
    struct Case {
        const char *name;
        std::string bits;
        bool p;
        int address, type, quant;
    } cases[] = {
        /* escape (adds 33) then increment 2: 35 after address 0 */
        {"I escape", "00000001000 011 01 00111", false, 35, -1, 7},
        {"I stuffing", "00000001111 1 1", false, 1, -1, 0},
        /* P: type 00010 (forward, pattern, quantiser) with scale 9 */
        {"P quantiser", "1 00010 01001", true, 1, 0x02 /* raw 6 bits 000100 */ * 2, 9},
        {"P coded", "1 01", true, 1, 0x10, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> data = Bits(c.bits);
        BitStream *bs = BitStreamNew((int)data.size());
        std::memcpy(bs->buffer, data.data(), data.size());
        bs->endDataPtr = bs->buffer + data.size();
        BitParser *bp = BitParserNew();
        BitParserWrap(bp, bs);
        int address = 0, newAddress = -5, type = -1, quant = 0;
        if (c.p)
            ParsePMacroBlockHdr(bp, &address, &newAddress, &type, &quant);
        else
            ParseIMacroBlockHdr(bp, &address, &newAddress, &quant);
        EXPECT_EQ(address, c.address) << c.name;
        EXPECT_EQ(newAddress, c.address) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(quant, c.quant) << c.name;
        BitParserFree(bp);
        BitStreamFree(bs);
    }
}

} // namespace
