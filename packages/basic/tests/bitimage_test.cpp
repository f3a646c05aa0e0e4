/*
 * bitimage_test.cpp --
 *
 *	Bit images checked against a bit-string model: a parent's memory is
 *	written out as a string of '0'/'1' (the form Tcl's `binary scan B*`
 *	gives), the expected result is computed on that string pixel by pixel,
 *	and the whole parent is compared afterwards. Every bit outside the
 *	window is a sentinel that must survive. Windows start at every bit
 *	position 0..7 (and in a later byte) and are 1..24 pixels wide, plus
 *	longer rows that reach the eight-bytes-at-a-time paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv/bitimage.h"

namespace {

// Every test draws from this one generator, so the bytes a test sees depend on which tests ran
// before it. To reproduce a failure, repeat the run with the same test filter and order.
std::mt19937 rng(20261222);

/*
 * Window widths: every width up to 24 (one to four bytes, all partial-byte
 * shapes), then widths around the 8-byte word paths and long rows.
 */
const std::vector<int> kWidths = [] {
    // The list is built by a lambda because the constant needs loops. The largest width, 257, must
    // still fit into kParent from the highest start column in use: 15 + 257 plus up to 2 extra
    // pixels is 274, below 288.
    std::vector<int> w;
    for (int i = 1; i <= 24; i++)
        w.push_back(i);
    for (int i : {63, 64, 65, 71, 72, 73, 79, 80, 81, 127, 128, 129, 136, 143, 200, 257})
        w.push_back(i);
    return w;
}();

/* Parents wide enough for every width at every start column. */
constexpr int kParent = 288;

/* The bytes as a '0'/'1' string, most significant bit first. */
std::string Bits(const unsigned char *p, size_t n) {
    // Character 8 * i + k is bit 7 - k of byte i, so string indexes run in pixel order. The byte
    // 0x3C becomes "00111100".
    std::string s;
    for (size_t i = 0; i < n; i++)
        for (int b = 7; b >= 0; b--)
            s += ((p[i] >> b) & 1) ? '1' : '0';
    return s;
}

// Only for images that own their memory. It dumps parentWidth * height bytes from firstByte,
// padding bits included; given a window that starts further in, the same count would run beyond
// the block.
std::string Bits(const BitImage *owner) {
    return Bits(owner->firstByte, static_cast<size_t>(owner->parentWidth) * owner->height);
}

void Randomize(BitImage *owner) {
    // parentWidth counts bytes per row, not pixels, so this fills whole rows, with the unused bits
    // at their ends.
    size_t n = static_cast<size_t>(owner->parentWidth) * owner->height;
    for (size_t i = 0; i < n; i++)
        owner->firstByte[i] = static_cast<unsigned char>(rng());
}

/* Index in the parent's bit string of pixel (r, t) of a window at column x of an owner. */
size_t At(const BitImage *owner, int x, int r, int t) {
    // A row takes parentWidth * 8 characters. In a parent of 288 pixels (36 bytes per row), r = 1,
    // x = 3, t = 2 gives 288 + 3 + 2 = 293. The row r counts from the owner's top, so callers add
    // the window's own y themselves.
    return static_cast<size_t>(r) * owner->parentWidth * 8 + x + t;
}

// An owning image with random content, padding included. The destructor releases it also when an
// ASSERT leaves the test body early, which matters in loops that make thousands of images.
struct Owner {
    BitImage *img;
    explicit Owner(int w, int h) : img(BitNew(w, h)) { Randomize(img); }
    ~Owner() { BitFree(img); }
};

// A window on another image, released at scope end like Owner. Tests declare it after its Owner,
// so it goes first, though ClipOutlivesParent shows that the other order works as well.
struct Clip {
    BitImage *img;
    Clip(BitImage *parent, int x, int y, int w, int h) : img(BitClip(parent, x, y, w, h)) {}
    ~Clip() { BitFree(img); }
};

} // namespace

/* ---- Geometry ------------------------------------------------------------- */

TEST(BitImage, NewAndClipGeometry) {
    // For a window that is not empty, firstBit is x & 7 and lastBit is (firstBit + width) & 7,
    // where 0 means it ends on a byte boundary. byteWidth is ((firstBit + width - 8) >> 3), plus 1
    // if firstBit is 0: the whole bytes after a partial first one. Start 2 with width 4 gives -2
    // >> 3 = -1, a window that ends inside its first byte.
    struct Case {
        int parentW, x, w;
        int firstBit, lastBit, byteWidth, byteOffset, width;
    } cases[] = {
        {16, 3, 13, 3, 0, 1, 0, 13}, {16, 8, 8, 0, 0, 1, 1, 8},   {16, 2, 4, 2, 6, -1, 0, 4},
        {16, 0, 10, 0, 2, 1, 0, 10}, {16, 3, 5, 3, 0, 0, 0, 5},   {16, 5, 40, 5, 0, 1, 0, 11},
        {16, 20, 4, 0, 0, 0, 2, 0},  {24, 9, 15, 1, 0, 1, 1, 15}, {24, 7, 1, 7, 0, 0, 0, 1},
    };
    for (const Case &k : cases) {
        Owner p(k.parentW, 4);
        // Nine rows are asked for from row 1 of a four-row parent, so the height must be cut to 3.
        // The widths are cut in the same way: 40 pixels from column 5 of 16 leave 11.
        Clip c(p.img, k.x, 1, k.w, 9);
        SCOPED_TRACE(testing::Message() << "parent " << k.parentW << " x " << k.x << " w " << k.w);
        EXPECT_EQ(c.img->firstBit, k.firstBit);
        EXPECT_EQ(c.img->lastBit, k.lastBit);
        EXPECT_EQ(c.img->byteWidth, k.byteWidth);
        EXPECT_EQ(c.img->width, k.width);
        EXPECT_EQ(c.img->height, 3);
        EXPECT_EQ(c.img->x, k.x);
        EXPECT_EQ(c.img->isVirtual, 1);
        EXPECT_EQ(c.img->parentWidth, p.img->parentWidth);
        // The case at x = 20 lies right of its 16-pixel parent and comes out empty. Its start
        // address is not compared, since no pixel would be read there.
        if (k.width > 0) {
            EXPECT_EQ(c.img->firstByte, p.img->firstByte + p.img->parentWidth + k.byteOffset);
        }
    }
    // Ten pixels are one whole byte and two bits, so a row takes 2 bytes and three rows take 6.
    BitImage *b = BitNew(10, 3);
    EXPECT_EQ(b->lastBit, 2);
    EXPECT_EQ(b->byteWidth, 1);
    EXPECT_EQ(b->parentWidth, 2);
    EXPECT_EQ(BitGetSize(b), 6);
    // A negative origin is refused with a null result, unlike an origin beyond the far edge, which
    // gives an empty window.
    EXPECT_EQ(BitClip(b, -1, 0, 1, 1), nullptr);
    BitFree(b);
    EXPECT_EQ(BitNew(-1, 2), nullptr);
}

TEST(BitImage, ClipOfClipAndSize) {
    Owner p(40, 3);
    Clip a(p.img, 5, 1, 30, 2);
    // The offsets add up: column 5 + 6 = 11 is bit 3 of byte 1, and row 1 + 1 = 2. The outer
    // window has two rows, so only one of the five requested is left. Ten pixels from bit 3 end at
    // bit 13, hence lastBit 5 and two bytes touched.
    Clip b(a.img, 6, 1, 10, 5); /* parent bit 11 */
    EXPECT_EQ(b.img->firstBit, 3);
    EXPECT_EQ(b.img->firstByte, p.img->firstByte + 2 * p.img->parentWidth + 1);
    EXPECT_EQ(b.img->height, 1);
    EXPECT_EQ(b.img->lastBit, 5);
    EXPECT_EQ(b.img->byteWidth, 0);
    EXPECT_EQ(BitGetSize(b.img), 2);
    // Pixels 2 to 5 touch a single byte in each row, so the size is 1 * 3 although byteWidth is
    // negative here.
    Clip one(p.img, 2, 0, 4, 3); /* inside one byte */
    EXPECT_EQ(BitGetSize(one.img), 3);
}

TEST(BitImage, ReclipMovesClipAndRefusesOwner) {
    Owner p(32, 2), q(32, 2);
    Clip c(p.img, 0, 0, 8, 1);
    // The existing record is pointed at another parent. Column 9 is bit 1 of byte 1, and seven
    // pixels from there end exactly at the byte boundary, which gives lastBit 0.
    EXPECT_EQ(BitReclip(q.img, 9, 1, 7, 1, c.img), 0);
    EXPECT_EQ(c.img->firstByte, q.img->firstByte + q.img->parentWidth + 1);
    EXPECT_EQ(c.img->firstBit, 1);
    EXPECT_EQ(c.img->lastBit, 0);
    // The target must be a window: q owns its memory and is refused. A negative row is refused for
    // a proper window too.
    EXPECT_EQ(BitReclip(p.img, 0, 0, 1, 1, q.img), -1);
    EXPECT_EQ(BitReclip(p.img, 0, -1, 1, 1, c.img), -1);
}

TEST(BitImage, ClipOutlivesParent) {
    BitImage *p = BitNew(20, 2);
    BitImage *c = BitClip(p, 3, 0, 9, 2);
    BitFree(p);
    EXPECT_EQ(BitSet(c, 1), 0); /* the block is still alive: ASan would object otherwise */
    // The row is read through the window's own pointer because p has already been released. The
    // window starts at column 3, so firstByte is byte 0 of the row and its pixels are characters 3
    // to 11.
    std::string row = Bits(c->firstByte, 2);
    EXPECT_EQ(row.substr(3, 9), "111111111");
    BitFree(c);
}

/* ---- Copy ------------------------------------------------------------------ */

TEST(BitImage, CopyEveryAlignment) {
    for (int sx = 0; sx < 16; sx++)
        for (int dx = 0; dx < 16; dx++)
            for (int w : kWidths) {
                Owner sp(kParent, 3), dp(kParent, 3);
                // The destination is 0 to 2 pixels wider than the source, so the common width is
                // always w. The extra destination pixels lie inside the window but must keep their
                // old values.
                int dw = w + (sx + dx) % 3;
                // The source offers three rows and the destination takes two, beginning at its
                // parent's row 1. Row r of the source therefore lands in row r + 1, and row 0 of
                // the destination parent stays as a guard.
                Clip s(sp.img, sx, 0, w, 3), d(dp.img, dx, 1, dw, 2);
                std::string src = Bits(sp.img), before = Bits(dp.img), want = before;
                int n = std::min(w, dw);
                for (int r = 0; r < 2; r++)
                    for (int t = 0; t < n; t++)
                        want[At(dp.img, dx, r + 1, t)] = src[At(sp.img, sx, r, t)];
                // Each pair of windows suits exactly one of the two functions. BitCopy returns -1
                // when both windows are aligned, and BitCopy8 returns -2 when at least one is not,
                // so a caller can try one and fall back to the other.
                bool aligned = BitIsAligned(s.img) && BitIsAligned(d.img);
                SCOPED_TRACE(testing::Message() << "sx " << sx << " dx " << dx << " w " << w);
                /* The version that does not apply refuses and changes nothing. */
                ASSERT_EQ(aligned ? BitCopy(s.img, d.img) : BitCopy8(s.img, d.img),
                          aligned ? -1 : -2);
                // The refused call must not have written anything; otherwise the comparison after
                // the second call could pass thanks to bytes left by the first.
                ASSERT_EQ(Bits(dp.img), before);
                ASSERT_EQ(aligned ? BitCopy8(s.img, d.img) : BitCopy(s.img, d.img), 0);
                ASSERT_EQ(Bits(dp.img), want);
            }
}

/*
 * The row helpers on bare buffers: the source is exactly as long as its
 * pixels need (ASan catches a read past it) and the destination has guard
 * bytes on both sides.
 */
TEST(BitImage, RowHelpersReadAndWriteOnlyTheRow) {
    using Helper = void (*)(unsigned char *, int, int, const unsigned char *, int, int, int);
    // Each helper runs on all 64 pairs of destination and source bit, not just the pairs its name
    // suggests, so all three must give the same correct row for any shift.
    const Helper helpers[] = {CopyRowSrcOnTheLeft, CopyRowSrcOnTheRight, CopyRowEqual};
    for (Helper helper : helpers)
        for (int db = 0; db < 8; db++)
            for (int sb = 0; sb < 8; sb++)
                for (int n : kWidths) {
                    // span is the number of bits beyond the first destination byte and may be
                    // negative. For db = 3 and n = 13 it is 8, so lastBit is 0 and byteWidth 1.
                    // For db = 2 and n = 4 it is -2, so lastBit is 6 and byteWidth -1. These are
                    // the values that NewAndClipGeometry expects from a real window.
                    int span = db + n - 8;
                    int lastBit = span & 7, byteWidth = (span >> 3) + (db == 0);
                    // Both counts round up to the last byte touched: two pixels from bit 7 need (7
                    // + 2 + 7) / 8 = 2 bytes.
                    int srcBytes = (sb + n + 7) / 8, destBytes = (db + n + 7) / 8;
                    std::vector<unsigned char> src(srcBytes), dest(destBytes + 2);
                    for (auto &b : src)
                        b = static_cast<unsigned char>(rng());
                    for (auto &b : dest)
                        b = static_cast<unsigned char>(rng());
                    std::string want = Bits(dest.data(), dest.size());
                    std::string s = Bits(src.data(), src.size());
                    // The 8 skips the guard byte in front of the row. The guards are random and
                    // part of the compared string, so a stray write on either side shows up.
                    for (int t = 0; t < n; t++)
                        want[8 + db + t] = s[sb + t];
                    // The destination pointer goes past the leading guard. The source's end bit is
                    // given as (sb + n) & 7, in the same form as lastBit.
                    helper(dest.data() + 1, db, lastBit, src.data(), sb, (sb + n) & 7, byteWidth);
                    ASSERT_EQ(Bits(dest.data(), dest.size()), want)
                        << "db " << db << " sb " << sb << " n " << n;
                }
}

/* ---- Set ------------------------------------------------------------------- */

TEST(BitImage, SetEveryAlignment) {
    for (int x = 0; x < 16; x++)
        for (int w : kWidths)
            for (int value : {0, 1, 0x100, -1}) {
                Owner p(kParent, 3);
                // Rows 1 and 2 are set; row 0 and all columns beside the window are there to prove
                // that nothing else changes.
                Clip c(p.img, x, 1, w, 2);
                std::string before = Bits(p.img), want = before;
                // Only the low byte of the value decides. 0x100 has a zero low byte and clears the
                // pixels, while -1 has 0xFF there and sets them.
                char bit = (value & 0xFF) ? '1' : '0';
                for (int r = 1; r < 3; r++)
                    for (int t = 0; t < w; t++)
                        want[At(p.img, x, r, t)] = bit;
                bool aligned = BitIsAligned(c.img);
                SCOPED_TRACE(testing::Message() << "x " << x << " w " << w << " value " << value);
                // The function that does not suit the window goes first and must refuse: -1 from
                // BitSet on an aligned window, -2 from BitSet8 on any other.
                ASSERT_EQ(aligned ? BitSet(c.img, value) : BitSet8(c.img, value),
                          aligned ? -1 : -2);
                ASSERT_EQ(Bits(p.img), before);
                ASSERT_EQ(aligned ? BitSet8(c.img, value) : BitSet(c.img, value), 0);
                ASSERT_EQ(Bits(p.img), want);
            }
}

TEST(BitImage, SetNarrowClipGives0x3C) {
    BitImage *p = BitNew(8, 1);
    BitImage *c = BitClip(p, 2, 0, 4, 1);
    ASSERT_EQ(BitSet(c, 1), 0);
    // Pixels 2 to 5 are the pattern 00111100. Comparing the whole byte also requires that BitNew
    // hands out cleared memory, because BitSet must leave the other four bits as they were.
    EXPECT_EQ(p->firstByte[0], 0x3C);
    BitFree(c);
    BitFree(p);
}

/* ---- Union and intersect --------------------------------------------------- */

TEST(BitImage, UnionAndIntersectEveryAlignment) {
    // One row of the table pairs the two versions of an operation, so that the same loops check
    // both operations against the model.
    struct Op {
        int (*general)(BitImage *, BitImage *, BitImage *);
        int (*aligned)(BitImage *, BitImage *, BitImage *);
        bool isOr;
    } ops[] = {{BitUnion, BitUnion8, true}, {BitIntersect, BitIntersect8, false}};
    for (const Op &op : ops)
        for (int x1 = 0; x1 < 8; x1++)
            for (int x2 = 0; x2 < 8; x2++)
                for (int xd = 0; xd < 16; xd += 3)
                    for (int w : kWidths) {
                        // The destination start moves in steps of three up to 15, which covers the
                        // bit positions 0, 3, 6, 1, 4 and 7 and keeps the number of combinations
                        // down.
                        int xs[3] = {x1, x2, xd};
                        /* A wider second source exercises the common area. */
                        int w2 = w + ((x1 + x2) & 1);
                        // Here w2 is w + 1 when x1 + x2 is odd. The model loops only to w, so the
                        // surplus column of the second source must have no effect.
                        Owner a(kParent, 2), b(kParent, 2), d(kParent, 2);
                        Clip ca(a.img, xs[0], 0, w, 2), cb(b.img, xs[1], 0, w2, 2),
                            cd(d.img, xs[2], 0, w, 2);
                        std::string sa = Bits(a.img), sb = Bits(b.img), before = Bits(d.img);
                        std::string want = before;
                        for (int r = 0; r < 2; r++)
                            for (int t = 0; t < w; t++) {
                                bool p = sa[At(a.img, xs[0], r, t)] == '1';
                                bool q = sb[At(b.img, xs[1], r, t)] == '1';
                                want[At(d.img, xs[2], r, t)] =
                                    (op.isOr ? (p || q) : (p && q)) ? '1' : '0';
                            }
                        // The byte version needs all three windows aligned. A single one that is
                        // not makes the general version the only one that applies.
                        bool aligned =
                            BitIsAligned(ca.img) && BitIsAligned(cb.img) && BitIsAligned(cd.img);
                        SCOPED_TRACE(testing::Message()
                                     << "x " << xs[0] << " " << xs[1] << " " << xs[2] << " w " << w
                                     << (op.isOr ? " or" : " and"));
                        ASSERT_EQ((aligned ? op.general : op.aligned)(ca.img, cb.img, cd.img),
                                  aligned ? -1 : -2);
                        ASSERT_EQ(Bits(d.img), before);
                        ASSERT_EQ((aligned ? op.aligned : op.general)(ca.img, cb.img, cd.img), 0);
                        ASSERT_EQ(Bits(d.img), want);
                    }
}

/* ---- Bit gathering ----------------------------------------------------------- */

TEST(BitImage, GatheringHelpers) {
    // Three bytes are enough: the furthest read begins at bit 7 and takes eight bits, so it ends
    // within the second byte.
    const unsigned char data[3] = {0xB5, 0x3C, 0xE1}; /* 10110101 00111100 11100001 */
    std::string s = Bits(data, 3);
    for (int pos = 0; pos < 8; pos++)
        for (int n = 0; n <= 8; n++) {
            const unsigned char *cur = data;
            int bp = pos;
            // std::stoul throws on an empty string, so a request for no bits is given its expected
            // value of 0 directly.
            unsigned want = n ? std::stoul(s.substr(pos, n), nullptr, 2) : 0;
            EXPECT_EQ(GetNextNBitsPutEnd(&cur, &bp, n), want);
            // Pointer and bit position move together. When pos + n is exactly 8, the pointer must
            // already stand on the next byte with the position back at 0.
            EXPECT_EQ(cur, data + (pos + n) / 8);
            EXPECT_EQ(bp, (pos + n) % 8);
            cur = data;
            bp = pos;
            // The first helper returns the bits at the low end of the byte, this one at the high
            // end. Three bits from position 2 are 110, so the results are 0x06 and 0xC0. Pointer
            // and position were reset because the first call moved them.
            EXPECT_EQ(GetNextNBitsPutFront(&cur, &bp, n), (want << (8 - n)) & 0xFF);
        }
    for (int pos = 0; pos < 8; pos++)
        EXPECT_EQ(GetNextByte(data, pos), std::stoul(s.substr(pos, 8), nullptr, 2));
}

/* ---- Keying ---------------------------------------------------------------- */

TEST(BitImage, MakeFromKeyEveryAlignment) {
    ByteImage *bytes = ByteNew(300, 3);
    for (int x = 0; x < 16; x++)
        for (int w : kWidths) {
            for (int i = 0; i < 900; i++)
                bytes->firstByte[i] = static_cast<unsigned char>(rng());
            // high may reach 255 + 119 = 374, beyond any byte value. Then every byte from low
            // upwards is in range, so an upper bound must not be cut down to eight bits.
            int low = static_cast<int>(rng() % 256), high = low + static_cast<int>(rng() % 120);
            Owner p(kParent, 4);
            // Five rows are requested from row 1 of four, which leaves three, as many as the byte
            // image has.
            Clip c(p.img, x, 1, w, 5);
            std::string want = Bits(p.img);
            int n = std::min(w, 300);
            for (int r = 0; r < 3; r++)
                for (int t = 0; t < n; t++) {
                    // Rows of the byte image lie 300 bytes apart. Columns from n onwards have no
                    // pixel in the window and are ignored.
                    int v = bytes->firstByte[r * 300 + t];
                    want[At(p.img, x, r + 1, t)] = (v >= low && v <= high) ? '1' : '0';
                }
            BitMakeFromKey(bytes, low, high, c.img);
            ASSERT_EQ(Bits(p.img), want) << "x " << x << " w " << w;
        }
    ByteFree(bytes);
}

TEST(BitImage, MakeFromKeyBounds) {
    ByteImage *bytes = ByteNew(4, 1);
    const unsigned char v[4] = {99, 100, 200, 201};
    std::memcpy(bytes->firstByte, v, 4);
    BitImage *bits = BitNew(4, 1);
    // All bits begin as ones, so the two pixels outside the range must be actively cleared. Both
    // bounds are inclusive: 99 and 201 fall out, 100 and 200 stay in.
    bits->firstByte[0] = 0xFF;
    BitMakeFromKey(bytes, 100, 200, bits);
    EXPECT_EQ(bits->firstByte[0], 0x6F); /* 0110 then the untouched low nibble */
    BitFree(bits);
    ByteFree(bytes);
}

/* ---- Extent scan and masked byte operations ---------------------------------- */

namespace {

// One horizontal run of set pixels, relative to the window. The equality operator is what lets
// gtest compare whole vectors of runs.
struct Extent {
    int x, length, y;
    bool operator==(const Extent &o) const { return x == o.x && length == o.length && y == o.y; }
};

// Collects the runs until the scan returns something other than 0. w and h limit the scanned area
// in addition to the mask's own size.
std::vector<Extent> Scan(BitImage *mask, int w, int h) {
    std::vector<Extent> runs;
    BitImageScan *s = BitImageOpenScan(mask, w, h);
    Extent r;
    while (BitImageGetNextExtent(s, &r.x, &r.length, &r.y) == 0)
        runs.push_back(r);
    BitImageCloseScan(s);
    return runs;
}

/* Runs of '1' in the rows of the window, from the bit-string model. */
std::vector<Extent> ModelRuns(const BitImage *owner, int x, int w, int h) {
    // Row r is taken directly as the parent's row, so the model only suits windows that begin at
    // row 0. A run ends at the right edge of the window and never continues into the next row.
    std::string s = Bits(owner);
    std::vector<Extent> runs;
    for (int r = 0; r < h; r++)
        for (int t = 0; t < w;) {
            if (s[At(owner, x, r, t)] != '1') {
                t++;
                continue;
            }
            // The inner loop leaves t on the first pixel after the run, which is why the loop
            // header has no increment.
            int start = t;
            while (t < w && s[At(owner, x, r, t)] == '1')
                t++;
            runs.push_back({start, t - start, r});
        }
    return runs;
}

} // namespace

TEST(BitImage, ScanMatchesModel) {
    for (int x = 0; x < 16; x++)
        for (int w : kWidths) {
            Owner p(kParent, 3);
            /* Long runs of ones and zeros as well as noise. */
            for (int i = 0; i < 8; i++)
                p.img->firstByte[i] = (rng() & 1) ? 0xFF : 0x00;
            Clip c(p.img, x, 0, w, 3);
            // An area larger than the mask must be cut to the mask. The next scan asks for less
            // than the mask has, so its runs must stop one column and one row early; for w = 1
            // that is an empty area without runs.
            ASSERT_EQ(Scan(c.img, 1000, 100), ModelRuns(p.img, x, w, 3)) << "x " << x << " w " << w;
            ASSERT_EQ(Scan(c.img, w - 1, 2), ModelRuns(p.img, x, w - 1, 2));
        }
    // Four set pixels at the end of one byte and four at the start of the next must be reported as
    // a single run of 8 from column 4.
    BitImage *m = BitNew(16, 1);
    m->firstByte[0] = 0x0F;
    m->firstByte[1] = 0xF0;
    std::vector<Extent> one = {{4, 8, 0}};
    EXPECT_EQ(Scan(m, 16, 1), one);
    BitFree(m);
}

TEST(BitImage, MasklessScansAreIndependent) {
    // Without a mask every row is one full run. Calls on the two scans are interleaved, so a
    // position shared between them would give a wrong length or row.
    BitImageScan *a = BitImageOpenScan(nullptr, 5, 2);
    BitImageScan *b = BitImageOpenScan(nullptr, 3, 1);
    int x, len, y;
    ASSERT_EQ(BitImageGetNextExtent(a, &x, &len, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(BitImageGetNextExtent(b, &x, &len, &y), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(BitImageGetNextExtent(b, &x, &len, &y), 1);
    ASSERT_EQ(BitImageGetNextExtent(a, &x, &len, &y), 0);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(BitImageGetNextExtent(a, &x, &len, &y), 1);
    BitImageCloseScan(a);
    BitImageCloseScan(b);
}

TEST(BitImage, MaskedCopyAndSet) {
    for (int x = 0; x < 16; x++)
        for (int w : kWidths) {
            Owner p(kParent, 3);
            Clip mask(p.img, x, 0, w, 3);
            // The three images differ in width and height on purpose, which catches a mixed-up row
            // distance. At w = 257 the mask is wider than each of them, so the image limits the
            // work to 200 or 250 columns.
            ByteImage *src = ByteNew(200, 3), *dest = ByteNew(220, 4), *set = ByteNew(250, 2);
            for (int i = 0; i < 600; i++)
                src->firstByte[i] = static_cast<unsigned char>(rng());
            for (int i = 0; i < 880; i++)
                dest->firstByte[i] = static_cast<unsigned char>(rng());
            for (int i = 0; i < 500; i++)
                set->firstByte[i] = static_cast<unsigned char>(rng());
            std::vector<unsigned char> wantDest(dest->firstByte, dest->firstByte + 880);
            std::vector<unsigned char> wantSet(set->firstByte, set->firstByte + 500);
            std::string s = Bits(p.img);
            // The source row begins at r * 200 and the destination row at r * 220. Bytes under a
            // cleared mask pixel keep their random old value.
            for (int r = 0; r < 3; r++)
                for (int t = 0; t < std::min(w, 200); t++)
                    if (s[At(p.img, x, r, t)] == '1')
                        wantDest[r * 220 + t] = src->firstByte[r * 200 + t];
            for (int r = 0; r < 2; r++)
                for (int t = 0; t < std::min(w, 250); t++)
                    if (s[At(p.img, x, r, t)] == '1')
                        wantSet[r * 250 + t] = 0x34;
            ByteCopyWithMask(src, mask.img, dest);
            // Only the low byte of the value is stored, so 0x1234 must write 0x34.
            ByteSetWithMask(set, mask.img, 0x1234);
            ASSERT_EQ(std::vector<unsigned char>(dest->firstByte, dest->firstByte + 880), wantDest)
                << "x " << x << " w " << w;
            ASSERT_EQ(std::vector<unsigned char>(set->firstByte, set->firstByte + 500), wantSet);
            ByteFree(src);
            ByteFree(dest);
            ByteFree(set);
        }
}

TEST(BitImage, EmptyImagesTouchNothing) {
    Owner p(16, 2);
    std::string before = Bits(p.img);
    // The first window has width 0 and the second lies wholly outside the 16 by 2 parent.
    // Operations on either succeed with 0 instead of reporting an error.
    Clip empty(p.img, 3, 0, 0, 2), far(p.img, 30, 5, 4, 4);
    EXPECT_EQ(BitSet(empty.img, 1), 0);
    EXPECT_EQ(BitCopy(empty.img, far.img), 0);
    BitImage *zero = BitNew(0, 0);
    EXPECT_EQ(BitSet8(zero, 1), 0);
    EXPECT_EQ(Scan(empty.img, 10, 10).size(), 0u);
    EXPECT_EQ(Bits(p.img), before);
    BitFree(zero);
}

TEST(BitImage, SizeOfHugeRecordSaturates) {
    /* A record describing more than INT_MAX bytes (never allocated). */
    BitImage big{};
    // 2^20 bytes times 2^12 rows is already 2^32, before the partial first byte is added. A
    // product kept in 32 bits would wrap to a small number instead of reaching the limit.
    big.byteWidth = 1 << 20;
    big.height = 1 << 12;
    big.firstBit = 3;
    EXPECT_EQ(BitGetSize(&big), INT32_MAX);
}
