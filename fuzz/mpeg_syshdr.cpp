/*
 * mpeg_syshdr.cpp --
 *
 *	Fuzz target of the system layer's pack, packet and system headers:
 *	Skip, Dump and Parse of each kind at the first offsets of the input
 *	and at every start code prefix in it (64 offsets at most), checked for
 *	equal answers,
 *	exact copies and unchanged cursors on failure; then Encode of each
 *	parsed record parsed back to the same record, and an output one byte
 *	too small refused with nothing written. The first input byte picks a
 *	start code to put in front, so every kind is reached quickly.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kiv/mpegsys.h"
#include "mpeg_fuzz.h"

using namespace mpegfuzz;

namespace {

long long Ticks(double seconds) { return std::llround(seconds * 90000.0); }

bool SamePack(const MpegPckHdr &a, const MpegPckHdr &b) {
    return Ticks(a.sysClockRef) == Ticks(b.sysClockRef) && a.muxRate == b.muxRate;
}

bool SameSys(const MpegSysHdr &a, const MpegSysHdr &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* A packet record, re-encoded with no stuffing, parses back to the same ids, length and stamps. */
void CheckPacketReencode(const MpegPktHdr &hdr) {
    MpegPktHdr h = hdr;
    Writer w(64);
    int n = MpegPktHdrEncode(&h, 0, w.bp);
    Check(n > 0 && n == w.length() && !Bp_WriteOverrun(w.bp));
    Writer tight(n - 1);
    Check(MpegPktHdrEncode(&h, 0, tight.bp) == MPEG_NO_ROOM && tight.length() == 0);
    /*
     * Give the packet room past its header (up to its length) so the header
     * is not bounded short of its end; a few bytes do: the parse never looks
     * past the header, and copying whole 64 KiB packets made this the
     * target's slowest step.
     */
    std::vector<uint8_t> bytes(w.bs->buffer, w.bs->buffer + n);
    bytes.resize(static_cast<size_t>(std::max(n, std::min(6 + h.length, n + 16))), 0);
    Reader back(bytes.data(), bytes.size());
    MpegPktHdr again = h;
    int m = MpegPktHdrParse(back.bp, &again);
    if (6 + h.length < n)
        return; /* a length too short for its own header: bounded parse, nothing to compare */
    Check(m == n);
    Check(again.streamId == h.streamId && again.length == h.length);
    if (h.streamId != 0xBF) {
        Check(Ticks(again.pts) == Ticks(h.pts) || (h.pts == -1.0 && again.pts == -1.0));
        Check(Ticks(again.dts) == Ticks(h.dts) || (h.dts == -1.0 && again.dts == -1.0));
    }
}

} // namespace

/*
 * Bounds on the work of one input. Inputs are at most 2 KiB: every
 * offset's operations copy and scan to the end of the input, so the work
 * grows with the input's size times the offsets tried. Lengths near 2^16
 * are still met, as fields that point past the data. The offsets are the
 * first eight and those of the start code prefixes (StartCodeOffsets).
 */
constexpr size_t kMaxInput = 1 << 11;
constexpr int kLeadOffsets = 8;
constexpr int kMaxOffsets = 32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput)
        return 0;
    static const uint8_t codes[4] = {0xBA, 0xBB, 0xE0, 0xC0};
    std::vector<uint8_t> input;
    if (size && (data[0] & 4))
        input = {0x00, 0x00, 0x01, codes[data[0] & 3]};
    input.insert(input.end(), data + (size ? 1 : 0), data + size);
    Reader r(input.data(), input.size());
    /* One writer for every dump of this input, its guards checked at the end. */
    Writer w(static_cast<int>(input.size()) + 1);
    for (int at : StartCodeOffsets(input, kLeadOffsets, kMaxOffsets)) {
        MpegPckHdr pck{};
        if (CheckOperations(r, w, at, MpegPckHdrSkip, MpegPckHdrDump, MpegPckHdrParse, &pck) > 0)
            CheckReencode(&pck, MpegPckHdrEncode, MpegPckHdrParse, SamePack);
        MpegSysHdr sys{};
        if (CheckOperations(r, w, at, MpegSysHdrSkip, MpegSysHdrDump, MpegSysHdrParse, &sys) > 0)
            CheckReencode(&sys, MpegSysHdrEncode, MpegSysHdrParse, SameSys);
        MpegPktHdr pkt{};
        pkt.bufferSize = -1;
        if (CheckOperations(r, w, at, MpegPktHdrSkip, MpegPktHdrDump, MpegPktHdrParse, &pkt) > 0)
            CheckPacketReencode(pkt);
        for (int (*find)(BitParser *) : {MpegPckHdrFind, MpegSysHdrFind, MpegPktHdrFind}) {
            r.seek(at);
            int skipped = find(r.bp);
            if (skipped >= 0)
                Check(r.tell() == at + skipped &&
                      (MpegGetCurrStartCode(r.bp) & 0xFFFFFF00u) == 0x100u);
        }
    }
    return 0;
}
