/*
 * gif_lzw_test.cpp --
 *
 *	The GIF LZW coder from C: the code widths of the encoder's output read
 *	by a plain model of the decoder's width rule (the clear code at 12 bits
 *	when the table is full, 9 bits after it), randomized images of every
 *	code size and both row orders decoded back, and a clip filled in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "gif_testlib.h"
#include "kiv/dct.h"
#include "kiv/gif.h"
#include "kiv/image.h"

namespace {

using kiv_test::Stream;

/* A byte image over a vector, stride = parentWidth. */
struct Pixels {
    std::vector<unsigned char> mem;
    ByteImage img{};
    Pixels(int w, int h, int stride = 0) : mem(static_cast<size_t>(stride ? stride : w) * h) {
        img.width = w;
        img.height = h;
        img.parentWidth = stride ? stride : w;
        img.firstByte = mem.data();
    }
};

std::vector<uint8_t> Encode(Pixels &px, int ctBits, bool interlaced) {
    GifSeqHdr seq{};
    seq.ctBits = ctBits;
    GifImgHdr hdr{};
    hdr.width = px.img.width;
    hdr.height = px.img.height;
    hdr.interlaced = interlaced;
    Stream out({}, static_cast<size_t>(2 * px.img.width * px.img.height + 64));
    EXPECT_EQ(GifImgEncode(&seq, &hdr, &px.img, out.bp), KIV_GIF_OK);
    return out.data();
}

/* The codes of image data with their widths, read as a decoder widens them. */
std::vector<std::pair<int, int>> Codes(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> joined;
    size_t p = 1;
    while (p < data.size() && data[p]) {
        joined.insert(joined.end(), data.begin() + p + 1, data.begin() + p + 1 + data[p]);
        p += data[p] + 1;
    }
    int minSize = data[0], clear = 1 << minSize;
    int width = minSize + 1, next = clear + 2;
    bool afterClear = true;
    std::vector<std::pair<int, int>> codes;
    size_t bit = 0;
    while (bit + width <= joined.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; i++, bit++)
            code |= ((joined[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back({code, width});
        if (code == clear + 1)
            break;
        if (code == clear) {
            width = minSize + 1;
            next = clear + 2;
            afterClear = true;
            continue;
        }
        if (!afterClear && next < 4096 && ++next == (1 << width) && width < 12)
            width++;
        afterClear = false;
    }
    return codes;
}

TEST(GifLzw, ClearsAtTwelveBitsWhenTheTableIsFullAndGoesOnAtNine) {
    /* Pairs (a, 7b) never repeat a two-pixel string: nearly every pixel makes a new string. */
    std::vector<unsigned char> row;
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 32; b++) {
            row.push_back(static_cast<unsigned char>(a));
            row.push_back(static_cast<unsigned char>(b * 7));
        }
    Pixels px(static_cast<int>(row.size()), 1);
    px.mem = row;
    px.img.firstByte = px.mem.data();
    auto data = Encode(px, 8, false);
    ASSERT_EQ(data[0], 8);
    auto codes = Codes(data);
    ASSERT_GT(codes.size(), 4000u);
    EXPECT_EQ(codes[0], std::make_pair(256, 9));
    /* 4096 - 258 strings after the first pixel's code, then the clear code. */
    size_t at = 1 + (4096 - 258) + 1;
    EXPECT_EQ(codes[at].first, 256);
    EXPECT_EQ(codes[at].second, 12);
    EXPECT_EQ(codes[at + 1].second, 9);
    for (size_t i = 1; i < at; i++)
        ASSERT_NE(codes[i].first, 256) << i;
    EXPECT_EQ(codes.back().first, 257);
}

TEST(GifLzw, RandomImagesOfEveryCodeSizeAndOrderDecodeBack) {
    std::mt19937 rng(5);
    for (int bits = 1; bits <= 8; bits++)
        for (int interlaced = 0; interlaced < 2; interlaced++)
            for (int trial = 0; trial < 4; trial++) {
                int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 70);
                Pixels px(w, h);
                /* Runs and noise, so strings of many lengths occur. */
                int codeSize = bits < 2 ? 2 : bits;
                for (auto &v : px.mem)
                    v = static_cast<unsigned char>(rng() % 3
                                                       ? rng() % (1u << codeSize)
                                                       : (&v == px.mem.data() ? 0 : (&v)[-1]));
                auto data = Encode(px, bits, interlaced);
                ASSERT_EQ(data[0], codeSize);
                Stream in(data, data.size());
                GifImgHdr hdr{};
                hdr.width = w;
                hdr.height = h;
                Pixels back(w, h);
                int rc = interlaced ? ReadInterlacedGifImage(in.bp, &hdr, &back.img)
                                    : ReadNonInterlacedGifImage(in.bp, &hdr, &back.img);
                ASSERT_EQ(rc, KIV_GIF_OK);
                EXPECT_EQ(BitParserTell(in.bp), static_cast<int>(data.size()));
                ASSERT_EQ(back.mem, px.mem) << bits << " " << interlaced << " " << w << "x" << h;
            }
}

TEST(GifLzw, AClipIsFilledInPlaceAndTheRestIsUntouched) {
    Pixels px(5, 4);
    for (size_t i = 0; i < px.mem.size(); i++)
        px.mem[i] = static_cast<unsigned char>(i % 4);
    auto data = Encode(px, 2, false);
    Pixels parent(9, 6);
    std::memset(parent.mem.data(), 0xEE, parent.mem.size());
    ByteImage clip = parent.img;
    clip.width = 5;
    clip.height = 4;
    clip.firstByte = parent.mem.data() + 9 + 2;
    Stream in(data, data.size());
    GifImgHdr hdr{};
    hdr.width = 5;
    hdr.height = 4;
    ASSERT_EQ(ReadNonInterlacedGifImage(in.bp, &hdr, &clip), KIV_GIF_OK);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 9; x++) {
            bool inside = y >= 1 && y < 5 && x >= 2 && x < 7;
            EXPECT_EQ(parent.mem[y * 9 + x], inside ? px.mem[(y - 1) * 5 + x - 2] : 0xEE);
        }
}

TEST(GifLzw, IgnorePassesTheDataOrFailsUnmoved) {
    Pixels px(3, 3);
    auto data = Encode(px, 2, false);
    Stream whole(data, data.size());
    EXPECT_EQ(IgnoreGifImage(whole.bp), KIV_GIF_OK);
    EXPECT_EQ(BitParserTell(whole.bp), static_cast<int>(data.size()));
    for (size_t n = 0; n < data.size(); n++) {
        Stream cut(std::vector<uint8_t>(data.begin(), data.begin() + n), n);
        EXPECT_EQ(IgnoreGifImage(cut.bp), KIV_GIF_INVALID_DATA);
        EXPECT_EQ(BitParserTell(cut.bp), 0);
    }
}

} // namespace

namespace {

/* Result, pixels (with the stride's margins) and parser offset of one decode. */
struct Outcome {
    int rc;
    std::vector<unsigned char> pixels;
    int offset;
    bool operator==(const Outcome &o) const {
        return rc == o.rc && pixels == o.pixels && offset == o.offset;
    }
};

Outcome DecodeWith(bool scalar, const std::vector<uint8_t> &data, int w, int h, int stride,
                   bool interlaced) {
    kiv::SetScalarForced(scalar);
    Stream in(data, data.size());
    GifImgHdr hdr{};
    hdr.width = w;
    hdr.height = h;
    Pixels px(w, h, stride);
    std::fill(px.mem.begin(), px.mem.end(), 0xA5);
    int rc = interlaced ? ReadInterlacedGifImage(in.bp, &hdr, &px.img)
                        : ReadNonInterlacedGifImage(in.bp, &hdr, &px.img);
    kiv::SetScalarForced(false);
    return {rc, px.mem, BitParserTell(in.bp)};
}

} // namespace

/*
 * The fast decoder against the plain one: pictures of every code size,
 * both row orders, contiguous and strided rows, then the same data with
 * bytes changed or cut, and random code streams of code sizes up to 11:
 * the same result, the same pixels (also where decoding stopped early) and
 * the same parser position.
 */
TEST(GifLzw, FastDecoderMatchesThePlainOneOnRandomAndDamagedData) {
    std::mt19937 rng(17);
    int compared = 0;
    for (int round = 0; round < 400; round++) {
        int bits = 1 + static_cast<int>(rng() % 8), codeSize = bits < 2 ? 2 : bits;
        int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 50);
        bool interlaced = rng() % 2;
        Pixels px(w, h);
        unsigned run = 1 + rng() % 6;
        for (auto &v : px.mem)
            v = static_cast<unsigned char>(rng() % run ? (&v == px.mem.data() ? 0 : (&v)[-1])
                                                       : rng() % (1u << codeSize));
        std::vector<uint8_t> data = Encode(px, bits, interlaced);
        int stride = rng() % 2 ? w : w + 1 + static_cast<int>(rng() % 5);
        switch (round % 4) {
        case 1: /* a few bytes changed */
            for (int k = 0; k < 3; k++)
                data[1 + rng() % (data.size() - 1)] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        case 2: /* cut short */ data.resize(1 + rng() % data.size()); break;
        case 3: { /* random codes of a larger code size in sub-blocks of random sizes */
            data.assign(1, static_cast<uint8_t>(1 + rng() % 11));
            int blocks = 1 + static_cast<int>(rng() % 8);
            for (int b = 0; b < blocks; b++) {
                int n = 1 + static_cast<int>(rng() % 255);
                data.push_back(static_cast<uint8_t>(n));
                for (int i = 0; i < n; i++)
                    data.push_back(static_cast<uint8_t>(rng()));
            }
            data.push_back(0);
            break;
        }
        }
        Outcome plain = DecodeWith(true, data, w, h, stride, interlaced);
        Outcome fast = DecodeWith(false, data, w, h, stride, interlaced);
        ASSERT_TRUE(plain == fast)
            << "round " << round << " " << w << "x" << h << " stride " << stride << " interlaced "
            << interlaced << ": rc " << plain.rc << " / " << fast.rc << ", offset " << plain.offset
            << " / " << fast.offset;
        compared += plain.rc == KIV_GIF_OK;
    }
    EXPECT_GT(compared, 100);
}
