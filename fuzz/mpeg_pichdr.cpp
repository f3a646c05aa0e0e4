/*
 * mpeg_pichdr.cpp --
 *
 *	Fuzz target of the picture header: Skip, Dump and Parse at the first
 *	offsets of the input and at every start code prefix in it (32 at most,
 *	inputs of at most 2 KiB, so the work of one input stays bounded), checked for
 *	equal answers and unchanged cursors on failure (an f-code of 0 refused
 *	by Parse alone), a parse that never ends past the next picture,
 *	sequence or GOP header, and Encode of each parsed record parsed back to
 *	the same record.
 */
#include <cstring>
#include <vector>

#include "mpeg_fuzz.h"

using namespace mpegfuzz;

static bool Same(const MpegPicHdr &a, const MpegPicHdr &b) {
    bool same = a.temporalRef == b.temporalRef && a.type == b.type && a.vbvDelay == b.vbvDelay;
    if (a.type == MPEG_P_PICTURE || a.type == MPEG_B_PICTURE)
        same = same && a.fullPelForward == b.fullPelForward && a.forwardRSize == b.forwardRSize &&
               a.forwardF == b.forwardF;
    if (a.type == MPEG_B_PICTURE)
        same = same && a.fullPelBackward == b.fullPelBackward &&
               a.backwardRSize == b.backwardRSize && a.backwardF == b.backwardF;
    return same;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 11)
        return 0;
    std::vector<uint8_t> input;
    if (size && (data[0] & 1))
        input = {0x00, 0x00, 0x01, 0x00};
    input.insert(input.end(), data + (size ? 1 : 0), data + size);
    Reader r(input.data(), input.size());
    Writer w(static_cast<int>(input.size()) + 1);
    for (int at : StartCodeOffsets(input, 8, 32)) {
        MpegPicHdr hdr{};
        int n = CheckOperations(r, w, at, MpegPicHdrSkip, MpegPicHdrDump, MpegPicHdrParse, &hdr);
        if (n > 0) {
            Check(hdr.forwardRSize <= 6 && hdr.backwardRSize <= 6);
            /* No picture, sequence or GOP start code inside what was passed over. */
            int fixed = hdr.type == MPEG_P_PICTURE || hdr.type == MPEG_B_PICTURE ? 9 : 8;
            const uint8_t *p = r.bs->buffer + at + fixed;
            const uint8_t *stop = r.bs->buffer + at + n;
            while ((p = KivMpegFindStartCode(p, stop)) != nullptr) {
                Check(p[3] != 0x00 && p[3] != 0xB3 && p[3] != 0xB8 && p[3] != 0xB7 &&
                      !(p[3] >= 0x01 && p[3] <= 0xAF));
                p += 4;
            }
            CheckReencode(&hdr, MpegPicHdrEncode, MpegPicHdrParse, Same);
        }
        r.seek(at);
        int skipped = MpegPicHdrFind(r.bp);
        if (skipped >= 0)
            Check(MpegGetCurrStartCode(r.bp) == 0x100);
        Check(r.tell() >= at && r.tell() <= static_cast<int>(input.size()));
    }
    return 0;
}
