/*
 * scimage_test.cpp --
 *
 *	ScImage primitives: quantisation, the MPEG-1 dequantisers against a
 *	model written from the MPEG-1 reconstruction formulas, the scale
 *	mapping, sanitising, addition, scaling and copies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "kiv/scimage.h"

namespace {

// One AC coefficient. The index is a position along the zigzag scan, not a raster position, so a
// quantiser table is read at theZigZag[index]. Plain ints keep the expected values free of casts.
struct Entry {
    int index, value;
};

/* An owner ScImage with helpers to fill and read blocks. */
struct Sc {
    // Owned: made by the constructor and freed by the destructor, so an Sc must not be copied.
    ScImage *img;
    Sc(int w, int h) : img(ScNew(w, h)) {}
    ~Sc() { ScFree(img); }
    // Column first, then row. Rows are parentWidth blocks apart, and there is no bounds check.
    ScBlock &at(int c, int r = 0) { return img->firstByte[r * img->parentWidth + c]; }
    // Replaces the DC and the AC list but leaves intracoded, skipMB and skipBlock as they were, so
    // tests set those separately. The list may hold at most 63 entries, and slots beyond its
    // length keep their old contents.
    void set(int c, int r, int dc, std::vector<Entry> list) {
        ScBlock &b = at(c, r);
        b.dc = static_cast<int16_t>(dc);
        b.numOfAC = static_cast<int8_t>(list.size());
        for (size_t i = 0; i < list.size(); i++) {
            b.index[i] = static_cast<uint8_t>(list[i].index);
            b.value[i] = static_cast<int16_t>(list[i].value);
        }
    }
    std::vector<Entry> list(int c, int r = 0) {
        std::vector<Entry> out;
        ScBlock &b = at(c, r);
        for (int i = 0; i < b.numOfAC; i++)
            out.push_back({b.index[i], b.value[i]});
        return out;
    }
};

// Lets gtest compare whole coefficient lists, and the operator below lets it print them as
// index:value when they differ.
bool operator==(const Entry &a, const Entry &b) { return a.index == b.index && a.value == b.value; }
std::ostream &operator<<(std::ostream &o, const Entry &e) { return o << e.index << ":" << e.value; }

// An owned quantiser scale image with every pixel set to v.
struct Scale {
    ByteImage *img;
    Scale(int w, int h, int v) : img(ByteNew(w, h)) { ByteSet(img, v); }
    ~Scale() { ByteFree(img); }
};

const int *Table(const char *name) { return ScNamedQuantTable(name); }

TEST(ScImage, NewIsZeroFilledAndTablesAreNamedExactly) {
    Sc s(3, 2);
    const unsigned char *p = reinterpret_cast<unsigned char *>(s.img->firstByte);
    // Looks at raw bytes, so the flags and the unused list slots of all 3 * 2 blocks are covered
    // too.
    EXPECT_TRUE(std::all_of(p, p + 6 * sizeof(ScBlock), [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(Table("mpeg-intra")[0], 8);
    EXPECT_EQ(Table("mpeg-intra")[63], 83);
    EXPECT_EQ(Table("mpeg-non-intra")[40], 16);
    EXPECT_EQ(Table("jpeg-y")[1], 11);
    EXPECT_EQ(Table("jpeg-uv")[4], 99);
    EXPECT_EQ(Table("MPEG-intra"), nullptr);
    // The third step of the scan lands on the first column of the second row, which is raster
    // position 8.
    EXPECT_EQ(theZigZag[2], 8);
    EXPECT_EQ(theZigZag[63], 63);
}

TEST(ScQuantize, EdgeCases) {
    Sc s(1, 1);
    Scale q(1, 1, 1);
    struct {
        int dc, dcOut;
    } dcs[] = {{1000, 125},   {-1004, -126}, {1003, 125}, {1004, 126},
               {-1003, -125}, {0, 0},        {-4, -1}};
    for (auto &c : dcs) {
        // Set afresh on each turn because the call below quantises in place. Entry 3 is zero and
        // gets dropped, so entry 4 has to move up one slot.
        s.set(0, 0, c.dc, {{1, 20}, {2, 1}, {3, 0}, {4, -20}});
        ASSERT_EQ(ScQuantize(s.img, q.img, Table("mpeg-intra"), s.img), SC_OK);
        EXPECT_EQ(s.at(0).dc, c.dcOut) << c.dc;
        /* 20 * 8 / 16 = 10; 8 / 16 rounds to 1; 0 dropped; -20 * 8 / 16 = -10 */
        std::vector<Entry> want = {{1, 10}, {2, 1}, {4, -10}};
        EXPECT_EQ(s.list(0), want);
    }
}

// Checks the rounding against floating point. For scale 2 the table value at theZigZag[5] is 10,
// so m = 20, and v = -2048 gives -16384 / 20 = -819.2, rounded to -819.
TEST(ScQuantize, MatchesTheRoundingRuleOverASweep) {
    Sc s(1, 1), d(1, 1);
    for (int scale : {1, 2, 7, 31}) {
        Scale q(1, 1, scale);
        for (int v = -2048; v <= 2047; v += 7) {
            s.set(0, 0, v, {{5, v}});
            // Empties the destination so that a result from the previous turn cannot pass for a
            // new one.
            d.set(0, 0, 0, {});
            ASSERT_EQ(ScQuantize(s.img, q.img, Table("jpeg-y"), d.img), SC_OK);
            int m = scale * Table("jpeg-y")[theZigZag[5]];
            double exact = 8.0 * v / m;
            // A cast truncates toward zero, so 0.5 is added to the magnitude and the sign put back
            // afterwards; halves then round away from zero on both sides.
            int want = exact >= 0 ? static_cast<int>(exact + 0.5) : -static_cast<int>(-exact + 0.5);
            double dcExact = v / 8.0;
            int wantDc =
                dcExact >= 0 ? static_cast<int>(dcExact + 0.5) : -static_cast<int>(-dcExact + 0.5);
            EXPECT_EQ(d.at(0).dc, wantDc) << v;
            // A quotient that rounds to zero must leave no entry at all, not an entry with value
            // 0.
            if (want == 0)
                EXPECT_EQ(d.at(0).numOfAC, 0) << v;
            else
                EXPECT_EQ(d.list(0), (std::vector<Entry>{{5, want}})) << v << " scale " << scale;
        }
    }
}

/* ---- MPEG-1 reconstruction model ----------------------------------------------- */

int Sign(long long v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// Limits a reconstructed coefficient to the signed 12-bit range.
int Clip(long long v) { return static_cast<int>(std::clamp<long long>(v, -2048, 2047)); }

/* Intra AC: dct_recon = (2 * level * scale * Q) / 16; even values step toward zero. */
int ModelIntra(int level, int scale, int q) {
    // Integer division truncates toward zero, as the formula needs for negative levels. Level 10,
    // scale 1, q 16 gives 320 / 16 = 20, which is even and becomes 19. A result of 0 stays 0,
    // because its sign is 0.
    long long r = (2LL * level * scale * q) / 16;
    if ((r & 1) == 0)
        r -= Sign(r);
    // Clipping comes last, so a large negative result may end at the even value -2048.
    return Clip(r);
}

/* Non-intra: ((2 * level + Sign(level)) * scale * Q) / 16; even values step toward zero. */
int ModelNonIntra(int level, int scale, int q) {
    if (level == 0)
        return 0;
    // Adding the sign moves the level half a step outward. Level 3, scale 2, q 16 gives 7 * 2 * 16
    // / 16 = 14, which becomes 13.
    long long r = ((2LL * level + Sign(level)) * scale * q) / 16;
    if ((r & 1) == 0)
        r -= Sign(r);
    return Clip(r);
}

/* The distinct values of the default matrices plus the extremes of the range. */
std::vector<int> DistinctTableValues() {
    std::set<int> v = {1, 2, 3, 255};
    for (const char *n : {"mpeg-intra", "mpeg-non-intra"})
        for (int i = 0; i < 64; i++)
            v.insert(Table(n)[i]);
    return {v.begin(), v.end()};
}

/*
 * Levels -255..255 spread over 9 blocks of 63 entries (a 9x1 scale image,
 * one scale per block), every table entry q.
 */
void SweepDequantizer(bool intra) {
    // 511 levels fill eight blocks of 63 and put the last 7 in the ninth. The counter runs on from
    // block to block, and indices start at 1 because position 0 is the DC.
    const int blocks = 9;
    Sc src(blocks, 1), dest(blocks, 1);
    for (int q : DistinctTableValues()) {
        int table[64];
        std::fill(table, table + 64, q);
        for (int scale = 1; scale <= 31; scale++) {
            Scale qs(blocks, 1, scale);
            int level = -255;
            for (int c = 0; c < blocks; c++) {
                std::vector<Entry> list;
                for (int i = 1; i <= 63 && level <= 255; i++)
                    list.push_back({i, level++});
                // Varies the DC from block to block. Intra values stay in 0..255; for non-intra,
                // subtracting 128 brings in both signs.
                src.set(c, 0, (c * 37) % 256 - (intra ? 0 : 128), list);
                // ScNonIDequantize picks its formula by this flag and passes over skipped blocks,
                // so all three flags are set explicitly.
                src.at(c).intracoded = intra;
                src.at(c).skipMB = src.at(c).skipBlock = 0;
            }
            int rc = intra
                         ? ScDequantize(src.img, qs.img, table, dest.img)
                         : ScNonIDequantize(src.img, qs.img, Table("mpeg-intra"), table, dest.img);
            ASSERT_EQ(rc, SC_OK);
            for (int c = 0; c < blocks; c++) {
                ScBlock &s = src.at(c), &d = dest.at(c);
                // Unlike quantising, dequantising keeps entries that come out as 0, the one with
                // level 0 included, so the counts must agree.
                ASSERT_EQ(d.numOfAC, s.numOfAC);
                // Intra DC is just multiplied by 8, with no scale or table; non-intra DC goes
                // through the same formula as the AC values.
                int wantDc = intra ? 8 * s.dc : ModelNonIntra(s.dc, scale, q);
                ASSERT_EQ(d.dc, wantDc) << "q " << q << " scale " << scale;
                for (int i = 0; i < s.numOfAC; i++) {
                    ASSERT_EQ(d.index[i], s.index[i]);
                    int want = intra ? ModelIntra(s.value[i], scale, q)
                                     : ModelNonIntra(s.value[i], scale, q);
                    ASSERT_EQ(d.value[i], want)
                        << "level " << s.value[i] << " q " << q << " scale " << scale;
                }
            }
        }
    }
}

TEST(ScDequantize, IntraMatchesMpeg1Reconstruction) { SweepDequantizer(true); }
TEST(ScNonIDequantize, NonIntraMatchesMpeg1Reconstruction) { SweepDequantizer(false); }

// Takes back the output of the first ScQuantize case. The DC returns to 1000 exactly, but level 10
// comes back as 19 rather than 20.
TEST(ScDequantize, EdgeCases) {
    Sc s(1, 1);
    Scale q(1, 1, 1);
    s.set(0, 0, 125, {{1, 10}, {2, -10}, {3, 1}});
    ASSERT_EQ(ScDequantize(s.img, q.img, Table("mpeg-intra"), s.img), SC_OK);
    EXPECT_EQ(s.at(0).dc, 1000);
    /* 160 / 8 = 20, even, toward zero; 1 * 16 / 8 = 2 -> 1 */
    std::vector<Entry> want = {{1, 19}, {2, -19}, {3, 1}};
    EXPECT_EQ(s.list(0), want);
}

// The numbers tell the paths apart. Block 0 reconstructed as intra gives DC 80 and AC 11; the
// non-intra formula would give 41 and 13.
TEST(ScNonIDequantize, FlagsChooseTheReconstruction) {
    Sc s(3, 1), d(3, 1);
    Scale q(3, 1, 2);
    s.set(0, 0, 10, {{1, 3}});
    s.at(0).intracoded = 1; /* intra: 8 * dc and the intra table */
    s.set(1, 0, 10, {{1, 3}});
    s.at(1).skipBlock = 1; /* left alone */
    s.set(2, 0, 0, {{1, 3}});
    s.at(2).skipMB = 1; /* left alone */
    // The skipped destinations start with values unlike their sources, so that any write to them
    // would show.
    d.set(1, 0, 77, {{9, 9}});
    d.set(2, 0, 66, {});
    ASSERT_EQ(ScNonIDequantize(s.img, q.img, Table("mpeg-intra"), Table("mpeg-non-intra"), d.img),
              SC_OK);
    EXPECT_EQ(d.at(0).dc, 80);
    EXPECT_EQ(d.list(0), (std::vector<Entry>{{1, ModelIntra(3, 2, 16)}}));
    EXPECT_EQ(d.at(1).dc, 77);
    EXPECT_EQ(d.list(1), (std::vector<Entry>{{9, 9}}));
    EXPECT_EQ(d.at(2).dc, 66);
}

TEST(Dequantizers, ZeroScaleIsRefusedBeforeWriting) {
    Sc s(2, 2);
    Scale q(2, 2, 3);
    // The zero sits in the last pixel. Since the calls work in place, one that checked scales
    // block by block would already have changed block 0 before reaching it.
    q.img->firstByte[3] = 0;
    s.set(0, 0, 5, {{1, 1}});
    EXPECT_EQ(ScQuantize(s.img, q.img, Table("jpeg-y"), s.img), SC_ZERO_SCALE);
    EXPECT_EQ(ScDequantize(s.img, q.img, Table("jpeg-y"), s.img), SC_ZERO_SCALE);
    EXPECT_EQ(ScNonIDequantize(s.img, q.img, Table("jpeg-y"), Table("jpeg-y"), s.img),
              SC_ZERO_SCALE);
    EXPECT_EQ(s.at(0).dc, 5);
    EXPECT_EQ(s.list(0), (std::vector<Entry>{{1, 1}}));
}

TEST(Dequantizers, LuminanceBlocksShareTheirMacroblockScale) {
    /* 44 blocks over 22 scales: a 2x2 group shares one entry. */
    Sc s(44, 2);
    Scale q(22, 1, 1);
    // Only the first scale differs. Blocks in columns 0 and 1 of both rows use 4, giving 8 and
    // then 7; column 2 uses the next scale, 1, giving 2 and then 1.
    q.img->firstByte[0] = 4;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            s.set(c, r, 0, {{1, 1}});
    ASSERT_EQ(ScDequantize(s.img, q.img, Table("mpeg-non-intra"), s.img), SC_OK);
    for (auto [c, r] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(s.at(c, r).value[0], ModelIntra(1, 4, 16)) << c << "," << r;
    EXPECT_EQ(s.at(2, 0).value[0], ModelIntra(1, 1, 16));
    /* Otherwise one scale per block; blocks without an entry are left. */
    Sc u(3, 1);
    // Two scales for three blocks: the third has none, so its DC stays 1 while the others become
    // 8.
    Scale qu(2, 1, 2);
    for (int c = 0; c < 3; c++)
        u.set(c, 0, 1, {});
    ASSERT_EQ(ScDequantize(u.img, qu.img, Table("mpeg-intra"), u.img), SC_OK);
    EXPECT_EQ(u.at(1).dc, 8);
    EXPECT_EQ(u.at(2).dc, 1);
}

// Index 3 is in both lists and sums to 0, yet its entry stays. The flags come from the first
// source, which is why swapping the sources below clears intracoded.
TEST(ScAdd, MergesListsByIndex) {
    Sc a(1, 1), b(1, 1), d(1, 1);
    a.set(0, 0, 3, {{1, 5}, {3, 2}});
    a.at(0).intracoded = 1;
    a.at(0).skipBlock = 1;
    b.set(0, 0, 4, {{3, -2}, {4, 7}});
    ScAdd(a.img, b.img, d.img);
    EXPECT_EQ(d.at(0).dc, 7);
    EXPECT_EQ(d.list(0), (std::vector<Entry>{{1, 5}, {3, 0}, {4, 7}}));
    EXPECT_EQ(d.at(0).intracoded, 1);
    EXPECT_EQ(d.at(0).skipBlock, 1);
    /* Into one of its sources. */
    ScAdd(b.img, a.img, a.img);
    EXPECT_EQ(a.list(0), (std::vector<Entry>{{1, 5}, {3, 0}, {4, 7}}));
    EXPECT_EQ(a.at(0).intracoded, 0);
    /* Full lists stay within 63 entries. */
    std::vector<Entry> odd, even;
    // The odd list has 32 entries and the even one 31, with no index in common, so the merge fills
    // exactly 63 slots.
    for (int i = 1; i <= 63; i++)
        (i % 2 ? odd : even).push_back({i, i});
    a.set(0, 0, 0, odd);
    b.set(0, 0, 0, even);
    ScAdd(a.img, b.img, a.img);
    EXPECT_EQ(a.at(0).numOfAC, 63);
    // Both sources and the destination are one image, so each value doubles; the last slot goes
    // from 63 to 126.
    ScAdd(a.img, a.img, a.img);
    EXPECT_EQ(a.at(0).value[62], 126);
}

// Products are cut toward zero, and AC entries that reach 0 are dropped: with 0.5, 11 gives 5, 3
// gives 1, and 1 vanishes. Results saturate at the 16-bit limits; 11 * -1e9 does not even fit in
// an int, so limiting has to come before narrowing.
TEST(ScMultiply, TruncatesDropsAndSaturates) {
    Sc s(1, 1), d(1, 1);
    struct {
        double k;
        int dc;
        std::vector<Entry> list;
    } cases[] = {{0.5, 5, {{2, 1}, {7, 1023}}},
                 {-0.5, -5, {{2, -1}, {7, -1023}}},
                 {0.0, 0, {}},
                 {1000.0, 11000, {{2, 3000}, {5, 1000}, {7, 32767}}},
                 {-1e9, -32768, {{2, -32768}, {5, -32768}, {7, -32768}}}};
    for (auto &c : cases) {
        s.set(0, 0, 11, {{2, 3}, {5, 1}, {7, 2047}});
        ScMultiply(s.img, c.k, d.img);
        EXPECT_EQ(d.at(0).dc, c.dc) << c.k;
        EXPECT_EQ(d.list(0), c.list) << c.k;
    }
}

TEST(ScCopy, CopiesFlagsOrOnlyCoefficients) {
    Sc s(1, 1), d(1, 1);
    s.set(0, 0, 9, {{4, 4}});
    s.at(0).intracoded = 1;
    s.at(0).skipMB = 1;
    // Copies only the coefficients, so the destination's flags stay at the zeros it was created
    // with.
    ScCopyDcAc(s.img, d.img);
    EXPECT_EQ(d.at(0).dc, 9);
    EXPECT_EQ(d.at(0).intracoded, 0);
    EXPECT_EQ(d.at(0).skipMB, 0);
    ScCopy(s.img, d.img);
    EXPECT_EQ(d.at(0).intracoded, 1);
    EXPECT_EQ(d.at(0).skipMB, 1);
    EXPECT_EQ(d.list(0), (std::vector<Entry>{{4, 4}}));
}

TEST(ScImage, ClipsShareBlocks) {
    Sc s(4, 4);
    // The requested 10x10 is cut to what remains from (1, 2) in a 4x4 image: 3 columns and 2 rows.
    // parentWidth stays 4, as rows of the clip are still that far apart.
    ScImage *clip = ScClip(s.img, 1, 2, 10, 10);
    EXPECT_EQ(clip->width, 3);
    EXPECT_EQ(clip->height, 2);
    EXPECT_EQ(clip->parentWidth, 4);
    clip->firstByte[0].dc = 42;
    EXPECT_EQ(s.at(1, 2).dc, 42);
    // Releases the clip while s is still alive; the blocks belong to s, whose destructor runs
    // afterwards.
    ScFree(clip);
}

} // namespace
