/*
 * pnm_test.cpp --
 *
 *	The PNM primitives from C: the fast RGB kernels against the reference
 *	loops on random rows, and the header and body operations on buffers of
 *	exactly the data's size, so that any read or write past the end is
 *	caught by the sanitizer build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kiv/pnm.h"
#include "kiv/pnm_rgb.h"

using kiv::pnm::Path;

namespace {

// The generator is passed by reference, so each call continues its sequence; with a fixed seed a
// failing trial can be repeated.
std::vector<uint8_t> RandomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

/* A stream over exactly the bytes of data (capacity = data length), and a parser on it. */
struct Exact {
    // Owns the memory that the stream views. It is released after the destructor body has run, so
    // the buffer outlives both the parser and the stream.
    std::unique_ptr<uint8_t[]> bytes;
    BitStream *bs;
    BitParser *bp;
    // Leaving out capacity makes the buffer as long as the data. A larger capacity gives free room
    // after the data, and those extra bytes are uninitialised.
    explicit Exact(const std::string &data, size_t capacity = SIZE_MAX) {
        size_t size = capacity == SIZE_MAX ? data.size() : capacity;
        // The heap block has exactly the stream's size, so a single byte too far leaves the
        // allocation. For size 0 one byte is allocated, but the stream gets a null buffer instead.
        bytes.reset(new uint8_t[size ? size : 1]);
        std::memcpy(bytes.get(), data.data(), std::min(size, data.size()));
        bs = KivBitStreamNewView(size ? bytes.get() : nullptr, static_cast<int>(size),
                                 static_cast<int>(std::min(size, data.size())), nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Exact() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int tell() const { return BitParserTell(bp); }
};

} // namespace

/* ---- RGB kernels ------------------------------------------------------------------ */

TEST(PnmRgb, FastSplitAndMergeEqualTheReference) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; trial++) {
        // The first 100 trials take every width from 0 to 99, which covers rows shorter than one
        // 16-pixel step and every possible remainder. Later ones go up to 3999 pixels.
        size_t pixels = trial < 100 ? trial : rng() % 4000;
        size_t skew = rng() % 16; /* misaligned starts */
        std::vector<uint8_t> rgb = RandomBytes(rng, 3 * pixels + skew);
        // The planes lie one after another, followed by 16 zero bytes. Comparing the whole vectors
        // also shows a write beyond the blue plane made by one path only.
        std::vector<uint8_t> ref(3 * pixels + 16), fast(3 * pixels + 16);
        for (Path path : {Path::Scalar, Path::Fast}) {
            std::vector<uint8_t> &planes = path == Path::Scalar ? ref : fast;
            kiv::pnm::SplitRgbRow(rgb.data() + skew, planes.data(), planes.data() + pixels,
                                  planes.data() + 2 * pixels, pixels, path);
        }
        ASSERT_EQ(ref, fast) << pixels << " pixels";
        // Equal results could both be wrong, so red and blue are checked against the row itself.
        // Green is covered by the round trip below.
        for (size_t i = 0; i < pixels; i++) {
            ASSERT_EQ(ref[i], rgb[skew + 3 * i]);
            ASSERT_EQ(ref[2 * pixels + i], rgb[skew + 3 * i + 2]);
        }
        // The filler makes a write into the skew bytes before the row visible as a difference
        // between the two paths.
        std::vector<uint8_t> backRef(3 * pixels + skew, 0xA5), backFast(3 * pixels + skew, 0xA5);
        for (Path path : {Path::Scalar, Path::Fast}) {
            std::vector<uint8_t> &back = path == Path::Scalar ? backRef : backFast;
            kiv::pnm::MergeRgbRow(ref.data(), ref.data() + pixels, ref.data() + 2 * pixels,
                                  back.data() + skew, pixels, path);
        }
        ASSERT_EQ(backRef, backFast) << pixels << " pixels";
        ASSERT_TRUE(std::equal(rgb.begin() + skew, rgb.end(), backRef.begin() + skew));
    }
}

/* ---- Header scanner on exact buffers ---------------------------------------------------- */

TEST(PnmHdr, EveryPrefixOfAHeaderStopsAtTheDataEnd) {
    for (std::string text :
         {"P5\n# a comment\n640 480\n255\n", "P4 37 11\n", "P6 1 2 3\r\n", "#x\nP1\t3\f3 "}) {
        /* A CR LF ending leaves the LF to the body. */
        bool crlf = text.back() == '\n' && text[text.size() - 2] == '\r';
        // The header ends with the single whitespace byte after its last number. "P6 1 2 3\r\n"
        // has 10 bytes, of which 9 belong to the header.
        size_t length = text.size() - (crlf ? 1 : 0);
        // Cutting only the last byte must fail as well: "P4 37 11" without its newline might go on
        // with another digit.
        for (size_t n = 0; n <= text.size(); n++) {
            Exact s(text.substr(0, n));
            PnmHdr hdr{};
            int rc = PnmHdrParse(s.bp, &hdr);
            if (n < length) {
                EXPECT_EQ(rc, KIV_PNM_NOT_ENOUGH_DATA) << text << " cut at " << n;
                // A failed parse must leave the parser where it started.
                EXPECT_EQ(s.tell(), 0);
            } else {
                EXPECT_EQ(rc, static_cast<int>(length)) << text;
                EXPECT_EQ(s.tell(), static_cast<int>(length));
            }
        }
    }
}

TEST(PnmHdr, EncodeNeedsRoomForTheWholeText) {
    PnmHdr hdr{5, 640, 480, 255};
    const std::string text = "P5 640 480 255\n";
    // Room runs from 0 to 15 bytes, and only 15 holds the text.
    for (size_t room = 0; room <= text.size(); room++) {
        Exact s(std::string(room, '#'), room);
        int rc = PnmHdrEncode(&hdr, s.bp);
        if (room < text.size()) {
            EXPECT_EQ(rc, KIV_PNM_NOT_ENOUGH_DATA);
            // The filler must survive, which shows that no partial header was written.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(s.bytes.get()), room),
                      std::string(room, '#'));
        } else {
            EXPECT_EQ(rc, static_cast<int>(text.size()));
            EXPECT_EQ(std::string(reinterpret_cast<char *>(s.bytes.get()), room), text);
            EXPECT_EQ(s.bs->endDataPtr, s.bs->endBufPtr);
        }
    }
}

/* ---- Bodies on exact buffers ---------------------------------------------------------------- */

/* One body operation and the bytes it needs for a w x h picture. */
struct BodyCase {
    // bytes gives the exact body size, and run makes images of that picture size, performs one
    // parse or encode and returns its result code.
    const char *name;
    int64_t (*bytes)(int w, int h);
    int (*run)(BitParser *bp, int w, int h, bool encode);
};

int RunPgm(BitParser *bp, int w, int h, bool encode) {
    ByteImage *img = ByteNew(w, h);
    int rc = encode ? PgmEncode(img, bp) : PgmParse(bp, img);
    ByteFree(img);
    return rc;
}

int RunPpm(BitParser *bp, int w, int h, bool encode) {
    // Green is one column wider and blue two rows taller than red, yet the expected body stays 3 *
    // w * h bytes. This pins down that the extra column and rows are not transferred.
    ByteImage *r = ByteNew(w, h), *g = ByteNew(w + 1, h), *b = ByteNew(w, h + 2);
    int rc = encode ? PpmEncode(r, g, b, bp) : PpmParse(bp, r, g, b);
    ByteFree(r);
    ByteFree(g);
    ByteFree(b);
    return rc;
}

int RunPbm(BitParser *bp, int w, int h, bool encode) {
    BitImage *img = BitNew(w, h);
    // The alignment of the new image decides between the byte-wise operations and the general
    // ones.
    bool aligned = BitIsAligned(img);
    int rc = encode ? (aligned ? PbmEncode8(img, bp) : PbmEncode(img, bp))
                    : (aligned ? PbmParse8(bp, img) : PbmParse(bp, img));
    BitFree(img);
    return rc;
}

/* A PBM window at bit 3 of a wider image, so the general row copies run. */
int RunPbmWindow(BitParser *bp, int w, int h, bool encode) {
    BitImage *parent = BitNew(w + 16, h + 1);
    // The window just fits: it ends at column w + 3 of w + 16 and at the parent's last row. It is
    // freed before its parent.
    BitImage *img = BitClip(parent, 3, 1, w, h);
    int rc = encode ? PbmEncode(img, bp) : PbmParse(bp, img);
    BitFree(img);
    BitFree(parent);
    return rc;
}

// Bitmap rows are padded to whole bytes, so 13x5 needs 2 * 5 = 10 bytes, against 65 for pgm and
// 195 for ppm.
const BodyCase kBodies[] = {
    {"pgm", [](int w, int h) -> int64_t { return int64_t{w} * h; }, RunPgm},
    {"ppm", [](int w, int h) -> int64_t { return 3 * int64_t{w} * h; }, RunPpm},
    {"pbm", [](int w, int h) -> int64_t { return (w + 7) / 8 * int64_t{h}; }, RunPbm},
    {"pbm window", [](int w, int h) -> int64_t { return (w + 7) / 8 * int64_t{h}; }, RunPbmWindow},
};

TEST(PnmBody, ExactDataParsesAndOneByteLessIsRefused) {
    for (const BodyCase &c : kBodies) {
        // The widths fall below, on and above multiples of 8. For pgm and pbm, 1x1 needs one byte,
        // so its shorter stream is empty.
        for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {8, 2}, {13, 5}, {37, 11}, {64, 1}}) {
            int64_t need = c.bytes(w, h);
            Exact whole(std::string(static_cast<size_t>(need), '\x5a'));
            EXPECT_EQ(c.run(whole.bp, w, h, false), need) << c.name << " " << w << "x" << h;
            EXPECT_EQ(whole.tell(), need);
            Exact shorter(std::string(static_cast<size_t>(need - 1), '\x5a'));
            EXPECT_EQ(c.run(shorter.bp, w, h, false), KIV_PNM_NOT_ENOUGH_DATA) << c.name;
            EXPECT_EQ(shorter.tell(), 0);
        }
    }
}

TEST(PnmBody, ExactRoomEncodesAndOneByteLessWritesNothing) {
    for (const BodyCase &c : kBodies) {
        for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {8, 2}, {13, 5}, {37, 11}, {64, 1}}) {
            int64_t need = c.bytes(w, h);
            // The stream has room but no data, so the encoder must go by the buffer end.
            Exact whole(std::string(), static_cast<size_t>(need));
            EXPECT_EQ(c.run(whole.bp, w, h, true), need) << c.name << " " << w << "x" << h;
            EXPECT_EQ(whole.bs->endDataPtr, whole.bs->endBufPtr);
            Exact shorter(std::string(static_cast<size_t>(need - 1), '\x77'),
                          static_cast<size_t>(need - 1));
            shorter.bs->endDataPtr = shorter.bs->buffer; /* empty, but bytes to watch */
            EXPECT_EQ(c.run(shorter.bp, w, h, true), KIV_PNM_NOT_ENOUGH_DATA) << c.name;
            EXPECT_EQ(shorter.tell(), 0);
            for (int64_t i = 0; i < need - 1; i++)
                ASSERT_EQ(shorter.bytes[i], 0x77);
        }
    }
}

TEST(PnmBody, ParserPastTheDataEndReadsNothing) {
    Exact s("P5 2 2 255\n\x01\x02\x03");
    // BytesLeft would come out as -2 here and is clamped to 0; taken as a large unsigned count it
    // would let the reads through.
    s.bp->offsetPtr = s.bs->endDataPtr + 2; /* where a bit refill past the end leaves it */
    // One pixel needs only one byte, so the refusal can come only from the parser's position.
    ByteImage *img = ByteNew(1, 1);
    EXPECT_EQ(PgmParse(s.bp, img), KIV_PNM_NOT_ENOUGH_DATA);
    PnmHdr hdr{};
    EXPECT_EQ(PnmHdrParse(s.bp, &hdr), KIV_PNM_NOT_ENOUGH_DATA);
    ByteFree(img);
}
