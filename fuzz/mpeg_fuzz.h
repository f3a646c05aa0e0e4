/*
 * mpeg_fuzz.h --
 *
 *	What the MPEG header fuzz targets share: the input in a stream whose
 *	buffer is exactly the input (so ASan sees any read past the data), a
 *	writer whose buffer sits between guard bytes, and the properties every
 *	Skip/Dump/Parse must keep.
 */
#ifndef KIV_MPEG_FUZZ_H
#define KIV_MPEG_FUZZ_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiv/mpeg.h"

namespace mpegfuzz {

inline void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

/* A reader over exactly size bytes of its own. */
struct Reader {
    Reader(const uint8_t *data, size_t size) {
        bs = BitStreamNew(static_cast<int>(size));
        if (size)
            std::memcpy(bs->buffer, data, size);
        bs->endDataPtr = bs->buffer + size;
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Reader() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    int tell() const { return static_cast<int>(bp->offsetPtr - bs->buffer); }
    void seek(int at) { BitParserSeek(bp, at); }
    BitStream *bs;
    BitParser *bp;
};

/*
 * The offsets of input worth trying a header at: the first `lead` (every
 * cut of a start code at the front) and those of each 00 00 01 prefix, the
 * only places a header can begin (at any other offset every operation fails
 * on the prefix alone, the same way), plus the end; at most `most`, in
 * increasing order. Bounding the offsets bounds the work of one input.
 */
inline std::vector<int> StartCodeOffsets(const std::vector<uint8_t> &input, int lead, int most) {
    std::vector<int> at;
    int n = static_cast<int>(input.size());
    for (int i = 0; i <= n && static_cast<int>(at.size()) < most; i++)
        if (i < lead || i == n ||
            (i + 2 < n && input[i] == 0 && input[i + 1] == 0 && input[i + 2] == 1))
            at.push_back(i);
    return at;
}

/* A writer of capacity bytes whose stream is a view into a guarded allocation. */
struct Writer {
    static constexpr int kGuard = 32;
    static constexpr uint8_t kGuardByte = 0x5A;
    explicit Writer(int capacity) : capacity(capacity) {
        memory = static_cast<uint8_t *>(std::malloc(capacity + 2 * kGuard));
        std::memset(memory, kGuardByte, capacity + 2 * kGuard);
        bs = KivBitStreamNewView(memory + kGuard, capacity, 0, nullptr);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Writer() {
        for (int i = 0; i < kGuard; i++) {
            Check(memory[i] == kGuardByte);
            Check(memory[kGuard + capacity + i] == kGuardByte);
        }
        BitParserFree(bp);
        BitStreamFree(bs);
        std::free(memory);
    }
    int length() const { return static_cast<int>(bs->endDataPtr - bs->buffer); }
    /* Empties the writer for another use (the guards are checked when it goes). */
    void reset() {
        bs->endDataPtr = bs->buffer;
        BitParserWrap(bp, bs);
    }
    int capacity;
    uint8_t *memory;
    BitStream *bs;
    BitParser *bp;
};

/*
 * A record of the library's kind T kept for the whole run: allocated once
 * (by New, never freed) instead of for every input, and brought back to
 * the state New gave it by reset(), so that no input sees what another
 * left. The audio records are several KiB each: allocated per input, their
 * allocation, zero fill and page faults cost a tenth of a target's time.
 */
template <class T, T *(*New)()> struct Kept {
    T *record = New();
    const T fresh = *record;
    T *reset() {
        *record = fresh;
        return record;
    }
};

/*
 * The shared properties of one header kind at offset `at` of the input:
 * Skip, Dump and Parse answer the same, a failure leaves the cursor where
 * it was, a success moves it by the answer and never past the data, and a
 * Dump copies exactly those bytes. Returns Parse's answer, the record in hdr.
 */
template <class H>
int CheckOperations(Reader &r, Writer &w, int at, int (*skip)(BitParser *),
                    int (*dump)(BitParser *, BitParser *), int (*parse)(BitParser *, H *), H *hdr) {
    int size = static_cast<int>(r.bs->endDataPtr - r.bs->buffer);
    Check(w.capacity > size);
    w.reset();
    r.seek(at);
    int skipped = skip(r.bp);
    int afterSkip = r.tell();
    r.seek(at);
    int dumped = dump(r.bp, w.bp);
    int afterDump = r.tell();
    r.seek(at);
    int parsed = parse(r.bp, hdr);
    int afterParse = r.tell();
    Check(r.bp->bitCount == 0);
    if (parsed >= 0) {
        Check(at + parsed <= size);
        Check(afterParse == at + parsed);
        Check(afterSkip == afterParse && afterDump == afterParse);
        Check(skipped == parsed);
        Check(dumped == parsed);
        Check(w.length() == parsed);
        Check(std::memcmp(w.bs->buffer, r.bs->buffer + at, parsed) == 0);
    } else {
        Check(afterParse == at);
        /* Skip and Dump do not decode fields: only Parse can refuse an f-code. */
        if (parsed != MPEG_BAD_F_CODE)
            Check(skipped == parsed && dumped == parsed);
        if (skipped < 0)
            Check(afterSkip == at);
        if (dumped < 0)
            Check(afterDump == at && w.length() == 0);
    }
    return parsed;
}

/*
 * Encode of a parsed record, then Parse of what was written, gives the same
 * record; an output one byte too small is refused with nothing written.
 */
template <class H>
void CheckReencode(H *hdr, int (*encode)(H *, BitParser *), int (*parse)(BitParser *, H *),
                   bool (*same)(const H &, const H &)) {
    Writer w(256);
    int n = encode(hdr, w.bp);
    Check(n > 0 && n == w.length() && !Bp_WriteOverrun(w.bp));
    Writer tight(n - 1);
    Check(encode(hdr, tight.bp) == MPEG_NO_ROOM && tight.length() == 0);
    Reader back(w.bs->buffer, static_cast<size_t>(n));
    H again = *hdr;
    Check(parse(back.bp, &again) == n);
    Check(same(*hdr, again));
}

} // namespace mpegfuzz

#endif
