/*
 * avi_riff.h --
 *
 *	The RIFF/AVI container: a reader that turns a file (or bytes in
 *	memory) into stream headers and per-stream chunk indexes, and a writer
 *	that lays out headers, chunks and indexes as common players expect.
 *
 *	Reader. Every size read from the file is outside input: a chunk may
 *	claim more bytes than its parent or the file holds, and nothing is read
 *	outside [0, source size). The index of a stream comes from, in order
 *	of preference: its OpenDML super-index (indx -> ix## chunks), the idx1
 *	chunk when every entry of it points at a chunk of the named stream
 *	inside the file, or a scan of every movi list. Entries whose data lie
 *	beyond the end of the file are dropped, so a truncated file shows the
 *	chunks that are intact.
 *
 *	Writer. Headers are laid out when the first chunk is written (or at
 *	close); until the file is closed the RIFF and movi sizes read 0, which
 *	the reader takes as "to the end of the file", so a file never closed
 *	can still be read by the movi scan. A segment that would pass the
 *	segment limit (1 GiB) ends with ix## indexes, and writing goes on in a
 *	RIFF AVIX segment; the super-indexes in the headers point at the ix##
 *	chunks. Close writes idx1 (first segment), patches every size and count.
 */
#ifndef KIV_AVI_RIFF_H
#define KIV_AVI_RIFF_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kiv::avi {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t FourCC(const char (&s)[5]) { return FourCC(s[0], s[1], s[2], s[3]); }

inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint64_t Le64(const uint8_t *p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

/* Random access to the bytes of a file. */
class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    /* Reads n bytes at offset; false when any of them lies outside the source or cannot be read. */
    virtual bool read(uint64_t offset, void *dest, size_t n) = 0;
};

/* The file at path, or nullptr. */
std::unique_ptr<Source> OpenFileSource(const char *path);
/* Bytes in memory (not copied; they must outlive the source). */
std::unique_ptr<Source> MemorySource(const uint8_t *data, size_t size);

struct IndexEntry {
    uint64_t offset; /* first data byte (after the 8-byte chunk header) */
    uint32_t size;
    bool key;
};

struct StreamHeader {
    uint32_t fccType = 0, fccHandler = 0, flags = 0;
    uint32_t initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0;
    uint32_t suggestedBufferSize = 0, quality = 0, sampleSize = 0;
    std::vector<uint8_t> format; /* strf contents (at most 64 KiB kept) */
    std::vector<IndexEntry> index;
    std::vector<uint64_t> byteStart; /* audio: bytes before each index entry, plus the total */
    /* OpenDML super-index entries (offsets of ix## chunks) as read. */
    std::vector<uint64_t> superIndex;
};

enum class IndexSource { None, OpenDml, Idx1, Scan };

struct Container {
    uint32_t microSecPerFrame = 0, totalFrames = 0, streamsDeclared = 0, width = 0, height = 0;
    uint32_t odmlTotalFrames = 0;
    std::vector<StreamHeader> streams;
    IndexSource indexSource = IndexSource::None;
};

/* Parse results. */
enum class ParseResult { Ok, NotAvi, Corrupt };

/* Reads the headers and builds every stream's index. */
ParseResult ParseContainer(Source &src, Container &out);

/* ---- Writer -------------------------------------------------------------------------- */

struct WriterStream {
    uint32_t fccType = 0, fccHandler = 0;
    uint32_t scale = 1, rate = 1, quality = 0, sampleSize = 0;
    int16_t frame[4] = {0, 0, 0, 0};
    std::vector<uint8_t> format;
    uint32_t chunkId = 0; /* "00dc", "01wb", ... */
    /* Running state. */
    uint64_t length = 0; /* frames, or sample frames for audio */
    uint32_t maxChunk = 0;
    uint64_t headerLengthPos = 0; /* strh dwLength */
    uint64_t headerBufferPos = 0; /* strh dwSuggestedBufferSize */
    uint64_t superIndexPos = 0;   /* the reserved JUNK that becomes indx */
    struct SuperEntry {
        uint64_t offset;
        uint32_t size, duration;
    };
    std::vector<SuperEntry> superEntries;
    struct Pending {
        uint64_t offset; /* data byte offset */
        uint32_t size;
        bool key;
    };
    std::vector<Pending> segmentChunks; /* chunks of the current segment (for ix##) */
    uint64_t segmentDuration = 0;
};

class Writer {
  public:
    /* Creates (truncates) path; nullptr with errno set on failure. */
    static std::unique_ptr<Writer> Create(const char *path);
    ~Writer();

    /* Adds a stream; false once chunks have been written (the headers are laid out). */
    bool addStream(const WriterStream &stream);
    int streamCount() const { return int(streams_.size()); }
    WriterStream &stream(int i) { return streams_[i]; }
    bool headersWritten() const { return headersWritten_; }
    bool closed() const { return closed_; }

    /*
     * Appends a chunk of stream i; duration is 1 frame or the sample frames
     * of the data. False on a write error (the file is then unusable).
     */
    bool writeChunk(int i, const uint8_t *data, uint32_t size, bool key, uint32_t duration);
    /* Completes the file: indexes, sizes, counts. False on a write error. */
    bool close();

  private:
    Writer() = default;
    bool writeHeaders();
    bool beginSegment(bool first);
    bool endSegment(bool last);
    bool writeStandardIndexes();
    bool writeIdx1();
    bool patchHeaders();
    bool put(const void *data, size_t n);
    bool put32(uint32_t v);
    bool put16(uint16_t v);
    bool patch32(uint64_t at, uint32_t v);
    uint64_t tell();

    FILE *f_ = nullptr;
    std::vector<WriterStream> streams_;
    bool headersWritten_ = false, closed_ = false, failed_ = false;
    uint64_t pos_ = 0;
    uint64_t riffStart_ = 0, moviStart_ = 0; /* positions of the RIFF and LIST movi headers */
    int segment_ = 0;
    uint64_t avihPos_ = 0, dmlhPos_ = 0;
    uint64_t firstSegmentFrames_ = 0;
    struct Idx1Entry {
        uint32_t id, flags, offset, size;
    };
    std::vector<Idx1Entry> idx1_;
    uint32_t maxChunk_ = 0;
};

/* The segment limit in bytes (1 GiB unless lowered for a test). */
uint64_t SegmentLimit();
/* Entries of the super-index reserved in each stream header. */
constexpr int kSuperIndexEntries = 256;

} // namespace kiv::avi

#endif /* KIV_AVI_RIFF_H */
