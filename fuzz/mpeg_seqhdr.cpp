/*
 * mpeg_seqhdr.cpp --
 *
 *	Fuzz target of the sequence header: Skip, Dump and Parse at the first
 *	bytes of the input and at every sequence start code in it, checked for
 *	equal answers and unchanged cursors on failure, then Encode of each
 *	parsed record parsed back to the same record, and the sequence
 *	extension test at the same places. The input is prefixed
 *	with a start code half the time so the fields themselves get fuzzed.
 */
#include <cstring>
#include <vector>

#include "mpeg_fuzz.h"

using namespace mpegfuzz;

static bool Same(const MpegSeqHdr &a, const MpegSeqHdr &b) {
    return a.width == b.width && a.height == b.height && a.mbWidth == b.mbWidth &&
           a.mbHeight == b.mbHeight && a.bitRate == b.bitRate && a.bufferSize == b.bufferSize &&
           a.aspectCode == b.aspectCode && a.picRateCode == b.picRateCode &&
           a.constrained == b.constrained && a.matrixFlags == b.matrixFlags &&
           std::memcmp(a.intraMatrix, b.intraMatrix, 64) == 0 &&
           std::memcmp(a.nonIntraMatrix, b.nonIntraMatrix, 64) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /*
     * Inputs of at most 4 KiB, 32 start codes checked, one writer for all:
     * the work of one input stays bounded.
     */
    if (size > 1 << 12)
        return 0;
    std::vector<uint8_t> input;
    if (size && (data[0] & 1))
        input = {0x00, 0x00, 0x01, 0xB3};
    input.insert(input.end(), data + (size ? 1 : 0), data + size);
    Reader r(input.data(), input.size());
    const uint8_t *end = r.bs->endDataPtr;
    const uint8_t *p = r.bs->buffer;
    int checked = 0;
    Writer w(static_cast<int>(input.size()) + 1);
    for (int at = 0; checked < 32; checked++) {
        MpegSeqHdr hdr;
        std::memset(&hdr, 0, sizeof hdr);
        int n = CheckOperations(r, w, at, MpegSeqHdrSkip, MpegSeqHdrDump, MpegSeqHdrParse, &hdr);
        if (n > 0)
            CheckReencode(&hdr, MpegSeqHdrEncode, MpegSeqHdrParse, Same);
        /* The MPEG-2 test reads inside the data only and moves nothing. */
        r.seek(at);
        int ext = MpegSeqHdrHasExtension(r.bp);
        Check(r.tell() == at && (ext == 0 || ext == 1 || ext == -2));
        r.seek(at);
        int skipped = MpegSeqHdrFind(r.bp);
        if (skipped < 0)
            break;
        Check(r.tell() == at + skipped && MpegGetCurrStartCode(r.bp) == 0x1B3);
        if (skipped == 0) {
            /* Already on a code: move past it to find the next one. */
            const uint8_t *next = KivMpegFindStartCode(p + at + 4, end);
            if (!next)
                break;
            at = static_cast<int>(next - p);
        } else {
            at += skipped;
        }
    }
    return 0;
}
