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
 *	from its own encoding gives the same fields; both walks stop.
 */
#include <cstdint>
#include <cstring>
#include <memory>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16))
        return 0;
    ImageMap red{}, green{}, blue{};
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
            if (!SkipImageData(in))
                break;
        }
        Check(in.inside());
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
