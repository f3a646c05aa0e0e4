/*
 * block.cpp --
 *
 *	Reference-counted memory blocks shared by owners and their views.
 */
#include "kiv/block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr size_t kAlign = 64;
constexpr size_t kHeader = (sizeof(KivBlock) + kAlign - 1) / kAlign * kAlign;
} // namespace

KivBlock *KivBlockNew(size_t size, int zero) {
    if (size > SIZE_MAX - kHeader - kAlign) return nullptr;
    /* Round up so aligned_alloc's size rule holds; one allocation holds header and data. */
    size_t total = (kHeader + size + kAlign - 1) / kAlign * kAlign;
    void *mem = std::aligned_alloc(kAlign, total);
    if (!mem) return nullptr;
    KivBlock *b = static_cast<KivBlock *>(mem);
    b->refs = 1;
    b->size = size;
    b->data = static_cast<unsigned char *>(mem) + kHeader;
    b->release = nullptr;
    b->context = nullptr;
    if (zero) std::memset(b->data, 0, size);
    return b;
}

KivBlock *KivBlockWrap(void *data, size_t size, KivBlockReleaseFn *release, void *context) {
    KivBlock *b = static_cast<KivBlock *>(std::malloc(sizeof(KivBlock)));
    if (!b) return nullptr;
    b->refs = 1;
    b->size = size;
    b->data = static_cast<unsigned char *>(data);
    b->release = release;
    b->context = context;
    return b;
}

KivBlock *KivBlockRetain(KivBlock *block) {
    if (block) block->refs++;
    return block;
}

void KivBlockDrop(KivBlock *block) {
    if (!block || --block->refs > 0) return;
    if (block->release) {
        block->release(block->data, block->size, block->context);
    }
    std::free(block);
}
