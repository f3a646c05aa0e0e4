/*
 * filter_file.cpp --
 *
 *	Fuzz target of the filter file reader and of the gather it feeds. The
 *	input is a filter file read through stdio. A refused file must leave the
 *	filter untouched; an accepted one must be sound, hold exactly the
 *	entries the file lists, and write back to the same bytes (capacity
 *	becomes the entry count, the reserved word 0). The filter is then
 *	gathered from a small source stream, in calls of a few bytes, into an
 *	exact-size destination: every answer is bounded by the room, the scan
 *	stays sound, and the gather ends.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/filter.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

int32_t Le32(const uint8_t *p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> Written(BitStreamFilter *filter) {
    char *text = nullptr;
    size_t length = 0;
    FILE *f = open_memstream(&text, &length);
    Check(BitStreamFilterWrite(f, filter) == 0);
    std::fclose(f);
    std::vector<uint8_t> out(text, text + length);
    std::free(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16))
        return 0;
    std::vector<uint8_t> input(data, data + size);
    FILE *file = fmemopen(input.empty() ? nullptr : input.data(), input.size(), "rb");
    if (!file)
        return 0;
    BitStreamFilter *filter = BitStreamFilterNew(1);
    Check(BitStreamFilterAdd(filter, 7, 9) == 0);
    std::vector<uint8_t> before = Written(filter);
    int rc = BitStreamFilterRead(file, filter);
    std::fclose(file);
    if (rc != 0) {
        Check(rc == KIV_FILTER_TRUNCATED || rc == KIV_FILTER_CORRUPT || rc == KIV_FILTER_IO_ERROR);
        Check(Written(filter) == before);
        BitStreamFilterFree(filter);
        return 0;
    }
    Check(BitStreamFilterCheck(filter) == 0);
    Check(size >= 24 && filter->capacity == filter->numOfEntries);
    size_t used = 24 + size_t{8} * static_cast<size_t>(filter->numOfEntries);
    Check(used <= size && Le32(data + 4) == filter->numOfEntries);
    std::vector<uint8_t> back = Written(filter);
    Check(back.size() == used);
    Check(std::memcmp(back.data() + 4, data + 4, 16) == 0);
    Check(used == 24 || std::memcmp(back.data() + 24, data + 24, used - 24) == 0);

    /* Gather from a 4 KiB source holding file bytes 1000..5095, 13 bytes a call. */
    std::unique_ptr<uint8_t[]> srcBytes(new uint8_t[4096]);
    for (int i = 0; i < 4096; i++)
        srcBytes[i] = static_cast<uint8_t>(i * 7);
    BitStream *src = KivBitStreamNewView(srcBytes.get(), 4096, 4096, nullptr);
    std::unique_ptr<uint8_t[]> destBytes(new uint8_t[13]);
    BitStream *dest = KivBitStreamNewView(destBytes.get(), 13, 0, nullptr);
    int64_t total = 0, listed = 0;
    for (int32_t i = 0; i < filter->numOfEntries; i++)
        listed += filter->entries[i].length;
    for (int call = 0; call < 2000; call++) {
        int n = BitStreamDumpUsingFilter(src, 1000, dest, 0, 0, filter);
        Check(n <= 13);
        Check(BitStreamFilterCheck(filter) == 0);
        if (n <= 0) {
            Check(n == 0 || n == KIV_FILTER_NO_SOURCE);
            break;
        }
        Check(dest->endDataPtr == dest->buffer + n);
        total += n;
        Check(total <= listed);
    }
    BitStreamFree(dest);
    BitStreamFree(src);
    BitStreamFilterFree(filter);
    return 0;
}
