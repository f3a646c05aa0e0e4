/*
 * mpeg_hdr.h --
 *
 *	The machinery shared by the video header operations: locating a header
 *	under the cursor (start code, fixed part, the start code that ends
 *	it), Skip, Dump and Find built on that, and the command-side helpers
 *	that turn the negative results into messages.
 *
 *	Locating first and moving afterwards is what keeps the cursor
 *	unchanged on every failure: nothing is read or written until the whole
 *	fixed part is known to lie inside the data (and, for a Dump, the whole
 *	extent to fit in the output).
 */
#ifndef KIV_MPEG_HDR_H
#define KIV_MPEG_HDR_H

#include <cstddef>
#include <cstdint>

#include "kiv/cmd.h"
#include "kiv/mpeg.h"

namespace kiv::mpeg {

/* Data bytes between the cursor and the end of the data (0 when the cursor is past it). */
inline ptrdiff_t DataLeft(const BitParser *bp) {
    ptrdiff_t n = bp->bs->endDataPtr - bp->offsetPtr;
    return n > 0 ? n : 0;
}

/* Bytes a writer can still store before the end of its buffer. */
inline ptrdiff_t RoomLeft(const BitParser *bp) {
    ptrdiff_t n = bp->bs->endBufPtr - bp->offsetPtr;
    return n > 0 ? n : 0;
}

/* The start-code value whose 00 00 01 begins at p (four bytes readable). */
inline uint32_t CodeAt(const uint8_t *p) { return 0x100u | p[3]; }

inline bool IsSlice(uint32_t code) {
    return code >= MPEG_SLICE_MIN_START_CODE && code <= MPEG_SLICE_MAX_START_CODE;
}

struct HeaderKind {
    uint32_t startCode;
    /*
     * Size in bytes of the fixed part of the header at p (start code
     * included), given the avail bytes present; -1 when the data ends
     * before the fixed part does (or before its size can be known).
     */
    ptrdiff_t (*fixedSize)(const uint8_t *p, ptrdiff_t avail);
    /* The start codes that end the header's extension/user data (the end code always does). */
    bool (*stops)(uint32_t code);
};

/* Where a header under the cursor lies; status is 0 or a negative MPEG_ result. */
struct Extent {
    int status;
    const uint8_t *start;    /* first byte of its start code */
    const uint8_t *fixedEnd; /* one past its fixed part */
    const uint8_t *end;      /* the start code that ends it, or the end of the data */
};

/* Locates the header of kind under bp's cursor without moving anything. */
Extent Locate(const BitParser *bp, const HeaderKind &kind);

/* Skip: moves the cursor to the extent's end; the bytes advanced or a negative result. */
int SkipHeader(BitParser *bp, const HeaderKind &kind);

/*
 * Dump: copies the extent to out's cursor (out's end of data follows) and
 * moves both cursors past it; MPEG_NO_ROOM (nothing done) when out cannot
 * hold it.
 */
int DumpHeader(BitParser *in, BitParser *out, const HeaderKind &kind);

/*
 * Find: the bytes before the next code for which isWanted holds, cursor on
 * it. At a sequence end code -1, the cursor after it, or on it when
 * backUpAtEnd; at the end of the data -1, the cursor where the scan
 * stopped.
 */
int FindHeader(BitParser *bp, bool (*isWanted)(uint32_t code), bool backUpAtEnd);

/* Writes 00 00 01 and the code byte at a writer's cursor (room checked by the caller). */
void PutStartCode(BitParser *bp, uint32_t code);

/*
 * Prepares a reader to decode the fixed fields after a located start code:
 * cursor just after the four code bytes, empty register. Finish restores
 * the overrun flags (a refill may look at bytes after the fixed part; they
 * are never used) and puts the cursor on the extent's end.
 */
class FieldReader {
  public:
    FieldReader(BitParser *bp, const Extent &e) : bp_(bp), e_(e), overrun_(bp->overrun) {
        bp->offsetPtr = const_cast<uint8_t *>(e.start) + 4;
        bp->bitCount = 0;
        bp->currentBits = 0;
    }
    uint32_t get(int n) { return Bp_GetBits(bp_, n); }
    /* Success: the bytes advanced. */
    int finish() {
        reset(e_.end);
        return static_cast<int>(e_.end - e_.start);
    }
    /* Failure: the cursor back on the start code, and the given result. */
    int refuse(int result) {
        reset(e_.start);
        return result;
    }

  private:
    void reset(const uint8_t *at) {
        bp_->offsetPtr = const_cast<uint8_t *>(at);
        bp_->bitCount = 0;
        bp_->currentBits = 0;
        bp_->overrun = overrun_;
    }
    BitParser *bp_;
    Extent e_;
    uint32_t overrun_;
};

/*
 * The command result of a Skip/Dump/Parse/Encode: the count as "%d", or
 * the message of a negative result: notAtCode (formatted with the command
 * name) for MPEG_NO_START_CODE, an end-of-data, f-code or no-room message
 * naming `what` ("sequence header" ...) for the others. Each error also
 * sets -errorcode {KIV MPEG <reason>}.
 */
int HeaderResult(Cmd &c, int result, const char *notAtCode, const char *what);

/* Sets a formatted message with -errorcode {KIV MPEG reason}; answers TCL_ERROR. */
int MpegError(Cmd &c, const char *reason, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Refuses a value outside [low, high] with the command's message; answers false to chain. */
bool InRange(Cmd &c, int value, int low, int high, const char *what);

} // namespace kiv::mpeg

#endif
