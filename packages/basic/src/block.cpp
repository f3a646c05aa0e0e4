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

/*
 * Blocks from this size on get memory of their own, offered transparent huge
 * pages: 7/8 of a huge page, so that a plane just under 2 MiB (1920 x 1088
 * samples) is one huge page rather than some five hundred small ones.
 */
constexpr size_t kHugeMin = (size_t(2) << 20) / 8 * 7;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_BLOCK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_BLOCK_SANITIZED 1
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(KIV_BLOCK_SANITIZED)
constexpr size_t kHuge = size_t(2) << 20;

/*
 * The length of the mapping of a block of size bytes: whole huge pages when
 * rounding up to them costs at most an eighth of the size, else whole small
 * pages (the part past the last whole huge page then keeps small pages).
 */
size_t MappedLength(size_t size) {
    size_t page = 4096;
    size_t small = (size + page - 1) & ~(page - 1);
    if (small > SIZE_MAX - kHuge)
        return small;
    size_t huge = (size + kHuge - 1) & ~(kHuge - 1);
    return huge - size <= size / 8 ? huge : small;
}

void ReleaseMapped(void *data, size_t size, void *) { munmap(data, MappedLength(size)); }

/*
 * A large block: anonymous memory (zero-filled) starting on a 2 MiB
 * boundary, its whole 2 MiB pages advised to be huge pages. A 12 MB picture
 * is then filled through a few faults instead of some three thousand, most
 * of the time of a pass that writes it once (a fresh small page costs
 * microseconds to fault in). The mapping is rounded up to whole huge pages
 * when that adds at most an eighth to the block (see MappedLength).
 * NULL when the mapping fails (the caller then uses the heap). The sanitizer
 * builds keep large blocks on the heap, where reads past them are seen.
 */
KivBlock *NewMapped(size_t size) {
    size_t length = MappedLength(size);
    if (length > SIZE_MAX - kHuge)
        return nullptr;
    void *mem =
        mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(mem);
    uintptr_t start = (base + kHuge - 1) & ~(uintptr_t(kHuge) - 1);
    if (start > base)
        munmap(mem, start - base);
    size_t tail = base + length + kHuge - (start + length);
    if (tail)
        munmap(reinterpret_cast<void *>(start + length), tail);
    madvise(reinterpret_cast<void *>(start), length & ~(kHuge - 1), MADV_HUGEPAGE);
    KivBlock *b = KivBlockWrap(reinterpret_cast<void *>(start), size, ReleaseMapped, nullptr);
    if (!b)
        munmap(reinterpret_cast<void *>(start), length);
    return b;
}
#else
KivBlock *NewMapped(size_t) { return nullptr; }
#endif
} // namespace

/*
 * One allocation holds the header and the data, the data aligned to 64
 * bytes. calloc is used for zeroed blocks so large ones come from fresh
 * zero pages without being touched. Blocks of 2 MiB and more are mapped
 * on their own instead (NewMapped), zero-filled whatever `zero` says.
 */
KivBlock *KivBlockNew(size_t size, int zero) {
    if (size > SIZE_MAX - sizeof(KivBlock) - kAlign)
        return nullptr;
    if (size >= kHugeMin) {
        if (KivBlock *mapped = NewMapped(size))
            return mapped;
    }
    size_t total = sizeof(KivBlock) + kAlign + size;
    void *mem = zero ? std::calloc(1, total) : std::malloc(total);
    if (!mem)
        return nullptr;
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
    if (!b)
        return nullptr;
    b->refs = 1;
    b->size = size;
    b->data = static_cast<unsigned char *>(data);
    b->release = release;
    b->context = context;
    return b;
}

KivBlock *KivBlockRetain(KivBlock *block) {
    if (block)
        block->refs++;
    return block;
}

void KivBlockDrop(KivBlock *block) {
    if (!block || --block->refs > 0)
        return;
    if (block->release) {
        block->release(block->data, block->size, block->context);
    }
    std::free(block);
}
