/*
 * imagemap.cpp --
 *
 *	The ImageMap primitives: filling tables, composing them, applying them
 *	to ByteImages and histogram equalisation.
 */
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIV_IMAP_X86 1
#endif

#include "kiv/dct.h"

#include "kiv/imagemap.h"

ImageMap *ImageMapNew(void) {
    auto *map = static_cast<ImageMap *>(std::calloc(1, sizeof(ImageMap)));
    if (map)
        map->kind = KIV_IMAGEMAP_BYTE;
    return map;
}

void ImageMapFree(ImageMap *map) { std::free(map); }

void ImageMapInit(ImageMap *map, const uint8_t *values) {
    std::memcpy(map->table, values, sizeof map->table);
    map->kind = KIV_IMAGEMAP_BYTE;
}

void ImageMapInitIdentity(ImageMap *map) {
    for (int i = 0; i < 256; i++)
        map->table[i] = static_cast<uint8_t>(i);
    map->kind = KIV_IMAGEMAP_BYTE;
}

void ImageMapInitInverse(ImageMap *map) {
    for (int i = 0; i < 256; i++)
        map->table[i] = static_cast<uint8_t>(255 - i);
    map->kind = KIV_IMAGEMAP_BYTE;
}

void ImageMapCopy(ImageMap *src, ImageMap *dest) {
    if (src == dest)
        return;
    std::memcpy(dest->table, src->table, sizeof dest->table);
    dest->kind = src->kind;
}

void ImageMapCompose(ImageMap *map1, ImageMap *map2, ImageMap *dest) {
    /* Formed apart first, so that dest may also be map2 (or both). */
    uint8_t composed[256];
    for (int i = 0; i < 256; i++)
        composed[i] = map2->table[map1->table[i]];
    std::memcpy(dest->table, composed, sizeof composed);
    dest->kind = KIV_IMAGEMAP_BYTE;
}

namespace {

/* The common area of the two images; zero when either has no samples. */
void CommonArea(const ByteImage *a, const ByteImage *b, int &width, int &height) {
    width = a->width < b->width ? a->width : b->width;
    height = a->height < b->height ? a->height : b->height;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
}

} // namespace

void KivImageMapApplyScalar(const ImageMap *map, const ByteImage *src, ByteImage *dest) {
    int width, height;
    CommonArea(src, dest, width, height);
    for (int r = 0; r < height; r++) {
        const uint8_t *s = src->firstByte + static_cast<ptrdiff_t>(r) * src->parentWidth;
        uint8_t *d = dest->firstByte + static_cast<ptrdiff_t>(r) * dest->parentWidth;
        for (int c = 0; c < width; c++)
            d[c] = map->table[s[c]];
    }
}

#ifdef KIV_IMAP_X86
namespace {

/*
 * 64 samples per step with the byte permutes of AVX-512 VBMI: the table's
 * two halves of 128 entries are each looked up by the low seven bits of
 * every index in one instruction, and the index's top bit picks the half.
 * Answers the number of samples done (a multiple of 64).
 */
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int
ApplyRowVbmi(const uint8_t *table, const uint8_t *s, uint8_t *d, int width) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    int c = 0;
    for (; c + 64 <= width; c += 64) {
        __m512i index = _mm512_loadu_si512(s + c);
        __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
        __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
        __mmask64 top = _mm512_movepi8_mask(index);
        _mm512_storeu_si512(d + c, _mm512_mask_blend_epi8(top, low, high));
    }
    return c;
}

/* The AVX-512 level of kiv/cpu.h includes BW and VBMI. */
const bool haveVbmi = kiv::SimdAllows(kiv::Simd::Avx512);

} // namespace
#endif

/*
 * Eight samples per step: one 64-bit load, eight table lookups folded into
 * one 64-bit word, one store. A lookup table does not vectorise, but this
 * halves the memory operations of the plain loop; the result is identical
 * (each group is loaded before it is stored, so src may be dest). With
 * AVX-512 VBMI, rows go 64 samples at a time first.
 */
void ImageMapApply(ImageMap *map, ByteImage *src, ByteImage *dest) {
    int width, height;
    CommonArea(src, dest, width, height);
    const uint8_t *table = map->table;
    for (int r = 0; r < height; r++) {
        const uint8_t *s = src->firstByte + static_cast<ptrdiff_t>(r) * src->parentWidth;
        uint8_t *d = dest->firstByte + static_cast<ptrdiff_t>(r) * dest->parentWidth;
        int c = 0;
#ifdef KIV_IMAP_X86
        if (haveVbmi && !kiv::ScalarForced())
            c = ApplyRowVbmi(table, s, d, width);
#endif
        for (; c + 8 <= width; c += 8) {
            uint64_t in, out = 0;
            std::memcpy(&in, s + c, 8);
            for (int k = 0; k < 8; k++)
                out |= static_cast<uint64_t>(table[(in >> (8 * k)) & 255]) << (8 * k);
            std::memcpy(d + c, &out, 8);
        }
        for (; c < width; c++)
            d[c] = table[s[c]];
    }
}

void ImageMapInitHistoEqual(ByteImage *image, ImageMap *map) {
    /* Four partial histograms, so that runs of equal samples do not chain
     * every increment on the one before. */
    int64_t part[4][256] = {};
    int width = image->width > 0 ? image->width : 0;
    int height = image->height > 0 ? image->height : 0;
    for (int r = 0; r < height; r++) {
        const uint8_t *s = image->firstByte + static_cast<ptrdiff_t>(r) * image->parentWidth;
        int c = 0;
        for (; c + 4 <= width; c += 4) {
            part[0][s[c]]++;
            part[1][s[c + 1]]++;
            part[2][s[c + 2]]++;
            part[3][s[c + 3]]++;
        }
        for (; c < width; c++)
            part[0][s[c]]++;
    }
    int64_t count[256];
    for (int v = 0; v < 256; v++)
        count[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    /* Level L rises by one for every whole quantum q the running remainder
     * exceeds; a remainder exactly equal to q does not yet raise it. */
    const double quantum = static_cast<double>(int64_t{width} * height) / 256.0;
    double remainder = 0;
    int64_t level = 0;
    for (int i = 0; i < 256; i++) {
        remainder += static_cast<double>(count[i]);
        int64_t next = level;
        if (quantum < remainder) {
            double steps = static_cast<double>(static_cast<int64_t>(remainder / quantum));
            remainder -= quantum * steps;
            next = level + static_cast<int64_t>(steps);
        }
        int64_t mid = (level + next) / 2;
        map->table[i] = static_cast<uint8_t>(mid < 255 ? mid : 255);
        level = next;
    }
    map->kind = KIV_IMAGEMAP_BYTE;
}
