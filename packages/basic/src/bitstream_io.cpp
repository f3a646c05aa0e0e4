/*
 * bitstream_io.cpp --
 *
 *	Moving bytes between BitStreams and Tcl channels, C stdio files and
 *	memory-mapped files.
 *
 *	Every transfer is checked against the stream's buffer (reads, and the
 *	segment writes) or data (whole-data writes) in 64-bit arithmetic before
 *	anything moves, so Tcl_Read and Tcl_Write never see a negative count and
 *	nothing is placed or taken outside the buffer. Reads set endDataPtr to
 *	the end of what they placed; writes never change the stream.
 *
 *	Mapping is a small layer over POSIX open/fstat/mmap. Views are private
 *	copy-on-write mappings of a file opened read-only: the stream reads the
 *	file without copying, a write into the stream (a shift, a dump, an
 *	encoder) changes only this process's pages and never faults, and the
 *	file itself is never changed. The file's length is checked before
 *	mapping, so no page past its end is ever part of a view.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kiv/bitstream.h"

namespace {

int64_t DataLength(const BitStream *bs) { return bs->endDataPtr - bs->buffer; }

/* Sets endDataPtr after a read placed count bytes at offset (count < 0: nothing placed). */
void EndDataAfterRead(BitStream *bs, int64_t offset, int64_t count) {
    if (bs->buffer)
        bs->endDataPtr = bs->buffer + offset + std::max<int64_t>(count, 0);
}

/*
 * The two kinds of byte source and sink, so that the channel and stdio
 * operations share one implementation of each transfer.
 */
struct ChannelPort {
    Tcl_Channel channel;
    int64_t read(uint8_t *to, int64_t count) {
        if (count == 0)
            return 0;
        return Tcl_Read(channel, reinterpret_cast<char *>(to), static_cast<int>(count));
    }
    int64_t write(const uint8_t *from, int64_t count) {
        if (count == 0)
            return 0;
        if (count >= kRawWriteMin && Plain(channel))
            return WriteRaw(from, count);
        return Tcl_Write(channel, reinterpret_cast<const char *>(from), static_cast<int>(count));
    }
    bool seekForward(int64_t skip) { return Tcl_Seek(channel, skip, SEEK_CUR) >= 0; }

    /*
     * Large writes to a plain channel bypass its buffers: Tcl_Write copies
     * through 4 KiB buffers, one system call each (3000 for a 12 MB
     * picture). The bytes written are the same, since a plain channel does
     * no translation or encoding: queued output is flushed first, then the
     * bytes go to the driver in as few calls as it takes.
     */
    static constexpr int64_t kRawWriteMin = 64 * 1024;

    /* Binary, blocking, not stacked: what Tcl_Write would hand on unchanged. */
    static bool Plain(Tcl_Channel channel) {
        if (Tcl_GetStackedChannel(channel) != nullptr)
            return false;
        auto option = [channel](const char *name) {
            Tcl_DString value;
            Tcl_DStringInit(&value);
            std::string text;
            if (Tcl_GetChannelOption(nullptr, channel, name, &value) == TCL_OK)
                text = Tcl_DStringValue(&value);
            Tcl_DStringFree(&value);
            return text;
        };
        std::string translation = option("-translation");
        /* A read-write channel lists its input and output translations. */
        size_t space = translation.rfind(' ');
        if (space != std::string::npos)
            translation = translation.substr(space + 1);
        return option("-encoding") == "binary" && translation == "lf" && option("-blocking") == "1";
    }

    int64_t WriteRaw(const uint8_t *from, int64_t count) {
        if (Tcl_Flush(channel) != TCL_OK)
            return -1;
        int64_t done = 0;
        while (done < count) {
            int chunk = static_cast<int>(std::min<int64_t>(count - done, 1 << 30));
            int n = Tcl_WriteRaw(channel, reinterpret_cast<const char *>(from + done), chunk);
            if (n <= 0)
                return -1;
            done += n;
        }
        return done;
    }
};

struct FilePort {
    FILE *file;
    int64_t read(uint8_t *to, int64_t count) {
        return count == 0
                   ? 0
                   : static_cast<int64_t>(std::fread(to, 1, static_cast<size_t>(count), file));
    }
    int64_t write(const uint8_t *from, int64_t count) {
        return count == 0
                   ? 0
                   : static_cast<int64_t>(std::fwrite(from, 1, static_cast<size_t>(count), file));
    }
    bool seekForward(int64_t skip) { return fseeko(file, skip, SEEK_CUR) == 0; }
};

/*
 * Moves the position skip bytes on: a seek where the source can seek, else
 * (forward only) reading and discarding. Answers false when neither works
 * or a discarding read fails; reaching the end of the data is not a failure.
 */
template <class Port> bool Skip(Port &port, int64_t skip) {
    if (skip == 0 || port.seekForward(skip))
        return true;
    if (skip < 0)
        return false;
    std::vector<uint8_t> scratch(static_cast<size_t>(std::min<int64_t>(skip, 1 << 16)));
    while (skip > 0) {
        int64_t got = port.read(scratch.data(), std::min<int64_t>(skip, scratch.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        skip -= got;
    }
    return true;
}

template <class Port> int Read(BitStream *bs, Port port, int offset) {
    if (!KivRangeInside(offset, 0, bs->size))
        return -1;
    int64_t n = port.read(bs->buffer + offset, bs->size - static_cast<int64_t>(offset));
    EndDataAfterRead(bs, offset, n);
    return static_cast<int>(n);
}

template <class Port> int ReadSegment(BitStream *bs, Port port, int offset, int length) {
    if (!KivRangeInside(offset, length, bs->size))
        return -1;
    int64_t n = port.read(bs->buffer + offset, length);
    EndDataAfterRead(bs, offset, n);
    return static_cast<int>(n);
}

template <class Port>
int ReadSegments(BitStream *bs, Port port, int offset, int length, int skip, int times) {
    if (!KivSegmentsInside(offset, length, length, times, bs->size))
        return -1;
    int64_t total = 0;
    for (int64_t k = 0; k < times; k++) {
        int64_t n = port.read(bs->buffer + offset + k * length, length);
        if (n >= 0)
            total += n;
        if (n < 0 || !Skip(port, skip)) {
            /* The data ends after the pieces placed so far. */
            EndDataAfterRead(bs, offset, total);
            return -1;
        }
    }
    EndDataAfterRead(bs, offset, total);
    return static_cast<int>(total);
}

template <class Port> int Write(BitStream *bs, Port port, int offset) {
    int64_t length = DataLength(bs);
    if (!KivRangeInside(offset, 0, length))
        return -1;
    return static_cast<int>(port.write(bs->buffer + offset, length - offset));
}

template <class Port> int WriteSegment(BitStream *bs, Port port, int offset, int length) {
    if (!KivRangeInside(offset, length, bs->size))
        return -1;
    return static_cast<int>(port.write(bs->buffer + offset, length));
}

template <class Port>
int WriteSegments(BitStream *bs, Port port, int offset, int length, int skip, int times) {
    if (!KivSegmentsInside(offset, length, skip, times, bs->size))
        return -1;
    int64_t total = 0;
    for (int64_t k = 0; k < times; k++) {
        int64_t n = port.write(bs->buffer + offset + k * skip, length);
        if (n < 0)
            return -1;
        total += n;
    }
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

} // namespace

/* ---- Channels and stdio files ---------------------------------------------------- */

int BitStreamChannelRead(BitStream *bs, Tcl_Channel channel, int offset) {
    return Read(bs, ChannelPort{channel}, offset);
}
int BitStreamChannelReadSegment(BitStream *bs, Tcl_Channel channel, int offset, int length) {
    return ReadSegment(bs, ChannelPort{channel}, offset, length);
}
int BitStreamChannelReadSegments(BitStream *bs, Tcl_Channel channel, int offset, int length,
                                 int skip, int times) {
    return ReadSegments(bs, ChannelPort{channel}, offset, length, skip, times);
}
int BitStreamChannelWrite(BitStream *bs, Tcl_Channel channel, int offset) {
    return Write(bs, ChannelPort{channel}, offset);
}
int BitStreamChannelWriteSegment(BitStream *bs, Tcl_Channel channel, int offset, int length) {
    return WriteSegment(bs, ChannelPort{channel}, offset, length);
}
int BitStreamChannelWriteSegments(BitStream *bs, Tcl_Channel channel, int offset, int length,
                                  int skip, int times) {
    return WriteSegments(bs, ChannelPort{channel}, offset, length, skip, times);
}

int BitStreamFileRead(BitStream *bs, FILE *file, int offset) {
    return Read(bs, FilePort{file}, offset);
}
int BitStreamFileReadSegment(BitStream *bs, FILE *file, int offset, int length) {
    return ReadSegment(bs, FilePort{file}, offset, length);
}
int BitStreamFileReadSegments(BitStream *bs, FILE *file, int offset, int length, int skip,
                              int times) {
    return ReadSegments(bs, FilePort{file}, offset, length, skip, times);
}
int BitStreamFileWrite(BitStream *bs, FILE *file, int offset) {
    return Write(bs, FilePort{file}, offset);
}
int BitStreamFileWriteSegment(BitStream *bs, FILE *file, int offset, int length) {
    return WriteSegment(bs, FilePort{file}, offset, length);
}
int BitStreamFileWriteSegments(BitStream *bs, FILE *file, int offset, int length, int skip,
                               int times) {
    return WriteSegments(bs, FilePort{file}, offset, length, skip, times);
}

/* ---- Memory mapping ---------------------------------------------------------------- */

namespace {

/* A live view: the page-aligned mapping behind the address Kiv_Mmap answered. */
struct Mapping {
    void *base;
    size_t length;
};

/* Views by the address handed out (interpreter thread only, like the registry). */
std::map<void *, Mapping> &LiveMappings() {
    static std::map<void *, Mapping> mappings;
    return mappings;
}

/* Closes a descriptor on every path out of Kiv_Mmap. */
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

void UnmapBlock(void *data, size_t, void *) { Kiv_Munmap(data, 0); }

} // namespace

void *Kiv_Mmap(void *, int *lengthInOut, int protection, int, const char *fileName, int offset) {
    if (!lengthInOut || !fileName || offset < 0 || *lengthInOut < 0)
        return nullptr;
    if (protection != 1 && protection != 2)
        return nullptr;
    Descriptor file{open(fileName, (protection == 1 ? O_RDONLY : O_RDWR) | O_CLOEXEC)};
    if (file.fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    int64_t fileLength = st.st_size;
    if (offset >= fileLength)
        return nullptr; /* also refuses an empty file */
    int64_t length = *lengthInOut == 0 ? fileLength - offset : *lengthInOut;
    if (length > fileLength - offset || length > INT32_MAX)
        return nullptr;

    /* Views start on a page boundary; hand out the address of the byte asked for. */
    int64_t page = sysconf(_SC_PAGESIZE);
    int64_t start = offset / page * page;
    size_t mapped = static_cast<size_t>(length + (offset - start));
    int flags = protection == 1 ? MAP_PRIVATE : MAP_SHARED;
    void *base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, flags, file.fd, start);
    if (base == MAP_FAILED)
        return nullptr;
    void *view = static_cast<uint8_t *>(base) + (offset - start);
    LiveMappings()[view] = Mapping{base, mapped};
    *lengthInOut = static_cast<int>(length);
    return view;
}

int Kiv_Munmap(void *address, int) {
    auto &mappings = LiveMappings();
    auto it = mappings.find(address);
    if (it == mappings.end())
        return -1;
    int rc = munmap(it->second.base, it->second.length);
    mappings.erase(it);
    return rc == 0 ? 0 : -1;
}

BitStream *BitStreamMmapReadNew(const char *fileName) {
    BitStream *bs = static_cast<BitStream *>(std::calloc(1, sizeof(BitStream)));
    if (!bs)
        return nullptr;
    int length = 0;
    void *view = Kiv_Mmap(nullptr, &length, 1, 0, fileName, 0);
    if (!view) {
        std::free(bs);
        return nullptr;
    }
    bs->block = KivBlockWrap(view, static_cast<size_t>(length), UnmapBlock, nullptr);
    if (!bs->block) {
        Kiv_Munmap(view, length);
        std::free(bs);
        return nullptr;
    }
    bs->buffer = static_cast<uint8_t *>(view);
    bs->endDataPtr = bs->endBufPtr = bs->buffer + length;
    bs->size = length;
    bs->isVirtual = 0;
    bs->kind = KIV_STREAM_MAPPED;
    return bs;
}

int BitStreamMmapReadFree(BitStream *bs) {
    if (!bs || bs->isVirtual || bs->kind != KIV_STREAM_MAPPED)
        return -1;
    /* Streams sharing the view keep it mapped until they let go too. */
    KivBlockDrop(bs->block);
    std::free(bs);
    return 0;
}
