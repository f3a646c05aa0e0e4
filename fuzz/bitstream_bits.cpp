/*
 * bitstream_bits.cpp --
 *
 *	Fuzz target over the inline bit primitives and the stream copies. The
 *	input picks one of three runs:
 *
 *	  - reading: a random sequence of Get/Peek/Flush/Unget/ByteAlign/
 *	    RestoreAnyBits/GetByte on a parser over data held in an allocation
 *	    of exactly the data's size (so ASan sees any load past the end),
 *	    checked against a bit-position model in which every bit past the
 *	    data is 0; the read-past-end answer and the parser's tell are
 *	    checked too;
 *	  - writing: random Put/PutByte/OutByteAlign from a random start offset
 *	    into a buffer of exactly its size; the buffer must hold the prefix
 *	    of the model's byte string that fits, the data end must stop at the
 *	    buffer's end, and the overrun flag must say whether anything was
 *	    dropped;
 *	  - copying: hostile offsets and counts through BitStreamShift, Dump,
 *	    DumpSegments and BytesLeft on exact-size buffers, against a model of
 *	    each stream's bytes and data length; a refused call changes nothing.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/bitstream.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

/* A stream over an exact-size heap buffer of its own (a view: no slack behind it). */
struct ExactStream {
    std::unique_ptr<uint8_t[]> storage;
    BitStream *bs;
    ExactStream(const std::vector<uint8_t> &bytes, int size, int length) {
        storage.reset(new uint8_t[size > 0 ? size : 0]);
        if (size > 0)
            std::memcpy(storage.get(), bytes.data(), std::min<size_t>(bytes.size(), size));
        bs = KivBitStreamNewView(size > 0 ? storage.get() : nullptr, size, length, nullptr);
        Check(bs != nullptr);
    }
    ~ExactStream() { BitStreamFree(bs); }
    uint8_t *data() { return storage.get(); }
};

/* The model of a read position: bits of data, zero past its end. */
struct ReadModel {
    const std::vector<uint8_t> &data;
    int64_t pos = 0; /* bits consumed */
    uint32_t bit(int64_t i) const {
        if (i < 0 || i >= static_cast<int64_t>(data.size()) * 8)
            return 0;
        return (data[i >> 3] >> (7 - (i & 7))) & 1;
    }
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 1) | bit(pos + i);
        return v;
    }
};

void RunReading(FuzzedDataProvider &in) {
    std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 70));
    int length = static_cast<int>(data.size());
    ExactStream stream(data, length, length);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, stream.bs);
    ReadModel model{data};
    int lastGet = 0; /* bits of the previous Get when it is the previous step, for Unget */
    for (int step = 0; step < 200 && in.remaining_bytes() > 0; step++) {
        int op = in.ConsumeIntegralInRange(0, 6);
        int n = in.ConsumeIntegralInRange(1, 16);
        int ungettable = lastGet;
        lastGet = 0;
        switch (op) {
        case 0:
            Check(Bp_GetBits(bp, n) == model.peek(n));
            model.pos += n;
            lastGet = n;
            break;
        case 1: Check(Bp_PeekBits(bp, n) == model.peek(n)); break;
        case 2:
            Bp_FlushBits(bp, n);
            model.pos += n;
            break;
        case 3:
            /* Valid only right after a Get of at least n bits. */
            if (ungettable) {
                n = std::min(n, ungettable);
                Bp_UngetBits(bp, n);
                model.pos -= n;
            }
            break;
        case 4:
            Bp_ByteAlign(bp);
            model.pos = (model.pos + 7) / 8 * 8;
            Check(BitParserTell(bp) == std::min<int64_t>(model.pos / 8, length));
            /* Byte-synchronised: a direct byte read is allowed now. */
            if (in.ConsumeBool()) {
                Check(Bp_GetByte(bp) == model.peek(8));
                model.pos += 8;
            }
            break;
        case 5: {
            int back =
                static_cast<int>(std::min<int64_t>(in.ConsumeIntegralInRange(0, 40), model.pos));
            Bp_RestoreAnyBits(bp, back);
            model.pos -= back;
            break;
        }
        case 6:
            BitParserSeek(bp, in.ConsumeIntegralInRange(-2, length + 3));
            model.pos = 8 * static_cast<int64_t>(BitParserTell(bp));
            break;
        }
        Check((Bp_ReadPastEnd(bp) != 0) == (model.pos > 8 * static_cast<int64_t>(length)));
    }
    BitParserFree(bp);
}

void RunWriting(FuzzedDataProvider &in) {
    int size = in.ConsumeIntegralInRange(0, 48);
    std::vector<uint8_t> fill(size, 0xA5);
    ExactStream stream(fill, size, 0);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, stream.bs);
    int start = in.ConsumeIntegralInRange(0, size);
    BitParserSeek(bp, start);
    std::vector<uint8_t> bits; /* the model's bit string */
    auto put = [&](int n, uint32_t value) {
        for (int i = n - 1; i >= 0; i--)
            bits.push_back((value >> i) & 1);
    };
    for (int step = 0; step < 200 && in.remaining_bytes() > 0; step++) {
        int op = in.ConsumeIntegralInRange(0, 3);
        if (op <= 1) {
            int n = in.ConsumeIntegralInRange(1, 16);
            uint32_t value = in.ConsumeIntegral<uint32_t>();
            Bp_PutBits(bp, n, value);
            put(n, value);
        } else if (op == 2) {
            Bp_OutByteAlign(bp);
            while (bits.size() % 8)
                bits.push_back(0);
        } else {
            /* Bytes go directly only with no bits pending. */
            Bp_OutByteAlign(bp);
            while (bits.size() % 8)
                bits.push_back(0);
            uint8_t b = in.ConsumeIntegral<uint8_t>();
            Bp_PutByte(bp, b);
            put(8, b);
        }
        Check(stream.bs->endDataPtr <= stream.bs->endBufPtr);
        Check(bp->offsetPtr <= stream.bs->endBufPtr);
    }
    Bp_OutByteAlign(bp);
    while (bits.size() % 8)
        bits.push_back(0);
    size_t produced = bits.size() / 8;
    size_t room = static_cast<size_t>(size - start);
    size_t kept = std::min(produced, room);
    for (size_t k = 0; k < kept; k++) {
        uint8_t expect = 0;
        for (int i = 0; i < 8; i++)
            expect = static_cast<uint8_t>((expect << 1) | bits[8 * k + i]);
        Check(stream.data()[start + k] == expect);
    }
    for (int k = 0; k < start; k++)
        Check(stream.data()[k] == 0xA5);
    for (size_t k = start + kept; k < static_cast<size_t>(size); k++)
        Check(stream.data()[k] == 0xA5);
    Check(stream.bs->endDataPtr - stream.bs->buffer == static_cast<ptrdiff_t>(start + kept) ||
          (produced == 0 && stream.bs->endDataPtr == stream.bs->buffer + start));
    Check(Bp_WriteOverrun(bp) == (produced > room));
    BitParserFree(bp);
}

/* A stream model: its bytes and data length. */
struct StreamModel {
    std::vector<uint8_t> bytes;
    int64_t length;
};

void RunCopying(FuzzedDataProvider &in) {
    ExactStream *streams[2];
    StreamModel models[2];
    std::unique_ptr<ExactStream> hold[2];
    for (int i = 0; i < 2; i++) {
        int size = in.ConsumeIntegralInRange(0, 64);
        int length = in.ConsumeIntegralInRange(0, size);
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size);
        bytes.resize(size, static_cast<uint8_t>(i + 1));
        hold[i].reset(new ExactStream(bytes, size, length));
        streams[i] = hold[i].get();
        models[i] = {bytes, length};
    }
    auto hostile = [&in]() {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange(-3, 70);
        case 1: return in.ConsumeIntegral<int>();
        case 2: return in.ConsumeBool() ? INT32_MAX : INT32_MIN;
        default: return in.ConsumeIntegralInRange(0, 8);
        }
    };
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; step++) {
        int op = in.ConsumeIntegralInRange(0, 3);
        int si = in.ConsumeIntegralInRange(0, 1), di = in.ConsumeIntegralInRange(0, 1);
        BitStream *src = streams[si]->bs, *dest = streams[di]->bs;
        StreamModel &ms = models[si], &md = models[di];
        int64_t srcSize = ms.bytes.size(), destSize = md.bytes.size();
        if (op == 0) {
            int offset = hostile();
            int rc = BitStreamShift(src, offset);
            if (offset < 0) {
                Check(rc == -1);
            } else if (offset >= ms.length) {
                ms.length = 0;
            } else {
                std::memmove(ms.bytes.data(), ms.bytes.data() + offset, ms.length - offset);
                ms.length -= offset;
            }
        } else if (op == 1) {
            int so = hostile(), dof = hostile(), len = hostile();
            int rc = BitStreamDump(src, so, dest, dof, len);
            bool inside = so >= 0 && dof >= 0 && len >= 0 && int64_t(so) + len <= srcSize &&
                          int64_t(dof) + len <= destSize;
            Check((rc == 0) == inside);
            if (inside) {
                std::vector<uint8_t> piece(ms.bytes.begin() + so, ms.bytes.begin() + so + len);
                std::copy(piece.begin(), piece.end(), md.bytes.begin() + dof);
                md.length = int64_t(dof) + len;
            }
        } else if (op == 2) {
            int so = hostile(), dof = hostile(), size = hostile(), skip = hostile();
            int times = in.ConsumeIntegralInRange(-2, 12);
            int rc = BitStreamDumpSegments(src, so, dest, dof, size, skip, times);
            bool inside = true;
            for (int64_t k = 0; k < times && inside; k++) {
                int64_t from = so + k * (int64_t(size) + skip), to = dof + k * int64_t(size);
                inside = size >= 0 && from >= 0 && from + size <= srcSize && to >= 0 &&
                         to + size <= destSize;
            }
            Check((rc == 0) == inside);
            if (inside && rc == 0) {
                for (int64_t k = 0; k < times; k++) {
                    int64_t from = so + k * (int64_t(size) + skip), to = dof + k * int64_t(size);
                    std::vector<uint8_t> piece(ms.bytes.begin() + from,
                                               ms.bytes.begin() + from + size);
                    std::copy(piece.begin(), piece.end(), md.bytes.begin() + to);
                }
            }
        } else {
            int offset = hostile();
            int64_t left = std::max<int64_t>(0, ms.length - int64_t(offset));
            Check(BitStreamBytesLeft(src, offset) == std::min<int64_t>(left, INT32_MAX));
        }
        for (int i = 0; i < 2; i++) {
            BitStream *bs = streams[i]->bs;
            Check(bs->endDataPtr - bs->buffer == models[i].length);
            Check(models[i].bytes.empty() || std::memcmp(streams[i]->data(), models[i].bytes.data(),
                                                         models[i].bytes.size()) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: RunReading(in); break;
    case 1: RunWriting(in); break;
    default: RunCopying(in); break;
    }
    return 0;
}
