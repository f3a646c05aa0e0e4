/*
 * jpeg_progressive.cpp --
 *
 *	Fuzz target of the progressive decoder and the other whole-frame paths.
 *	The input is a whole file in an exact-size allocation. A baseline frame's
 *	scans go through the DC-only decode and the decode straight to pixel
 *	planes. A progressive frame is decoded scan by scan into
 *	one image per component (as the tools do), each scan also selectively
 *	with its first component left out; then every plane goes through the
 *	inverse transform in the library's order and a lossless transform. The
 *	decoder must stop inside the data and keep every block's list sane
 *	(at most 63 increasing indexes 1..63). Pictures are limited to 1024 blocks,
 *	inputs to 64 KiB and progressive frames to 12 scans, so that one input stays cheap.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "kiv/dct.h"
#include "kiv/jpeg.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using fuzz::Stream;

/*
 * What one input may ask for: the blocks of all a frame's planes together
 * (every scan walks and checks them all), the input's size and the scans.
 */
constexpr long kMostBlocks = 1024;
constexpr size_t kMostBytes = 1 << 16;
/* Scans of a progressive frame (each builds its tables twice); the usual
   scripts have ten at most. */
constexpr int kMostScans = 12;

struct Planes {
    ScImage *image[3] = {};
    ~Planes() {
        for (ScImage *i : image)
            if (i)
                ScFree(i);
    }
};

bool Allocate(const JpegHdr &h, Planes &out) {
    long blocks = 0;
    for (int c = 0; c < h.numOfComponents; c++) {
        int w, hh;
        kiv::JpegFrameImageSize(&h, c, &w, &hh);
        blocks += static_cast<long>(w) * hh;
        if (blocks > kMostBlocks)
            return false;
        out.image[c] = ScNew(w, hh);
        for (int i = 0; i < w * hh; i++) {
            std::memset(&out.image[c]->firstByte[i], 0, sizeof(ScBlock));
            out.image[c]->firstByte[i].dc = 1024;
        }
    }
    return true;
}

void CheckLists(const ScImage *image) {
    for (int i = 0; i < image->width * image->height; i++) {
        const ScBlock &b = image->firstByte[i];
        Check(b.numOfAC >= 0 && b.numOfAC <= 63);
        for (int k = 0; k < b.numOfAC; k++)
            Check(b.index[k] >= 1 && b.index[k] <= 63 && (k == 0 || b.index[k] > b.index[k - 1]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMostBytes)
        return 0;
    Stream in(data, size);
    JpegHdr hdr{};
    JpegStatus status{};
    if (kiv::JpegHdrParseEx(in.bp, &hdr, &status) < 0)
        return 0;
    if (!hdr.progressive) {
        for (int scans = 0; scans < 4; scans++) {
            JpegScanHdr scan{};
            if (kiv::JpegScanHdrParseEx(in.bp, &hdr, &scan, &status) < 0)
                return 0;
            ScImage *images[3] = {};
            ByteImage *planes[3] = {};
            long blocks = 0;
            bool fits = true;
            for (int i = 0; i < scan.numOfComponents; i++) {
                int f = scan.scanId[i], hi = hdr.blockWidth[f], vi = hdr.blockHeight[f];
                int X = static_cast<uint16_t>(hdr.width), Y = static_cast<uint16_t>(hdr.height);
                int w, hh;
                if (scan.numOfComponents == 1) {
                    w = ((X * hi + hdr.maxBlockWidth - 1) / hdr.maxBlockWidth + 7) / 8;
                    hh = ((Y * vi + hdr.maxBlockHeight - 1) / hdr.maxBlockHeight + 7) / 8;
                } else {
                    w = (X + 8 * hdr.maxBlockWidth - 1) / (8 * hdr.maxBlockWidth) * hi;
                    hh = (Y + 8 * hdr.maxBlockHeight - 1) / (8 * hdr.maxBlockHeight) * vi;
                }
                blocks += static_cast<long>(w) * hh;
                fits = fits && blocks <= kMostBlocks;
                if (fits) {
                    images[i] = ScNew(w, hh);
                    planes[i] = ByteNew(8 * w, 8 * hh);
                }
            }
            int start = BitParserTell(in.bp);
            if (fits) {
                kiv::JpegScanParseDcEx(in.bp, &hdr, &scan, images, scan.numOfComponents, &status);
                Check(in.inside());
                for (int i = 0; i < scan.numOfComponents; i++)
                    for (int k = 0; k < images[i]->width * images[i]->height; k++)
                        Check(images[i]->firstByte[k].numOfAC == 0);
                BitParserSeek(in.bp, start);
                kiv::JpegScanDecodePlanesEx(in.bp, &hdr, &scan, planes, scan.numOfComponents,
                                            &status);
                Check(in.inside());
            }
            for (int i = 0; i < 3; i++) {
                if (images[i])
                    ScFree(images[i]);
                if (planes[i])
                    ByteFree(planes[i]);
            }
            if (!fits)
                return 0;
        }
        return 0;
    }
    Planes planes, selective;
    if (!Allocate(hdr, planes) || !Allocate(hdr, selective))
        return 0;
    JpegHdr selectiveHdr = hdr;
    for (int scans = 0; scans < kMostScans; scans++) {
        JpegScanHdr scan{};
        if (kiv::JpegScanHdrParseEx(in.bp, &hdr, &scan, &status) < 0)
            break;
        Check(in.inside());
        ScImage *images[3] = {}, *partial[3] = {};
        for (int i = 0; i < scan.numOfComponents; i++) {
            images[i] = planes.image[scan.scanId[i]];
            partial[i] = i ? selective.image[scan.scanId[i]] : nullptr;
        }
        int start = BitParserTell(in.bp);
        /* The tables met so far; the progression state stays the selective decode's own. */
        std::memcpy(selectiveHdr.huffTables, hdr.huffTables, sizeof hdr.huffTables);
        std::memcpy(selectiveHdr.qt, hdr.qt, sizeof hdr.qt);
        selectiveHdr.restartInterval = hdr.restartInterval;
        int code = kiv::JpegScanParseEx(in.bp, &hdr, &scan, images, scan.numOfComponents, false,
                                        &status);
        Check(in.inside());
        int end = BitParserTell(in.bp);
        BitParserSeek(in.bp, start);
        kiv::JpegScanParseEx(in.bp, &selectiveHdr, &scan, partial, scan.numOfComponents, true,
                             &status);
        Check(in.inside());
        BitParserSeek(in.bp, end);
        for (int c = 0; c < hdr.numOfComponents; c++)
            CheckLists(planes.image[c]);
        if (code < 0 && code != JPEG_SCAN_TRUNCATED)
            break;
    }
    for (int c = 0; c < hdr.numOfComponents; c++) {
        ScImage *p = planes.image[c];
        ByteImage *pixels = ByteNew(8 * p->width, 8 * p->height);
        kiv::ScIToByteIslow(p, pixels);
        ByteFree(pixels);
        ScImage *turned = ScNew(p->height, p->width);
        Check(kiv::ScTransform(p, "transverse", turned) == 0);
        CheckLists(turned);
        ScFree(turned);
    }
    return 0;
}
