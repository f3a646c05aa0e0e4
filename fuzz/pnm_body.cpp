/*
 * pnm_body.cpp --
 *
 *	Fuzz target of the PNM body readers and writers and of the casts. The
 *	input picks an operation, the geometry of the images (windows inside
 *	larger parents for PGM, PPM and PBM alike), a stream capacity and a
 *	start position; the rest is the stream's data and the images' samples.
 *	Every buffer is an exact-size allocation (ASan sees a read or write
 *	past it). Each result is compared with a model: a parse changes exactly
 *	the window's samples or pixels, to the file's; an encode writes exactly
 *	the model bytes (zero padding bits in PBM rows) and nothing else; a body
 *	that does not fit is refused with nothing moved or changed.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/pnm.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

volatile unsigned sink;

/* An exact-size byte buffer. */
struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    explicit Buffer(size_t n) : bytes(new uint8_t[n ? n : 1]), size(n) {}
    uint8_t *data() { return bytes.get(); }
    std::vector<uint8_t> snapshot() const { return {bytes.get(), bytes.get() + size}; }
};

/* A byte image window at (x, y) of a parent over its own exact buffer (no block). */
struct ByteWindow {
    Buffer memory;
    ByteImage parent{};
    ByteImage *window = nullptr;
    ByteWindow(FuzzedDataProvider &in, int w, int h)
        : memory(static_cast<size_t>(w + 3) * (h + 2)) {
        int x = in.ConsumeIntegralInRange(0, 3), y = in.ConsumeIntegralInRange(0, 2);
        for (size_t i = 0; i < memory.size; i++)
            memory.data()[i] = in.ConsumeIntegral<uint8_t>();
        parent.width = w + 3;
        parent.height = h + 2;
        parent.parentWidth = w + 3;
        parent.firstByte = memory.data();
        window = ByteClip(&parent, x, y, w, h);
    }
    ~ByteWindow() { ByteFree(window); }
    uint8_t &at(int r, int c) { return window->firstByte[r * window->parentWidth + c]; }
    bool inside(size_t i) const {
        int r = static_cast<int>(i / parent.parentWidth),
            c = static_cast<int>(i % parent.parentWidth);
        return r >= window->y && r < window->y + window->height && c >= window->x &&
               c < window->x + window->width;
    }
};

/* A bit image window at (x, y) of a parent over its own exact buffer. */
struct BitWindow {
    Buffer memory;
    BitImage parent{};
    BitImage *window = nullptr;
    int x, y;
    BitWindow(FuzzedDataProvider &in, int w, int h)
        : memory(0), x(in.ConsumeIntegralInRange(0, 15)), y(in.ConsumeIntegralInRange(0, 1)) {
        int width = x + w + in.ConsumeIntegralInRange(0, 9);
        int stride = (width + 7) / 8 + in.ConsumeIntegralInRange(0, 1);
        memory = Buffer(static_cast<size_t>(stride) * (h + y));
        for (size_t i = 0; i < memory.size; i++)
            memory.data()[i] = in.ConsumeIntegral<uint8_t>();
        parent.width = width;
        parent.height = h + y;
        parent.byteWidth = width >> 3;
        parent.lastBit = static_cast<uint8_t>(width & 7);
        parent.parentWidth = stride;
        parent.firstByte = memory.data();
        window = BitClip(&parent, x, y, w, h);
    }
    ~BitWindow() { BitFree(window); }
    static bool Bit(const uint8_t *p, int64_t bit) { return (p[bit >> 3] >> (7 - (bit & 7))) & 1; }
    /* Bit index in the parent's memory of window pixel (r, c). */
    int64_t index(int r, int c) const { return int64_t{y + r} * parent.parentWidth * 8 + x + c; }
};

/* A stream of capacity bytes holding length data bytes, a parser at start. */
struct Stream {
    Buffer memory;
    BitStream *bs;
    BitParser *bp;
    Stream(const std::vector<uint8_t> &data, size_t capacity, size_t start) : memory(capacity) {
        if (!data.empty())
            std::memcpy(memory.data(), data.data(), std::min(capacity, data.size()));
        bs = KivBitStreamNewView(capacity ? memory.data() : nullptr, static_cast<int>(capacity),
                                 static_cast<int>(std::min(capacity, data.size())), nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
        BitParserSeek(bp, static_cast<int>(start));
    }
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int tell() const { return BitParserTell(bp); }
};

/* Checks the common contract of a body operation: its count, or a refusal moving nothing. */
bool Fits(int rc, int64_t need, int64_t available, const Stream &s, size_t start) {
    if (need > available) {
        Check(rc == KIV_PNM_NOT_ENOUGH_DATA);
        Check(s.tell() == static_cast<int>(start));
        return false;
    }
    Check(rc == need);
    Check(s.tell() == static_cast<int>(start + need));
    return true;
}

void FuzzBytes(FuzzedDataProvider &in, bool ppm, bool encode) {
    int w = in.ConsumeIntegralInRange(0, 40), h = in.ConsumeIntegralInRange(0, 5);
    int planes = ppm ? 3 : 1;
    std::vector<std::unique_ptr<ByteWindow>> images;
    for (int i = 0; i < planes; i++) {
        /* The first plane sets the common size; the others may be larger. */
        int extraW = ppm && i > 0 ? in.ConsumeIntegralInRange(0, 2) : 0;
        int extraH = ppm && i > 0 ? in.ConsumeIntegralInRange(0, 2) : 0;
        images.push_back(std::make_unique<ByteWindow>(in, w + extraW, h + extraH));
    }
    int64_t need = int64_t{planes} * w * h;
    size_t capacity = in.ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(need) + 4);
    size_t start = in.ConsumeIntegralInRange<size_t>(0, capacity);
    std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(capacity);
    Stream s(data, capacity, start);
    std::vector<std::vector<uint8_t>> before;
    for (auto &img : images)
        before.push_back(img->memory.snapshot());
    std::vector<uint8_t> streamBefore = s.memory.snapshot();
    ByteImage *r = images[0]->window, *g = images[ppm ? 1 : 0]->window,
              *b = images[ppm ? 2 : 0]->window;

    if (encode) {
        int rc = ppm ? PpmEncode(r, g, b, s.bp) : PgmEncode(r, s.bp);
        bool fits = Fits(rc, need, static_cast<int64_t>(capacity - start), s, start);
        for (size_t i = 0; i < capacity; i++) {
            bool written = fits && i >= start && static_cast<int64_t>(i - start) < need;
            if (!written) {
                Check(s.memory.data()[i] == streamBefore[i]);
                continue;
            }
            int64_t k = static_cast<int64_t>(i - start);
            int pixel = static_cast<int>(k / planes), plane = static_cast<int>(k % planes);
            Check(s.memory.data()[i] == images[plane]->at(pixel / w, pixel % w));
        }
        if (fits)
            Check(s.bs->endDataPtr == s.bs->buffer + start + need);
        for (int i = 0; i < planes; i++)
            Check(images[i]->memory.snapshot() == before[i]);
        return;
    }
    int64_t available =
        std::max<int64_t>(0, static_cast<int64_t>(data.size()) - static_cast<int64_t>(start));
    int rc = ppm ? PpmParse(s.bp, r, g, b) : PgmParse(s.bp, r);
    bool fits = Fits(rc, need, available, s, start);
    for (int i = 0; i < planes; i++) {
        ByteWindow &img = *images[i];
        for (size_t k = 0; k < img.memory.size; k++) {
            int kr = static_cast<int>(k / img.parent.parentWidth) - img.window->y;
            int kc = static_cast<int>(k % img.parent.parentWidth) - img.window->x;
            bool read = fits && img.inside(k) && kr < h && kc < w;
            uint8_t want = read ? data[start + (int64_t{kr} * w + kc) * planes + i] : before[i][k];
            Check(img.memory.data()[k] == want);
        }
    }
}

void FuzzBits(FuzzedDataProvider &in, bool encode) {
    int w = in.ConsumeIntegralInRange(0, 70), h = in.ConsumeIntegralInRange(0, 4);
    BitWindow img(in, w, h);
    int64_t rowBytes = (w + 7) / 8;
    int64_t need = rowBytes * h;
    size_t capacity = in.ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(need) + 3);
    size_t start = in.ConsumeIntegralInRange<size_t>(0, capacity);
    std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(capacity);
    Stream s(data, capacity, start);
    std::vector<uint8_t> before = img.memory.snapshot();
    std::vector<uint8_t> streamBefore = s.memory.snapshot();
    bool aligned = BitIsAligned(img.window);

    /* The operation of the other alignment refuses and changes nothing. */
    int refused = encode ? (aligned ? PbmEncode(img.window, s.bp) : PbmEncode8(img.window, s.bp))
                         : (aligned ? PbmParse(s.bp, img.window) : PbmParse8(s.bp, img.window));
    Check(refused == (aligned ? KIV_PNM_BYTE_ALIGNED : KIV_PNM_NOT_BYTE_ALIGNED));
    Check(s.tell() == static_cast<int>(start));
    Check(s.memory.snapshot() == streamBefore && img.memory.snapshot() == before);

    if (encode) {
        int rc = aligned ? PbmEncode8(img.window, s.bp) : PbmEncode(img.window, s.bp);
        bool fits = Fits(rc, need, static_cast<int64_t>(capacity - start), s, start);
        const uint8_t *out = s.memory.data() + start;
        for (size_t i = 0; i < capacity; i++) {
            if (!(fits && i >= start && static_cast<int64_t>(i - start) < need))
                Check(s.memory.data()[i] == streamBefore[i]);
        }
        if (fits) {
            for (int r = 0; r < h; r++)
                for (int c = 0; c < rowBytes * 8; c++) {
                    bool want = c < w && BitWindow::Bit(before.data(), img.index(r, c));
                    Check(BitWindow::Bit(out, r * rowBytes * 8 + c) == want);
                }
            Check(s.bs->endDataPtr == s.bs->buffer + start + need);
        }
        Check(img.memory.snapshot() == before);
        return;
    }
    int64_t available =
        std::max<int64_t>(0, static_cast<int64_t>(data.size()) - static_cast<int64_t>(start));
    int rc = aligned ? PbmParse8(s.bp, img.window) : PbmParse(s.bp, img.window);
    bool fits = Fits(rc, need, available, s, start);
    std::vector<uint8_t> model = before;
    if (fits) {
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) {
                int64_t bit = img.index(r, c);
                uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
                if (BitWindow::Bit(data.data() + start, r * rowBytes * 8 + c))
                    model[bit >> 3] |= mask;
                else
                    model[bit >> 3] &= static_cast<uint8_t>(~mask);
            }
    }
    Check(img.memory.snapshot() == model);
}

/* Views of a stream's data: refused unless wholly inside it; every byte they show is read. */
void FuzzCasts(FuzzedDataProvider &in) {
    PnmHdr hdr{};
    hdr.type = in.ConsumeIntegralInRange(3, 7);
    hdr.width = in.ConsumeIntegralInRange(-1, 80);
    hdr.height = in.ConsumeIntegralInRange(-1, 6);
    hdr.maxVal = in.ConsumeIntegralInRange(0, 300);
    int offset = in.ConsumeIntegralInRange(-2, 64);
    size_t spare = in.ConsumeIntegralInRange(0, 8);
    std::vector<uint8_t> data = in.ConsumeRemainingBytes<uint8_t>();
    /* Views may show the spare capacity after the data: the bound is the buffer. */
    Stream s(data, data.size() + spare, 0);
    int64_t length = static_cast<int64_t>(data.size() + spare);
    unsigned sum = 0;

    ByteImage *view = BitStreamCastToByte(s.bs, &hdr, offset);
    int64_t samples = hdr.type == 6 ? 3 * int64_t{hdr.width} : hdr.width;
    bool byteOk = (hdr.type == 5 || hdr.type == 6) && hdr.maxVal <= 255 && hdr.width >= 0 &&
                  hdr.height >= 0 && offset >= 0 && offset + samples * hdr.height <= length &&
                  length > 0; /* a stream without a buffer shows nothing */
    Check((view != nullptr) == byteOk);
    if (view) {
        for (int r = 0; r < view->height; r++)
            for (int c = 0; c < view->width; c++)
                sum += view->firstByte[r * view->parentWidth + c];
        BitStream *back = ByteCastToBitStream(view);
        for (uint8_t *p = back->buffer; p && p < back->endDataPtr; p++)
            sum += *p;
        BitStreamFree(back);
        ByteFree(view);
    }
    BitImage *bits = BitStreamCastToBit(s.bs, &hdr, offset);
    bool bitOk = hdr.type == 4 && hdr.width >= 0 && hdr.height >= 0 && offset >= 0 &&
                 offset + (hdr.width + 7) / 8 * int64_t{hdr.height} <= length && length > 0;
    Check((bits != nullptr) == bitOk);
    if (bits) {
        for (int r = 0; r < bits->height; r++)
            for (int c = 0; c < bits->parentWidth; c++)
                sum += bits->firstByte[r * bits->parentWidth + c];
        BitStream *back = BitCastToBitStream(bits);
        for (uint8_t *p = back->buffer; p && p < back->endDataPtr; p++)
            sum += *p;
        BitStreamFree(back);
        BitFree(bits);
    }
    sink = sum; /* keeps the reads */
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: FuzzBytes(in, false, false); break;
    case 1: FuzzBytes(in, false, true); break;
    case 2: FuzzBytes(in, true, false); break;
    case 3: FuzzBytes(in, true, true); break;
    case 4: FuzzBits(in, false); break;
    case 5: FuzzBits(in, true); break;
    default: FuzzCasts(in); break;
    }
    return 0;
}
