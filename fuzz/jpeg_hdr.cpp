/*
 * jpeg_hdr.cpp --
 *
 *	Fuzz target of the JPEG marker-segment readers. The input is a whole
 *	file in an exact-size allocation, so ASan sees any read past it. Every
 *	reader must stop inside the data; a frame header that reads must write
 *	back (frame, tables) and read again to the same fields.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "kiv/jpeg.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using fuzz::Stream;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20))
        return 0;
    Stream in(data, size, size);
    JpegHdr hdr{};
    JpegStatus status{};
    int n = kiv::JpegHdrParseEx(in.bp, &hdr, &status);
    Check(in.inside());
    if (n < 0)
        return 0;
    Check(n <= static_cast<int>(size));
    Check(hdr.numOfComponents >= 1 && hdr.numOfComponents <= 3);
    for (int i = 0; i < hdr.numOfComponents; i++)
        Check(hdr.blockWidth[i] >= 1 && hdr.blockWidth[i] <= hdr.maxBlockWidth &&
              hdr.maxBlockWidth <= 4 && hdr.qtId[i] <= 3);
    for (int scans = 0; scans < 8; scans++) {
        JpegScanHdr scan{};
        int m = kiv::JpegScanHdrParseEx(in.bp, &hdr, &scan, &status);
        Check(in.inside());
        if (m < 0)
            break;
        Check(scan.numOfComponents >= 1 && scan.numOfComponents <= 3);
        for (int i = 0; i < scan.numOfComponents; i++)
            Check(scan.scanId[i] < hdr.numOfComponents && scan.dcId[i] <= 3 && scan.acId[i] <= 3);
    }

    /* The frame written back reads to the same fields, in a buffer of exactly its size. */
    Stream out(nullptr, 0, 4096);
    int written = JpegStartCodeEncode(out.bp);
    written += JpegHdrEncode(&hdr, 1, out.bp);
    Check(written > 0);
    Stream again(out.bs->buffer, static_cast<size_t>(written), static_cast<size_t>(written));
    JpegHdr back{};
    Check(kiv::JpegHdrParseEx(again.bp, &back, &status) == written);
    Check(back.width == hdr.width && back.height == hdr.height &&
          back.numOfComponents == hdr.numOfComponents &&
          std::memcmp(back.blockWidth, hdr.blockWidth, 3) == 0 &&
          std::memcmp(back.blockHeight, hdr.blockHeight, 3) == 0);
    return 0;
}
