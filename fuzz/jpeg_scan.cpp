/*
 * jpeg_scan.cpp --
 *
 *	Fuzz target of the scan decoders. The input is a whole file in an
 *	exact-size allocation; every scan found is decoded whole and, from the
 *	same position, incrementally in chunks of a few MCUs and selectively
 *	with the first component only. The decoders must stop inside the data,
 *	and the incremental decode must give the same blocks and the same end as
 *	the whole one. Pictures are limited in size to keep runs fast.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "kiv/jpeg.h"

namespace {

using fuzz::Check;
using fuzz::Stream;

struct Images {
    ScImage *image[3] = {};
    ~Images() {
        for (ScImage *i : image)
            if (i)
                ScFree(i);
    }
};

/*
 * Bounds on the work of one input: the blocks of a scan's images (each
 * image is allocated three times and cleared, 200 bytes a block), the
 * input size and the scans decoded. A scan of 1024 blocks already crosses
 * every restart and MCU boundary case; larger pictures only repeat them.
 */
constexpr long kMaxBlocks = 1024;
constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxScans = 4;

/* Allocates the images a scan needs; false when the picture is too large for the target. */
bool Allocate(const JpegHdr &h, const JpegScanHdr &s, Images &out) {
    long blocks = 0;
    for (int i = 0; i < s.numOfComponents; i++) {
        int f = s.scanId[i], hi = h.blockWidth[f], vi = h.blockHeight[f];
        int X = static_cast<uint16_t>(h.width), Y = static_cast<uint16_t>(h.height), w, hh;
        if (s.numOfComponents == 1) {
            w = ((X * hi + h.maxBlockWidth - 1) / h.maxBlockWidth + 7) / 8;
            hh = ((Y * vi + h.maxBlockHeight - 1) / h.maxBlockHeight + 7) / 8;
        } else {
            w = (X + 8 * h.maxBlockWidth - 1) / (8 * h.maxBlockWidth) * hi;
            hh = (Y + 8 * h.maxBlockHeight - 1) / (8 * h.maxBlockHeight) * vi;
        }
        blocks += static_cast<long>(w) * hh;
        if (blocks > kMaxBlocks)
            return false;
        out.image[i] = ScNew(w, hh);
        std::memset(out.image[i]->firstByte, 0, sizeof(ScBlock) * w * hh);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput)
        return 0;
    Stream in(data, size);
    JpegHdr hdr{};
    if (JpegHdrParse(in.bp, &hdr) < 0)
        return 0;
    for (int scans = 0; scans < kMaxScans; scans++) {
        JpegScanHdr scan{};
        if (JpegScanHdrParse(in.bp, &hdr, &scan) < 0)
            return 0;
        Images whole, chunks, first;
        if (!Allocate(hdr, scan, whole) || !Allocate(hdr, scan, chunks) ||
            !Allocate(hdr, scan, first))
            return 0;
        int n = scan.numOfComponents;
        int start = BitParserTell(in.bp);

        int code = JpegScanParse(in.bp, &hdr, &scan, whole.image, n);
        Check(in.inside());
        int end = BitParserTell(in.bp);

        BitParserSeek(in.bp, start);
        int total = JpegScanIncParseStart(in.bp, &hdr, &scan, chunks.image, n);
        if (hdr.progressive) {
            /* Progressive scans are decoded whole only: the incremental decoder refuses them. */
            Check(total < 0);
            BitParserSeek(in.bp, end);
            if (code < 0)
                return 0;
            continue;
        }
        Check(total >= 0);
        int next = 0, last = 0;
        for (int step = 1; next >= 0 && next < total; step = step % 7 + 1) {
            next = JpegScanIncParse(in.bp, &hdr, &scan, chunks.image, n, step);
            Check(in.inside());
            if (next >= 0)
                last = next;
        }
        JpegScanIncParseEnd(in.bp, &hdr, &scan, chunks.image, n);
        if (code >= 0) {
            Check(last == total && BitParserTell(in.bp) == end);
            for (int i = 0; i < n; i++)
                Check(std::memcmp(whole.image[i]->firstByte, chunks.image[i]->firstByte,
                                  sizeof(ScBlock) * whole.image[i]->width *
                                      whole.image[i]->height) == 0);
        }

        BitParserSeek(in.bp, start);
        ScImage *only[3] = {first.image[0], nullptr, nullptr};
        JpegScanSelectiveParse(in.bp, &hdr, &scan, only, n);
        Check(in.inside());
        BitParserSeek(in.bp, end);
        if (code < 0)
            return 0;
    }
    return 0;
}
