/*
 * mpeg_sys.cpp --
 *
 *	The system layer's byte-aligned headers: 33-bit time stamps, the pack
 *	header (12 bytes), the packet header (6 to 26 bytes plus stuffing) and
 *	the system header (6 + its length field). Every operation first works
 *	out where the header ends from the bytes present, so a cut-off header
 *	is refused with MPEG_END_OF_DATA before anything moves, and an output
 *	too small with MPEG_NO_ROOM before anything is written.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kiv/mpegsys.h"
#include "mpeg_hdr.h"

using namespace kiv::mpeg;

namespace {

constexpr double kTicksPerSecond = 90000.0;
constexpr uint64_t kMaxTicks = (uint64_t{1} << 33) - 1;

/* The status of a cursor for a header with start-code test isCode: 0, or a negative result. */
int CheckCode(const BitParser *bp, bool (*isCode)(uint32_t)) {
    ptrdiff_t avail = DataLeft(bp);
    const uint8_t *p = bp->offsetPtr;
    /* A start code cut off by the end of the data is a truncated header, not a wrong one. */
    static const uint8_t prefix[3] = {0, 0, 1};
    size_t present = avail < 3 ? static_cast<size_t>(avail) : 3;
    if (present > 0 && std::memcmp(p, prefix, present) != 0)
        return MPEG_NO_START_CODE;
    if (avail < 4)
        return MPEG_END_OF_DATA;
    return isCode(CodeAt(p)) ? 0 : MPEG_NO_START_CODE;
}

bool IsPack(uint32_t code) { return code == MPEG_PACK_START_CODE; }
bool IsSys(uint32_t code) { return code == MPEG_SYS_START_CODE; }
bool IsPacket(uint32_t code) {
    return code >= MPEG_PACKET_MIN_START_CODE && code <= MPEG_PACKET_MAX_START_CODE;
}

/* The 33-bit count of the stamp at p (5 bytes), marker bits ignored. */
uint64_t StampTicks(const uint8_t *p) {
    return (uint64_t{(p[0] >> 1) & 7u} << 30) | (uint64_t{p[1]} << 22) |
           (uint64_t{p[2]} >> 1 << 15) | (uint64_t{p[3]} << 7) | (p[4] >> 1);
}

/*
 * The tick count of seconds: truncated, except that a product within 1e-6
 * of a whole tick is that tick (count / 90000 does not always multiply back
 * to the count exactly, and a parsed stamp must encode to its own bytes).
 * Negative and NaN values give 0, values past 2^33 - 1 ticks that maximum.
 */
uint64_t SecondsToTicks(double seconds) {
    double t = seconds * kTicksPerSecond;
    if (!(t > 0))
        return 0;
    if (t >= static_cast<double>(kMaxTicks))
        return kMaxTicks;
    double nearest = std::nearbyint(t);
    double whole = std::fabs(t - nearest) < 1e-6 ? nearest : std::floor(t);
    return static_cast<uint64_t>(whole);
}

void PutStamp(uint8_t *p, int prefix, uint64_t ticks) {
    p[0] = static_cast<uint8_t>(((prefix & 0xF0) | ((ticks >> 29) & 0x0E) | 1));
    p[1] = static_cast<uint8_t>(ticks >> 22);
    p[2] = static_cast<uint8_t>(((ticks >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(ticks >> 7);
    p[4] = static_cast<uint8_t>(((ticks << 1) & 0xFE) | 1);
}

/* Stores n bytes at a writer's cursor (room checked by the caller); the end of data follows. */
void PutBytes(BitParser *bp, const uint8_t *bytes, size_t n) {
    std::memcpy(bp->offsetPtr, bytes, n);
    bp->offsetPtr += n;
    bp->bs->endDataPtr = bp->offsetPtr;
}

/* The STD buffer size of a 13-bit count with its scale bit. */
int32_t StdSize(uint32_t scale, uint32_t count) {
    return static_cast<int32_t>(count << (scale ? 10 : 7));
}

/* Whether size is a whole number of 13-bit units of 1024 (big) or 128 bytes. */
bool Exact(int32_t size, bool big) {
    int shift = big ? 10 : 7;
    return size >= 0 && size % (1 << shift) == 0 && (size >> shift) <= 0x1FFF;
}

/*
 * The scale bit of an STD buffer size: the preferred unit when it holds
 * the size exactly, else the other unit when that one does (so no size
 * the wire can carry is ever rounded or cut to 13 bits), else fallback.
 */
bool BufferScale(bool preferBig, int32_t size, bool fallback) {
    if (Exact(size, preferBig))
        return preferBig;
    if (Exact(size, !preferBig))
        return !preferBig;
    return fallback;
}

/*
 * A system header entry prefers 1024-byte units for a video entry (0xB9,
 * 0xE0 and up), as multiplexers write them, and 128-byte units otherwise,
 * so a parsed header encodes back to its own bytes; a size neither unit
 * holds exactly uses 1024-byte units from 131072 bytes up.
 */
bool SysEntryScale(int streamId, int32_t size) {
    bool video = streamId == 0xB9 || streamId >= 0xE0;
    return BufferScale(video, size, size >= 131072);
}

/* Moves the cursor by n bytes of a header already located. */
int Advance(BitParser *bp, int n) {
    bp->offsetPtr += n;
    bp->bitCount = 0;
    bp->currentBits = 0;
    return n;
}

/* Copies n located bytes to out; MPEG_NO_ROOM when they do not fit. */
int Copy(BitParser *in, BitParser *out, int n) {
    if (RoomLeft(out) < n)
        return MPEG_NO_ROOM;
    std::memmove(out->offsetPtr, in->offsetPtr, static_cast<size_t>(n));
    out->offsetPtr += n;
    out->bs->endDataPtr = out->offsetPtr;
    return Advance(in, n);
}

/* ---- Sizes of the headers under a cursor ------------------------------------------ */

int PackSize(const BitParser *bp) {
    int status = CheckCode(bp, IsPack);
    if (status < 0)
        return status;
    return DataLeft(bp) < 12 ? MPEG_END_OF_DATA : 12;
}

int SysSize(const BitParser *bp) {
    int status = CheckCode(bp, IsSys);
    if (status < 0)
        return status;
    if (DataLeft(bp) < 6)
        return MPEG_END_OF_DATA;
    const uint8_t *p = bp->offsetPtr;
    int n = (p[4] << 8 | p[5]) + 6;
    /* A length below 6 leaves out fixed fields: as cut off as a header ending early. */
    if (n < 12)
        return MPEG_END_OF_DATA;
    return DataLeft(bp) < n ? MPEG_END_OF_DATA : n;
}

/*
 * Decodes the packet header under the cursor into *out (when not null)
 * and answers its size. The header never reaches past its packet: stuffing
 * that runs to the packet's end (a padding packet of 0xFF bytes) ends the
 * header there instead of running into the next packet.
 */
int PacketHeader(const BitParser *bp, MpegPktHdr *out) {
    int status = CheckCode(bp, IsPacket);
    if (status < 0)
        return status;
    ptrdiff_t avail = DataLeft(bp);
    if (avail < 6)
        return MPEG_END_OF_DATA;
    const uint8_t *p = bp->offsetPtr;
    MpegPktHdr h = out ? *out : MpegPktHdr{};
    h.streamId = p[3];
    h.length = p[4] << 8 | p[5];
    ptrdiff_t limit = 6 + h.length; /* the packet's end */
    ptrdiff_t size = 6;
    if (h.streamId != 0xBF) {
        /* Bytes that are both in the data and in the packet. */
        ptrdiff_t have = avail < limit ? avail : limit;
        h.pts = h.dts = -1.0;
        while (size < have && p[size] == 0xFF)
            size++;
        if (size == limit && size > 6)
            goto done;
        if (size >= avail)
            return MPEG_END_OF_DATA;
        if ((p[size] & 0xC0) == 0x40) {
            if (size + 2 > avail)
                return MPEG_END_OF_DATA;
            h.bufferSize = StdSize(p[size] & 0x20, (p[size] & 0x1Fu) << 8 | p[size + 1]);
            size += 2;
            if (size >= avail)
                return MPEG_END_OF_DATA;
        }
        int stamps = (p[size] >> 4) == 0x2 ? 1 : (p[size] >> 4) == 0x3 ? 2 : 0;
        if (stamps == 0) {
            size += 1;
        } else {
            if (size + 5 * stamps > avail)
                return MPEG_END_OF_DATA;
            h.pts = static_cast<double>(StampTicks(p + size)) / kTicksPerSecond;
            if (stamps == 2)
                h.dts = static_cast<double>(StampTicks(p + size + 5)) / kTicksPerSecond;
            size += 5 * stamps;
        }
    }
done:
    if (out)
        *out = h;
    return static_cast<int>(size);
}

bool IsPacketCode(uint32_t code) { return IsPacket(code); }

} // namespace

/* ---- Time stamps ------------------------------------------------------------------- */

int ReadTimeStamp(BitParser *bp, double *seconds) {
    if (DataLeft(bp) < 5)
        return MPEG_END_OF_DATA;
    *seconds = static_cast<double>(StampTicks(bp->offsetPtr)) / kTicksPerSecond;
    return Advance(bp, 5);
}

int WriteTimeStamp(int prefix, double seconds, BitParser *bp) {
    if (RoomLeft(bp) < 5)
        return MPEG_NO_ROOM;
    uint8_t b[5];
    PutStamp(b, prefix, SecondsToTicks(seconds));
    PutBytes(bp, b, 5);
    return 5;
}

/* ---- Pack header ------------------------------------------------------------------- */

MpegPckHdr *MpegPckHdrNew(void) {
    return static_cast<MpegPckHdr *>(std::calloc(1, sizeof(MpegPckHdr)));
}

void MpegPckHdrFree(MpegPckHdr *hdr) { std::free(hdr); }

int MpegPckHdrFind(BitParser *bp) { return FindHeader(bp, IsPack, false); }

int MpegPckHdrSkip(BitParser *bp) {
    int n = PackSize(bp);
    return n < 0 ? n : Advance(bp, n);
}

int MpegPckHdrDump(BitParser *in, BitParser *out) {
    int n = PackSize(in);
    return n < 0 ? n : Copy(in, out, n);
}

/* MpegPckHdrParse -- decodes SCR and mux rate; answers 12 with the cursor after the header. */
int MpegPckHdrParse(BitParser *bp, MpegPckHdr *hdr) {
    int n = PackSize(bp);
    if (n < 0)
        return n;
    const uint8_t *p = bp->offsetPtr;
    hdr->sysClockRef = static_cast<double>(StampTicks(p + 4)) / kTicksPerSecond;
    uint32_t units = (p[9] & 0x7Fu) << 15 | uint32_t{p[10]} << 7 | p[11] >> 1;
    hdr->muxRate = static_cast<int32_t>(units * 50);
    return Advance(bp, n);
}

/* MpegPckHdrEncode -- 12 bytes; the mux rate is muxRate / 50 in 22 bits. */
int MpegPckHdrEncode(MpegPckHdr *hdr, BitParser *bp) {
    if (RoomLeft(bp) < 12)
        return MPEG_NO_ROOM;
    uint8_t b[12] = {0, 0, 1, 0xBA};
    PutStamp(b + 4, 0x20, SecondsToTicks(hdr->sysClockRef));
    uint32_t units = static_cast<uint32_t>(hdr->muxRate / 50) & 0x3FFFFFu;
    b[9] = static_cast<uint8_t>(0x80 | units >> 15);
    b[10] = static_cast<uint8_t>(units >> 7);
    b[11] = static_cast<uint8_t>(units << 1 | 1);
    PutBytes(bp, b, 12);
    return 12;
}

/* ---- Packet header ----------------------------------------------------------------- */

MpegPktHdr *MpegPktHdrNew(void) {
    MpegPktHdr *hdr = static_cast<MpegPktHdr *>(std::calloc(1, sizeof(MpegPktHdr)));
    if (hdr) {
        hdr->bufferSize = -1;
        hdr->pts = hdr->dts = -1.0;
    }
    return hdr;
}

void MpegPktHdrFree(MpegPktHdr *hdr) { std::free(hdr); }

int MpegPktHdrFind(BitParser *bp) { return FindHeader(bp, IsPacketCode, false); }

int MpegPktHdrSkip(BitParser *bp) {
    int n = PacketHeader(bp, nullptr);
    return n < 0 ? n : Advance(bp, n);
}

int MpegPktHdrDump(BitParser *in, BitParser *out) {
    int n = PacketHeader(in, nullptr);
    return n < 0 ? n : Copy(in, out, n);
}

int MpegPktHdrParse(BitParser *bp, MpegPktHdr *hdr) {
    MpegPktHdr h = *hdr;
    int n = PacketHeader(bp, &h);
    if (n < 0)
        return n;
    *hdr = h;
    return Advance(bp, n);
}

/*
 * MpegPktHdrEncode --
 *	Start code, length, `stuffing` bytes 0xFF, the buffer field unless
 *	bufferSize is -1 (1024-byte units for video ids 0xE0 and up, else
 *	128-byte units; 13 bits), then PTS and DTS, PTS alone or the byte 0F.
 *	Answers the bytes written, or MPEG_NO_ROOM with nothing written.
 */
int MpegPktHdrEncode(MpegPktHdr *hdr, int stuffing, BitParser *bp) {
    if (stuffing < 0)
        stuffing = 0;
    int64_t size = 6;
    if (hdr->streamId != 0xBF) {
        size += stuffing + (hdr->bufferSize != -1 ? 2 : 0);
        size += hdr->dts != -1.0 ? 10 : hdr->pts != -1.0 ? 5 : 1;
    }
    if (RoomLeft(bp) < size)
        return MPEG_NO_ROOM;
    uint8_t b[6] = {0,
                    0,
                    1,
                    static_cast<uint8_t>(hdr->streamId),
                    static_cast<uint8_t>(hdr->length >> 8),
                    static_cast<uint8_t>(hdr->length)};
    PutBytes(bp, b, 6);
    if (hdr->streamId == 0xBF)
        return 6;
    std::memset(bp->offsetPtr, 0xFF, static_cast<size_t>(stuffing));
    bp->offsetPtr += stuffing;
    bp->bs->endDataPtr = bp->offsetPtr;
    if (hdr->bufferSize != -1) {
        /* 1024-byte units for video ids; a size the other unit alone holds exactly uses it. */
        bool big = BufferScale(hdr->streamId >= 0xE0, hdr->bufferSize,
                               hdr->bufferSize > (0x1FFF << 7) || hdr->streamId >= 0xE0);
        uint32_t units = (static_cast<uint32_t>(hdr->bufferSize) >> (big ? 10 : 7)) & 0x1FFFu;
        uint8_t f[2] = {static_cast<uint8_t>(0x40 | (big ? 0x20 : 0) | units >> 8),
                        static_cast<uint8_t>(units)};
        PutBytes(bp, f, 2);
    }
    uint8_t t[10];
    if (hdr->dts != -1.0) {
        PutStamp(t, 0x30, SecondsToTicks(hdr->pts));
        PutStamp(t + 5, 0x10, SecondsToTicks(hdr->dts));
        PutBytes(bp, t, 10);
    } else if (hdr->pts != -1.0) {
        PutStamp(t, 0x20, SecondsToTicks(hdr->pts));
        PutBytes(bp, t, 5);
    } else {
        t[0] = 0x0F;
        PutBytes(bp, t, 1);
    }
    return static_cast<int>(size);
}

/* ---- System header ----------------------------------------------------------------- */

MpegSysHdr *MpegSysHdrNew(void) {
    return static_cast<MpegSysHdr *>(std::calloc(1, sizeof(MpegSysHdr)));
}

void MpegSysHdrFree(MpegSysHdr *hdr) { std::free(hdr); }

int MpegSysHdrFind(BitParser *bp) { return FindHeader(bp, IsSys, false); }

int MpegSysHdrSkip(BitParser *bp) {
    int n = SysSize(bp);
    return n < 0 ? n : Advance(bp, n);
}

int MpegSysHdrDump(BitParser *in, BitParser *out) {
    int n = SysSize(in);
    return n < 0 ? n : Copy(in, out, n);
}

/*
 * MpegSysHdrParse --
 *	Decodes the fixed fields and the (n - 6) / 3 stream entries; entries
 *	past the record's 48 are passed over.
 */
int MpegSysHdrParse(BitParser *bp, MpegSysHdr *hdr) {
    int n = SysSize(bp);
    if (n < 0)
        return n;
    const uint8_t *p = bp->offsetPtr;
    MpegSysHdr h{};
    uint32_t units = (p[6] & 0x7Fu) << 15 | uint32_t{p[7]} << 7 | p[8] >> 1;
    h.rateBound = static_cast<int32_t>(units * 50);
    h.audioBound = p[9] >> 2;
    h.fixedFlag = (p[9] >> 1) & 1;
    h.cspsFlag = p[9] & 1;
    h.audioLock = p[10] >> 7;
    h.videoLock = (p[10] >> 6) & 1;
    h.videoBound = p[10] & 0x1F;
    int entries = (n - 12) / 3;
    if (entries > MPEG_SYS_MAX_STREAMS)
        entries = MPEG_SYS_MAX_STREAMS;
    for (int i = 0; i < entries; i++) {
        const uint8_t *e = p + 12 + 3 * i;
        h.streamId[i] = e[0];
        h.bufferSize[i] = StdSize(e[1] & 0x20, (e[1] & 0x1Fu) << 8 | e[2]);
    }
    h.numOfStreamInfo = static_cast<uint8_t>(entries);
    *hdr = h;
    return Advance(bp, n);
}

/* MpegSysHdrEncode -- the header with 6 + 3 x numOfStreamInfo (at most 48) after the length. */
int MpegSysHdrEncode(MpegSysHdr *hdr, BitParser *bp) {
    int count =
        hdr->numOfStreamInfo > MPEG_SYS_MAX_STREAMS ? MPEG_SYS_MAX_STREAMS : hdr->numOfStreamInfo;
    int n = 6 + 3 * count;
    if (RoomLeft(bp) < n + 6)
        return MPEG_NO_ROOM;
    uint8_t b[12 + 3 * MPEG_SYS_MAX_STREAMS];
    uint32_t units = static_cast<uint32_t>(hdr->rateBound / 50) & 0x3FFFFFu;
    b[0] = 0, b[1] = 0, b[2] = 1, b[3] = 0xBB;
    b[4] = static_cast<uint8_t>(n >> 8), b[5] = static_cast<uint8_t>(n);
    b[6] = static_cast<uint8_t>(0x80 | units >> 15);
    b[7] = static_cast<uint8_t>(units >> 7);
    b[8] = static_cast<uint8_t>(units << 1 | 1);
    b[9] = static_cast<uint8_t>((hdr->audioBound & 0x3F) << 2 | (hdr->fixedFlag & 1) << 1 |
                                (hdr->cspsFlag & 1));
    b[10] = static_cast<uint8_t>((hdr->audioLock & 1) << 7 | (hdr->videoLock & 1) << 6 | 0x20 |
                                 (hdr->videoBound & 0x1F));
    b[11] = 0xFF;
    for (int i = 0; i < count; i++) {
        uint8_t *e = b + 12 + 3 * i;
        uint32_t size = static_cast<uint32_t>(hdr->bufferSize[i]);
        bool big = SysEntryScale(hdr->streamId[i], hdr->bufferSize[i]);
        uint32_t u = (size >> (big ? 10 : 7)) & 0x1FFFu;
        e[0] = hdr->streamId[i];
        e[1] = static_cast<uint8_t>(0xC0 | (big ? 0x20 : 0) | u >> 8);
        e[2] = static_cast<uint8_t>(u);
    }
    PutBytes(bp, b, static_cast<size_t>(n + 6));
    return n + 6;
}

int MpegSysHdrSetBufferSize(MpegSysHdr *hdr, int streamId, int size) {
    if (hdr->numOfStreamInfo >= MPEG_SYS_MAX_STREAMS)
        return -1;
    hdr->streamId[hdr->numOfStreamInfo] = static_cast<uint8_t>(streamId);
    hdr->bufferSize[hdr->numOfStreamInfo] = size;
    hdr->numOfStreamInfo++;
    return 0;
}

int MpegSysHdrGetBufferSize(MpegSysHdr *hdr, int id) {
    int count =
        hdr->numOfStreamInfo > MPEG_SYS_MAX_STREAMS ? MPEG_SYS_MAX_STREAMS : hdr->numOfStreamInfo;
    for (int i = 0; i < count; i++) {
        int entry = hdr->streamId[i];
        if (entry == id || (entry == 0xB8 && id >= 0 && id <= 31) || (entry == 0xB9 && id >= 32))
            return hdr->bufferSize[i];
    }
    return -1;
}
