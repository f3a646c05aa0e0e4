/*
 * wave_hdr.cpp --
 *
 *	RIFF WAVE header parsing and writing at a BitParser's byte cursor, and
 *	the header commands. Numbers are little-endian; chunk identifiers are
 *	compared as four bytes. The reader never looks past the stream's data:
 *	a header that runs past it is reported as truncated and the cursor is
 *	put back where it was, so a script can read more bytes and try again.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/cmd.h"
#include "kiv/wave.h"
#include "kiv/wave_format.h"
#include "wave_internal.h"

using namespace kiv;

namespace {

/* A bounded little-endian byte reader over [offsetPtr, endDataPtr) of a parser. */
struct Reader {
    const uint8_t *at;
    const uint8_t *end;
    bool truncated = false;

    bool need(int64_t n) {
        if (!truncated && end - at >= n)
            return true;
        truncated = true;
        return false;
    }
    uint32_t le(int bytes) {
        if (!need(bytes))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= static_cast<uint32_t>(at[i]) << (8 * i);
        at += bytes;
        return v;
    }
    bool id(const char *fourcc) {
        if (!need(4))
            return false;
        bool same = std::memcmp(at, fourcc, 4) == 0;
        at += 4;
        return same;
    }
    /* Peeks whether the next four bytes are fourcc (false when fewer are left). */
    bool peekId(const char *fourcc) const {
        return !truncated && end - at >= 4 && std::memcmp(at, fourcc, 4) == 0;
    }
    void skip(int64_t n) {
        if (need(n))
            at += n;
    }
};

/* Format tag of the extensible fmt chunk, whose sub-format names the real coding. */
constexpr uint32_t kExtensible = 0xFFFE;

/*
 * Reads the fields of a fmt chunk of fmtSize bytes at r into h: the common
 * fields, bitsPerSample when the chunk holds it (16 bytes or more, whatever
 * the tag), and for the extensible tag the sub-format tag, the first two
 * bytes of the sub-format GUID at offset 24 (when the extension is there).
 * The caller has checked that the whole chunk is in the data. False when
 * the chunk is too short for the fields its tag needs.
 */
bool ReadFmt(Reader r, uint32_t fmtSize, WaveHdr &h) {
    if (fmtSize < 14)
        return false;
    h.format = static_cast<int32_t>(r.le(2));
    h.numOfChan = static_cast<int32_t>(r.le(2));
    h.samplesPerSec = static_cast<int32_t>(r.le(4));
    h.bytesPerSec = static_cast<int32_t>(r.le(4));
    h.blockAlign = static_cast<int32_t>(r.le(2));
    /* PCM and the two companded codings are not defined without their sample size. */
    bool needsBits = h.format == 1 || h.format == 6 || h.format == 7;
    h.subFormat = 0;
    if (fmtSize < 16)
        return !needsBits;
    h.bitsPerSample = static_cast<int32_t>(r.le(2));
    if (static_cast<uint32_t>(h.format) == kExtensible && fmtSize >= 40) {
        uint32_t extensionSize = r.le(2);
        if (extensionSize >= 22) {
            r.skip(6); /* valid bits per sample and the channel mask */
            h.subFormat = static_cast<int32_t>(r.le(2));
        }
    }
    return true;
}

} // namespace

WaveHdr *WaveHdrNew(void) {
    WaveHdr *hdr = static_cast<WaveHdr *>(std::calloc(1, sizeof(WaveHdr)));
    if (!hdr)
        return nullptr;
    hdr->format = 1;
    hdr->numOfChan = 1;
    hdr->samplesPerSec = 11025;
    hdr->bytesPerSec = 11025;
    hdr->blockAlign = 1;
    hdr->bitsPerSample = 8;
    return hdr;
}

void WaveHdrFree(WaveHdr *hdr) {
    if (!hdr)
        return;
    std::free(hdr->extra);
    std::free(hdr);
}

/*
 * WaveHdrParse --
 *	RIFF, size, WAVE, then the chunks in file order: "fmt " gives the
 *	format fields, "data" its size (dataLen) and ends the parse with the
 *	cursor on the first sample; every other chunk (LIST, JUNK, bext, fact,
 *	cue ...), before or after "fmt ", is passed by its size padded to even,
 *	as RIFF stores it. A "data" chunk before any "fmt " is not a file we
 *	can read; data that end before a "data" chunk is met make a truncated
 *	header. The header is only changed by a parse that answers a count.
 */
int WaveHdrParse(BitParser *bp, WaveHdr *hdr) {
    if (!bp->bs)
        return KIV_WAVE_TRUNCATED; /* never wrapped: there is no data to read */
    uint8_t *startPtr = bp->offsetPtr;
    Reader r{startPtr, bp->bs->endDataPtr};
    if (!bp->bs->buffer || r.end < r.at)
        r.end = r.at; /* cursor past the data (or no buffer): nothing to read */
    WaveHdr h = *hdr;
    int result = KIV_WAVE_INVALID;
    do {
        if (!r.id("RIFF"))
            break;
        r.le(4);
        if (!r.id("WAVE"))
            break;
        bool haveFmt = false;
        while (!r.truncated) {
            if (r.peekId("data")) {
                if (!haveFmt)
                    break;
                r.at += 4;
                h.dataLen = static_cast<int32_t>(r.le(4));
                if (!r.truncated)
                    result = static_cast<int>(r.at - startPtr);
                break;
            }
            bool isFmt = r.peekId("fmt ");
            r.skip(4);
            uint32_t size = r.le(4);
            if (r.truncated)
                break;
            if (isFmt && !haveFmt) {
                /* The whole chunk must be there before any field is taken. */
                if (!r.need(size))
                    break;
                if (!ReadFmt(r, size, h)) {
                    r.at += size;
                    break;
                }
                haveFmt = true;
            }
            r.skip(static_cast<int64_t>(size) + (size & 1));
        }
    } while (false);
    if (r.truncated) {
        bp->offsetPtr = startPtr;
        bp->bitCount = 0;
        return KIV_WAVE_TRUNCATED;
    }
    bp->offsetPtr = const_cast<uint8_t *>(r.at);
    bp->bitCount = 0;
    if (result > 0) {
        h.extra = hdr->extra;
        h.extraSize = hdr->extraSize;
        *hdr = h;
    }
    return result;
}

/* Writes the low `bytes` bytes of v, least significant first. */
static void PutLe(BitParser *bp, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        Bp_PutByte(bp, (v >> (8 * i)) & 0xFF);
}

static void PutId(BitParser *bp, const char *fourcc) {
    for (int i = 0; i < 4; i++)
        Bp_PutByte(bp, static_cast<uint8_t>(fourcc[i]));
}

void kiv::wave::SetPcmFormat(WaveHdr *hdr, int channels, int samplesPerSec, int bitsPerSample) {
    hdr->format = 1;
    hdr->numOfChan = channels;
    hdr->samplesPerSec = samplesPerSec;
    hdr->bitsPerSample = bitsPerSample;
    hdr->blockAlign = channels * bitsPerSample / 8;
    hdr->bytesPerSec = static_cast<int32_t>(int64_t{samplesPerSec} * hdr->blockAlign);
}

void kiv::wave::PutFormatBlock(const WaveHdr *hdr, uint8_t out[kFormatBlockBytes]) {
    auto put = [&out](int at, int32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            out[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    put(0, hdr->format, 2);
    put(2, hdr->numOfChan, 2);
    put(4, hdr->samplesPerSec, 4);
    put(8, hdr->bytesPerSec, 4);
    put(12, hdr->blockAlign, 2);
    put(14, hdr->bitsPerSample, 2);
}

int WaveHdrEncode(WaveHdr *hdr, BitParser *bp) {
    if (hdr->extraSize < 0 || hdr->extraSize > 0xFFFF || (hdr->extraSize > 0 && !hdr->extra))
        return -1;
    uint32_t x = hdr->extraSize ? static_cast<uint32_t>(hdr->extraSize) + 2 : 0;
    int64_t total = 44 + static_cast<int64_t>(x);
    BitStream *bs = bp->bs;
    if (!bs || !bs->buffer || bp->offsetPtr < bs->buffer || bs->endBufPtr - bp->offsetPtr < total)
        return -1;
    PutId(bp, "RIFF");
    PutLe(bp, static_cast<uint32_t>(hdr->dataLen) + x + 36, 4);
    PutId(bp, "WAVE");
    PutId(bp, "fmt ");
    PutLe(bp, 16 + x, 4);
    uint8_t format[kiv::wave::kFormatBlockBytes];
    kiv::wave::PutFormatBlock(hdr, format);
    for (uint8_t b : format)
        Bp_PutByte(bp, b);
    if (hdr->extraSize) {
        PutLe(bp, static_cast<uint32_t>(hdr->extraSize), 2);
        for (int32_t i = 0; i < hdr->extraSize; i++)
            Bp_PutByte(bp, hdr->extra[i]);
    }
    PutId(bp, "data");
    PutLe(bp, static_cast<uint32_t>(hdr->dataLen), 4);
    return static_cast<int>(total);
}

/* ---- Commands ------------------------------------------------------------------------ */

namespace {

constexpr const char *kNoParser = "%s: no such bitparser %s";

/* One getter and one setter per field, told apart by a member pointer. */
template <int32_t WaveHdr::*Field> int GetCmd(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    WaveHdr *hdr;
    if (!c.usage("hdr") || !c.handle(hdr, kiv::wave::kNoHeader))
        return TCL_ERROR;
    return c.resultf("%d", hdr->*Field);
}

template <int32_t WaveHdr::*Field>
int SetCmd(const char *usage, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    WaveHdr *hdr;
    int value;
    if (!c.usage(usage) || !c.handle(hdr, kiv::wave::kNoHeader) || !c.integer(value))
        return TCL_ERROR;
    hdr->*Field = value;
    return c.ok();
}

} // namespace

/* wave_hdr_new: a header with the defaults. */
int WaveHdrNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    WaveHdr *hdr = WaveHdrNew();
    if (!hdr)
        return c.error("%s: error while allocating memory for header", c.name());
    return c.newHandle(hdr);
}

/* wave_hdr_parse bitparser hdr: the bytes consumed. */
int WaveHdrParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    WaveHdr *hdr;
    if (!c.usage("<bitparser> <hdr>") || !c.handle(bp, kNoParser) ||
        !c.handle(hdr, kiv::wave::kNoHeader))
        return TCL_ERROR;
    int n = WaveHdrParse(bp, hdr);
    if (n == KIV_WAVE_INVALID)
        return c.error("%s: invalid wave file", c.name());
    if (n == KIV_WAVE_TRUNCATED)
        return c.errorCode("NOT_ENOUGH_DATA", "%s: wave header runs past the end of the data",
                           c.name());
    return c.resultf("%d", n);
}

/* wave_hdr_free hdr (its usage text has a full stop where the others have a colon). */
int WaveHdrFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    WaveHdr *hdr;
    if (!c.usageMessage(2, "wrong # args. should be %s <hdr>") ||
        !c.take(hdr, kiv::wave::kNoHeader))
        return TCL_ERROR;
    WaveHdrFree(hdr);
    return c.ok();
}

/* wave_hdr_encode hdr bitparser: the bytes written. */
int WaveHdrEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    WaveHdr *hdr;
    BitParser *bp;
    if (!c.usage("<hdr> <parse>") || !c.handle(hdr, kiv::wave::kNoHeader) ||
        !c.handle(bp, kNoParser))
        return TCL_ERROR;
    int n = WaveHdrEncode(hdr, bp);
    if (n < 0)
        return c.errorCode("NOT_ENOUGH_ROOM",
                           "%s: bitstream has no room for a %d-byte wave header at the cursor",
                           c.name(), 44 + (hdr->extraSize > 0 ? hdr->extraSize + 2 : 0));
    return c.resultf("%d", n);
}

#define KIV_WAVE_FIELD_CMDS(Name, field, setUsage)                                                 \
    int WaveHdrGet##Name##Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {      \
        return GetCmd<&WaveHdr::field>(interp, argc, argv);                                        \
    }                                                                                              \
    int WaveHdrSet##Name##Cmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {      \
        return SetCmd<&WaveHdr::field>(setUsage, interp, argc, argv);                              \
    }

KIV_WAVE_FIELD_CMDS(Format, format, "hdr format")
KIV_WAVE_FIELD_CMDS(NumOfChan, numOfChan, "hdr nchan")
KIV_WAVE_FIELD_CMDS(SamplesPerSec, samplesPerSec, "hdr format")
KIV_WAVE_FIELD_CMDS(BytesPerSec, bytesPerSec, "hdr bytespersec")
KIV_WAVE_FIELD_CMDS(BlockAlign, blockAlign, "hdr blockalign")
KIV_WAVE_FIELD_CMDS(BitsPerSample, bitsPerSample, "hdr bitspersample")
KIV_WAVE_FIELD_CMDS(DataLen, dataLen, "hdr datalen")

/* wave_hdr_get_sub_format hdr: the coding named by an extensible header (0 for others). */
int WaveHdrGetSubFormatCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetCmd<&WaveHdr::subFormat>(interp, argc, argv);
}
