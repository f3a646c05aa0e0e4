/*
 * filter.h --
 *
 *	BitStreamFilter: a list of byte ranges (offset, length) of a file and a
 *	resumable scan over them. A filter gathers one elementary stream out of
 *	a multiplexed file chunk by chunk: each gather call fills a destination
 *	BitStream with the next bytes of the ranges, in entry order, and records
 *	where it stopped so that the next call goes on from there.
 *
 *	Scan state. scanRemaining is -1 before the scan starts (the next gather
 *	begins with entry 0). Otherwise the scan is in entry scanIndex, whose
 *	next byte is at file offset scanOffset with scanRemaining bytes of the
 *	entry left. scanIndex == numOfEntries means the scan is finished; a
 *	finished scan has scanRemaining 0 and scanOffset at the end of the last
 *	entry.
 *
 *	Every entry satisfies offset >= 0, length >= 0 and offset + length <=
 *	INT32_MAX: BitStreamFilterAdd and the readers refuse anything else, so
 *	file offsets never overflow. Entries need not be sorted or disjoint.
 *
 *	Filter file (all words 32-bit little-endian, written field by field):
 *	capacity, numOfEntries, scanIndex, scanOffset, scanRemaining, a
 *	reserved word (written 0, ignored on reading), then numOfEntries pairs
 *	(offset, length). The scan travels with the filter. A reader sets
 *	capacity to the number of entries read.
 */
#ifndef KIV_FILTER_H
#define KIV_FILTER_H

#include <stdint.h>
#include <stdio.h>
#include <tcl.h>

#include "kiv/bitstream.h"
#include "kiv/export.h"

typedef struct BitStreamFilterEntry {
    int32_t offset; /* absolute byte offset in the file */
    int32_t length; /* number of bytes */
} BitStreamFilterEntry;

typedef struct BitStreamFilter {
    int32_t capacity;      /* entries the entry array can hold */
    int32_t numOfEntries;  /* entries in use */
    int32_t scanIndex;     /* entry the scan is in; numOfEntries when finished */
    int32_t scanOffset;    /* file offset of the next byte to take (scanRemaining != -1) */
    int32_t scanRemaining; /* bytes still to take from entry scanIndex; -1 before the start */
    BitStreamFilterEntry *entries; /* capacity entries (NULL when capacity is 0) */
} BitStreamFilter;

/* Size of the filter file header and of one entry, in bytes. */
#define KIV_FILTER_HEADER_BYTES 24
#define KIV_FILTER_ENTRY_BYTES 8

/* Results of the filter operations (0 or a count on success). */
enum {
    KIV_FILTER_FULL = -1,      /* add: the entry array is full */
    KIV_FILTER_BAD_ENTRY = -2, /* add: negative offset or length, or the end passes INT32_MAX */
    KIV_FILTER_IO_ERROR = -3,  /* the file or channel reported an error */
    KIV_FILTER_TRUNCATED = -4, /* read: the file ended inside the header or an entry */
    KIV_FILTER_CORRUPT = -5,   /* read: impossible counts, entries or scan state */
    KIV_FILTER_NO_SOURCE = -6, /* gather: the source cannot supply the next byte of a range */
    KIV_FILTER_BAD_OFFSET = -7 /* gather: the destination offset is outside the stream */
};

/* A filter with no entries, a fresh scan and room for capacity entries; NULL if capacity < 0. */
KIV_EXPORT BitStreamFilter *BitStreamFilterNew(int capacity);
/* Releases the entry array and the record (NULL is ignored). */
KIV_EXPORT void BitStreamFilterFree(BitStreamFilter *filter);
/*
 * Appends (offset, length): 0, KIV_FILTER_FULL or KIV_FILTER_BAD_ENTRY
 * (filter unchanged). When the scan had finished, it goes on with the new
 * entry, so a filter can grow while it is being gathered.
 */
KIV_EXPORT int BitStreamFilterAdd(BitStreamFilter *filter, int offset, int length);
/*
 * Gives the entry array room for exactly capacity entries, keeping those
 * that fit. A scan that was in a dropped entry becomes finished. Answers 0,
 * or -1 (unchanged) for a negative capacity or no memory.
 */
KIV_EXPORT int BitStreamFilterResize(BitStreamFilter *filter, int capacity);
/* Rewinds the scan: scanRemaining -1, scanIndex 0, scanOffset 0. */
KIV_EXPORT void BitStreamFilterStartScan(BitStreamFilter *filter);

/*
 * Write the filter in the filter file layout: 0, or KIV_FILTER_IO_ERROR
 * (the file may then hold part of the filter).
 */
KIV_EXPORT int BitStreamFilterWrite(FILE *file, BitStreamFilter *filter);
KIV_EXPORT int BitStreamFilterChannelWrite(BitStreamFilter *filter, Tcl_Channel channel);
/*
 * Read a filter file into filter, replacing its entries and scan state.
 * Answers 0, or KIV_FILTER_IO_ERROR,
 * KIV_FILTER_TRUNCATED or KIV_FILTER_CORRUPT, in which case the filter is
 * left exactly as it was. Memory grows with the entries actually present,
 * never with the count the header claims.
 */
KIV_EXPORT int BitStreamFilterRead(FILE *file, BitStreamFilter *filter);
KIV_EXPORT int BitStreamFilterChannelRead(BitStreamFilter *filter, Tcl_Channel channel);
/* Checks a filter's counts, entries and scan state: 0 when sound, else KIV_FILTER_CORRUPT. */
KIV_EXPORT int BitStreamFilterCheck(const BitStreamFilter *filter);

/*
 * Gathering. Each places the next bytes of the scan at bs->buffer + offset
 * on, as many as fit before the end of the buffer, sets bs->endDataPtr
 * after them and answers their count; 0 (nothing changed) once the scan is
 * finished. The sources seek to each range's absolute offset (from the
 * start) before reading it.
 *
 * When the source cannot supply a byte of the current range (the range
 * lies past the end of the file, or outside what src holds), the gather
 * stops there: the bytes already placed stay, the scan records the position
 * after them, and the answer is their count, or KIV_FILTER_NO_SOURCE when
 * there were none (then bs is unchanged). An offset outside [0, size]
 * answers KIV_FILTER_BAD_OFFSET and a filter that fails
 * BitStreamFilterCheck KIV_FILTER_CORRUPT, both without any change.
 */
KIV_EXPORT int BitStreamChannelFilterIn(BitStream *bs, Tcl_Channel channel, int offset,
                                        BitStreamFilter *filter);
KIV_EXPORT int BitStreamFileFilterIn(BitStream *bs, FILE *file, int offset,
                                     BitStreamFilter *filter);
/*
 * The same from the stream src, whose data holds the file's bytes from file
 * position srcOffset on (range offset o is src->buffer[o - srcOffset]).
 * Only src's data (up to endDataPtr) is read. A length > 0 smaller than the
 * room left in dest limits the bytes taken by this call.
 */
KIV_EXPORT int BitStreamDumpUsingFilter(BitStream *src, int srcOffset, BitStream *dest,
                                        int destOffset, int length, BitStreamFilter *filter);

#define KIV_DECLARE_FILTER_CMD(name)                                                               \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_FILTER_CMD(BitStreamFilterNewCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterFreeCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterAddCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterResizeCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterStartScanCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterChannelReadCmd);
KIV_DECLARE_FILTER_CMD(BitStreamFilterChannelWriteCmd);
KIV_DECLARE_FILTER_CMD(BitStreamChannelFilterInCmd);
KIV_DECLARE_FILTER_CMD(BitStreamDumpUsingFilterCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<BitStreamFilter> { static constexpr const char *prefix = "kivFilter"; };
#endif

#endif /* KIV_FILTER_H */
