/*
 * gif_hdr.cpp --
 *
 *	Fuzz target of the GIF header readers and block navigation. The input
 *	is a whole file in an exact-size allocation (ASan sees any read past
 *	it). The file is walked as a decoder would walk it: screen descriptor,
 *	global table, then find / image header / local table / image data until
 *	no image is left; a second walk goes image by image with the skipper.
 *	Checks: the parser never leaves [buffer, endDataPtr]; a failed read
 *	leaves the parser and the record as they were; every header read back
 *	from its own encoding gives the same fields; both walks stop. What the
 *	first walk met (up to eight images) is then written as an animation,
 *	looping block and trailer included, and walked back to the same
 *	images, fields and colour tables.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/gif.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using fuzz::Stream;

/* A failed read must not move the parser nor touch the record. */
template <class Hdr>
void CheckUntouched(const Stream &s, int at, const Hdr &before, const Hdr &after) {
    Check(s.tell() == at);
    Check(std::memcmp(&before, &after, sizeof before) == 0);
}

/* Encodes an image header and reads it back: the same fields. */
void RoundTripImage(const GifImgHdr &hdr) {
    GifImgHdr copy = hdr;
    Stream out(nullptr, 0, 18);
    Check(GifImgHdrEncode(&copy, out.bp) == KIV_GIF_OK);
    Stream in(out.bytes.get(), static_cast<size_t>(out.tell()), static_cast<size_t>(out.tell()));
    GifImgHdr back{};
    Check(GifImgHdrParse(in.bp, &back) == KIV_GIF_OK);
    Check(in.tell() == out.tell());
    Check(back.leftPosition == hdr.leftPosition && back.topPosition == hdr.topPosition &&
          back.width == hdr.width && back.height == hdr.height && back.ctFlag == hdr.ctFlag &&
          back.interlaced == hdr.interlaced);
    if (hdr.ctFlag)
        Check(back.ctBits == hdr.ctBits && back.ctSorted == hdr.ctSorted);
    if (hdr.graphicControlFlag)
        Check(back.disposalMethod == hdr.disposalMethod && back.delayTime == hdr.delayTime &&
              back.transparentColorIndex == hdr.transparentColorIndex &&
              back.userInputFlag == hdr.userInputFlag &&
              back.transparentColorFlag == hdr.transparentColorFlag);
}

/* Passes the image data (code size byte, sub-blocks); false when it runs out. */
bool SkipImageData(Stream &s) {
    int at = s.tell();
    int end = static_cast<int>(s.bs->endDataPtr - s.bs->buffer);
    const uint8_t *b = s.bs->buffer;
    if (at >= end)
        return false;
    at++;
    for (;;) {
        if (at >= end)
            return false;
        int len = b[at++];
        if (len == 0)
            break;
        at += len;
    }
    BitParserSeek(s.bp, at);
    return true;
}

/* The colour table of a header: entries and the three maps. */
struct Table {
    int size = 0;
    ImageMap red{}, green{}, blue{};
};

/* One image as the walk met it: its header and its local table (size 0 for none). */
struct Walked {
    GifImgHdr hdr;
    Table local;
};

void ParseBack(Stream &in, const Table &want) {
    ImageMap r{}, g{}, b{};
    Check(GifCtParse(in.bp, want.size, &r, &g, &b) == KIV_GIF_OK);
    Check(std::memcmp(r.table, want.red.table, want.size) == 0 &&
          std::memcmp(g.table, want.green.table, want.size) == 0 &&
          std::memcmp(b.table, want.blue.table, want.size) == 0);
}

/*
 * Writes what the walk met as an animation (descriptor, global table, the
 * looping block, then each image's control extension, descriptor, local
 * table and a minimal data block, then the trailer) and walks it back: the
 * same images in order, with the same header fields and tables.
 */
void RoundTripAnimation(const GifSeqHdr &seq, const Table &global, const std::vector<Walked> &images) {
    size_t room = 13 + 768 + 19 + 1;
    for (const Walked &w : images)
        room += 18 + 3 * static_cast<size_t>(w.local.size) + 2;
    Stream out(nullptr, 0, room);
    GifSeqHdr s = seq;
    Table gt = global;
    Check(GifSeqHdrEncode(&s, out.bp) == KIV_GIF_OK);
    if (seq.ctFlag)
        Check(GifCtEncode(gt.size, &gt.red, &gt.green, &gt.blue, out.bp) == KIV_GIF_OK);
    Check(GifSeqLoopEncode(out.bp) == KIV_GIF_OK);
    static const uint8_t data[2] = {2, 0}; /* minimum code size, no sub-block */
    for (const Walked &w : images) {
        GifImgHdr h = w.hdr;
        Table t = w.local;
        Check(GifImgHdrEncode(&h, out.bp) == KIV_GIF_OK);
        if (h.ctFlag)
            Check(GifCtEncode(t.size, &t.red, &t.green, &t.blue, out.bp) == KIV_GIF_OK);
        Check(out.bs->endBufPtr - out.bp->offsetPtr >= 2);
        std::memcpy(out.bp->offsetPtr, data, 2);
        out.bp->offsetPtr += 2;
        out.bs->endDataPtr = out.bp->offsetPtr;
    }
    Check(GifSeqTrailerEncode(out.bp) == KIV_GIF_OK);
    size_t length = static_cast<size_t>(out.tell());
    Check(length <= room);

    Stream in(out.bytes.get(), length, length);
    GifSeqHdr back{};
    Check(GifSeqHdrParse(in.bp, &back) == KIV_GIF_OK);
    if (seq.ctFlag)
        ParseBack(in, global);
    for (const Walked &w : images) {
        Check(GifImgFind(in.bp) == KIV_GIF_OK);
        GifImgHdr h{};
        Check(GifImgHdrParse(in.bp, &h) == KIV_GIF_OK);
        const GifImgHdr &o = w.hdr;
        Check(h.leftPosition == o.leftPosition && h.topPosition == o.topPosition &&
              h.width == o.width && h.height == o.height && h.ctFlag == o.ctFlag &&
              h.interlaced == o.interlaced && h.graphicControlFlag == o.graphicControlFlag);
        if (o.graphicControlFlag)
            Check(h.disposalMethod == o.disposalMethod && h.delayTime == o.delayTime &&
                  h.transparentColorIndex == o.transparentColorIndex &&
                  h.userInputFlag == o.userInputFlag &&
                  h.transparentColorFlag == o.transparentColorFlag);
        if (o.ctFlag) {
            Check(h.ctSize == w.local.size);
            ParseBack(in, w.local);
        }
        Check(SkipImageData(in));
    }
    Check(GifImgFind(in.bp) == KIV_GIF_TRAILER);
}

} // namespace

/* Images of a walk written back as an animation. */
constexpr size_t kMostWritten = 8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16))
        return 0;
    ImageMap red{}, green{}, blue{};
    Table global;
    std::vector<Walked> walked;
    {
        Stream in(data, size, size);
        GifSeqHdr seq{}, before{};
        int rc = GifSeqHdrParse(in.bp, &seq);
        if (rc != KIV_GIF_OK) {
            Check(rc == KIV_GIF_NOT_GIF || rc == KIV_GIF_BAD_VERSION ||
                  rc == KIV_GIF_NOT_ENOUGH_DATA);
            CheckUntouched(in, 0, before, seq);
            return 0;
        }
        Check(in.tell() >= 13 && in.inside());
        Check(seq.resolution >= 1 && seq.resolution <= 8);
        /* The descriptor written back reads to the same fields. */
        Stream out(nullptr, 0, 13);
        Check(GifSeqHdrEncode(&seq, out.bp) == KIV_GIF_OK && out.tell() == 13);
        Stream again(out.bytes.get(), 13, 13);
        GifSeqHdr back{};
        Check(GifSeqHdrParse(again.bp, &back) == KIV_GIF_OK);
        Check(back.width == seq.width && back.height == seq.height && back.ctFlag == seq.ctFlag &&
              back.resolution == seq.resolution && back.backgroundColor == seq.backgroundColor &&
              back.aspectRatio == seq.aspectRatio &&
              std::memcmp(back.version, seq.version, 4) == 0);
        if (seq.ctFlag) {
            Check(back.ctSize == seq.ctSize && seq.ctSize >= 2 && seq.ctSize <= 256);
            int at = in.tell();
            if (GifCtParse(in.bp, seq.ctSize, &red, &green, &blue) != KIV_GIF_OK) {
                Check(in.tell() == at);
                return 0;
            }
            global.size = seq.ctSize;
            global.red = red;
            global.green = green;
            global.blue = blue;
        }
        for (int images = 0; GifImgFind(in.bp) == KIV_GIF_OK; images++) {
            Check(in.inside());
            GifImgHdr img{};
            GifImgHdr prior = img;
            int at = in.tell();
            rc = GifImgHdrParse(in.bp, &img);
            if (rc != KIV_GIF_OK) {
                Check(rc == KIV_GIF_NOT_ENOUGH_DATA || rc == KIV_GIF_NOT_IMAGE ||
                      rc == KIV_GIF_TRAILER);
                CheckUntouched(in, at, prior, img);
                break;
            }
            Check(in.inside() && in.tell() > at);
            RoundTripImage(img);
            if (img.ctFlag && GifCtParse(in.bp, img.ctSize, &red, &green, &blue) != KIV_GIF_OK)
                break;
            if (walked.size() < kMostWritten) {
                Walked w{img, {}};
                if (img.ctFlag)
                    w.local = Table{img.ctSize, red, green, blue};
                walked.push_back(w);
            }
            if (!SkipImageData(in))
                break;
        }
        Check(in.inside());
        RoundTripAnimation(seq, global, walked);
    }
    {
        /* Image by image with the skipper: each step moves forward or stops. */
        Stream in(data, size, size);
        GifSeqHdr seq{};
        GifSeqHdrParse(in.bp, &seq);
        for (;;) {
            int at = in.tell();
            int rc = GifImgSkip(in.bp);
            Check(in.inside());
            if (rc != KIV_GIF_OK) {
                Check(rc == KIV_GIF_TRAILER || in.tell() == at);
                break;
            }
            Check(in.tell() > at);
        }
    }
    return 0;
}
