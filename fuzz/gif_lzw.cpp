/*
 * gif_lzw.cpp --
 *
 *	Fuzz target of the GIF LZW decoder. The first three bytes choose the
 *	image (width 1..64, height 1..64, interlaced or not); the rest is image
 *	data in an exact-size allocation (ASan sees any read past it). Checks:
 *	a failed decode leaves the parser where it was; a successful one leaves
 *	it inside the data and, encoded again and decoded, gives the same
 *	pixels.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "kiv/gif.h"
#include "kiv/image.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

/* A parser over an exact-size copy of the bytes (capacity may exceed length). */
struct Stream {
    std::unique_ptr<uint8_t[]> bytes;
    BitStream *bs;
    BitParser *bp;
    Stream(const uint8_t *data, size_t length, size_t capacity) {
        bytes.reset(new uint8_t[capacity ? capacity : 1]);
        if (length)
            std::memcpy(bytes.get(), data, length);
        bs = KivBitStreamNewView(capacity ? bytes.get() : nullptr, static_cast<int>(capacity),
                                 static_cast<int>(length), nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int tell() const { return BitParserTell(bp); }
};

/* An owner byte image of w x h over its own memory. */
struct Pixels {
    std::unique_ptr<unsigned char[]> mem;
    ByteImage img{};
    Pixels(int w, int h) : mem(new unsigned char[static_cast<size_t>(w) * h]) {
        std::memset(mem.get(), 0, static_cast<size_t>(w) * h);
        img.width = img.parentWidth = w;
        img.height = h;
        img.firstByte = mem.get();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > (1 << 16))
        return 0;
    int w = data[0] % 64 + 1, h = data[1] % 64 + 1;
    bool interlaced = data[2] & 1;
    GifSeqHdr seq{};
    GifImgHdr hdr{};
    hdr.width = w;
    hdr.height = h;
    hdr.interlaced = interlaced;
    Pixels px(w, h);
    Stream in(data + 3, size - 3, size - 3);
    int rc = interlaced ? GifImgInterlacedParse(in.bp, &seq, &hdr, &px.img)
                        : GifImgNonInterlacedParse(in.bp, &seq, &hdr, &px.img);
    if (rc != KIV_GIF_OK) {
        Check(rc == KIV_GIF_INVALID_DATA && in.tell() == 0);
        return 0;
    }
    Check(in.tell() > 0 && in.tell() <= static_cast<int>(size - 3));
    /* Re-encode with 8-bit codes (any index fits) and decode again. */
    seq.ctBits = 8;
    Stream out(nullptr, 0, static_cast<size_t>(2 * w * h + 64));
    Check(GifImgEncode(&seq, &hdr, &px.img, out.bp) == KIV_GIF_OK);
    Stream again(out.bytes.get(), static_cast<size_t>(out.tell()), static_cast<size_t>(out.tell()));
    Pixels back(w, h);
    rc = interlaced ? ReadInterlacedGifImage(again.bp, &hdr, &back.img)
                    : ReadNonInterlacedGifImage(again.bp, &hdr, &back.img);
    Check(rc == KIV_GIF_OK && again.tell() == out.tell());
    Check(std::memcmp(px.mem.get(), back.mem.get(), static_cast<size_t>(w) * h) == 0);
    return 0;
}
