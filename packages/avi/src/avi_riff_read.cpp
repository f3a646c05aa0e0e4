/*
 * avi_riff_read.cpp --
 *
 *	The RIFF/AVI reader: headers, then one index per stream from the
 *	OpenDML super-index, idx1 or a scan of the movi lists (see avi_riff.h).
 *	All positions are 64-bit and every claimed size is cut to its parent
 *	and to the source before anything is read.
 */
#include <algorithm>
#include <cstring>

#include "avi_riff.h"

namespace kiv::avi {

namespace {

class FileSource : public Source {
  public:
    explicit FileSource(FILE *f) : f_(f) {
        if (fseeko(f_, 0, SEEK_END) == 0) {
            off_t end = ftello(f_);
            size_ = end > 0 ? uint64_t(end) : 0;
        }
    }
    ~FileSource() override { fclose(f_); }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void *dest, size_t n) override {
        if (offset > size_ || n > size_ - offset)
            return false;
        if (n == 0)
            return true;
        if (offset != at_ && fseeko(f_, off_t(offset), SEEK_SET) != 0) {
            at_ = UINT64_MAX;
            return false;
        }
        size_t got = fread(dest, 1, n, f_);
        at_ = got == n ? offset + n : UINT64_MAX;
        return got == n;
    }

  private:
    FILE *f_;
    uint64_t size_ = 0;
    uint64_t at_ = UINT64_MAX; /* where the next fread reads without a seek */
};

class BytesSource : public Source {
  public:
    BytesSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void *dest, size_t n) override {
        if (offset > size_ || n > size_ - offset)
            return false;
        if (n)
            memcpy(dest, data_ + offset, n);
        return true;
    }

  private:
    const uint8_t *data_;
    uint64_t size_;
};

/* One chunk header: its id, the data's first byte and the data's end cut to the parent. */
struct Chunk {
    uint32_t id = 0;
    uint32_t claimed = 0; /* size as written */
    uint64_t data = 0;
    uint64_t end = 0;   /* data + claimed, cut to the parent's end */
    uint64_t next = 0;  /* where the next sibling starts (padded to even) */
    bool whole = false; /* the claimed size fits the parent */
};

bool ReadChunk(Source &src, uint64_t at, uint64_t parentEnd, Chunk &c) {
    uint8_t h[8];
    if (at + 8 > parentEnd || !src.read(at, h, 8))
        return false;
    c.id = Le32(h);
    c.claimed = Le32(h + 4);
    c.data = at + 8;
    uint64_t claimedEnd = c.data + c.claimed;
    c.whole = claimedEnd <= parentEnd;
    c.end = std::min(claimedEnd, parentEnd);
    c.next = claimedEnd + (c.claimed & 1);
    return true;
}

constexpr uint32_t kRiff = FourCC("RIFF"), kList = FourCC("LIST"), kAvi = FourCC("AVI ");
constexpr uint32_t kAvix = FourCC("AVIX"), kHdrl = FourCC("hdrl"), kMovi = FourCC("movi");
constexpr uint32_t kStrl = FourCC("strl"), kOdml = FourCC("odml");
constexpr size_t kMaxFormat = 65536;
constexpr uint32_t kKeyFrame = 0x10; /* idx1 flag */

/* The stream number of a data chunk id "##xx", or -1. */
int StreamOfChunk(uint32_t id) {
    int a = int(id & 0xff) - '0', b = int((id >> 8) & 0xff) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9)
        return -1;
    return a * 10 + b;
}

struct Segment {
    uint64_t moviType = 0; /* offset of the "movi" list type */
    uint64_t moviEnd = 0;
};

struct Layout {
    std::vector<Segment> movis;
    uint64_t idx1 = 0, idx1Size = 0;
    bool haveIdx1 = false;
};

void ParseStrl(Source &src, uint64_t at, uint64_t end, StreamHeader &s) {
    Chunk c;
    while (ReadChunk(src, at, end, c)) {
        uint64_t n = c.end - c.data;
        if (c.id == FourCC("strh") && n >= 48) {
            uint8_t h[56] = {};
            if (src.read(c.data, h, std::min<uint64_t>(n, 56))) {
                s.fccType = Le32(h);
                s.fccHandler = Le32(h + 4);
                s.flags = Le32(h + 8);
                s.initialFrames = Le32(h + 16);
                s.scale = Le32(h + 20);
                s.rate = Le32(h + 24);
                s.start = Le32(h + 28);
                s.length = Le32(h + 32);
                s.suggestedBufferSize = Le32(h + 36);
                s.quality = Le32(h + 40);
                s.sampleSize = Le32(h + 44);
            }
        } else if (c.id == FourCC("strf")) {
            s.format.resize(size_t(std::min<uint64_t>(n, kMaxFormat)));
            if (!src.read(c.data, s.format.data(), s.format.size()))
                s.format.clear();
        } else if (c.id == FourCC("indx") && n >= 24) {
            uint8_t h[24];
            if (src.read(c.data, h, 24)) {
                uint16_t longsPerEntry = Le16(h);
                uint8_t indexType = h[3];
                uint32_t inUse = Le32(h + 4);
                /* A super-index: entries of 16 bytes (offset, size, duration). */
                if (indexType == 0 && longsPerEntry == 4) {
                    uint64_t fit = (n - 24) / 16;
                    uint64_t count = std::min<uint64_t>(inUse, fit);
                    std::vector<uint8_t> e(size_t(count) * 16);
                    if (src.read(c.data + 24, e.data(), e.size()))
                        for (uint64_t i = 0; i < count; i++) {
                            uint64_t off = Le64(&e[size_t(i) * 16]);
                            if (off)
                                s.superIndex.push_back(off);
                        }
                }
            }
        }
        at = c.next;
    }
}

void ParseHdrl(Source &src, uint64_t at, uint64_t end, Container &out) {
    Chunk c;
    while (ReadChunk(src, at, end, c)) {
        uint64_t n = c.end - c.data;
        if (c.id == FourCC("avih") && n >= 40) {
            uint8_t h[40];
            if (src.read(c.data, h, 40)) {
                out.microSecPerFrame = Le32(h);
                out.totalFrames = Le32(h + 16);
                out.streamsDeclared = Le32(h + 24);
                out.width = Le32(h + 32);
                out.height = Le32(h + 36);
            }
        } else if (c.id == kList && n >= 4) {
            uint8_t t[4];
            if (src.read(c.data, t, 4)) {
                if (Le32(t) == kStrl && out.streams.size() < 100) {
                    out.streams.emplace_back();
                    ParseStrl(src, c.data + 4, c.end, out.streams.back());
                } else if (Le32(t) == kOdml) {
                    Chunk d;
                    if (ReadChunk(src, c.data + 4, c.end, d) && d.id == FourCC("dmlh") &&
                        d.end - d.data >= 4) {
                        uint8_t v[4];
                        if (src.read(d.data, v, 4))
                            out.odmlTotalFrames = Le32(v);
                    }
                }
            }
        }
        at = c.next;
    }
}

/* The top level: every RIFF segment, its hdrl (first only), movi lists and idx1. */
ParseResult ParseLayout(Source &src, Container &out, Layout &layout) {
    uint64_t fileEnd = src.size();
    uint64_t at = 0;
    bool first = true, sawHdrl = false;
    while (at + 12 <= fileEnd) {
        uint8_t h[12];
        if (!src.read(at, h, 12))
            break;
        uint32_t type = Le32(h + 8);
        if (Le32(h) != kRiff || (first ? type != kAvi : type != kAvix)) {
            if (first)
                return ParseResult::NotAvi;
            break;
        }
        uint32_t size = Le32(h + 4);
        /* A size of 0 (a file whose writer never closed it) or past the end means "to the end". */
        uint64_t end = size == 0 ? fileEnd : std::min<uint64_t>(at + 8 + uint64_t(size), fileEnd);
        uint64_t pos = at + 12;
        Chunk c;
        while (ReadChunk(src, pos, end, c)) {
            /* A list's type is read even when its size says 0 (a writer that never closed). */
            if (c.id == kList && c.data + 4 <= end) {
                uint8_t t[4];
                if (!src.read(c.data, t, 4))
                    break;
                uint32_t listType = Le32(t);
                if (listType == kHdrl && first && !sawHdrl) {
                    sawHdrl = true;
                    ParseHdrl(src, c.data + 4, c.end, out);
                } else if (listType == kMovi) {
                    uint64_t moviEnd = c.claimed <= 4 ? end : c.end;
                    layout.movis.push_back({c.data, moviEnd});
                    if (c.claimed <= 4) {
                        at = fileEnd;
                        break;
                    }
                }
            } else if (c.id == FourCC("idx1") && first && !layout.haveIdx1) {
                layout.haveIdx1 = true;
                layout.idx1 = c.data;
                layout.idx1Size = c.end - c.data;
            }
            pos = c.next;
        }
        if (at == fileEnd)
            break;
        first = false;
        at = end + (end & 1);
        if (size == 0)
            break;
    }
    if (!sawHdrl)
        return ParseResult::Corrupt;
    return ParseResult::Ok;
}

/* Reads the ix## chunks of a super-index. False when any is unreadable or inconsistent. */
bool IndexFromOpenDml(Source &src, int streamNumber, StreamHeader &s) {
    uint64_t fileEnd = src.size();
    std::vector<IndexEntry> entries;
    for (uint64_t off : s.superIndex) {
        Chunk c;
        if (!ReadChunk(src, off, fileEnd, c))
            break;
        if ((c.id & 0xffff) != FourCC('i', 'x', 0, 0) || StreamOfChunk(c.id >> 16) != streamNumber)
            return false;
        uint8_t h[24];
        if (c.end - c.data < 24 || !src.read(c.data, h, 24))
            break;
        if (Le16(h) != 2 || h[3] != 1)
            return false; /* standard index of chunks, 2 longs each */
        uint64_t inUse = Le32(h + 4);
        uint64_t base = Le64(h + 12);
        uint64_t count = std::min<uint64_t>(inUse, (c.end - c.data - 24) / 8);
        std::vector<uint8_t> e(size_t(count) * 8);
        if (!src.read(c.data + 24, e.data(), e.size()))
            break;
        bool truncated = false;
        for (uint64_t i = 0; i < count; i++) {
            uint32_t rel = Le32(&e[size_t(i) * 8]);
            uint32_t size = Le32(&e[size_t(i) * 8 + 4]);
            IndexEntry entry{base + rel, size & 0x7fffffffu, (size & 0x80000000u) == 0};
            if (entry.offset > fileEnd || entry.size > fileEnd - entry.offset) {
                truncated = true;
                break;
            }
            entries.push_back(entry);
        }
        if (truncated || count < inUse)
            break;
    }
    if (entries.empty())
        return false;
    s.index = std::move(entries);
    return true;
}

/*
 * The idx1 index, when it is usable: every entry of a known stream points
 * (relative to the movi list type, or absolute) at a chunk with its id.
 */
bool IndexFromIdx1(Source &src, const Layout &layout, Container &out) {
    if (!layout.haveIdx1 || layout.movis.empty() || layout.idx1Size < 16)
        return false;
    uint64_t fileEnd = src.size();
    uint64_t count = layout.idx1Size / 16;
    std::vector<uint8_t> raw(size_t(count) * 16);
    if (!src.read(layout.idx1, raw.data(), raw.size()))
        return false;
    /* The base: the first entry of a stream tells whether offsets are relative to movi. */
    uint64_t base = UINT64_MAX;
    uint64_t moviType = layout.movis[0].moviType;
    for (uint64_t i = 0; i < count && base == UINT64_MAX; i++) {
        const uint8_t *e = &raw[size_t(i) * 16];
        if (StreamOfChunk(Le32(e)) < 0)
            continue;
        uint64_t off = Le32(e + 8);
        for (uint64_t candidate : {moviType, uint64_t(0)}) {
            uint8_t h[4];
            if (src.read(candidate + off, h, 4) && Le32(h) == Le32(e)) {
                base = candidate;
                break;
            }
        }
        if (base == UINT64_MAX)
            return false;
    }
    if (base == UINT64_MAX)
        return false;
    std::vector<std::vector<IndexEntry>> lists(out.streams.size());
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *e = &raw[size_t(i) * 16];
        uint32_t id = Le32(e);
        int n = StreamOfChunk(id);
        if (n < 0 || size_t(n) >= out.streams.size())
            continue;
        uint64_t at = base + Le32(e + 8);
        uint32_t size = Le32(e + 12);
        if (at + 8 + uint64_t(size) > fileEnd)
            break; /* past the end: the rest is gone */
        /* The chunk headers of a sample of entries must agree (a long index costs a read
         * per entry otherwise); every entry is bounded by the file above. */
        if (i < 16 || i % 256 == 0 || i + 1 == count) {
            uint8_t h[8];
            if (!src.read(at, h, 8) || Le32(h) != id || Le32(h + 4) != size)
                return false;
        }
        lists[size_t(n)].push_back({at + 8, size, (Le32(e + 4) & kKeyFrame) != 0});
    }
    for (size_t n = 0; n < lists.size(); n++)
        out.streams[n].index = std::move(lists[n]);
    return true;
}

/* Walks every movi list (and rec lists inside) collecting the data chunks of each stream. */
void IndexFromScan(Source &src, const Layout &layout, Container &out) {
    for (auto &s : out.streams)
        s.index.clear();
    for (const Segment &seg : layout.movis) {
        uint64_t pos = seg.moviType + 4;
        uint64_t end = seg.moviEnd;
        Chunk c;
        while (ReadChunk(src, pos, end, c)) {
            if (c.id == kList) {
                pos = c.data + 4; /* rec lists: their chunks follow as if at this level */
                continue;
            }
            int n = StreamOfChunk(c.id);
            if (!c.whole)
                break; /* a chunk cut by the end of the file */
            if (n >= 0 && size_t(n) < out.streams.size())
                out.streams[size_t(n)].index.push_back({c.data, c.claimed, true});
            pos = c.next;
        }
    }
}

} // namespace

std::unique_ptr<Source> OpenFileSource(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f)
        return nullptr;
    return std::make_unique<FileSource>(f);
}

std::unique_ptr<Source> MemorySource(const uint8_t *data, size_t size) {
    return std::make_unique<BytesSource>(data, size);
}

ParseResult ParseContainer(Source &src, Container &out) {
    Layout layout;
    ParseResult r = ParseLayout(src, out, layout);
    if (r != ParseResult::Ok)
        return r;
    bool allOpenDml = !out.streams.empty();
    for (size_t n = 0; n < out.streams.size() && allOpenDml; n++)
        allOpenDml =
            !out.streams[n].superIndex.empty() && IndexFromOpenDml(src, int(n), out.streams[n]);
    if (allOpenDml)
        out.indexSource = IndexSource::OpenDml;
    else if (layout.movis.size() <= 1 && IndexFromIdx1(src, layout, out))
        out.indexSource = IndexSource::Idx1;
    else {
        IndexFromScan(src, layout, out);
        out.indexSource = IndexSource::Scan;
    }
    for (auto &s : out.streams) {
        s.byteStart.resize(s.index.size() + 1);
        uint64_t total = 0;
        for (size_t i = 0; i < s.index.size(); i++) {
            s.byteStart[i] = total;
            total += s.index[i].size;
        }
        s.byteStart.back() = total;
    }
    return ParseResult::Ok;
}

} // namespace kiv::avi
