/*
 * mpeg_startcode.cpp --
 *
 *	Fuzz target of the start-code search: the fast search and the
 *	byte-window reference agree from every start of the input, and a walk
 *	with NextStartCode, DumpUntilNextStartCode and MpegAnyHdrFind visits
 *	exactly the codes the reference finds, copying every byte it consumes.
 */
#include <vector>

#include "mpeg_fuzz.h"

using namespace mpegfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;
    Reader r(data, size);
    const uint8_t *begin = r.bs->buffer;
    const uint8_t *end = r.bs->endDataPtr;
    size_t starts = size < 256 ? size : 256;
    for (size_t from = 0; from <= starts; from++)
        Check(KivMpegFindStartCode(begin + from, end) ==
              KivMpegFindStartCodeScalar(begin + from, end));

    /* NextStartCode and DumpUntilNextStartCode against the reference, code by code. */
    Reader copy(data, size);
    Writer out(static_cast<int>(size) + 1);
    const uint8_t *p = begin;
    while (true) {
        const uint8_t *want = KivMpegFindStartCodeScalar(p, end);
        int count = -1;
        int code = DumpUntilNextStartCode(r.bp, out.bp, &count);
        if (!want) {
            Check(code == 0);
            break;
        }
        Check(code == static_cast<int>(0x100u | want[3]));
        Check(count == static_cast<int>(want + 4 - p));
        Check(r.bp->offsetPtr == want + 4);
        p = want + 4;
        int count2 = -1;
        Check(NextStartCode(copy.bp, &count2) == code && count2 == count);
    }
    Check(out.length() == static_cast<int>(r.bp->offsetPtr - begin));
    Check(out.length() == 0 || std::memcmp(out.bs->buffer, begin, out.length()) == 0);

    /* MpegAnyHdrFind stops exactly on the header and end codes. */
    Reader any(data, size);
    p = any.bs->buffer;
    end = any.bs->endDataPtr;
    while (true) {
        const uint8_t *want = KivMpegFindStartCodeScalar(p, end);
        while (want && want[3] != 0x00 && want[3] != 0xB3 && want[3] != 0xB8 && want[3] != 0xB7)
            want = KivMpegFindStartCodeScalar(want + 4, end);
        int skipped = MpegAnyHdrFind(any.bp);
        if (!want) {
            Check(skipped == -1);
            break;
        }
        Check(skipped == static_cast<int>(want - p) && any.bp->offsetPtr == want);
        p = want + 4;
        any.bp->offsetPtr += 4;
    }
    int result = -1;
    Next23BitsIsZero(any.bp, &result);
    Check(result == 0 || result == 1);
    return 0;
}
