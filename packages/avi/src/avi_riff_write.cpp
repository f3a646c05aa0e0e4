/*
 * avi_riff_write.cpp --
 *
 *	The RIFF/AVI writer (see avi_riff.h). Layout of a written file:
 *
 *	    RIFF 'AVI '
 *	      LIST 'hdrl'  avih, then per stream LIST 'strl' (strh, strf, a
 *	                   reserved JUNK that becomes the indx super-index when
 *	                   the file has more than one segment), LIST 'odml' (dmlh)
 *	      LIST 'movi'  data chunks; ix## standard indexes at its end when
 *	                   the file goes on in further segments
 *	      idx1
 *	    RIFF 'AVIX'    (only past the segment limit)
 *	      LIST 'movi'  data chunks, then ix## standard indexes
 *
 *	Numbers are written little-endian, field by field.
 */
#include <algorithm>
#include <cstring>

#include "avi_riff.h"
#include "kiv/avi.h"

namespace kiv::avi {

namespace {
uint64_t segmentLimit = uint64_t(1) << 30;
constexpr uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexEntries;
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kAvihFlags = 0x10 | 0x100 | 0x800; /* has index, interleaved, trust ids */
} // namespace

void SetSegmentLimit(uint64_t bytes) { segmentLimit = bytes ? bytes : uint64_t(1) << 30; }
uint64_t SegmentLimit() { return segmentLimit; }

std::unique_ptr<Writer> Writer::Create(const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f)
        return nullptr;
    std::unique_ptr<Writer> w(new Writer());
    w->f_ = f;
    return w;
}

Writer::~Writer() {
    if (f_)
        fclose(f_);
}

bool Writer::put(const void *data, size_t n) {
    if (failed_)
        return false;
    if (n && fwrite(data, 1, n, f_) != n)
        failed_ = true;
    pos_ += n;
    return !failed_;
}

bool Writer::put32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return put(b, 4);
}

bool Writer::put16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return put(b, 2);
}

uint64_t Writer::tell() { return pos_; }

bool Writer::patch32(uint64_t at, uint32_t v) {
    if (failed_)
        return false;
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (fseeko(f_, off_t(at), SEEK_SET) != 0 || fwrite(b, 1, 4, f_) != 4 ||
        fseeko(f_, off_t(pos_), SEEK_SET) != 0)
        failed_ = true;
    return !failed_;
}

bool Writer::addStream(const WriterStream &stream) {
    if (headersWritten_ || closed_ || streams_.size() >= 100)
        return false;
    streams_.push_back(stream);
    return true;
}

bool Writer::writeHeaders() {
    headersWritten_ = true;
    /* The first video stream gives the file's frame rate and size. */
    const WriterStream *video = nullptr;
    for (auto &s : streams_)
        if (s.fccType == FourCC("vids")) {
            video = &s;
            break;
        }
    put32(FourCC("RIFF"));
    put32(0); /* patched at close; 0 reads as "to the end of the file" */
    put32(FourCC("AVI "));
    put32(FourCC("LIST"));
    uint64_t hdrlSizePos = tell();
    put32(0);
    put32(FourCC("hdrl"));
    put32(FourCC("avih"));
    put32(56);
    avihPos_ = tell();
    uint32_t usec = video && video->rate ? uint32_t(1000000.0 * video->scale / video->rate) : 0;
    put32(usec);
    put32(0); /* max bytes per second (patched) */
    put32(0);
    put32(kAvihFlags);
    put32(0); /* total frames (patched) */
    put32(0);
    put32(uint32_t(streams_.size()));
    put32(0); /* suggested buffer size (patched) */
    put32(video ? uint32_t(video->frame[2]) : 0);
    put32(video ? uint32_t(video->frame[3]) : 0);
    for (int i = 0; i < 4; i++)
        put32(0);
    for (auto &s : streams_) {
        uint32_t formatBytes = uint32_t(s.format.size());
        uint32_t strlSize = 4 + 8 + 56 + 8 + formatBytes + (formatBytes & 1) + 8 + kSuperIndexBytes;
        put32(FourCC("LIST"));
        put32(strlSize);
        put32(FourCC("strl"));
        put32(FourCC("strh"));
        put32(56);
        put32(s.fccType);
        put32(s.fccHandler);
        put32(0); /* flags */
        put16(0); /* priority */
        put16(0); /* language */
        put32(0); /* initial frames */
        put32(s.scale);
        put32(s.rate);
        put32(0); /* start */
        s.headerLengthPos = tell();
        put32(0); /* length (patched) */
        s.headerBufferPos = tell();
        put32(0); /* suggested buffer size (patched) */
        put32(s.quality);
        put32(s.sampleSize);
        for (int i = 0; i < 4; i++)
            put16(uint16_t(s.frame[i]));
        put32(FourCC("strf"));
        put32(formatBytes);
        put(s.format.data(), formatBytes);
        if (formatBytes & 1)
            put("", 1);
        s.superIndexPos = tell();
        put32(FourCC("JUNK"));
        put32(kSuperIndexBytes);
        std::vector<uint8_t> zeros(kSuperIndexBytes, 0);
        put(zeros.data(), zeros.size());
    }
    put32(FourCC("LIST"));
    put32(4 + 8 + kDmlhBytes);
    put32(FourCC("odml"));
    put32(FourCC("dmlh"));
    put32(kDmlhBytes);
    dmlhPos_ = tell();
    std::vector<uint8_t> zeros(kDmlhBytes, 0);
    put(zeros.data(), zeros.size());
    patch32(hdrlSizePos, uint32_t(tell() - hdrlSizePos - 4));
    return beginSegment(true);
}

bool Writer::beginSegment(bool first) {
    segment_++;
    if (!first) {
        riffStart_ = tell();
        put32(FourCC("RIFF"));
        put32(0);
        put32(FourCC("AVIX"));
    }
    moviStart_ = tell();
    put32(FourCC("LIST"));
    put32(0); /* patched when the segment ends */
    put32(FourCC("movi"));
    return !failed_;
}

bool Writer::writeStandardIndexes() {
    for (size_t n = 0; n < streams_.size(); n++) {
        WriterStream &s = streams_[n];
        if (s.segmentChunks.empty())
            continue;
        if (s.superEntries.size() >= size_t(kSuperIndexEntries))
            return false;
        uint64_t at = tell();
        uint32_t count = uint32_t(s.segmentChunks.size());
        uint32_t bytes = 24 + 8 * count;
        uint64_t base = moviStart_;
        put32(FourCC('i', 'x', char('0' + n / 10), char('0' + n % 10)));
        put32(bytes);
        put16(2);       /* longs per entry */
        put("\0\1", 2); /* sub-type 0, type: index of chunks */
        put32(count);
        put32(s.chunkId);
        put32(uint32_t(base));
        put32(uint32_t(base >> 32));
        put32(0);
        std::vector<uint8_t> e(size_t(count) * 8);
        for (uint32_t i = 0; i < count; i++) {
            const auto &c = s.segmentChunks[i];
            uint32_t rel = uint32_t(c.offset - base);
            uint32_t size = c.size | (c.key ? 0 : 0x80000000u);
            for (int k = 0; k < 4; k++) {
                e[i * 8 + k] = uint8_t(rel >> (8 * k));
                e[i * 8 + 4 + k] = uint8_t(size >> (8 * k));
            }
        }
        put(e.data(), e.size());
        s.superEntries.push_back({at, 8 + bytes, uint32_t(s.segmentDuration)});
        s.segmentChunks.clear();
        s.segmentDuration = 0;
    }
    return !failed_;
}

bool Writer::writeIdx1() {
    put32(FourCC("idx1"));
    put32(uint32_t(idx1_.size() * 16));
    std::vector<uint8_t> e(idx1_.size() * 16);
    for (size_t i = 0; i < idx1_.size(); i++) {
        uint32_t v[4] = {idx1_[i].id, idx1_[i].flags, idx1_[i].offset, idx1_[i].size};
        for (int f = 0; f < 4; f++)
            for (int k = 0; k < 4; k++)
                e[i * 16 + f * 4 + k] = uint8_t(v[f] >> (8 * k));
    }
    put(e.data(), e.size());
    idx1_.clear();
    idx1_.shrink_to_fit();
    return !failed_;
}

/* Ends the current segment: ix## when the file has (or will have) more than one. */
bool Writer::endSegment(bool last) {
    bool openDml = !last || segment_ > 1;
    if (segment_ == 1) {
        const WriterStream *video = nullptr;
        for (auto &s : streams_)
            if (s.fccType == FourCC("vids")) {
                video = &s;
                break;
            }
        firstSegmentFrames_ = video ? video->length : 0;
    }
    if (openDml && !writeStandardIndexes())
        return false;
    patch32(moviStart_ + 4, uint32_t(tell() - moviStart_ - 8));
    if (segment_ == 1)
        writeIdx1();
    patch32(riffStart_ + 4, uint32_t(tell() - riffStart_ - 8));
    if (!last)
        for (auto &s : streams_)
            s.segmentChunks.clear();
    return !failed_;
}

bool Writer::writeChunk(int i, const uint8_t *data, uint32_t size, bool key, uint32_t duration) {
    if (closed_ || failed_ || i < 0 || size_t(i) >= streams_.size())
        return false;
    if (!headersWritten_ && !writeHeaders())
        return false;
    WriterStream &s = streams_[size_t(i)];
    /* Room for this chunk and the indexes that close the segment. */
    uint64_t pending = 0;
    for (auto &t : streams_)
        pending += 32 + 8 * t.segmentChunks.size();
    if (segment_ == 1)
        pending += 8 + 16 * (idx1_.size() + 1);
    uint64_t after = tell() + 8 + size + (size & 1) + pending - riffStart_;
    bool hasChunks = false;
    for (auto &t : streams_)
        hasChunks |= !t.segmentChunks.empty();
    if (after > segmentLimit && hasChunks) {
        if (!endSegment(false) || !beginSegment(false))
            return false;
    }
    uint64_t at = tell();
    put32(s.chunkId);
    put32(size);
    put(data, size);
    if (size & 1)
        put("", 1);
    /* What is written is on disk at once: a file never closed still reads by the movi scan. */
    if (!failed_ && fflush(f_) != 0)
        failed_ = true;
    if (failed_)
        return false;
    if (segment_ == 1)
        idx1_.push_back({s.chunkId, key ? 0x10u : 0u, uint32_t(at - (moviStart_ + 8)), size});
    s.segmentChunks.push_back({at + 8, size, key});
    s.segmentDuration += duration;
    s.length += duration;
    s.maxChunk = std::max(s.maxChunk, size);
    maxChunk_ = std::max(maxChunk_, size);
    return true;
}

bool Writer::patchHeaders() {
    const WriterStream *video = nullptr;
    for (auto &s : streams_)
        if (s.fccType == FourCC("vids")) {
            video = &s;
            break;
        }
    uint64_t total = video ? video->length : 0;
    patch32(avihPos_ + 16, uint32_t(segment_ > 1 ? firstSegmentFrames_ : total));
    patch32(avihPos_ + 28, maxChunk_);
    if (video && video->scale && video->length) {
        /* Average data rate over the stream's duration, rounded up. */
        double seconds = double(video->length) * video->scale / video->rate;
        patch32(avihPos_ + 4, uint32_t(std::min(4.0e9, double(tell()) / seconds + 1)));
    }
    patch32(dmlhPos_, uint32_t(total));
    for (size_t n = 0; n < streams_.size(); n++) {
        WriterStream &s = streams_[n];
        patch32(s.headerLengthPos, uint32_t(s.length));
        patch32(s.headerBufferPos, s.maxChunk);
        if (segment_ <= 1 || s.superEntries.empty())
            continue;
        /* The reserved JUNK becomes the super-index. */
        uint64_t p = s.superIndexPos;
        patch32(p, FourCC("indx"));
        patch32(p + 8, 4 | 0 << 16 | 0 << 24); /* 4 longs per entry, index of indexes */
        patch32(p + 12, uint32_t(s.superEntries.size()));
        patch32(p + 16, s.chunkId);
        for (size_t k = 0; k < s.superEntries.size(); k++) {
            uint64_t e = p + 32 + 16 * k;
            patch32(e, uint32_t(s.superEntries[k].offset));
            patch32(e + 4, uint32_t(s.superEntries[k].offset >> 32));
            patch32(e + 8, s.superEntries[k].size);
            patch32(e + 12, s.superEntries[k].duration);
        }
    }
    return !failed_;
}

bool Writer::close() {
    if (closed_)
        return !failed_;
    closed_ = true;
    if (!headersWritten_)
        writeHeaders();
    endSegment(true);
    patchHeaders();
    if (fflush(f_) != 0)
        failed_ = true;
    if (fclose(f_) != 0)
        failed_ = true;
    f_ = nullptr;
    return !failed_;
}

} // namespace kiv::avi
