/*
 * block.h --
 *
 *	Reference-counted memory blocks. An object that owns pixel or byte
 *	memory holds one reference to its block; every view onto that memory (an
 *	image clip, a cast between a stream and an image, a shared stream buffer)
 *	holds another. The memory goes away when the last holder lets go, so a
 *	view used after its parent was freed still reads valid memory instead of
 *	freed memory.
 *
 *	A block either carries its bytes inline (KivBlockNew) or wraps memory
 *	that something else released (KivBlockWrap: a mapped file, a foreign
 *	buffer), with a release function called once at the end.
 */
#ifndef KIV_BLOCK_H
#define KIV_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "kiv/export.h"

typedef struct KivBlock KivBlock;
typedef void KivBlockReleaseFn(void *data, size_t size, void *context);

struct KivBlock {
    int64_t refs;
    size_t size;             /* usable bytes at data */
    unsigned char *data;     /* start of the memory */
    KivBlockReleaseFn *release; /* NULL for an inline block */
    void *context;
};

/*
 * A new block of size bytes with one reference, its memory uninitialised
 * (zeroed when zero is non-zero), aligned to 64 bytes; NULL when the
 * allocation fails.
 */
KIV_EXPORT KivBlock *KivBlockNew(size_t size, int zero);

/* A block around memory owned elsewhere; release(data, size, context) runs at the end. */
KIV_EXPORT KivBlock *KivBlockWrap(void *data, size_t size, KivBlockReleaseFn *release,
                                  void *context);

/* Adds a reference; answers the block (NULL stays NULL). */
KIV_EXPORT KivBlock *KivBlockRetain(KivBlock *block);

/* Drops a reference; frees the block and its memory at the last one. NULL is ignored. */
KIV_EXPORT void KivBlockDrop(KivBlock *block);

#endif /* KIV_BLOCK_H */
