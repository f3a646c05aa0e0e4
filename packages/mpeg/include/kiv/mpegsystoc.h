/*
 * mpegsystoc.h --
 *
 *	Table of contents of an MPEG-1 system stream: for every audio (stream
 *	ids 0xC0..0xDF) and video (0xE0..0xEF) stream met, the file location of
 *	each packet's payload as a BitStreamFilter segment and the packet's
 *	presentation time. The "id" of a stream is its stream id minus 0xC0
 *	(0..31 audio, 32..47 video).
 *
 *	The TOC owns its entries, their filters and time arrays.
 */
#ifndef KIV_MPEGSYSTOC_H
#define KIV_MPEGSYSTOC_H

#include "kiv/filter.h"
#include "kiv/mpegsys.h"

#define MPEG_TOC_STREAMS 48
/* Header of the TOC file and the fixed part of each entry, in bytes. */
#define MPEG_TOC_HEADER_BYTES 200
#define MPEG_TOC_ENTRY_BYTES 16

typedef struct MpegSysTocEntry {
    int32_t count;           /* packets recorded */
    int32_t capacity;        /* room in times */
    BitStreamFilter *filter; /* one segment (payload offset, length) per packet */
    float *times;            /* presentation time of each packet, seconds; -1.0: none */
} MpegSysTocEntry;

typedef struct MpegSysToc {
    int32_t numVideoStreams;
    int32_t numAudioStreams;
    MpegSysTocEntry *streams[MPEG_TOC_STREAMS];
} MpegSysToc;

/* Results of MpegSysTocAdd besides the end code 0x1B9 and 0 (end of data). */
enum {
    MPEG_TOC_INCOMPLETE = -1, /* a packet is cut by the end of the data; cursor on its start code */
    MPEG_TOC_BAD_OFFSET = -2, /* a payload would lie past file offset INT32_MAX, or no memory */
};

/* Results of MpegSysTocReadFile / MpegSysTocWriteFile. */
enum {
    MPEG_TOC_OK = 0,
    MPEG_TOC_NO_FILE = -1,   /* cannot open or create the file */
    MPEG_TOC_IO_ERROR = -2,  /* a read or write failed */
    MPEG_TOC_TRUNCATED = -3, /* the file ends inside a record */
    MPEG_TOC_CORRUPT = -4    /* impossible counts, flags, segments or scan state */
};

KIV_EXPORT MpegSysToc *MpegSysTocNew(void);
KIV_EXPORT void MpegSysTocFree(MpegSysToc *toc);
/*
 * Indexes the audio and video packets from the cursor on; offset is the file
 * position of the cursor. Answers 0x1B9 at the system end code (cursor after
 * it), 0 at the end of the data (cursor before its last three bytes, which
 * may begin a start code), or MPEG_TOC_INCOMPLETE / MPEG_TOC_BAD_OFFSET
 * with the cursor on the start code of the packet not recorded.
 */
KIV_EXPORT int MpegSysTocAdd(BitParser *bp, MpegSysToc *toc, int offset);
/* The stream's filter (owned by the TOC), or NULL when id is outside 0..47 or has no entry. */
KIV_EXPORT BitStreamFilter *MpegSysTocGetFilter(MpegSysToc *toc, int id);
/* Payload offset of the packet before the first one whose time is >= time; -1 when none. */
KIV_EXPORT int MpegSysTocGetOffset(MpegSysToc *toc, int id, double time);
/* 1, or 0 when the file cannot be created or written. */
KIV_EXPORT int MpegSysTocWrite(MpegSysToc *toc, const char *path);
/* 1, or 0 when the file cannot be opened or is not a sound TOC file (toc then unchanged). */
KIV_EXPORT int MpegSysTocRead(MpegSysToc *toc, const char *path);
/* The same with a detailed MPEG_TOC_* result. */
KIV_EXPORT int MpegSysTocWriteFile(MpegSysToc *toc, const char *path);
KIV_EXPORT int MpegSysTocReadFile(MpegSysToc *toc, const char *path);

KIV_DECLARE_MPEG_CMD(MpegSysTocNewCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocFreeCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocAddCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocGetOffsetCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocGetFilterCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocListFiltersCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocWriteCmd);
KIV_DECLARE_MPEG_CMD(MpegSysTocReadCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<MpegSysToc> { static constexpr const char *prefix = "kivMpgToc"; };
#endif

#endif
