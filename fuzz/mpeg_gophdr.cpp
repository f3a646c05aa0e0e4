/*
 * mpeg_gophdr.cpp --
 *
 *	Fuzz target of the GOP header: Skip, Dump and Parse at the first
 *	offsets of the input and at every start code prefix in it (32 at most,
 *	inputs of at most 2 KiB: the work of one input stays bounded), checked
 *	for equal answers and unchanged cursors on failure, then Encode of each
 *	parsed record parsed back to the same record.
 */
#include <cstring>
#include <vector>

#include "mpeg_fuzz.h"

using namespace mpegfuzz;

static bool Same(const MpegGopHdr &a, const MpegGopHdr &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 11)
        return 0;
    std::vector<uint8_t> input;
    if (size && (data[0] & 1))
        input = {0x00, 0x00, 0x01, 0xB8};
    input.insert(input.end(), data + (size ? 1 : 0), data + size);
    Reader r(input.data(), input.size());
    Writer w(static_cast<int>(input.size()) + 1);
    for (int at : StartCodeOffsets(input, 8, 32)) {
        MpegGopHdr hdr{};
        int n = CheckOperations(r, w, at, MpegGopHdrSkip, MpegGopHdrDump, MpegGopHdrParse, &hdr);
        if (n > 0)
            CheckReencode(&hdr, MpegGopHdrEncode, MpegGopHdrParse, Same);
        r.seek(at);
        int skipped = MpegGopHdrFind(r.bp);
        if (skipped >= 0)
            Check(MpegGetCurrStartCode(r.bp) == 0x1B8);
    }
    return 0;
}
