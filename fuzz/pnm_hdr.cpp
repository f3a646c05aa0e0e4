/*
 * pnm_hdr.cpp --
 *
 *	Fuzz target of the PNM header scanner and writer. The input is the
 *	stream's whole data, held in an exact-size allocation so that ASan sees
 *	any read past it. A failed scan must leave the parser where it was; a
 *	successful one must take a whole number of bytes ending in whitespace,
 *	and the header written back must scan to the same fields and take
 *	exactly its own length, also in a buffer of exactly that length.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "kiv/pnm.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using fuzz::Stream;

bool IsPnmSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool SameFields(const PnmHdr &a, const PnmHdr &b) {
    return a.type == b.type && a.width == b.width && a.height == b.height && a.maxVal == b.maxVal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16))
        return 0;
    Stream in(data, size, size);
    PnmHdr hdr{};
    int rc = PnmHdrParse(in.bp, &hdr);
    if (rc < 0) {
        Check(rc == KIV_PNM_INVALID_HEADER || rc == KIV_PNM_NOT_ENOUGH_DATA);
        Check(BitParserTell(in.bp) == 0);
        return 0;
    }
    Check(rc > 0 && static_cast<size_t>(rc) <= size);
    Check(BitParserTell(in.bp) == rc);
    Check(IsPnmSpace(data[rc - 1]));
    Check(hdr.type >= 0 && hdr.type <= 9 && hdr.width >= 0 && hdr.height >= 0 && hdr.maxVal >= 0);
    if (hdr.type == 1 || hdr.type == 4)
        Check(hdr.maxVal == 1);

    /* Written back: first with room to spare, then into exactly its length. */
    Stream out(nullptr, 0, 64);
    int written = PnmHdrEncode(&hdr, out.bp);
    Check(written > 0 && written < 64);
    Check(out.bs->endDataPtr == out.bs->buffer + written);
    Stream exact(out.bytes.get(), 0, static_cast<size_t>(written));
    Check(PnmHdrEncode(&hdr, exact.bp) == written);
    Check(std::memcmp(exact.bytes.get(), out.bytes.get(), static_cast<size_t>(written)) == 0);
    Stream tooSmall(nullptr, 0, static_cast<size_t>(written - 1));
    Check(PnmHdrEncode(&hdr, tooSmall.bp) == KIV_PNM_NOT_ENOUGH_DATA);
    Check(BitParserTell(tooSmall.bp) == 0);

    Stream again(exact.bytes.get(), static_cast<size_t>(written), static_cast<size_t>(written));
    PnmHdr back{};
    Check(PnmHdrParse(again.bp, &back) == written);
    Check(SameFields(hdr, back));
    return 0;
}
