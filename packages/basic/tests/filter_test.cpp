// Bitstream filters from C: the gather through all three sources against a
// model over random filters and chunk sizes, and filter files through stdio
// (round trip, every truncation, unbounded counts).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv/filter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(int n) {
    Bytes v(n);
    for (int i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>((i * 13 + 5) % 251);
    return v;
}

// An anonymous stdio file holding bytes, positioned at 0.
FILE *FileOf(const Bytes &bytes) {
    FILE *f = std::tmpfile();
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::rewind(f);
    return f;
}

Bytes Contents(FILE *f) {
    Bytes out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

struct Range {
    int offset, length;
};

BitStreamFilter *FilterOf(const std::vector<Range> &ranges) {
    BitStreamFilter *f = BitStreamFilterNew(static_cast<int>(ranges.size()));
    for (const Range &r : ranges)
        EXPECT_EQ(BitStreamFilterAdd(f, r.offset, r.length), 0);
    return f;
}

// The model: the bytes of each range that lie inside the file, in entry
// order, up to the first non-empty range that reaches past the end of the
// file (an empty range needs no byte, wherever it is).
Bytes Model(const Bytes &file, const std::vector<Range> &ranges) {
    Bytes out;
    for (const Range &r : ranges) {
        int64_t end = std::min<int64_t>(int64_t{r.offset} + r.length, file.size());
        for (int64_t i = r.offset; i < end; i++)
            out.push_back(file[i]);
        if (r.length > 0 && int64_t{r.offset} + r.length > static_cast<int64_t>(file.size()))
            break;
    }
    return out;
}

enum class Source { File, Stream, StreamWithBase };

// Gathers a whole scan in calls of chunk bytes; stops at the first
// non-positive answer.
Bytes GatherAll(Source source, const Bytes &file, BitStreamFilter *filter, int chunk,
                int *lastAnswer) {
    BitStream *dest = BitStreamNew(chunk);
    FILE *f = FileOf(file);
    // StreamWithBase: the source holds the file from byte 100 on, so ranges
    // before it are unavailable; the model is adjusted by the caller.
    int base = source == Source::StreamWithBase ? 100 : 0;
    BitStream *src = BitStreamNew(static_cast<int>(file.size()));
    if (file.size() > static_cast<size_t>(base)) {
        std::memcpy(src->buffer, file.data() + base, file.size() - base);
        src->endDataPtr = src->buffer + (file.size() - base);
    }
    Bytes out;
    for (;;) {
        int n = source == Source::File ? BitStreamFileFilterIn(dest, f, 0, filter)
                                       : BitStreamDumpUsingFilter(src, base, dest, 0, 0, filter);
        *lastAnswer = n;
        if (n <= 0)
            break;
        EXPECT_EQ(dest->endDataPtr - dest->buffer, n);
        out.insert(out.end(), dest->buffer, dest->buffer + n);
    }
    BitStreamFree(src);
    std::fclose(f);
    BitStreamFree(dest);
    return out;
}

TEST(BitStreamFilter, GatherMatchesModelForRandomFilters) {
    std::mt19937 rng(2026);
    const Bytes file = Pattern(2000);
    for (int round = 0; round < 300; round++) {
        std::vector<Range> ranges;
        int count = static_cast<int>(rng() % 10);
        for (int i = 0; i < count; i++) {
            int offset = static_cast<int>(rng() % 2100); // some past the end of the file
            int length = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % 150);
            ranges.push_back({offset, length});
        }
        int chunk = 1 + static_cast<int>(rng() % 70);
        for (Source source : {Source::File, Source::Stream, Source::StreamWithBase}) {
            BitStreamFilter *filter = FilterOf(ranges);
            int last = 0;
            Bytes got = GatherAll(source, file, filter, chunk, &last);
            Bytes expected;
            if (source == Source::StreamWithBase) {
                // Bytes before 100 are not in the source: the scan stops at the first
                // range that starts there (or runs past the end).
                std::vector<Range> reachable;
                for (const Range &r : ranges) {
                    if (r.offset < 100 && r.length > 0)
                        break;
                    reachable.push_back(r);
                }
                expected = Model(file, reachable);
            } else {
                expected = Model(file, ranges);
            }
            EXPECT_EQ(got, expected)
                << "round " << round << " chunk " << chunk << " source " << static_cast<int>(source)
                << " sizes " << got.size() << " " << expected.size() << " ranges " << [&] {
                       std::string s;
                       for (const Range &r : ranges)
                           s += std::to_string(r.offset) + "+" + std::to_string(r.length) + " ";
                       return s;
                   }();
            // The scan either finished (0) or stopped at an unavailable byte.
            bool finished = filter->scanIndex == filter->numOfEntries;
            EXPECT_EQ(last == 0, finished) << "round " << round;
            if (!finished) {
                EXPECT_EQ(last, KIV_FILTER_NO_SOURCE);
            }
            EXPECT_EQ(BitStreamFilterCheck(filter), 0);
            BitStreamFilterFree(filter);
        }
    }
}

TEST(BitStreamFilter, DumpIntoItsOwnSourceMovesBytesSafely) {
    // The source stream is also the destination: the gather must behave as a
    // copy through overlapping ranges.
    Bytes file = Pattern(64);
    BitStream *bs = BitStreamNew(64);
    std::memcpy(bs->buffer, file.data(), 64);
    bs->endDataPtr = bs->buffer + 64;
    BitStreamFilter *filter = FilterOf({{4, 20}});
    EXPECT_EQ(BitStreamDumpUsingFilter(bs, 0, bs, 0, 0, filter), 20);
    EXPECT_EQ(Bytes(bs->buffer, bs->buffer + 20), Bytes(file.begin() + 4, file.begin() + 24));
    BitStreamFilterFree(filter);
    BitStreamFree(bs);
}

TEST(BitStreamFilter, BrokenFiltersFromCallersAreRefused) {
    BitStream *bs = BitStreamNew(16);
    BitStream *src = BitStreamNew(16);
    src->endDataPtr = src->endBufPtr;
    BitStreamFilter *filter = FilterOf({{0, 4}, {8, 4}});
    filter->scanIndex = 1;
    filter->scanRemaining = 9; // more than the entry holds
    EXPECT_EQ(BitStreamDumpUsingFilter(src, 0, bs, 0, 0, filter), KIV_FILTER_CORRUPT);
    EXPECT_EQ(bs->endDataPtr, bs->buffer);
    BitStreamFilterStartScan(filter);
    filter->entries[1].length = -5; // a bad entry further on stops the scan before it
    EXPECT_EQ(BitStreamDumpUsingFilter(src, 0, bs, 0, 0, filter), 4);
    EXPECT_EQ(BitStreamFilterCheck(filter), KIV_FILTER_CORRUPT);
    EXPECT_EQ(BitStreamDumpUsingFilter(src, 0, bs, 0, 0, filter), KIV_FILTER_NO_SOURCE);
    EXPECT_EQ(BitStreamDumpUsingFilter(src, 0, bs, 17, 0, filter), KIV_FILTER_BAD_OFFSET);
    BitStreamFilterFree(filter);
    BitStreamFree(src);
    BitStreamFree(bs);
}

// The filter file of a filter through stdio.
Bytes FileBytes(BitStreamFilter *filter) {
    FILE *f = std::tmpfile();
    EXPECT_EQ(BitStreamFilterWrite(f, filter), 0);
    Bytes out = Contents(f);
    std::fclose(f);
    return out;
}

TEST(BitStreamFilterFile, RoundTripAndEveryTruncation) {
    BitStreamFilter *filter = FilterOf({{1, 2}, {0x01020304, 0x0a0b}, {7, 0}});
    BitStream *bs = BitStreamNew(2);
    FILE *data = FileOf(Pattern(100));
    EXPECT_EQ(BitStreamFileFilterIn(bs, data, 0, filter), 2); // mid-scan: first entry done
    Bytes bytes = FileBytes(filter);
    ASSERT_EQ(bytes.size(), 24u + 3 * 8);
    // Little-endian words, field by field.
    const uint8_t header[24] = {3, 0, 0, 0, 3,    0,    0, 0, 1, 0, 0, 0,
                                4, 3, 2, 1, 0x0b, 0x0a, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data(), header, 24));
    const uint8_t second[8] = {4, 3, 2, 1, 0x0b, 0x0a, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 32, second, 8));

    BitStreamFilter *back = BitStreamFilterNew(0);
    FILE *f = FileOf(bytes);
    EXPECT_EQ(BitStreamFilterRead(f, back), 0);
    std::fclose(f);
    EXPECT_EQ(FileBytes(back), bytes);

    for (size_t n = 0; n < bytes.size(); n++) {
        FILE *cut = FileOf(Bytes(bytes.begin(), bytes.begin() + n));
        BitStreamFilter *g = FilterOf({{5, 5}});
        Bytes before = FileBytes(g);
        EXPECT_EQ(BitStreamFilterRead(cut, g), KIV_FILTER_TRUNCATED) << n;
        EXPECT_EQ(FileBytes(g), before) << n;
        BitStreamFilterFree(g);
        std::fclose(cut);
    }
    std::fclose(data);
    BitStreamFree(bs);
    BitStreamFilterFree(back);
    BitStreamFilterFree(filter);
}

TEST(BitStreamFilterFile, HugeCountsCostOnlyTheEntriesPresent) {
    // Headers claiming up to 2^31 - 1 entries followed by a few: truncated,
    // with memory bounded by what was read (ASan would report a huge request).
    for (int32_t count : {INT32_MAX, INT32_MAX / 8, 1 << 20}) {
        Bytes bytes(24 + 16, 0);
        for (int k = 0; k < 4; k++)
            bytes[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * k));
        bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0xff; // scanRemaining -1
        FILE *f = FileOf(bytes);
        BitStreamFilter *g = BitStreamFilterNew(0);
        EXPECT_EQ(BitStreamFilterRead(f, g), KIV_FILTER_TRUNCATED);
        EXPECT_EQ(g->numOfEntries, 0);
        BitStreamFilterFree(g);
        std::fclose(f);
    }
}

} // namespace
