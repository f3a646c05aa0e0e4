/*
 * mpeg_systoc.cpp --
 *
 *	The system-stream table of contents: indexing packets, looking up
 *	offsets by time and the TOC file (32-bit little-endian words written
 *	field by field, floats as IEEE single precision).
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiv/mpegsystoc.h"

namespace {

constexpr int kFirstId = 0xC0;
constexpr int kFirstVideoId = 0xE0 - kFirstId; /* ids 32..47 are video */
constexpr int kRoomStep = 1024;

/* Releases one entry with its filter and times (NULL is ignored). */
void EntryFree(MpegSysTocEntry *e) {
    if (!e)
        return;
    BitStreamFilterFree(e->filter);
    std::free(e->times);
    std::free(e);
}

/* A new entry with room for `room` packets (at least one); NULL when out of memory. */
MpegSysTocEntry *EntryNew(int room) {
    if (room < 1)
        room = 1;
    auto *e = static_cast<MpegSysTocEntry *>(std::calloc(1, sizeof(MpegSysTocEntry)));
    if (!e)
        return nullptr;
    e->filter = BitStreamFilterNew(room);
    e->times = static_cast<float *>(std::malloc(sizeof(float) * static_cast<size_t>(room)));
    e->capacity = room;
    if (!e->filter || !e->times) {
        EntryFree(e);
        return nullptr;
    }
    return e;
}

/* Appends one packet; false (entry unchanged) when the segment is refused or memory runs out. */
bool EntryAppend(MpegSysTocEntry *e, int offset, int length, float time) {
    BitStreamFilter *f = e->filter;
    if (f->numOfEntries == f->capacity) {
        int room = f->capacity > 0 ? f->capacity * 2 : kRoomStep;
        if (f->capacity > INT32_MAX / 2 || BitStreamFilterResize(f, room) != 0)
            return false;
    }
    if (e->count == e->capacity) {
        if (e->capacity > INT32_MAX - kRoomStep)
            return false;
        int room = e->capacity + kRoomStep;
        void *t = std::realloc(e->times, sizeof(float) * static_cast<size_t>(room));
        if (!t)
            return false;
        e->times = static_cast<float *>(t);
        e->capacity = room;
    }
    if (BitStreamFilterAdd(f, offset, length) != 0)
        return false;
    e->times[e->count++] = time;
    return true;
}

/* Drops every entry and zeroes the counts. */
void TocClear(MpegSysToc *toc) {
    for (auto &e : toc->streams) {
        EntryFree(e);
        e = nullptr;
    }
    toc->numVideoStreams = toc->numAudioStreams = 0;
}

void PutWord(std::vector<uint8_t> &out, uint32_t w) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

uint32_t GetWord(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* Reads exactly n bytes: MPEG_TOC_OK, MPEG_TOC_TRUNCATED or MPEG_TOC_IO_ERROR. */
int ReadBytes(FILE *f, uint8_t *p, size_t n) {
    if (n == 0)
        return MPEG_TOC_OK;
    size_t got = std::fread(p, 1, n, f);
    if (got == n)
        return MPEG_TOC_OK;
    return std::ferror(f) ? MPEG_TOC_IO_ERROR : MPEG_TOC_TRUNCATED;
}

/*
 * Loads a TOC file into toc (which must be empty). Counts are checked
 * against the bytes the file really holds before anything is allocated.
 */
int ReadToc(FILE *f, MpegSysToc *toc) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return MPEG_TOC_IO_ERROR;
    long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return MPEG_TOC_IO_ERROR;
    int64_t left = size;
    uint8_t hdr[MPEG_TOC_HEADER_BYTES];
    if (int r = ReadBytes(f, hdr, sizeof hdr))
        return r;
    left -= sizeof hdr;
    int32_t numVideo = static_cast<int32_t>(GetWord(hdr));
    int32_t numAudio = static_cast<int32_t>(GetWord(hdr + 4));
    int video = 0, audio = 0;
    for (int id = 0; id < MPEG_TOC_STREAMS; id++) {
        if (GetWord(hdr + 8 + 4 * id) == 0)
            continue;
        (id >= kFirstVideoId ? video : audio)++;
        uint8_t fixed[MPEG_TOC_ENTRY_BYTES + KIV_FILTER_HEADER_BYTES];
        if (int r = ReadBytes(f, fixed, sizeof fixed))
            return r;
        left -= sizeof fixed;
        int32_t count = static_cast<int32_t>(GetWord(fixed));
        int32_t capacity = static_cast<int32_t>(GetWord(fixed + 4));
        const uint8_t *fr = fixed + MPEG_TOC_ENTRY_BYTES;
        int32_t segments = static_cast<int32_t>(GetWord(fr + 4));
        /* One segment and one time per packet; the room grows in steps of kRoomStep. */
        if (count < 0 || capacity < count || capacity - count > kRoomStep || segments != count)
            return MPEG_TOC_CORRUPT;
        int64_t need = static_cast<int64_t>(count) * (KIV_FILTER_ENTRY_BYTES + 4);
        if (need > left)
            return MPEG_TOC_TRUNCATED;
        MpegSysTocEntry *e = EntryNew(capacity);
        if (!e)
            return MPEG_TOC_IO_ERROR;
        toc->streams[id] = e;
        std::vector<uint8_t> body(static_cast<size_t>(need));
        if (int r = ReadBytes(f, body.data(), body.size()))
            return r;
        left -= need;
        BitStreamFilter *flt = e->filter;
        for (int32_t i = 0; i < count; i++) {
            const uint8_t *s = body.data() + static_cast<size_t>(i) * KIV_FILTER_ENTRY_BYTES;
            if (BitStreamFilterAdd(flt, static_cast<int32_t>(GetWord(s)),
                                   static_cast<int32_t>(GetWord(s + 4))) != 0)
                return MPEG_TOC_CORRUPT;
        }
        if (BitStreamFilterResize(flt, count) != 0)
            return MPEG_TOC_IO_ERROR;
        flt->scanIndex = static_cast<int32_t>(GetWord(fr + 8));
        flt->scanOffset = static_cast<int32_t>(GetWord(fr + 12));
        flt->scanRemaining = static_cast<int32_t>(GetWord(fr + 16));
        if (BitStreamFilterCheck(flt) != 0)
            return MPEG_TOC_CORRUPT;
        const uint8_t *t = body.data() + static_cast<size_t>(count) * KIV_FILTER_ENTRY_BYTES;
        for (int32_t i = 0; i < count; i++) {
            uint32_t w = GetWord(t + 4 * i);
            std::memcpy(&e->times[i], &w, sizeof w);
        }
        e->count = count;
    }
    if (numVideo != video || numAudio != audio || left != 0)
        return MPEG_TOC_CORRUPT;
    toc->numVideoStreams = numVideo;
    toc->numAudioStreams = numAudio;
    return MPEG_TOC_OK;
}

} // namespace

/* MpegSysTocNew -- an empty TOC (no entries), or NULL when out of memory. */
MpegSysToc *MpegSysTocNew(void) {
    return static_cast<MpegSysToc *>(std::calloc(1, sizeof(MpegSysToc)));
}

/* MpegSysTocFree -- releases the TOC with all its entries (NULL is ignored). */
void MpegSysTocFree(MpegSysToc *toc) {
    if (!toc)
        return;
    TocClear(toc);
    std::free(toc);
}

/*
 * MpegSysTocAdd --
 *	Walks the start codes from the cursor. Each complete packet of an audio
 *	or video stream adds the segment (file offset of its payload, payload
 *	length) and its PTS to the stream's entry, creating the entry on first
 *	sight, and the cursor skips the payload. Every other code (pack and
 *	system headers, padding and private streams) is passed over like data,
 *	so start-code patterns inside such packets are seen as codes.
 *	A packet whose header field sizes exceed its length field has no
 *	payload and is passed over unrecorded. At the end of the data the
 *	cursor stays before the last three bytes (never before where the scan
 *	of that stretch began), so a start code cut by the end of the buffer is
 *	found whole after the script shifts and refills.
 */
int MpegSysTocAdd(BitParser *bp, MpegSysToc *toc, int offset) {
    const uint8_t *begin = bp->offsetPtr;
    for (;;) {
        int n = 0;
        uint8_t *from = bp->offsetPtr;
        int code = NextStartCode(bp, &n);
        if (code == 0) {
            /* The last three bytes may begin a start code that the next refill completes. */
            uint8_t *end = bp->bs->endDataPtr;
            bp->offsetPtr = end - from > 3 ? end - 3 : from;
            return 0;
        }
        if (code == static_cast<int>(MPEG_SYS_END_CODE))
            return code;
        if (code < 0x1C0 || code > 0x1EF)
            continue;
        uint8_t *start = bp->offsetPtr - 4;
        bp->offsetPtr = start;
        MpegPktHdr hdr{};
        int h = MpegPktHdrParse(bp, &hdr);
        if (h < 0) {
            bp->offsetPtr = start;
            return MPEG_TOC_INCOMPLETE;
        }
        int payload = hdr.length + 6 - h;
        if (payload < 0)
            continue;
        if (bp->bs->endDataPtr - bp->offsetPtr < payload) {
            bp->offsetPtr = start;
            return MPEG_TOC_INCOMPLETE;
        }
        int64_t at = static_cast<int64_t>(offset) + (bp->offsetPtr - begin);
        if (offset < 0 || at + payload > INT32_MAX) {
            bp->offsetPtr = start;
            return MPEG_TOC_BAD_OFFSET;
        }
        int id = code - 0x100 - kFirstId;
        MpegSysTocEntry *e = toc->streams[id];
        bool fresh = !e;
        if (fresh && !(e = EntryNew(kRoomStep))) {
            bp->offsetPtr = start;
            return MPEG_TOC_BAD_OFFSET;
        }
        if (!EntryAppend(e, static_cast<int>(at), payload, static_cast<float>(hdr.pts))) {
            if (fresh)
                EntryFree(e);
            bp->offsetPtr = start;
            return MPEG_TOC_BAD_OFFSET;
        }
        if (fresh) {
            toc->streams[id] = e;
            (id >= kFirstVideoId ? toc->numVideoStreams : toc->numAudioStreams)++;
        }
        bp->offsetPtr += payload;
    }
}

/* MpegSysTocGetFilter -- the stream's own filter, or NULL. */
BitStreamFilter *MpegSysTocGetFilter(MpegSysToc *toc, int id) {
    if (id < 0 || id >= MPEG_TOC_STREAMS || !toc->streams[id])
        return nullptr;
    return toc->streams[id]->filter;
}

/*
 * MpegSysTocGetOffset --
 *	With i the first packet whose time is at least `time`, the payload
 *	offset of packet i - 1 (the last one starting before that time);
 *	-1 when the stream has no entry, i is 0 or no packet qualifies.
 */
int MpegSysTocGetOffset(MpegSysToc *toc, int id, double time) {
    if (id < 0 || id >= MPEG_TOC_STREAMS || !toc->streams[id])
        return -1;
    const MpegSysTocEntry *e = toc->streams[id];
    /* Compared in the times' own precision, so a packet's own PTS finds that packet. */
    float t = static_cast<float>(time);
    for (int32_t i = 0; i < e->count; i++) {
        if (t <= e->times[i])
            return i == 0 ? -1 : e->filter->entries[i - 1].offset;
    }
    return -1;
}

/* MpegSysTocWriteFile -- writes the TOC file: MPEG_TOC_OK, _NO_FILE or _IO_ERROR. */
int MpegSysTocWriteFile(MpegSysToc *toc, const char *path) {
    std::vector<uint8_t> out;
    PutWord(out, static_cast<uint32_t>(toc->numVideoStreams));
    PutWord(out, static_cast<uint32_t>(toc->numAudioStreams));
    for (const auto *e : toc->streams)
        PutWord(out, e ? 1u : 0u);
    for (const auto *e : toc->streams) {
        if (!e)
            continue;
        const BitStreamFilter *f = e->filter;
        for (int32_t w : {e->count, e->capacity, 0, 0, f->capacity, f->numOfEntries, f->scanIndex,
                          f->scanOffset, f->scanRemaining, 0})
            PutWord(out, static_cast<uint32_t>(w));
        for (int32_t i = 0; i < f->numOfEntries; i++) {
            PutWord(out, static_cast<uint32_t>(f->entries[i].offset));
            PutWord(out, static_cast<uint32_t>(f->entries[i].length));
        }
        for (int32_t i = 0; i < e->count; i++) {
            uint32_t w;
            std::memcpy(&w, &e->times[i], sizeof w);
            PutWord(out, w);
        }
    }
    FILE *file = std::fopen(path, "wb");
    if (!file)
        return MPEG_TOC_NO_FILE;
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = std::fclose(file) == 0 && ok;
    return ok ? MPEG_TOC_OK : MPEG_TOC_IO_ERROR;
}

/*
 * MpegSysTocReadFile --
 *	Replaces the TOC's entries with the file's. On any failure the TOC is
 *	left exactly as it was.
 */
int MpegSysTocReadFile(MpegSysToc *toc, const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return MPEG_TOC_NO_FILE;
    MpegSysToc fresh{};
    int r = ReadToc(file, &fresh);
    std::fclose(file);
    if (r != MPEG_TOC_OK) {
        TocClear(&fresh);
        return r;
    }
    TocClear(toc);
    *toc = fresh;
    return MPEG_TOC_OK;
}

int MpegSysTocWrite(MpegSysToc *toc, const char *path) {
    return MpegSysTocWriteFile(toc, path) == MPEG_TOC_OK ? 1 : 0;
}

int MpegSysTocRead(MpegSysToc *toc, const char *path) {
    return MpegSysTocReadFile(toc, path) == MPEG_TOC_OK ? 1 : 0;
}
