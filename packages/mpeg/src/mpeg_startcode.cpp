/*
 * mpeg_startcode.cpp --
 *
 *	Start codes: the search, the primitives built on it, the header
 *	machinery shared by the sequence, GOP and picture headers, and the
 *	four start-code commands.
 *
 *	The search is the one hot loop of a walk through a stream that only
 *	skips pictures; its vector form must always agree with the byte-window
 *	reference KivMpegFindStartCodeScalar (the tests and the fuzz target
 *	compare them).
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kiv/cpu.h"
#include "kiv/mpeg.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

/* The plain loop over the possible code positions [at, last]. */
const uint8_t *FindFrom(const uint8_t *at, const uint8_t *last) {
    for (; at <= last; at++)
        if (at[2] == 1 && at[1] == 0 && at[0] == 0)
            return at;
    return nullptr;
}

#if defined(__x86_64__)
/*
 * The vector searches test 16 (SSE2, part of every x86-64) or 32 (AVX2)
 * positions per step for the whole pattern 00 00 01, from three loads one
 * byte apart, four steps at a time. Only a real start code leaves the
 * loop, so the branch is almost never taken inside coded data. Every load
 * ends at or before last + 2, so nothing past the data is read.
 */
const uint8_t *FindSse2(const uint8_t *at, const uint8_t *last) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    auto codes = [&](const uint8_t *p) {
        auto load = [](const uint8_t *q) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        };
        return _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(load(p), zero), _mm_cmpeq_epi8(load(p + 1), zero)),
            _mm_cmpeq_epi8(load(p + 2), one));
    };
    while (last - at >= 63) {
        __m128i c0 = codes(at), c1 = codes(at + 16), c2 = codes(at + 32), c3 = codes(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3)))) {
            const __m128i blocks[4] = {c0, c1, c2, c3};
            for (int k = 0; k < 4; k++)
                if (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(blocks[k])))
                    return at + 16 * k + __builtin_ctz(bits);
        }
        at += 64;
    }
    return FindFrom(at, last);
}

__attribute__((target("avx2"))) const uint8_t *FindAvx2(const uint8_t *at, const uint8_t *last) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    while (last - at >= 127) {
        __m256i c[4];
        for (int k = 0; k < 4; k++) {
            const uint8_t *p = at + 32 * k;
            __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
            __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
            c[k] = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(b0, zero), _mm256_cmpeq_epi8(b1, zero)),
                _mm256_cmpeq_epi8(b2, one));
        }
        __m256i any = _mm256_or_si256(_mm256_or_si256(c[0], c[1]), _mm256_or_si256(c[2], c[3]));
        if (!_mm256_testz_si256(any, any)) {
            for (int k = 0; k < 4; k++)
                if (unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(c[k])))
                    return at + 32 * k + __builtin_ctz(bits);
        }
        at += 128;
    }
    return FindSse2(at, last);
}
#endif

using FindFn = const uint8_t *(*)(const uint8_t *, const uint8_t *);

/* Chosen once by kiv::SimdLevel: AVX2, else SSE2; the plain loop at the
 * scalar level (KIV_SCALAR=1). */
FindFn ChooseFind() {
    if (!kiv::SimdAllows(kiv::Simd::Sse2))
        return FindFrom;
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return FindAvx2;
    return FindSse2;
#else
    return FindFrom;
#endif
}

const FindFn findCodes = ChooseFind();

} // namespace

/*
 * KivMpegFindStartCode --
 *	The first p in [from, end) with p[0..2] = 00 00 01 and p + 4 <= end,
 *	or NULL. Reads only bytes inside [from, end).
 */
const uint8_t *KivMpegFindStartCode(const uint8_t *from, const uint8_t *end) {
    if (end - from < 4)
        return nullptr;
    return findCodes(from, end - 4);
}

/*
 * KivMpegFindStartCodeScalar --
 *	The same answer from a four-byte window slid one byte at a time.
 */
const uint8_t *KivMpegFindStartCodeScalar(const uint8_t *from, const uint8_t *end) {
    if (end - from < 4)
        return nullptr;
    uint32_t window = (uint32_t(from[0]) << 16) | (uint32_t(from[1]) << 8) | from[2];
    for (const uint8_t *p = from + 3; p < end; p++) {
        window = (window << 8) | *p;
        if ((window & 0xFFFFFF00u) == 0x00000100u)
            return p - 3;
    }
    return nullptr;
}

/*
 * NextStartCode --
 *	The next start code after the cursor, the cursor just past it; 0 at
 *	the end of the data (see mpeg.h for where the cursor is left).
 */
int NextStartCode(BitParser *bp, int *count) {
    const uint8_t *from = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    if (end - from < 4)
        return 0;
    const uint8_t *code = KivMpegFindStartCode(from, end);
    if (!code) {
        bp->offsetPtr = const_cast<uint8_t *>(end);
        return 0;
    }
    bp->offsetPtr = const_cast<uint8_t *>(code) + 4;
    *count = static_cast<int>(code + 4 - from);
    return static_cast<int>(CodeAt(code));
}

/*
 * DumpUntilNextStartCode --
 *	NextStartCode, with the consumed bytes also stored at out's cursor
 *	(what does not fit in out's buffer is dropped and flagged on out).
 */
int DumpUntilNextStartCode(BitParser *in, BitParser *out, int *count) {
    const uint8_t *from = in->offsetPtr;
    int result = NextStartCode(in, count);
    ptrdiff_t consumed = in->offsetPtr - from;
    if (consumed > 0) {
        ptrdiff_t room = RoomLeft(out);
        ptrdiff_t stored = consumed < room ? consumed : room;
        if (stored > 0)
            std::memmove(out->offsetPtr, from, static_cast<size_t>(stored));
        out->offsetPtr += stored;
        if (stored < consumed)
            out->overrun |= KIV_BP_WRITE_OVERRUN;
        out->bs->endDataPtr = out->offsetPtr;
    }
    return result;
}

/*
 * MpegGetCurrStartCode --
 *	The four bytes at the cursor as a big-endian value, 0 when fewer than
 *	four data bytes are left. The cursor does not move.
 */
unsigned MpegGetCurrStartCode(BitParser *bp) {
    if (DataLeft(bp) < 4)
        return 0;
    const uint8_t *p = bp->offsetPtr;
    return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
}

/* The codes MpegAnyHdrFind stops at: a header that starts a walk step, or the end code. */
static bool IsAnyHeaderOrEnd(uint32_t code) {
    return code == MPEG_PIC_START_CODE || code == MPEG_SEQ_START_CODE ||
           code == MPEG_GOP_START_CODE || code == MPEG_SEQ_END_CODE;
}

/*
 * MpegAnyHdrFind --
 *	Bytes before the next picture, sequence or GOP header or sequence end
 *	code, the cursor on it; -1 at the end of the data.
 */
int MpegAnyHdrFind(BitParser *bp) { return FindHeader(bp, IsAnyHeaderOrEnd, true); }

/*
 * Next23BitsIsZero --
 *	Whether the next 23 bits at the bit level are zero. The register may
 *	be refilled; the bit position does not change.
 */
void Next23BitsIsZero(BitParser *bp, int *result) {
    Bp_Refill(bp);
    uint32_t bits;
    if (bp->bitCount >= 23) {
        bits = (bp->currentBits >> (bp->bitCount - 23)) & kivBitMask[23];
    } else {
        /* 16..22 cached bits: the rest come from the next byte, read in place. */
        int missing = 23 - bp->bitCount;
        uint32_t next = bp->offsetPtr < bp->bs->endDataPtr && bp->offsetPtr >= bp->bs->buffer
                            ? *bp->offsetPtr
                            : 0;
        bits = ((bp->currentBits & kivBitMask[bp->bitCount]) << missing) | (next >> (8 - missing));
    }
    *result = bits == 0;
}

/* MpegSeqEndCodeEncode -- writes 00 00 01 B7 at the writer's cursor. */
void MpegSeqEndCodeEncode(BitParser *bp) { PutStartCode(bp, MPEG_SEQ_END_CODE); }

/*
 * MpegSeqEnder --
 *	Byte-aligns the reader, writes the end code there and cuts the data
 *	off after it.
 */
void MpegSeqEnder(BitParser *bp) {
    Bp_ByteAlign(bp);
    bp->currentBits = 0;
    PutStartCode(bp, MPEG_SEQ_END_CODE);
}

/* ---- The header machinery ----------------------------------------------------------- */

namespace kiv::mpeg {

void PutStartCode(BitParser *bp, uint32_t code) {
    Bp_PutByte(bp, 0);
    Bp_PutByte(bp, 0);
    Bp_PutByte(bp, 1);
    Bp_PutByte(bp, code & 0xFF);
}

/* The first code at or after from that ends a header of kind, or the end of the data. */
static const uint8_t *ScanToStop(const uint8_t *from, const uint8_t *end, const HeaderKind &kind) {
    const uint8_t *p = from;
    for (;;) {
        const uint8_t *code = KivMpegFindStartCode(p, end);
        if (!code)
            return end;
        uint32_t c = CodeAt(code);
        if (c == MPEG_SEQ_END_CODE || kind.stops(c))
            return code;
        p = code + 4;
    }
}

Extent Locate(const BitParser *bp, const HeaderKind &kind) {
    Extent e{0, bp->offsetPtr, nullptr, nullptr};
    ptrdiff_t avail = DataLeft(bp);
    const uint8_t want[4] = {0, 0, 1, static_cast<uint8_t>(kind.startCode & 0xFF)};
    /* A start code cut off by the end of the data is a truncated header, not a wrong one. */
    size_t present = avail < 4 ? static_cast<size_t>(avail) : 4;
    if (present > 0 && std::memcmp(e.start, want, present) != 0) {
        e.status = MPEG_NO_START_CODE;
        return e;
    }
    ptrdiff_t fixed = avail < 4 ? -1 : kind.fixedSize(e.start, avail);
    if (fixed < 0 || fixed > avail) {
        e.status = MPEG_END_OF_DATA;
        return e;
    }
    e.fixedEnd = e.start + fixed;
    e.end = ScanToStop(e.fixedEnd, bp->bs->endDataPtr, kind);
    return e;
}

int SkipHeader(BitParser *bp, const HeaderKind &kind) {
    Extent e = Locate(bp, kind);
    if (e.status < 0)
        return e.status;
    bp->offsetPtr = const_cast<uint8_t *>(e.end);
    bp->bitCount = 0;
    return static_cast<int>(e.end - e.start);
}

int DumpHeader(BitParser *in, BitParser *out, const HeaderKind &kind) {
    Extent e = Locate(in, kind);
    if (e.status < 0)
        return e.status;
    ptrdiff_t length = e.end - e.start;
    if (RoomLeft(out) < length)
        return MPEG_NO_ROOM;
    if (length > 0)
        std::memmove(out->offsetPtr, e.start, static_cast<size_t>(length));
    out->offsetPtr += length;
    out->bs->endDataPtr = out->offsetPtr;
    in->offsetPtr = const_cast<uint8_t *>(e.end);
    in->bitCount = 0;
    return static_cast<int>(length);
}

int FindHeader(BitParser *bp, bool (*isWanted)(uint32_t code), bool backUpAtEnd) {
    const uint8_t *start = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    const uint8_t *p = start;
    for (;;) {
        const uint8_t *code = KivMpegFindStartCode(p, end);
        if (!code) {
            if (end - p >= 4)
                p = end;
            bp->offsetPtr = const_cast<uint8_t *>(p);
            return -1;
        }
        uint32_t c = CodeAt(code);
        if (isWanted(c)) {
            bp->offsetPtr = const_cast<uint8_t *>(code);
            return static_cast<int>(code - start);
        }
        if (c == MPEG_SEQ_END_CODE) {
            bp->offsetPtr = const_cast<uint8_t *>(backUpAtEnd ? code : code + 4);
            return -1;
        }
        p = code + 4;
    }
}

int MpegError(Cmd &c, const char *reason, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = FormatV(fmt, ap);
    va_end(ap);
    c.error("%s", msg.c_str());
    Tcl_SetErrorCode(c.interp(), "KIV", "MPEG", reason, static_cast<char *>(nullptr));
    return TCL_ERROR;
}

int HeaderResult(Cmd &c, int result, const char *notAtCode, const char *what) {
    switch (result) {
    case MPEG_NO_START_CODE: {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::string msg = Format(notAtCode, c.name());
#pragma GCC diagnostic pop
        return MpegError(c, "NO_START_CODE", "%s", msg.c_str());
    }
    case MPEG_END_OF_DATA:
        return MpegError(c, "NOT_ENOUGH_DATA", "%s: the data ends inside the %s", c.name(), what);
    case MPEG_BAD_F_CODE:
        return MpegError(c, "BAD_F_CODE", "%s: the %s has an f-code of 0", c.name(), what);
    case MPEG_NO_ROOM:
        return MpegError(c, "NO_ROOM", "%s: the output bitstream has no room for the %s", c.name(),
                         what);
    default: return c.resultf("%d", result);
    }
}

bool InRange(Cmd &c, int value, int low, int high, const char *what) {
    if (value >= low && value <= high)
        return true;
    MpegError(c, "VALUE", "%s: %s %d is outside %d to %d", c.name(), what, value, low, high);
    return false;
}

} // namespace kiv::mpeg

/* ---- Commands ------------------------------------------------------------------------ */

namespace {

constexpr const char *kNoBitParser = "%s: no such bit parser %s";

/* The name of a start-code value, tested in the documented order. */
const char *StartCodeName(unsigned code) {
    if (code == MPEG_GOP_START_CODE)
        return "gop-start-code";
    if (code == MPEG_PIC_START_CODE)
        return "pic-start-code";
    if (code == MPEG_SEQ_START_CODE)
        return "seq-start-code";
    if (code == MPEG_SEQ_END_CODE)
        return "seq-end-code";
    if (code == MPEG_SYS_START_CODE)
        return "sys-start-code";
    if (code == MPEG_SYS_END_CODE)
        return "sys-end-code";
    if (code == MPEG_PACK_START_CODE)
        return "pack-start-code";
    if (code >= MPEG_SLICE_MIN_START_CODE && code <= MPEG_SLICE_MAX_START_CODE)
        return "slice-start-code";
    if (code >= MPEG_PACKET_MIN_START_CODE && code <= MPEG_PACKET_MAX_START_CODE)
        return "packet-start-code";
    if ((code & 0xFFF00000u) == 0xFFF00000u)
        return "audio-start-code";
    return "unknown";
}

/*
 * The end-code writers store four bytes into the parser's own stream: a
 * mapped file or another object's memory is refused, and so is a stream
 * without room for them.
 */
bool EndCodeFits(Cmd &c, BitParser *bp, const char *handle) {
    BitStream *bs = bp->bs;
    if (bs->isVirtual || bs->kind != KIV_STREAM_OWNED)
        return MpegError(c, "READ_ONLY",
                         "%s: the bitstream of %s is memory-mapped or not its own; an end code "
                         "cannot be written into it",
                         c.name(), handle) == TCL_OK;
    if (RoomLeft(bp) < 4)
        return MpegError(c, "NO_ROOM", "%s: the bitstream of %s has no room for an end code",
                         c.name(), handle) == TCL_OK;
    return true;
}

} // namespace

/* mpeg_get_curr_start_code bitParser: the name of the code under the cursor. */
int MpegGetCurrStartCodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return c.resultString(StartCodeName(MpegGetCurrStartCode(bp)));
}

/* mpeg_any_hdr_find bitParser: bytes skipped to the next header or end code, or -1. */
int MpegAnyHdrFindCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    return c.resultf("%d", MpegAnyHdrFind(bp));
}

/* mpeg_seq_end_code_encode bitParser: appends the sequence end code at the writer's cursor. */
int MpegSeqEndCodeEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, kNoBitParser) || !EndCodeFits(c, bp, argv[1]))
        return TCL_ERROR;
    MpegSeqEndCodeEncode(bp);
    return c.ok();
}

/* mpeg_seq_ender bp: ends the stream with an end code where the reader stands. */
int MpegSeqEnderCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bp") || !c.handle(bp, "%s: no such bitstream %s"))
        return TCL_ERROR;
    /* The room is counted from the byte the reader aligns back to. */
    BitParser aligned = *bp;
    Bp_ByteAlign(&aligned);
    if (!EndCodeFits(c, &aligned, argv[1]))
        return TCL_ERROR;
    MpegSeqEnder(bp);
    return c.ok();
}
