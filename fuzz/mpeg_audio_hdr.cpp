/*
 * mpeg_audio_hdr.cpp --
 *
 *	Fuzz target of the MPEG audio frame header: a Find walk over the whole
 *	input, and at the first 64 sync words found (and each of the first 16
 *	offsets) Skip, Dump and Parse checked for equal answers, equal moves, exact
 *	copies and the cursor rules of each result; then Encode of each
 *	parsed record giving back the input's header bytes, and an output one
 *	byte too small refused with nothing written.
 */
#include <cstring>

#include "kiv/mpegaudio.h"
#include "mpeg_fuzz.h"

using namespace mpegfuzz;

namespace {

/* The writers of the checks, made once per input (their guards checked as they go). */
struct Writers {
    Writer dump{8}, encode{6}, tight3{3}, tight5{5};
};

/* The operations at offset at agree; answers Parse's result. */
int CheckAt(Reader &r, Writers &out, const uint8_t *data, int size, int at) {
    r.seek(at);
    int skip = MpegAudioHdrSkip(r.bp);
    int skipEnd = r.tell();
    r.seek(at);
    Writer &w = out.dump;
    w.reset();
    int dump = MpegAudioHdrDump(r.bp, w.bp);
    Check(dump == skip && r.tell() == skipEnd);
    r.seek(at);
    MpegAudioHdr hdr;
    std::memset(&hdr, 0x77, sizeof hdr);
    MpegAudioHdr before = hdr;
    int parse = MpegAudioHdrParse(r.bp, &hdr);
    Check(parse == skip && r.tell() == skipEnd);
    if (parse == MPEG_END_OF_DATA) {
        Check(skipEnd == at && w.length() == 0 && std::memcmp(&hdr, &before, sizeof hdr) == 0);
    } else if (parse == MPEG_NO_START_CODE) {
        Check(skipEnd == at + 4 && at + 4 <= size && w.length() == 0);
        Check(std::memcmp(&hdr, &before, sizeof hdr) == 0);
    } else {
        Check((parse == 4 || parse == 6) && at + parse <= size && skipEnd == at + parse);
        Check(w.length() == parse && std::memcmp(w.bs->buffer, data + at, parse) == 0);
        Writer &e = out.encode;
        e.reset();
        Check(MpegAudioHdrEncode(&hdr, e.bp) == parse);
        /* A reserved layer code is not kept by the record, so only real layers repeat. */
        if (((data[at + 1] >> 1) & 3) != 0)
            Check(e.length() == parse && std::memcmp(e.bs->buffer, data + at, parse) == 0);
        Writer &tight = parse == 4 ? out.tight3 : out.tight5;
        tight.reset();
        Check(MpegAudioHdrEncode(&hdr, tight.bp) == MPEG_NO_ROOM && tight.length() == 0);
        r.seek(at);
        Check(MpegAudioHdrDump(r.bp, tight.bp) == MPEG_NO_ROOM && r.tell() == at);
    }
    return parse;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /*
     * Bounds on the work of one input: 4 KiB, the first 16 offsets and the
     * first 64 sync words checked in full (a run of FF F0 bytes would
     * otherwise check thousands), the rest of the walk only for its moves.
     */
    if (size > 1 << 12)
        return 0;
    int n = static_cast<int>(size);
    Reader r(data, size);
    Writers out;
    for (int at = 0; at < n && at < 16; at++)
        CheckAt(r, out, data, n, at);
    int checked = 0;
    r.seek(0);
    for (;;) {
        int from = r.tell();
        int skipped = MpegAudioHdrFind(r.bp);
        if (skipped < 0) {
            Check(r.tell() == n);
            break;
        }
        int at = r.tell();
        Check(at == from + skipped && at + 2 <= n && data[at] == 0xFF && data[at + 1] >= 0xF0);
        for (int i = from; i + 1 < at; i++)
            Check(!(data[i] == 0xFF && data[i + 1] >= 0xF0));
        if (checked++ < 64)
            CheckAt(r, out, data, n, at);
        r.seek(at + 1);
    }
    return 0;
}
