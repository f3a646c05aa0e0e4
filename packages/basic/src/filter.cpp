/*
 * filter.cpp --
 *
 *	BitStreamFilters: the entry list, the filter file reader and writer, and
 *	the gather that pulls a filter's byte ranges out of a channel, a stdio
 *	file or a stream holding a stretch of the file.
 *
 *	File offsets are computed in 64 bits; every byte placed lies inside the
 *	destination's buffer and every byte taken from a source stream inside
 *	that stream's data.
 */
#include "kiv/filter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Entry = BitStreamFilterEntry;

/*
 * The counts and scan state are consistent and the entry the scan reads
 * next is valid; O(1), so a gather need not walk the whole list on every
 * call (it checks each further entry as it reaches it).
 */
bool ScanSound(const BitStreamFilter *filter);

bool EntryValid(int64_t offset, int64_t length) {
    return offset >= 0 && length >= 0 && offset + length <= INT32_MAX;
}

void PutLe32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetLe32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

/* The filter file's ends: read and write whole byte counts, -1 on an error. */
struct ChannelPort {
    Tcl_Channel channel;
    /* Bytes read (fewer only at the end of the data), or -1. */
    int64_t read(uint8_t *to, int64_t count) {
        int64_t done = 0;
        while (done < count) {
            int n = Tcl_Read(channel, reinterpret_cast<char *>(to + done),
                             static_cast<int>(std::min<int64_t>(count - done, 1 << 20)));
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }
    bool write(const uint8_t *from, int64_t count) {
        return count == 0 || Tcl_Write(channel, reinterpret_cast<const char *>(from),
                                       static_cast<int>(count)) == count;
    }
    bool seek(int64_t position) { return Tcl_Seek(channel, position, SEEK_SET) >= 0; }
};

struct FilePort {
    FILE *file;
    int64_t read(uint8_t *to, int64_t count) {
        size_t n = count ? std::fread(to, 1, static_cast<size_t>(count), file) : 0;
        if (n < static_cast<size_t>(count) && std::ferror(file))
            return -1;
        return static_cast<int64_t>(n);
    }
    bool write(const uint8_t *from, int64_t count) {
        return count == 0 ||
               std::fwrite(from, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
    }
    bool seek(int64_t position) { return fseeko(file, position, SEEK_SET) == 0; }
};

/* Entries are moved through the file in chunks of this many. */
constexpr int kChunkEntries = 512;

template <class Port> int WriteFilter(Port port, const BitStreamFilter *filter) {
    uint8_t header[KIV_FILTER_HEADER_BYTES];
    PutLe32(header + 0, filter->capacity);
    PutLe32(header + 4, filter->numOfEntries);
    PutLe32(header + 8, filter->scanIndex);
    PutLe32(header + 12, filter->scanOffset);
    PutLe32(header + 16, filter->scanRemaining);
    PutLe32(header + 20, 0); /* reserved */
    if (!port.write(header, sizeof header))
        return KIV_FILTER_IO_ERROR;
    uint8_t chunk[kChunkEntries * KIV_FILTER_ENTRY_BYTES];
    for (int32_t first = 0; first < filter->numOfEntries; first += kChunkEntries) {
        int32_t count = std::min<int32_t>(kChunkEntries, filter->numOfEntries - first);
        for (int32_t i = 0; i < count; i++) {
            PutLe32(chunk + 8 * i, filter->entries[first + i].offset);
            PutLe32(chunk + 8 * i + 4, filter->entries[first + i].length);
        }
        if (!port.write(chunk, int64_t{count} * KIV_FILTER_ENTRY_BYTES))
            return KIV_FILTER_IO_ERROR;
    }
    return 0;
}

/*
 * Reads a whole filter file into a new entry array and installs it only when
 * the file proved complete and sound; the entry vector grows with the bytes
 * that actually arrive, so a header claiming 2^31 entries costs nothing.
 */
template <class Port> int ReadFilter(Port port, BitStreamFilter *filter) {
    uint8_t header[KIV_FILTER_HEADER_BYTES];
    int64_t got = port.read(header, sizeof header);
    if (got < 0)
        return KIV_FILTER_IO_ERROR;
    if (got < static_cast<int64_t>(sizeof header))
        return KIV_FILTER_TRUNCATED;
    BitStreamFilter read{};
    read.numOfEntries = GetLe32(header + 4);
    read.scanIndex = GetLe32(header + 8);
    read.scanOffset = GetLe32(header + 12);
    read.scanRemaining = GetLe32(header + 16);
    if (read.numOfEntries < 0)
        return KIV_FILTER_CORRUPT;
    read.capacity = read.numOfEntries;

    std::vector<Entry> entries;
    uint8_t chunk[kChunkEntries * KIV_FILTER_ENTRY_BYTES];
    for (int32_t first = 0; first < read.numOfEntries; first += kChunkEntries) {
        int32_t count = std::min<int32_t>(kChunkEntries, read.numOfEntries - first);
        int64_t want = int64_t{count} * KIV_FILTER_ENTRY_BYTES;
        got = port.read(chunk, want);
        if (got < 0)
            return KIV_FILTER_IO_ERROR;
        if (got < want)
            return KIV_FILTER_TRUNCATED;
        for (int32_t i = 0; i < count; i++) {
            Entry e{GetLe32(chunk + 8 * i), GetLe32(chunk + 8 * i + 4)};
            if (!EntryValid(e.offset, e.length))
                return KIV_FILTER_CORRUPT;
            entries.push_back(e);
        }
    }
    read.entries = entries.data();
    if (BitStreamFilterCheck(&read) != 0)
        return KIV_FILTER_CORRUPT;

    Entry *array = nullptr;
    if (!entries.empty()) {
        array = static_cast<Entry *>(std::malloc(entries.size() * sizeof(Entry)));
        if (!array)
            return KIV_FILTER_IO_ERROR;
        std::memcpy(array, entries.data(), entries.size() * sizeof(Entry));
    }
    std::free(filter->entries);
    *filter = read;
    filter->entries = array;
    return 0;
}

/* ---- Gather sources: each supplies up to count bytes of the file from position on. */

/* A stream holding the file's bytes from file position base on (its data only). */
struct StreamSource {
    const BitStream *src;
    int64_t base;
    int64_t take(int64_t position, uint8_t *to, int64_t count) {
        int64_t end = base + (src->endDataPtr - src->buffer);
        if (count == 0 || position < base || position >= end)
            return 0;
        int64_t n = std::min(count, end - position);
        /* src may be the destination itself: the ranges may overlap. */
        std::memmove(to, src->buffer + (position - base), static_cast<size_t>(n));
        return n;
    }
};

/* A seekable port; seeks only when the position is not where the last read ended. */
template <class Port> struct PortSource {
    Port port;
    int64_t next = -1;
    int64_t take(int64_t position, uint8_t *to, int64_t count) {
        if (count == 0)
            return 0;
        if (position != next && !port.seek(position))
            return 0;
        next = -1;
        int64_t n = port.read(to, count);
        if (n <= 0)
            return 0;
        next = position + n;
        return n;
    }
};

/*
 * One gather call (see filter.h): fills bs from offset with at most limit
 * bytes (limit <= 0: no limit beyond the buffer), resuming and recording
 * the filter's scan.
 */
template <class Source>
int Gather(BitStream *bs, int offset, int64_t limit, BitStreamFilter *filter, Source &source) {
    if (!ScanSound(filter))
        return KIV_FILTER_CORRUPT;
    const int32_t count = filter->numOfEntries;
    if (filter->scanIndex >= count)
        return 0;
    if (!KivRangeInside(offset, 0, bs->size))
        return KIV_FILTER_BAD_OFFSET;
    int64_t room = int64_t{bs->size} - offset;
    if (limit > 0 && limit < room)
        room = limit;

    int32_t index = filter->scanIndex;
    int64_t position = filter->scanOffset;
    int64_t remaining = filter->scanRemaining;
    if (remaining == -1) {
        index = 0;
        position = filter->entries[0].offset;
        remaining = filter->entries[0].length;
    }

    uint8_t *to = bs->buffer + offset;
    int64_t placed = 0;
    bool starved = false;
    for (;;) {
        int64_t want = std::min(remaining, room);
        int64_t got = source.take(position, to + placed, want);
        placed += got;
        position += got;
        remaining -= got;
        room -= got;
        if (got < want) {
            starved = true;
            break;
        }
        if (remaining > 0)
            break; /* no room left inside this entry */
        if (index + 1 == count) {
            index = count; /* the last entry was taken whole: finished */
            break;
        }
        const Entry &next = filter->entries[index + 1];
        if (!EntryValid(next.offset, next.length)) {
            starved = true; /* a C caller's broken entry: stop before it */
            break;
        }
        index++;
        position = next.offset;
        remaining = next.length;
    }
    if (starved && placed == 0)
        return KIV_FILTER_NO_SOURCE;

    filter->scanIndex = index;
    filter->scanOffset = static_cast<int32_t>(position);
    filter->scanRemaining = static_cast<int32_t>(remaining);
    bs->endDataPtr = to + placed;
    return static_cast<int>(placed);
}

} // namespace

/* ---- The entry list ------------------------------------------------------------ */

BitStreamFilter *BitStreamFilterNew(int capacity) {
    if (capacity < 0)
        return nullptr;
    auto *filter = static_cast<BitStreamFilter *>(std::calloc(1, sizeof(BitStreamFilter)));
    if (!filter)
        return nullptr;
    if (capacity > 0) {
        filter->entries =
            static_cast<Entry *>(std::malloc(static_cast<size_t>(capacity) * sizeof(Entry)));
        if (!filter->entries) {
            std::free(filter);
            return nullptr;
        }
    }
    filter->capacity = capacity;
    BitStreamFilterStartScan(filter);
    return filter;
}

void BitStreamFilterFree(BitStreamFilter *filter) {
    if (!filter)
        return;
    std::free(filter->entries);
    std::free(filter);
}

int BitStreamFilterAdd(BitStreamFilter *filter, int offset, int length) {
    if (!EntryValid(offset, length))
        return KIV_FILTER_BAD_ENTRY;
    if (filter->numOfEntries >= filter->capacity)
        return KIV_FILTER_FULL;
    bool finished = filter->scanRemaining != -1 && filter->scanIndex >= filter->numOfEntries;
    filter->entries[filter->numOfEntries] = Entry{offset, length};
    if (finished) {
        filter->scanIndex = filter->numOfEntries;
        filter->scanOffset = offset;
        filter->scanRemaining = length;
    }
    filter->numOfEntries++;
    return 0;
}

int BitStreamFilterResize(BitStreamFilter *filter, int capacity) {
    if (capacity < 0)
        return -1;
    Entry *array = nullptr;
    int32_t keep = std::min(filter->numOfEntries, capacity);
    if (capacity > 0) {
        array = static_cast<Entry *>(std::malloc(static_cast<size_t>(capacity) * sizeof(Entry)));
        if (!array)
            return -1;
        if (keep > 0)
            std::memcpy(array, filter->entries, static_cast<size_t>(keep) * sizeof(Entry));
    }
    std::free(filter->entries);
    filter->entries = array;
    filter->capacity = capacity;
    filter->numOfEntries = keep;
    if (filter->scanIndex > keep || (filter->scanIndex == keep && filter->scanRemaining != -1)) {
        /* The scan was in (or past) a dropped entry: it has nothing left to take. */
        filter->scanIndex = keep;
        filter->scanOffset =
            keep > 0 ? filter->entries[keep - 1].offset + filter->entries[keep - 1].length : 0;
        filter->scanRemaining = 0;
    }
    return 0;
}

void BitStreamFilterStartScan(BitStreamFilter *filter) {
    filter->scanRemaining = -1;
    filter->scanIndex = 0;
    filter->scanOffset = 0;
}

int BitStreamFilterCheck(const BitStreamFilter *filter) {
    for (int32_t i = 0; i < filter->numOfEntries; i++)
        if (!EntryValid(filter->entries[i].offset, filter->entries[i].length))
            return KIV_FILTER_CORRUPT;
    return ScanSound(filter) ? 0 : KIV_FILTER_CORRUPT;
}

namespace {

bool ScanSound(const BitStreamFilter *filter) {
    const int32_t count = filter->numOfEntries;
    if (count < 0 || filter->capacity < count || (count > 0 && !filter->entries))
        return false;
    if (filter->scanIndex < 0 || filter->scanIndex > count || filter->scanRemaining < -1)
        return false;
    if (filter->scanIndex == count)
        return true;
    /* The entry the scan is in (entry 0 before the start) is the next one read. */
    const Entry &e = filter->entries[filter->scanRemaining == -1 ? 0 : filter->scanIndex];
    if (!EntryValid(e.offset, e.length))
        return false;
    /* Inside an entry, the position and what is left of it must agree. */
    return filter->scanRemaining == -1 ||
           (filter->scanRemaining <= e.length &&
            int64_t{filter->scanOffset} == int64_t{e.offset} + e.length - filter->scanRemaining);
}

} // namespace

/* ---- Filter files ----------------------------------------------------------------- */

int BitStreamFilterWrite(FILE *file, BitStreamFilter *filter) {
    return WriteFilter(FilePort{file}, filter);
}

int BitStreamFilterChannelWrite(BitStreamFilter *filter, Tcl_Channel channel) {
    return WriteFilter(ChannelPort{channel}, filter);
}

int BitStreamFilterRead(FILE *file, BitStreamFilter *filter) {
    return ReadFilter(FilePort{file}, filter);
}

int BitStreamFilterChannelRead(BitStreamFilter *filter, Tcl_Channel channel) {
    return ReadFilter(ChannelPort{channel}, filter);
}

/* ---- Gathering ---------------------------------------------------------------------- */

int BitStreamChannelFilterIn(BitStream *bs, Tcl_Channel channel, int offset,
                             BitStreamFilter *filter) {
    PortSource<ChannelPort> source{ChannelPort{channel}};
    return Gather(bs, offset, 0, filter, source);
}

int BitStreamFileFilterIn(BitStream *bs, FILE *file, int offset, BitStreamFilter *filter) {
    PortSource<FilePort> source{FilePort{file}};
    return Gather(bs, offset, 0, filter, source);
}

int BitStreamDumpUsingFilter(BitStream *src, int srcOffset, BitStream *dest, int destOffset,
                             int length, BitStreamFilter *filter) {
    StreamSource source{src, srcOffset};
    return Gather(dest, destOffset, length, filter, source);
}
