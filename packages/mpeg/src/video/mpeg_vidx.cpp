/*
 * mpeg_vidx.cpp --
 *
 *	The MPEG video index: the table of picture entries, the walk along the
 *	past references, its stored form, and its 13 commands.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/mpegvidx.h"
#include "mpeg_hdr.h"

using namespace kiv;
using namespace kiv::mpeg;

namespace {

bool ValidCapacity(int capacity) { return capacity >= 0 && capacity <= MPEG_VIDX_MAX_CAPACITY; }

bool InTable(const MpegVideoIndex *index, int64_t frameNum) {
    return frameNum >= 0 && frameNum < index->capacity;
}

/* A zero-filled table of n entries (at least one byte is asked for, so 0 is not a failure). */
MpegVideoIndexEntry *NewTable(int n) {
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    return static_cast<MpegVideoIndexEntry *>(std::calloc(count, sizeof(MpegVideoIndexEntry)));
}

void PutLe32(uint8_t *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetLe32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

MpegVideoIndex *MpegVideoIndexNew(int capacity) {
    if (!ValidCapacity(capacity))
        return nullptr;
    auto *index = static_cast<MpegVideoIndex *>(std::calloc(1, sizeof(MpegVideoIndex)));
    if (!index)
        return nullptr;
    index->table = NewTable(capacity);
    if (!index->table) {
        std::free(index);
        return nullptr;
    }
    index->capacity = capacity;
    return index;
}

void MpegVideoIndexFree(MpegVideoIndex *index) {
    if (!index)
        return;
    std::free(index->table);
    std::free(index);
}

int MpegVideoIndexResize(MpegVideoIndex *index, int capacity) {
    if (!ValidCapacity(capacity))
        return MPEG_VIDX_BAD_FRAME;
    MpegVideoIndexEntry *table = NewTable(capacity);
    if (!table)
        return MPEG_VIDX_NO_MEMORY;
    int keep = capacity < index->capacity ? capacity : index->capacity;
    if (keep > 0)
        std::memcpy(table, index->table, static_cast<size_t>(keep) * sizeof(MpegVideoIndexEntry));
    std::free(index->table);
    index->table = table;
    index->capacity = capacity;
    if (index->count > capacity)
        index->count = capacity;
    return 0;
}

/*
 * MpegVideoIndexTableAdd --
 *	numRefs of a P or B picture is that of its past reference plus one,
 *	so the reference must be inside the table and added before it; a
 *	chain deeper than a byte holds is refused rather than wrapped.
 */
int MpegVideoIndexTableAdd(MpegVideoIndex *index, int frameNum, int offset, int type, int length,
                           int pastOffset, int nextOffset) {
    if (index->count >= index->capacity)
        return 1;
    if (!InTable(index, frameNum))
        return MPEG_VIDX_BAD_FRAME;
    if (pastOffset < -128 || pastOffset > 127 || nextOffset < -128 || nextOffset > 127)
        return MPEG_VIDX_BAD_OFFSET;
    int numRefs = 0;
    if (type != MPEG_I_PICTURE) {
        int64_t past = static_cast<int64_t>(frameNum) + pastOffset;
        if (pastOffset == 0 || !InTable(index, past) || index->table[past].type == 0)
            return MPEG_VIDX_BAD_REF;
        numRefs = index->table[past].numRefs + 1;
        if (numRefs > 255)
            return MPEG_VIDX_TOO_DEEP;
    }
    MpegVideoIndexEntry &e = index->table[frameNum];
    e.numRefs = static_cast<uint8_t>(numRefs);
    e.type = static_cast<uint8_t>(type);
    e.pastOffset = static_cast<int8_t>(pastOffset);
    e.nextOffset = static_cast<int8_t>(nextOffset);
    e.offset = offset;
    e.length = length;
    index->count++;
    return 0;
}

/*
 * MpegVideoIndexFindRefs --
 *	A chain can take at most capacity steps without visiting an entry
 *	twice, so a longer one is a loop in a corrupt index and is refused.
 */
int MpegVideoIndexFindRefs(MpegVideoIndex *in, MpegVideoIndex *out, int frameNum) {
    if (!InTable(in, frameNum))
        return MPEG_VIDX_BAD_FRAME;
    int64_t at = frameNum;
    for (int steps = 0; in->table[at].type != MPEG_I_PICTURE; steps++) {
        if (in->table[at].type == 0 || steps >= in->capacity)
            return MPEG_VIDX_BAD_REF;
        int64_t past = at + in->table[at].pastOffset;
        if (!InTable(in, past) || in->table[past].type == 0)
            return MPEG_VIDX_BAD_REF;
        if (out->count >= out->capacity)
            return 1;
        out->table[out->count++] = in->table[past];
        at = past;
    }
    return 0;
}

int MpegVideoIndexEncode(MpegVideoIndex *index, BitParser *bp) {
    int64_t bytes =
        MPEG_VIDX_COUNT_BYTES + static_cast<int64_t>(index->count) * MPEG_VIDX_ENTRY_BYTES;
    for (int i = index->count; i < index->capacity; i++)
        if (index->table[i].type != 0)
            return MPEG_VIDX_BEYOND_COUNT;
    int pending = bp->bitCount > 0 ? (bp->bitCount + 7) / 8 : 0;
    if (RoomLeft(bp) < bytes + pending)
        return MPEG_VIDX_NO_ROOM;
    if (pending)
        Bp_OutByteAlign(bp);
    uint8_t *p = bp->offsetPtr;
    PutLe32(p, index->count);
    p += MPEG_VIDX_COUNT_BYTES;
    for (int i = 0; i < index->count; i++, p += MPEG_VIDX_ENTRY_BYTES) {
        const MpegVideoIndexEntry &e = index->table[i];
        p[0] = e.numRefs;
        p[1] = e.type;
        p[2] = static_cast<uint8_t>(e.pastOffset);
        p[3] = static_cast<uint8_t>(e.nextOffset);
        PutLe32(p + 4, e.offset);
        PutLe32(p + 8, e.length);
    }
    bp->offsetPtr = p;
    if (bp->bs->endDataPtr < p)
        bp->bs->endDataPtr = p;
    return static_cast<int>(bytes);
}

/*
 * MpegVideoIndexParse --
 *	Everything is checked before the index changes: the count word and all
 *	count entries must lie inside the data (so a corrupt count cannot ask
 *	for more memory than the data could fill) and every type byte be 0 to 3.
 */
int MpegVideoIndexParse(BitParser *bp, MpegVideoIndex *index) {
    BitParser at = *bp;
    Bp_ByteAlign(&at);
    ptrdiff_t left = DataLeft(&at);
    if (left < MPEG_VIDX_COUNT_BYTES)
        return MPEG_VIDX_END_OF_DATA;
    const uint8_t *p = at.offsetPtr;
    int32_t count = GetLe32(p);
    if (count < 0 || count > MPEG_VIDX_MAX_CAPACITY)
        return MPEG_VIDX_BAD_DATA;
    int64_t bytes = MPEG_VIDX_COUNT_BYTES + static_cast<int64_t>(count) * MPEG_VIDX_ENTRY_BYTES;
    if (left < bytes)
        return MPEG_VIDX_END_OF_DATA;
    p += MPEG_VIDX_COUNT_BYTES;
    for (int i = 0; i < count; i++)
        if (p[i * MPEG_VIDX_ENTRY_BYTES + 1] > MPEG_B_PICTURE)
            return MPEG_VIDX_BAD_DATA;
    if (count > index->capacity && MpegVideoIndexResize(index, count) < 0)
        return MPEG_VIDX_NO_MEMORY;
    std::memset(index->table, 0,
                static_cast<size_t>(index->capacity) * sizeof(MpegVideoIndexEntry));
    for (int i = 0; i < count; i++, p += MPEG_VIDX_ENTRY_BYTES) {
        MpegVideoIndexEntry &e = index->table[i];
        e.numRefs = p[0];
        e.type = p[1];
        e.pastOffset = static_cast<int8_t>(p[2]);
        e.nextOffset = static_cast<int8_t>(p[3]);
        e.offset = GetLe32(p + 4);
        e.length = GetLe32(p + 8);
    }
    index->count = count;
    at.offsetPtr += bytes;
    at.currentBits = 0;
    *bp = at;
    return static_cast<int>(bytes);
}

/* ---- Commands ---------------------------------------------------------------------- */

namespace {

constexpr const char *kNoIndex = "%s: no such MpegVideoIndex %s";
constexpr const char *kNoBitParser = "%s: no such bitparser %s";

/*
 * The command result of a negative index result: a message naming the
 * command, with -errorcode {KIV MPEG <reason>}.
 */
int IndexError(Cmd &c, int result) {
    switch (result) {
    case MPEG_VIDX_BAD_FRAME:
        return MpegError(c, "BAD_FRAME", "%s: picture number outside the video index", c.name());
    case MPEG_VIDX_BAD_REF:
        return MpegError(c, "BAD_REFERENCE",
                         "%s: past reference outside the video index or not added", c.name());
    case MPEG_VIDX_BAD_OFFSET:
        return MpegError(c, "BAD_OFFSET", "%s: relative position outside -128..127", c.name());
    case MPEG_VIDX_TOO_DEEP:
        return MpegError(c, "TOO_DEEP", "%s: more than 255 reference pictures", c.name());
    case MPEG_VIDX_NO_ROOM:
        return MpegError(c, "NO_ROOM", "%s: bitstream too small for the video index", c.name());
    case MPEG_VIDX_END_OF_DATA:
        return MpegError(c, "NOT_ENOUGH_DATA", "%s: video index cut off by the end of data",
                         c.name());
    case MPEG_VIDX_BEYOND_COUNT:
        return MpegError(c, "BEYOND_COUNT",
                         "%s: a picture lies beyond the count of the video index", c.name());
    case MPEG_VIDX_BAD_DATA: return MpegError(c, "BAD_DATA", "%s: corrupt video index", c.name());
    default: return MpegError(c, "NO_MEMORY", "%s: cannot allocate the video index", c.name());
    }
}

/* Checks a capacity word; answers false (with the message) to chain. */
bool CapacityWord(Cmd &c, int &capacity) {
    if (!c.integer(capacity))
        return false;
    if (!ValidCapacity(capacity))
        return c.fail("%s: table size must be 0 to %d", c.name(), MPEG_VIDX_MAX_CAPACITY);
    return true;
}

/*
 * A getter: "videoIndex frameNum", the picture number converted before the
 * handle is looked up; fmt applied to the field chosen by get.
 */
template <class Get> int GetField(Tcl_Interp *interp, int argc, const char *argv[], Get get) {
    Cmd c(interp, argc, argv);
    int frameNum;
    MpegVideoIndex *index;
    if (!c.usage("videoIndex frameNum", Colon::Plain))
        return TCL_ERROR;
    if (Tcl_GetInt(interp, argv[2], &frameNum) != TCL_OK)
        return TCL_ERROR;
    if (!c.handle(index, kNoIndex))
        return TCL_ERROR;
    if (!InTable(index, frameNum))
        return IndexError(c, MPEG_VIDX_BAD_FRAME);
    return get(c, index->table[frameNum]);
}

} // namespace

/* mpeg_video_index_new tableSize: a new empty index with room for tableSize pictures. */
int MpegVideoIndexNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int capacity;
    if (!c.usage("tableSize") || !CapacityWord(c, capacity))
        return TCL_ERROR;
    MpegVideoIndex *index = MpegVideoIndexNew(capacity);
    if (!index)
        return IndexError(c, MPEG_VIDX_NO_MEMORY);
    return c.newHandle(index);
}

int MpegVideoIndexFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegVideoIndex *index;
    if (!c.usage("videoIndex") || !c.take(index, kNoIndex))
        return TCL_ERROR;
    MpegVideoIndexFree(index);
    return c.ok();
}

/* mpeg_video_index_parse bitParser videoIndex: reads a stored index at the cursor. */
int MpegVideoIndexParseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    BitParser *bp;
    MpegVideoIndex *index;
    if (!c.usage("bitParser videoIndex") || !c.handle(bp, kNoBitParser) ||
        !c.handle(index, kNoIndex))
        return TCL_ERROR;
    int result = MpegVideoIndexParse(bp, index);
    return result < 0 ? IndexError(c, result) : c.ok();
}

/* mpeg_video_index_encode videoIndex bitParser: writes the stored index at the cursor. */
int MpegVideoIndexEncodeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegVideoIndex *index;
    BitParser *bp;
    if (!c.usage(3, "videoIndex FILE") || !c.handle(index, kNoIndex) || !c.handle(bp, kNoBitParser))
        return TCL_ERROR;
    int result = MpegVideoIndexEncode(index, bp);
    return result < 0 ? IndexError(c, result) : c.ok();
}

/*
 * mpeg_video_index_table_add videoIndex frameNum bitOffset type len
 * pastoffset nextoffset: the type word "i", "p" or "b"; any other word adds
 * nothing, and neither does a full table; both answer an empty result.
 */
int MpegVideoIndexTableAddCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int frameNum, v[4];
    MpegVideoIndex *index;
    if (!c.usage("videoIndex frameNum bitOffset type len pastoffset nextoffset"))
        return TCL_ERROR;
    if (Tcl_GetInt(interp, argv[2], &frameNum) != TCL_OK || !c.handle(index, kNoIndex))
        return TCL_ERROR;
    /* argv[4] is the type word; the others are integers, taken in order. */
    const int at[4] = {3, 5, 6, 7};
    for (int i = 0; i < 4; i++)
        if (Tcl_GetInt(interp, argv[at[i]], &v[i]) != TCL_OK)
            return TCL_ERROR;
    const char *word = argv[4];
    int type = std::strcmp(word, "i") == 0   ? MPEG_I_PICTURE
               : std::strcmp(word, "p") == 0 ? MPEG_P_PICTURE
               : std::strcmp(word, "b") == 0 ? MPEG_B_PICTURE
                                             : 0;
    if (type == 0)
        return c.ok();
    int result = MpegVideoIndexTableAdd(index, frameNum, v[0], type, v[1], v[2], v[3]);
    return result < 0 ? IndexError(c, result) : c.ok();
}

int MpegVideoIndexResizeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegVideoIndex *index;
    int capacity;
    if (!c.usage("videoIndex newSize") || !c.handle(index, kNoIndex) || !CapacityWord(c, capacity))
        return TCL_ERROR;
    int result = MpegVideoIndexResize(index, capacity);
    return result < 0 ? IndexError(c, result) : c.ok();
}

/*
 * mpeg_video_index_findrefs inVideoIndex outVideoIndex frameNum: appends
 * the reference chain of frameNum to out; a full out is not reported.
 */
int MpegVideoIndexFindrefsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int frameNum;
    MpegVideoIndex *in, *out;
    if (!c.usage("inVideoIndex outVideoIndex frameNum"))
        return TCL_ERROR;
    if (Tcl_GetInt(interp, argv[3], &frameNum) != TCL_OK || !c.handle(in, kNoIndex) ||
        !c.handle(out, kNoIndex))
        return TCL_ERROR;
    int result = MpegVideoIndexFindRefs(in, out, frameNum);
    return result < 0 ? IndexError(c, result) : c.ok();
}

int MpegVideoIndexNumrefsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, [](Cmd &c, const MpegVideoIndexEntry &e) {
        return c.resultf("%d", e.numRefs);
    });
}

/* The type as one character whose code is the type number (1, 2, 3); empty for an unused entry. */
int MpegVideoIndexGetTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, [](Cmd &c, const MpegVideoIndexEntry &e) {
        return e.type == 0 ? c.ok() : c.resultf("%c", e.type);
    });
}

int MpegVideoIndexGetOffsetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv,
                    [](Cmd &c, const MpegVideoIndexEntry &e) { return c.resultf("%d", e.offset); });
}

int MpegVideoIndexGetLengthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv,
                    [](Cmd &c, const MpegVideoIndexEntry &e) { return c.resultf("%d", e.length); });
}

int MpegVideoIndexGetPastCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, [](Cmd &c, const MpegVideoIndexEntry &e) {
        return c.resultf("%d", e.pastOffset);
    });
}

int MpegVideoIndexGetNextCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField(interp, argc, argv, [](Cmd &c, const MpegVideoIndexEntry &e) {
        return c.resultf("%d", e.nextOffset);
    });
}
