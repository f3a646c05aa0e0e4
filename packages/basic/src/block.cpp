/*
 * block.cpp --
 *
 *	Reference-counted memory blocks shared by owners and their views.
 */
#include "kiv/block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kAlign = 64;

/* Blocks from this size on are offered transparent huge pages. */
constexpr size_t kHugeMin = size_t(4) << 20;

/*
 * Asks the kernel to back the whole 2 MiB pages inside a large block with
 * huge pages: a 12 MB picture is then filled through a few faults instead
 * of some three thousand, which is most of the time of a pass that only
 * writes it once. Only advice: nothing changes where it is not followed.
 */
void AdviseHuge(void *mem, size_t total) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (total < kHugeMin)
        return;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    uintptr_t first = (reinterpret_cast<uintptr_t>(mem) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t last = (reinterpret_cast<uintptr_t>(mem) + total) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)mem;
    (void)total;
#endif
}
} // namespace

/*
 * One allocation holds the header and the data, the data aligned to 64
 * bytes. calloc is used for zeroed blocks so large ones come from fresh
 * zero pages without being touched.
 */
KivBlock *KivBlockNew(size_t size, int zero) {
    if (size > SIZE_MAX - sizeof(KivBlock) - kAlign) return nullptr;
    size_t total = sizeof(KivBlock) + kAlign + size;
    void *mem = zero ? std::calloc(1, total) : std::malloc(total);
    if (!mem) return nullptr;
    AdviseHuge(mem, total);
    KivBlock *b = static_cast<KivBlock *>(mem);
    uintptr_t data = reinterpret_cast<uintptr_t>(b + 1);
    data = (data + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    b->refs = 1;
    b->size = size;
    b->data = reinterpret_cast<unsigned char *>(data);
    b->release = nullptr;
    b->context = nullptr;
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
