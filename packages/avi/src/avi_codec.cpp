/*
 * avi_codec.cpp --
 *
 *	Uncompressed DIB and Motion JPEG frames (see avi_codec.h).
 *
 *	Motion JPEG frames are baseline JPEG pictures, one per chunk, decoded
 *	and encoded by the JPEG package in the DCT domain: frame and scan
 *	headers, the scans into ScImages, the inverse DCT into component
 *	planes, and full-range YCbCr to RGB by the colour package (chroma
 *	samples repeated over the pixels they cover). Frames that carry no
 *	Huffman tables use the standard ones. Encoding takes 4:2:0 chroma
 *	(the mean of each 2x2 group), the example quantisation tables scaled to
 *	the quality, and the standard Huffman tables.
 */
#include <algorithm>
#include <cstring>

#include "avi_codec.h"
#include "avi_riff.h"
#include "kiv/avi.h"
#include "kiv/color.h"
#include "kiv/dct.h"
#include "kiv/jpeg.h"
#include "kiv/scimage.h"

namespace kiv::avi {

namespace {

/* A window of an image record (no memory of its own). */
ByteImage View(ByteImage *img, int width, int height) {
    // Copies just the record. firstByte and parentWidth stay those of img, so the window shares
    // its pixels and steps rows by its stride. isVirtual marks it as not owning them, and img must
    // outlive it.
    ByteImage v = *img;
    v.width = std::min(width, img->width);
    v.height = std::min(height, img->height);
    v.isVirtual = 1;
    return v;
}

ScImage View(ScImage *img, int width, int height) {
    // The same window over coefficients. ScImage sizes count 8x8 blocks, so callers pass blocks
    // here and not pixels.
    ScImage v = *img;
    v.width = std::min(width, img->width);
    v.height = std::min(height, img->height);
    v.isVirtual = 1;
    return v;
}

/* Copies the top-left width x height of src into dest (both at least that large). */
void CopyArea(const ByteImage *src, ByteImage *dest, int width, int height) {
    // Rows are copied one at a time because the two images may have different parentWidth values,
    // as a padded plane and the caller's image do.
    for (int y = 0; y < height; y++)
        memcpy(dest->firstByte + size_t(y) * dest->parentWidth,
               src->firstByte + size_t(y) * src->parentWidth, size_t(width));
}

/* Extends the top-left width x height of img to its whole size by repeating the last column and
 * row. */
void ReplicateEdges(ByteImage *img, int width, int height) {
    // Columns come first: the rows added below copy the whole of row height - 1, so its right
    // margin must already be filled. With width 18 in an image 32 wide, columns 18 to 31 take the
    // value of column 17. Width and height must be at least 1.
    for (int y = 0; y < height; y++) {
        uint8_t *row = img->firstByte + size_t(y) * img->parentWidth;
        memset(row + width, row[width - 1], size_t(img->width - width));
    }
    for (int y = height; y < img->height; y++)
        memcpy(img->firstByte + size_t(y) * img->parentWidth,
               img->firstByte + size_t(height - 1) * img->parentWidth, size_t(img->width));
}

// Lets unique_ptr give images back through the library's own free function, so early returns and
// resets need no cleanup code.
struct ByteDeleter {
    void operator()(ByteImage *p) const { ByteFree(p); }
};
struct ScDeleter {
    void operator()(ScImage *p) const { ScFree(p); }
};
using BytePtr = std::unique_ptr<ByteImage, ByteDeleter>;
using ScPtr = std::unique_ptr<ScImage, ScDeleter>;

/* ---- DIB -------------------------------------------------------------------------------- */

class DibDecoder : public FrameDecoder {
  public:
    DibDecoder(int width, int height, bool topDown)
        : width_(width), height_(height), topDown_(topDown) {}
    uint8_t *frameBuffer(size_t size) override {
        // The buffer grows and does not shrink, so it may still hold the tail of a longer, earlier
        // frame. That is why decode takes the frame's size instead of asking the vector.
        if (buffer_.size() < size)
            buffer_.resize(size);
        return buffer_.data();
    }
    int32_t decode(size_t size, ByteImage *r, ByteImage *g, ByteImage *b) override {
        /* Rows padded to 4 bytes as the format says; rows of 3 * width bytes are also met. */
        size_t stride = DibStride(width_);
        // For width 5 and height 2, padded rows need 2 * 16 = 32 bytes and tight rows 2 * 15 = 30.
        // A frame of 30 bytes therefore falls back to the tight stride.
        if (size < stride * size_t(height_))
            stride = size_t(width_) * 3;
        // Tested again with the stride finally chosen, before a pixel is written, so a short frame
        // leaves r, g and b untouched. Bytes beyond the last row are ignored.
        if (size < stride * size_t(height_))
            return AVIERR_BADFORMAT;
        // i counts picture rows from the top. In a bottom-up frame of height 4, picture row 0 is
        // read from stored row 3.
        for (int i = 0; i < height_; i++) {
            const uint8_t *src = buffer_.data() + stride * size_t(topDown_ ? i : height_ - 1 - i);
            uint8_t *rr = r->firstByte + size_t(i) * r->parentWidth;
            uint8_t *gg = g->firstByte + size_t(i) * g->parentWidth;
            uint8_t *bb = b->firstByte + size_t(i) * b->parentWidth;
            for (int j = 0; j < width_; j++) {
                // A DIB pixel is stored blue, green, red, hence the crossed order.
                bb[j] = src[3 * j];
                gg[j] = src[3 * j + 1];
                rr[j] = src[3 * j + 2];
            }
        }
        return 0;
    }

  private:
    int width_, height_;
    bool topDown_;
    std::vector<uint8_t> buffer_;
};

class DibEncoder : public FrameEncoder {
  public:
    // The size depends on the dimensions alone, so one buffer made here serves all frames. data()
    // keeps its address, and the next encode overwrites what it points to.
    DibEncoder(int width, int height)
        : width_(width), height_(height), buffer_(DibStride(width) * size_t(height)) {}
    int32_t encode(ByteImage *r, ByteImage *g, ByteImage *b) override {
        PackDib(r, g, b, width_, height_, buffer_.data());
        return 0;
    }
    const uint8_t *data() const override { return buffer_.data(); }
    size_t size() const override { return buffer_.size(); }

  private:
    int width_, height_;
    std::vector<uint8_t> buffer_;
};

/* ---- Motion JPEG ------------------------------------------------------------------------ */

struct JpegHdrDeleter {
    void operator()(JpegHdr *p) const { JpegHdrFree(p); }
};
struct JpegScanHdrDeleter {
    void operator()(JpegScanHdr *p) const { JpegScanHdrFree(p); }
};
struct StreamDeleter {
    void operator()(BitStream *p) const { BitStreamFree(p); }
};
struct ParserDeleter {
    void operator()(BitParser *p) const { BitParserFree(p); }
};
struct HuffDeleter {
    void operator()(JpegHuffTable *p) const { JpegHuffTableFree(p); }
};

class MjpegDecoder : public FrameDecoder {
  public:
    // Allocation failures are not reported here: a null member stays null and decode answers
    // AVIERR_MEMORY. bs_ stays empty until the first frameBuffer call, since its size depends on
    // the frame.
    MjpegDecoder(int width, int height)
        : width_(width), height_(height), hdr_(JpegHdrNew()), shd_(JpegScanHdrNew()),
          bp_(BitParserNew()) {}

    uint8_t *frameBuffer(size_t size) override {
        if (size > size_t(INT32_MAX) - 8)
            return nullptr;
        /* Two spare bytes: a frame cut before its EOI still ends in a marker. */
        if (!bs_ || size_t(bs_->size) < size + 2) {
            // A quarter more plus 64 bytes lets later, slightly larger frames reuse the stream: a
            // frame of 10000 bytes gets 12564. Replacing the stream drops its old contents, so the
            // frame's bytes must be read in after this call.
            bs_.reset(BitStreamNew(int(size + size / 4 + 64)));
            if (!bs_)
                return nullptr;
        }
        return bs_->buffer;
    }

    // Call this after frameBuffer with the same size and after filling the buffer. The order
    // inside is fixed: the header decides the layout, the layout provides the images for the
    // scans, and the inverse DCT needs all scans done.
    int32_t decode(size_t size, ByteImage *r, ByteImage *g, ByteImage *b) override {
        if (!hdr_ || !shd_ || !bp_ || !bs_)
            return AVIERR_MEMORY;
        // Writes an EOI marker (FF D9) into the two spare bytes and counts it as data. A complete
        // frame then merely has a second EOI behind its own.
        bs_->buffer[size] = 0xFF;
        bs_->buffer[size + 1] = 0xD9;
        bs_->endDataPtr = bs_->buffer + size + 2;
        // Wrapping anew for each frame puts the parser back at the start of the buffer.
        BitParserWrap(bp_.get(), bs_.get());
        // The standard tables go in before the parse so that tables carried by the frame can
        // replace them. Loading them afterwards would overwrite the frame's own.
        JpegHdrStdHtInit(hdr_.get());
        if (JpegHdrParse(bp_.get(), hdr_.get()) < 0)
            return AVIERR_BADFORMAT;
        const JpegHdr &h = *hdr_;
        // The output images were sized from the stream, so a picture of another size, such as one
        // of half the height, is refused. Grey and three-component pictures are the two kinds
        // toRgb can convert.
        if (h.width != width_ || h.height != height_ || h.precision != 8 ||
            (h.numOfComponents != 1 && h.numOfComponents != 3))
            return AVIERR_BADFORMAT;
        if (!layOut())
            return AVIERR_MEMORY;
        int32_t rc = decodeScans();
        if (rc)
            return rc;
        // The coefficients become samples in planes that still include the MCU padding. toRgb cuts
        // them down to the picture.
        for (int i = 0; i < h.numOfComponents; i++)
            ScIToByte(sc_[i].get(), planes_[i].get());
        return toRgb(r, g, b);
    }

  private:
    /* Component images sized to the MCU grid of the current header (kept while it holds). */
    bool layOut() {
        // An interleaved scan codes whole MCUs of 8 * maxH by 8 * maxV pixels. At 4:2:0 a width of
        // 100 takes (100 + 15) / 16 = 7 MCUs, which is 14 luma blocks and 7 chroma blocks across.
        // A lone component is coded block by block, so its grid is (100 + 7) / 8 = 13 blocks.
        const JpegHdr &h = *hdr_;
        int n = h.numOfComponents;
        int maxH = std::max<int>(1, h.maxBlockWidth), maxV = std::max<int>(1, h.maxBlockHeight);
        int mcusX = (width_ + 8 * maxH - 1) / (8 * maxH);
        int mcusY = (height_ + 8 * maxV - 1) / (8 * maxV);
        for (int i = 0; i < n; i++) {
            int hi = n == 1 ? 1 : h.blockWidth[i], vi = n == 1 ? 1 : h.blockHeight[i];
            int bw = n == 1 ? (width_ + 7) / 8 : mcusX * hi;
            int bh = n == 1 ? (height_ + 7) / 8 : mcusY * vi;
            // Coefficients and samples are replaced together, because the inverse DCT writes 8 x 8
            // samples for each block. A stream whose frames share one layout allocates once.
            if (!sc_[i] || sc_[i]->width != bw || sc_[i]->height != bh) {
                sc_[i].reset(ScNew(bw, bh));
                planes_[i].reset(ByteNew(8 * bw, 8 * bh));
                if (!sc_[i] || !planes_[i])
                    return false;
            }
            /* The samples of the component that the picture covers. */
            compWidth_[i] = (width_ * hi + maxH - 1) / maxH;
            // Rounded up, so that the last odd row still has a chroma sample: a three-component
            // 4:2:0 picture 101 rows high has 51 chroma rows.
            compHeight_[i] = (height_ * vi + maxV - 1) / maxV;
        }
        return true;
    }

    // Accepts the components interleaved in one scan or spread over as many as three. It succeeds
    // as soon as each component has been seen and leaves whatever follows unread.
    int32_t decodeScans() {
        const JpegHdr &h = *hdr_;
        bool seen[3] = {false, false, false};
        for (int scan = 0; scan < 3; scan++) {
            if (JpegScanHdrParse(bp_.get(), hdr_.get(), shd_.get()) < 0)
                return AVIERR_BADFORMAT;
            int count = shd_->numOfComponents;
            ScImage views[3];
            ScImage *images[3];
            for (int k = 0; k < count; k++) {
                // scanId serves as an index into sc_ and the size arrays, so it is checked against
                // the component count before use.
                int c = shd_->scanId[k];
                if (c >= h.numOfComponents)
                    return AVIERR_BADFORMAT;
                seen[c] = true;
                // A scan of one component holds just the blocks that cover its samples, without
                // the padding of the MCU grid. For luma 100 wide at 4:2:0 that is 13 blocks in a
                // row, not 14; with the full image the blocks would drift by one on each row.
                if (count == 1)
                    views[k] =
                        View(sc_[c].get(), (compWidth_[c] + 7) / 8, (compHeight_[c] + 7) / 8);
                else
                    views[k] = *sc_[c];
                // These pointers lead into views, which lives for this pass of the loop. The
                // parser gets the records of this scan in scan order.
                images[k] = &views[k];
            }
            int rc = JpegScanParse(bp_.get(), hdr_.get(), shd_.get(), images, count);
            // A truncated scan counts as decoded, so a frame cut short still gives a picture.
            // Other negative results reject the frame.
            if (rc < 0 && rc != JPEG_SCAN_TRUNCATED)
                return AVIERR_BADFORMAT;
            bool all = true;
            for (int c = 0; c < h.numOfComponents; c++)
                all &= seen[c];
            // A component that appears twice does not make up for a missing one, since seen is
            // kept per component.
            if (all)
                return 0;
            /* More scans follow unless the data ends here. */
            const uint8_t *p = bp_->offsetPtr;
            // Fewer than two bytes left, or an EOI, means that no further scan can supply the
            // missing components.
            if (p + 2 > bs_->endDataPtr || (p[0] == 0xFF && p[1] == 0xD9))
                return AVIERR_BADFORMAT;
        }
        return AVIERR_BADFORMAT;
    }

    int32_t toRgb(ByteImage *r, ByteImage *g, ByteImage *b) {
        const JpegHdr &h = *hdr_;
        // A grey picture gives the same samples to red, green and blue.
        if (h.numOfComponents == 1) {
            CopyArea(planes_[0].get(), r, width_, height_);
            CopyArea(planes_[0].get(), g, width_, height_);
            CopyArea(planes_[0].get(), b, width_, height_);
            return 0;
        }
        /* Chroma subsampling: luma's factors over the chroma's (4:2:2 may be coded 2x2 and 1x2). */
        int hc = h.blockWidth[1], vc = h.blockHeight[1];
        // The packaged converters need both chroma planes to share one size and luma to be at full
        // resolution, a whole multiple of chroma. Luma 2x2 with chroma 1x1 gives sx = sy = 2. Luma
        // 2x2 with chroma 1x2 gives sx = 2 and sy = 1, thus 4:2:2.
        bool plainChroma = hc == h.blockWidth[2] && vc == h.blockHeight[2] && hc > 0 && vc > 0 &&
                           h.blockWidth[0] == h.maxBlockWidth &&
                           h.blockHeight[0] == h.maxBlockHeight && h.blockWidth[0] % hc == 0 &&
                           h.blockHeight[0] % vc == 0;
        // Zero matches none of the cases below, so convert stays null and the general path is
        // taken.
        int sx = plainChroma ? h.blockWidth[0] / hc : 0,
            sy = plainChroma ? h.blockHeight[0] / vc : 0;
        using Convert =
            void (*)(ByteImage *, ByteImage *, ByteImage *, ByteImage *, ByteImage *, ByteImage *);
        Convert convert = nullptr;
        if (plainChroma) {
            if (sx == 1 && sy == 1)
                convert = YuvToRgb444;
            if (sx == 2 && sy == 1)
                convert = YuvToRgb422;
            if (sx == 2 && sy == 2)
                convert = YuvToRgb420;
            if (sx == 4 && sy == 1)
                convert = YuvToRgb411;
        }
        ByteImage *y = planes_[0].get(), *u = planes_[1].get(), *v = planes_[2].get();
        if (!convert) {
            /* Any other sampling: chroma repeated to full resolution, then 4:4:4. */
            if (!spreadChroma())
                return AVIERR_MEMORY;
            // The spread planes have the picture's size while luma is padded. Setting sx and sy to
            // 1 makes the divisibility test below succeed, so luma is cropped by a view to match
            // them.
            u = full_[0].get();
            v = full_[1].get();
            sx = sy = 1;
            convert = YuvToRgb444;
        }
        // A view can crop chroma exactly if the picture ends on a whole chroma group. A width of
        // 101 at 4:2:0 does not, as 101 % 2 is 1, and goes through the scratch images instead.
        if (width_ % sx == 0 && height_ % sy == 0) {
            /* Whole groups cover the picture: convert straight into the caller's images. */
            ByteImage yv = View(y, width_, height_);
            ByteImage uv = View(u, width_ / sx, height_ / sy),
                      vv = View(v, width_ / sx, height_ / sy);
            convert(&yv, &uv, &vv, r, g, b);
            return 0;
        }
        if (!rgb_[0] || rgb_[0]->width != y->width || rgb_[0]->height != y->height)
            for (auto &p : rgb_) {
                p.reset(ByteNew(y->width, y->height));
                if (!p)
                    return AVIERR_MEMORY;
            }
        // The padded planes consist of whole MCUs, so each chroma sample has its full group of
        // pixels. The excess columns and rows are dropped by the copies that follow.
        convert(y, u, v, rgb_[0].get(), rgb_[1].get(), rgb_[2].get());
        CopyArea(rgb_[0].get(), r, width_, height_);
        CopyArea(rgb_[1].get(), g, width_, height_);
        CopyArea(rgb_[2].get(), b, width_, height_);
        return 0;
    }

    // Brings both chroma planes to the picture's size by nearest-sample repetition. It must run
    // after ScIToByte has filled planes_.
    bool spreadChroma() {
        const JpegHdr &h = *hdr_;
        int maxH = std::max<int>(1, h.maxBlockWidth), maxV = std::max<int>(1, h.maxBlockHeight);
        for (int k = 0; k < 2; k++) {
            ByteImage *src = planes_[k + 1].get();
            if (!full_[k] || full_[k]->width != width_ || full_[k]->height != height_) {
                full_[k].reset(ByteNew(width_, height_));
                if (!full_[k])
                    return false;
            }
            int hi = h.blockWidth[k + 1], vi = h.blockHeight[k + 1];
            // With vi = 1 and maxV = 2, rows 0 and 1 read chroma row 0, and rows 2 and 3 read row
            // 1. Columns follow the same rule with hi and maxH.
            for (int yy = 0; yy < height_; yy++) {
                const uint8_t *row = src->firstByte + size_t(yy * vi / maxV) * src->parentWidth;
                uint8_t *out = full_[k]->firstByte + size_t(yy) * full_[k]->parentWidth;
                for (int xx = 0; xx < width_; xx++)
                    out[xx] = row[xx * hi / maxH];
            }
        }
        /* Luma must also be the picture's own size for the 4:4:4 view. */
        return true;
    }

    int width_, height_;
    std::unique_ptr<JpegHdr, JpegHdrDeleter> hdr_;
    std::unique_ptr<JpegScanHdr, JpegScanHdrDeleter> shd_;
    std::unique_ptr<BitParser, ParserDeleter> bp_;
    // Holds the compressed frame between frameBuffer and decode, followed by the added EOI.
    std::unique_ptr<BitStream, StreamDeleter> bs_;
    ScPtr sc_[3];
    // planes_ has the decoded samples with their MCU padding. rgb_ is scratch for pictures that
    // end inside a chroma group, and full_ is scratch for samplings without a converter; both stay
    // empty until needed.
    BytePtr planes_[3], rgb_[3], full_[2];
    int compWidth_[3] = {}, compHeight_[3] = {};
};

class MjpegEncoder : public FrameEncoder {
  public:
    // Everything that does not change between frames is built here: images, header, quantisation
    // and Huffman tables. Failures leave null members, which encode checks.
    MjpegEncoder(int width, int height, int quality)
        : width_(width), height_(height), hdr_(JpegHdrNew()), bp_(BitParserNew()),
          table_(JpegHuffTableNew(3)) {
        // 4:2:0 MCUs are 16 pixels square, so both sides round up: 100 becomes 112. Chroma is then
        // 56 wide, exactly 7 blocks.
        paddedW_ = (width + 15) / 16 * 16;
        paddedH_ = (height + 15) / 16 * 16;
        for (int i = 0; i < 3; i++) {
            int w = i ? paddedW_ / 2 : paddedW_, h = i ? paddedH_ / 2 : paddedH_;
            yuv_[i].reset(ByteNew(w, h));
            sc_[i].reset(ScNew(w / 8, h / 8));
        }
        // Scratch colour images exist just for sizes that need padding. encode takes the presence
        // of rgb_[0] as the sign that it has to pad.
        if (paddedW_ != width || paddedH_ != height)
            for (auto &p : rgb_)
                p.reset(ByteNew(paddedW_, paddedH_));
        if (!hdr_)
            return;
        JpegHdr &h = *hdr_;
        // The header states the real size, not the padded one, so that a decoder knows where to
        // cut.
        h.width = int16_t(width);
        h.height = int16_t(height);
        h.precision = 8;
        h.numOfComponents = 3;
        // Luma has 2x2 blocks per MCU and each chroma component one. Both chroma components share
        // quantisation table 1.
        const int widths[3] = {2, 1, 1}, heights[3] = {2, 1, 1}, qts[3] = {0, 1, 1};
        JpegHdrSetBlockWidths(hdr_.get(), widths, 3);
        JpegHdrSetBlockHeights(hdr_.get(), heights, 3);
        JpegHdrSetQtIds(hdr_.get(), qts, 3);
        for (int i = 0; i < 3; i++)
            h.componentId[i] = uint8_t(i);
        h.restartInterval = 0;
        h.numOfQts = 2;
        JpegHdrStdQtInit(hdr_.get());
        JpegHdrStdHtInit(hdr_.get());
        // The clamp comes before the division below, which a quality of 0 would break.
        quality = std::clamp(quality, 1, 100);
        // 50 gives 100 percent, 25 gives 200 and 75 gives 50. A table value of 16 at quality 75
        // becomes (16 * 50 + 50) / 100 = 8. At 100 the scale is 0 and the lower clamp turns all
        // values into 1; no entry may be 0, as coefficients are divided by it.
        int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        for (int t = 0; t < 2; t++) {
            h.qt[t].precision = 8;
            for (int k = 0; k < 64; k++)
                h.qt[t].values[k] =
                    int16_t(std::clamp((h.qt[t].values[k] * scale + 50) / 100, 1, 255));
        }
        shd_.numOfComponents = 3;
        for (int i = 0; i < 3; i++) {
            shd_.scanId[i] = uint8_t(i);
            // Luma codes with DC and AC tables 0, both chroma components with tables 1.
            shd_.dcId[i] = shd_.acId[i] = i ? 1 : 0;
        }
        // Comes last because it works from the header's Huffman tables and the table ids in shd_,
        // which must be set by then.
        if (table_)
            JpegHuffTableInit(hdr_.get(), &shd_, table_.get());
    }

    int32_t encode(ByteImage *r, ByteImage *g, ByteImage *b) override {
        // Reports what the constructor could not allocate. The comparison in the middle catches
        // scratch images that are missing although the size needs padding.
        if (!hdr_ || !bp_ || !table_ || !yuv_[0] || !yuv_[1] || !yuv_[2] || !sc_[0] || !sc_[1] ||
            !sc_[2] || (rgb_[0] == nullptr) != (paddedW_ == width_ && paddedH_ == height_) ||
            (rgb_[0] && (!rgb_[1] || !rgb_[2])))
            return AVIERR_MEMORY;
        ByteImage *src[3] = {r, g, b};
        // The caller's images are left unchanged: padding happens in the scratch copies. Repeating
        // the edge avoids a hard step inside the last blocks, which would cost bits and show as
        // ringing.
        if (rgb_[0]) {
            for (int i = 0; i < 3; i++) {
                CopyArea(src[i], rgb_[i].get(), width_, height_);
                ReplicateEdges(rgb_[i].get(), width_, height_);
                src[i] = rgb_[i].get();
            }
        }
        RgbToYuv420(src[0], src[1], src[2], yuv_[0].get(), yuv_[1].get(), yuv_[2].get());
        for (int i = 0; i < 3; i++)
            ByteToSc(yuv_[i].get(), sc_[i].get());
        // A first guess of 1.5 bytes per pixel plus 4096 for headers: 320 x 240 gives 115200 +
        // 4096 = 119296.
        size_t capacity = size_t(width_) * height_ * 3 / 2 + 4096;
        for (;;) {
            // A buffer enlarged for one frame is kept for later ones, so the retry loop seldom
            // runs more than once.
            if (!out_ || size_t(out_->size) < capacity) {
                if (capacity > size_t(INT32_MAX))
                    return AVIERR_MEMORY;
                out_.reset(BitStreamNew(int(capacity)));
                if (!out_)
                    return AVIERR_MEMORY;
            }
            // Wrapping again starts the output from the first byte, so a retry discards the
            // partial frame.
            BitParserWrap(bp_.get(), out_.get());
            BitParser *bp = bp_.get();
            JpegHdr *h = hdr_.get();
            // Tables and headers must precede the scan data that depends on them. Each step runs
            // only if the one before succeeded, so rc ends as the first failure.
            int rc = JpegStartCodeEncode(bp);
            if (rc >= 0)
                rc = JpegHdrQtEncode(h, bp);
            if (rc >= 0)
                rc = JpegHdrEncode(h, 1, bp);
            if (rc >= 0)
                rc = JpegHdrHtEncode(h, bp);
            if (rc >= 0)
                rc = JpegScanHdrEncode(h, &shd_, bp);
            if (rc >= 0)
                rc = JpegScanEncode420(h, &shd_, table_.get(), sc_[0].get(), sc_[1].get(),
                                       sc_[2].get(), bp);
            if (rc >= 0)
                rc = JpegEndCodeEncode(bp);
            if (rc >= 0) {
                size_ = size_t(BitParserTell(bp));
                return 0;
            }
            // Lack of room is the one failure that a larger buffer cures. Doubling ends in success
            // or, past INT32_MAX, in AVIERR_MEMORY.
            if (rc != JPEG_NO_ROOM)
                return AVIERR_COMPRESSOR;
            capacity *= 2;
        }
    }
    const uint8_t *data() const override { return out_ ? out_->buffer : nullptr; }
    size_t size() const override { return size_; }

  private:
    int width_, height_, paddedW_, paddedH_;
    std::unique_ptr<JpegHdr, JpegHdrDeleter> hdr_;
    std::unique_ptr<BitParser, ParserDeleter> bp_;
    std::unique_ptr<JpegHuffTable, HuffDeleter> table_;
    std::unique_ptr<BitStream, StreamDeleter> out_;
    JpegScanHdr shd_{};
    BytePtr yuv_[3], rgb_[3];
    ScPtr sc_[3];
    size_t size_ = 0;
};

} // namespace

VideoCodec CodecOfFormat(uint32_t compression, uint32_t handler) {
    (void)handler;
    // Codes are compared exactly, so of the mixed-case spellings just those listed match. Other
    // formats give None, with which a stream can still be opened but not decoded.
    switch (compression) {
    case 0: /* BI_RGB */
    case FourCC("DIB "):
    case FourCC("RGB "):
    case FourCC("RAW "): return VideoCodec::Dib;
    case FourCC("MJPG"):
    case FourCC("mjpg"):
    case FourCC("AVRn"):
    case FourCC("dmb1"):
    case FourCC("JPGL"): return VideoCodec::Mjpeg;
    default: return VideoCodec::None;
    }
}

VideoCodec CodecOfRequest(uint32_t fcc) {
    // Lower-case ASCII letters are raised byte by byte, so a request for mjpg equals MJPG: 'm'
    // (0x6D) becomes 'M' (0x4D). Unlike CodecOfFormat, a code of 0 is no request for DIB here.
    uint32_t upper = fcc;
    for (int k = 0; k < 4; k++) {
        uint8_t ch = uint8_t(fcc >> (8 * k));
        if (ch >= 'a' && ch <= 'z')
            upper = (upper & ~(0xffu << (8 * k))) | uint32_t(ch - 32) << (8 * k);
    }
    if (upper == FourCC("MJPG"))
        return VideoCodec::Mjpeg;
    if (upper == FourCC("DIB ") || upper == FourCC("RGB ") || upper == FourCC("RAW "))
        return VideoCodec::Dib;
    return VideoCodec::None;
}

// A null result means there is no such codec. AviStreamStartDecode turns it into
// AVIERR_NOCOMPRESSOR.
std::unique_ptr<FrameDecoder> NewDecoder(VideoCodec codec, int width, int height, bool topDown) {
    switch (codec) {
    case VideoCodec::Dib: return std::make_unique<DibDecoder>(width, height, topDown);
    case VideoCodec::Mjpeg: return std::make_unique<MjpegDecoder>(width, height);
    default: return nullptr;
    }
}

std::unique_ptr<FrameEncoder> NewEncoder(VideoCodec codec, int width, int height, int quality) {
    switch (codec) {
    case VideoCodec::Dib: return std::make_unique<DibEncoder>(width, height);
    case VideoCodec::Mjpeg: return std::make_unique<MjpegEncoder>(width, height, quality);
    default: return nullptr;
    }
}

void PackDib(ByteImage *r, ByteImage *g, ByteImage *b, int width, int height, uint8_t *dib) {
    size_t stride = DibStride(width);
    for (int i = 0; i < height; i++) {
        // Picture row 0 goes into the last stored row, the mirror of what DibDecoder does for
        // frames that are not top-down.
        uint8_t *row = dib + stride * size_t(height - 1 - i);
        const uint8_t *rr = r->firstByte + size_t(i) * r->parentWidth;
        const uint8_t *gg = g->firstByte + size_t(i) * g->parentWidth;
        const uint8_t *bb = b->firstByte + size_t(i) * b->parentWidth;
        for (int j = 0; j < width; j++) {
            row[3 * j] = bb[j];
            row[3 * j + 1] = gg[j];
            row[3 * j + 2] = rr[j];
        }
        // Clears the padding so that old memory does not reach the file. Width 5 has 1 such byte;
        // a width divisible by 4 has none.
        memset(row + 3 * size_t(width), 0, stride - 3 * size_t(width));
    }
}

} // namespace kiv::avi
