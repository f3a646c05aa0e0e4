/*
 * mpegvidx.h --
 *
 *	The MPEG video index: one 12-byte entry per picture (its position and
 *	length in the stream, its type and the relative positions of the
 *	pictures it is predicted from), built by a script while it walks the
 *	stream, stored beside the video in a BitStream and read back, and used
 *	to find the reference pictures that must be decoded before picture n.
 *
 *	Stored form: a 32-bit little-endian count, then count entries of 12
 *	bytes: numRefs, type, pastOffset, nextOffset (one byte each), offset and
 *	length (32-bit little-endian each). Every field is written and read one
 *	by one, so the form does not depend on the host's layout.
 *
 *	Every picture number is checked against the capacity and every
 *	reference against the index before use; nothing outside the entry array
 *	is ever touched.
 */
#ifndef KIV_MPEGVIDX_H
#define KIV_MPEGVIDX_H

#include <stdint.h>

#include "kiv/bitstream.h"
#include "kiv/export.h"
#include "kiv/mpeg.h"

/* Bytes of one stored entry and of the count word before them. */
#define MPEG_VIDX_ENTRY_BYTES 12
#define MPEG_VIDX_COUNT_BYTES 4

/* The largest capacity an index may be given (keeps every allocation and byte size in range). */
#define MPEG_VIDX_MAX_CAPACITY (1 << 24)

/* Results of the index operations besides 0 (done) and 1 (the table is full). */
enum {
    MPEG_VIDX_BAD_FRAME = -1, /* a picture number outside [0, capacity) */
    MPEG_VIDX_BAD_REF =
        -2, /* a reference outside the index, never added, or not reaching an I-picture */
    MPEG_VIDX_BAD_OFFSET = -3,  /* a relative position outside [-128, 127] */
    MPEG_VIDX_TOO_DEEP = -4,    /* more than 255 references would be needed */
    MPEG_VIDX_NO_ROOM = -5,     /* encode: the stream cannot hold the stored form */
    MPEG_VIDX_END_OF_DATA = -6, /* parse: the stored form is cut off */
    MPEG_VIDX_BAD_DATA = -7, /* parse: a negative count, a type other than 0 to 3, or a count above
                                the largest capacity */
    MPEG_VIDX_NO_MEMORY = -8,
    MPEG_VIDX_BEYOND_COUNT = -9 /* encode: a picture was added at or beyond count */
};

typedef struct MpegVideoIndexEntry {
    uint8_t numRefs;   /* pictures to decode before this one: 0 for an I-picture */
    uint8_t type;      /* 1 I, 2 P, 3 B; 0 for an entry never added */
    int8_t pastOffset; /* past reference, relative to this entry */
    int8_t nextOffset; /* next reference, relative to this entry */
    int32_t offset;    /* the picture's position, in the unit the script chose */
    int32_t length;    /* the length of the picture's data */
} MpegVideoIndexEntry;

typedef struct MpegVideoIndex {
    MpegVideoIndexEntry *table; /* capacity entries, zero-filled when made */
    int32_t count;              /* entries added (at most capacity) */
    int32_t capacity;           /* entries the table holds */
} MpegVideoIndex;

/* A zero-filled index of capacity entries (0 to MPEG_VIDX_MAX_CAPACITY), or NULL. */
KIV_EXPORT MpegVideoIndex *MpegVideoIndexNew(int capacity);
KIV_EXPORT void MpegVideoIndexFree(MpegVideoIndex *index);

/*
 * Changes the room to capacity entries, keeping those that fit (new ones
 * are zero); count is cut to the capacity. 0, or MPEG_VIDX_BAD_FRAME for a
 * capacity outside [0, MPEG_VIDX_MAX_CAPACITY], or MPEG_VIDX_NO_MEMORY (the
 * index unchanged).
 */
KIV_EXPORT int MpegVideoIndexResize(MpegVideoIndex *index, int capacity);

/*
 * Fills entry frameNum and counts it: 0; 1 with nothing changed when count
 * has reached the capacity; a negative result with nothing changed when
 * frameNum is outside the table, an offset does not fit a byte, or (for a
 * P or B picture) the past reference is outside the table, was never
 * added, or already needs 255 references.
 */
KIV_EXPORT int MpegVideoIndexTableAdd(MpegVideoIndex *index, int frameNum, int offset, int type,
                                      int length, int pastOffset, int nextOffset);

/*
 * Appends to out, at its count, the chain of past references of picture
 * frameNum of in, ending with the I-picture: 0 when the I-picture was
 * appended, 1 when out filled up first, or MPEG_VIDX_BAD_FRAME /
 * MPEG_VIDX_BAD_REF (a reference outside the table, never added, or a
 * chain longer than the table: entries appended so far stay).
 */
KIV_EXPORT int MpegVideoIndexFindRefs(MpegVideoIndex *in, MpegVideoIndex *out, int frameNum);

/*
 * Writes the stored form at the writer's byte cursor (pending bits are
 * first padded to a byte) and moves the cursor past it; the stream's end
 * of data is moved up to the cursor. The stored form holds entries 0 to
 * count - 1 only, so an index with a picture added at or beyond count (the
 * pictures were not numbered 0, 1, 2 ...) is refused rather than stored
 * without it. The bytes written, or MPEG_VIDX_NO_ROOM /
 * MPEG_VIDX_BEYOND_COUNT with nothing written.
 */
KIV_EXPORT int MpegVideoIndexEncode(MpegVideoIndex *index, BitParser *bp);

/*
 * Reads a stored form at the reader's byte cursor into index (grown to at
 * least count entries; entries past count are cleared) and moves the cursor
 * past it. The bytes read, or MPEG_VIDX_END_OF_DATA / MPEG_VIDX_BAD_DATA /
 * MPEG_VIDX_NO_MEMORY with the index and the cursor unchanged.
 */
KIV_EXPORT int MpegVideoIndexParse(BitParser *bp, MpegVideoIndex *index);

/* Command procedures, in the order of the package table. */
KIV_DECLARE_MPEG_CMD(MpegVideoIndexNewCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexParseCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexEncodeCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexTableAddCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexResizeCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexFindrefsCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexNumrefsCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexGetTypeCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexGetOffsetCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexGetLengthCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexGetPastCmd);
KIV_DECLARE_MPEG_CMD(MpegVideoIndexGetNextCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegVideoIndex> { static constexpr const char *prefix = "kivMpgVI_"; };
#endif

#endif
