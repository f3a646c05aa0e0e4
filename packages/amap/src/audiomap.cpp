/*
 * audiomap.cpp --
 *
 *	The audio lookup maps: creation, the fixed and custom fillings, the
 *	G.711 companding tables, composition and application to buffers. One
 *	template per operation, instantiated for the four kinds.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiv/audiomap.h"

namespace {

/* Entry type of a map writing res-bit samples. */
template <int Res> using Entry = std::conditional_t<Res == 8, uint8_t, int16_t>;

// The number of entries follows from the source width alone, one for each possible sample value.
// Any width other than 8 is treated as 16.
constexpr int Entries(int res) { return res == 8 ? 256 : 65536; }

/* Table index of a sample value read from a res-bit buffer. */
template <int Res> inline int IndexOf(Entry<Res> s) {
    // Unsigned 8-bit samples are their own index. Signed 16-bit samples are shifted so that -32768
    // lands at 0, 0 at 32768 and 32767 at 65535; each routine that fills or reads a table relies
    // on this layout.
    if constexpr (Res == 8)
        return s;
    else
        return s + 32768;
}

/* The map's table viewed with its entry type, or NULL when map is not of kind S -> D. */
template <int S, int D> Entry<D> *TableOf(AudioMap *map) {
    // The table is untyped memory, so both widths must match before the cast: destRes fixes the
    // entry size and srcRes the number of entries. The operations below turn a NULL from here into
    // their -1 result.
    if (!map || map->srcRes != S || map->destRes != D || !map->table)
        return nullptr;
    return static_cast<Entry<D> *>(map->table);
}

/* Samples of a res-bit buffer that an operation may touch. */
template <int Res> int32_t SamplesOf(const AudioBuffer *a) {
    return Res == 8 ? KivAudioSamples8(a) : KivAudioSamples16(a);
}

// The zeroed table makes a new map send every sample to 0 until it is filled. A 16 to 16 table
// takes 65536 * 2 = 131072 bytes. The caller owns the result and releases it with AudioMapFree,
// which matches the two allocations made here.
template <int S, int D> AudioMap *New() {
    AudioMap *map = static_cast<AudioMap *>(std::malloc(sizeof(AudioMap)));
    if (!map)
        return nullptr;
    map->table = std::calloc(Entries(S), sizeof(Entry<D>));
    if (!map->table) {
        // Without a table the half-built map is given back, so a failure leaks nothing.
        std::free(map);
        return nullptr;
    }
    map->srcRes = S;
    map->destRes = D;
    return map;
}

template <int S, int D> int Copy(AudioMap *src, AudioMap *dest) {
    Entry<D> *from = TableOf<S, D>(src), *to = TableOf<S, D>(dest);
    if (!from || !to)
        return -1;
    // memmove allows src and dest to be the same map.
    std::memmove(to, from, Entries(S) * sizeof(Entry<D>));
    return 0;
}

/* dest[k] = table[index(src[k])] for k < n, eight at a time. */
template <int S, int D>
void Lookup(const Entry<D> *table, const Entry<S> *src, Entry<D> *dest, int32_t n) {
    int32_t k = 0;
    // Each group of eight is read completely before any of it is written, so src and dest may be
    // the same buffer. With n = 20 the groups start at 0 and 8, and the loop after this one
    // handles samples 16 to 19.
    for (; k + 8 <= n; k += 8) {
        Entry<D> v[8];
        for (int j = 0; j < 8; j++)
            v[j] = table[IndexOf<S>(src[k + j])];
        for (int j = 0; j < 8; j++)
            dest[k + j] = v[j];
    }
    for (; k < n; k++)
        dest[k] = table[IndexOf<S>(src[k])];
}

template <int S, int D> int Apply(AudioMap *map, AudioBuffer *src, AudioBuffer *dest) {
    const Entry<D> *table = TableOf<S, D>(map);
    if (!table || !src || !dest)
        return -1;
    // The counts are in samples of each buffer's own width, and the smaller one bounds the work,
    // so a shorter destination is not overrun.
    int32_t n = SamplesOf<S>(src), m = SamplesOf<D>(dest);
    if (m < n)
        n = m;
    // Nothing to convert counts as success, not as an error.
    if (n <= 0)
        return 0;
    const auto *in = reinterpret_cast<const Entry<S> *>(src->firstSample);
    auto *out = reinterpret_cast<Entry<D> *>(dest->firstSample);
    // Going from 8 to 16 bits in shared memory, the first eight results fill bytes 0 to 15 and
    // would destroy input samples 8 to 15 before they are read. Equal widths advance in step, so
    // in-place use needs no copy.
    if (S != D) {
        /* Different widths over overlapping memory: read everything first. */
        std::vector<Entry<S>> copy(in, in + n);
        Lookup<S, D>(table, copy.data(), out, n);
    } else {
        Lookup<S, D>(table, in, out, n);
    }
    return 0;
}

template <int S, int D>
int ApplySome(AudioMap *map, AudioBuffer *src, int srcOffset, int srcStride, int destOffset,
              int destStride, AudioBuffer *dest) {
    const Entry<D> *table = TableOf<S, D>(map);
    if (!table || !src || !dest || srcOffset < 0 || destOffset < 0 || srcStride < 1 ||
        destStride < 1)
        return -1;
    // 64-bit positions keep i += srcStride from overflowing when offset and stride are both near
    // the int limit. With n = m = 6, source offset 1 and stride 2, destination offset 0 and stride
    // 3, the pairs are (1, 0) and (3, 3); j = 6 then ends the loop. An offset past the end yields
    // no pairs and still returns 0.
    int64_t n = SamplesOf<S>(src), m = SamplesOf<D>(dest);
    const auto *in = reinterpret_cast<const Entry<S> *>(src->firstSample);
    auto *out = reinterpret_cast<Entry<D> *>(dest->firstSample);
    std::vector<Entry<D>> values;
    /* Read all positions first so that src and dest may share memory. */
    for (int64_t i = srcOffset, j = destOffset; i < n && j < m; i += srcStride, j += destStride)
        values.push_back(table[IndexOf<S>(in[i])]);
    // Retraces the destination positions of the first loop. One value was stored for each valid
    // pair, so j stays below m without a second check.
    int64_t j = destOffset;
    for (Entry<D> v : values) {
        out[j] = v;
        j += destStride;
    }
    return 0;
}

// s is a sample value, not an index: for a 16-bit source s = -1 reads table[32767]. On failure
// *value is left as it was.
template <int S, int D> int GetValue(AudioMap *map, int s, int *value) {
    const Entry<D> *table = TableOf<S, D>(map);
    int lo = S == 8 ? 0 : -32768, hi = S == 8 ? 255 : 32767;
    if (!table || !value || s < lo || s > hi)
        return -1;
    *value = table[s - lo];
    return 0;
}

template <int S, int D> int SetValue(AudioMap *map, int s, int value) {
    Entry<D> *table = TableOf<S, D>(map);
    int lo = S == 8 ? 0 : -32768, hi = S == 8 ? 255 : 32767;
    if (!table || s < lo || s > hi)
        return -1;
    // The value is not range checked; its low bits are kept. 300 becomes 44 in an 8-bit entry, and
    // 40000 becomes -25536 in a 16-bit one.
    table[s - lo] = static_cast<Entry<D>>(static_cast<unsigned>(value));
    return 0;
}

template <int S, int D> int InitCustom(AudioMap *map, const int *values) {
    Entry<D> *table = TableOf<S, D>(map);
    int lo = D == 8 ? 0 : -32768, hi = D == 8 ? 255 : 32767;
    if (!table || !values)
        return -1;
    // All values are checked before the first is stored, so a bad one leaves the map unchanged.
    // values must hold Entries(S) ints, which cannot be verified here, and values[0] belongs to
    // the lowest sample value, -32768 for a 16-bit source.
    for (int i = 0; i < Entries(S); i++)
        if (values[i] < lo || values[i] > hi)
            return -1;
    for (int i = 0; i < Entries(S); i++)
        table[i] = static_cast<Entry<D>>(values[i]);
    return 0;
}

/* Fills a map of kind S -> D with f(s) for every source sample value s. */
template <int S, int D, class F> int Fill(AudioMap *map, F f) {
    // f receives the sample value, not the table index, and its result is cast to the entry type,
    // so it has to return something within D's range.
    Entry<D> *table = TableOf<S, D>(map);
    if (!table)
        return -1;
    int lo = S == 8 ? 0 : -32768;
    for (int i = 0; i < Entries(S); i++)
        table[i] = static_cast<Entry<D>>(f(i + lo));
    return 0;
}

template <int A, int B, int C> int Compose(AudioMap *map1, AudioMap *map2, AudioMap *out) {
    const Entry<B> *t1 = TableOf<A, B>(map1);
    const Entry<C> *t2 = TableOf<B, C>(map2);
    Entry<C> *t3 = TableOf<A, C>(out);
    if (!t1 || !t2 || !t3)
        return -1;
    // The result is built apart from the three tables so that out may be map1 or map2. Writing
    // directly into map2 would replace entries that later steps still have to look up.
    std::vector<Entry<C>> result(Entries(A));
    for (int i = 0; i < Entries(A); i++)
        result[i] = t2[IndexOf<B>(t1[i])];
    std::memcpy(t3, result.data(), result.size() * sizeof(Entry<C>));
    return 0;
}

/* ---- G.711 ------------------------------------------------------------------------ */

/* Linear value of a mu-law code: the code is stored inverted; bias 0x84 removed. */
int ULawToLinear(int u) {
    // Code 0xFF inverts to 0 and gives 0x84 - 0x84 = 0. Code 0x80 inverts to 0x7F: (120 + 132) <<
    // 7 = 32256, less the bias 32124. A set sign bit after the inversion means negative.
    int v = ~u & 0xFF;
    int t = (((v & 0x0F) << 3) + 0x84) << ((v & 0x70) >> 4);
    return (v & 0x80) ? 0x84 - t : t - 0x84;
}

/* Linear value of an A-law code: even bits are stored inverted (xor 0x55). */
int ALawToLinear(int a) {
    // Here a set sign bit means positive, the reverse of mu-law. 0xD5 becomes 0x80 and decodes to
    // 8, while 0x55 becomes 0 and decodes to -8, so no code yields exactly 0.
    int v = a ^ 0x55;
    int t = (v & 0x0F) << 4;
    int seg = (v & 0x70) >> 4;
    // The 8 is half a step and puts the value in the middle of its interval. Segments from 1 up
    // also add the implied leading bit, 0x100. Segment 1 is not shifted and so has the same step
    // of 16 as segment 0: 248 is followed by 264.
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return (v & 0x80) ? t : -t;
}

/* mu-law code of a 16-bit sample: clip to 32635, add the bias, take exponent and mantissa. */
int LinearToULaw(int s) {
    int sign = 0;
    if (s < 0) {
        sign = 0x80;
        s = -s;
    }
    // 32635 + 132 = 32767, so the biased value fits in 15 bits and the exponent below cannot
    // exceed 7. The clip also takes in 32768, the magnitude of -32768.
    if (s > 32635)
        s = 32635;
    s += 0x84;
    // The bias guarantees that top starts at 1 or more. For s = 1000 the biased value is 1132 and
    // top is 8, so the exponent is 3, the mantissa is (1132 >> 6) & 15 = 1 and the code is ~0x31 &
    // 0xFF = 0xCE, which ULawToLinear turns into 988.
    int top = (s >> 7) & 0xFF, exponent = 0;
    while (top > 1) {
        top >>= 1;
        exponent++;
    }
    int mantissa = (s >> (exponent + 3)) & 0x0F;
    return ~(sign | exponent << 4 | mantissa) & 0xFF;
}

/* A-law code of a 16-bit sample (13-bit magnitude after the shift by 3). */
int LinearToALaw(int s) {
    // The mask applies the inversion of the even bits, and 0xD5 also sets the sign bit that marks
    // a positive value.
    int mask = 0xD5;
    if (s < 0) {
        mask = 0x55;
        s = -s;
    }
    s >>= 3;
    static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && s > ends[seg])
        seg++;
    // Reached for -32768 alone, whose shifted magnitude 4096 exceeds the last segment end. It gets
    // the largest negative code, 0x2A.
    if (seg == 8)
        return 0x7F ^ mask;
    int code = seg << 4;
    // Segments 0 and 1 share a step size and hence a shift of 1. For s = 1000 the shifted value is
    // 125, in segment 2, with mantissa (125 >> 2) & 15 = 15; 0x2F ^ 0xD5 = 0xFA, which decodes to
    // 1008.
    code |= seg < 2 ? (s >> 1) & 0x0F : (s >> seg) & 0x0F;
    return code ^ mask;
}

/* The four companding tables, built once (constant data copied into maps). */
struct G711Tables {
    // Element types and lengths equal those of the matching map tables, which lets CopyIn copy
    // them as raw bytes.
    int16_t ulawToLinear[256], alawToLinear[256];
    uint8_t linearToULaw[65536], linearToALaw[65536];
    G711Tables() {
        for (int i = 0; i < 256; i++) {
            ulawToLinear[i] = static_cast<int16_t>(ULawToLinear(i));
            alawToLinear[i] = static_cast<int16_t>(ALawToLinear(i));
        }
        // Index i stands for sample i - 32768, the same order IndexOf uses.
        for (int i = 0; i < 65536; i++) {
            linearToULaw[i] = static_cast<uint8_t>(LinearToULaw(i - 32768));
            linearToALaw[i] = static_cast<uint8_t>(LinearToALaw(i - 32768));
        }
    }
};

// Built on the first call, so a process that uses none of the companding fillings does not pay for
// them. C++ makes the initialisation of a local static thread-safe.
const G711Tables &G711() {
    static const G711Tables tables;
    return tables;
}

// T is deduced and not checked against Entry<D>, so the caller must pass a table of exactly that
// type with Entries(S) elements.
template <int S, int D, class T> int CopyIn(AudioMap *map, const T *table) {
    Entry<D> *to = TableOf<S, D>(map);
    if (!to)
        return -1;
    std::memcpy(to, table, Entries(S) * sizeof(Entry<D>));
    return 0;
}

} // namespace

AudioMap *AudioMap8To8New(void) { return New<8, 8>(); }
AudioMap *AudioMap8To16New(void) { return New<8, 16>(); }
AudioMap *AudioMap16To8New(void) { return New<16, 8>(); }
AudioMap *AudioMap16To16New(void) { return New<16, 16>(); }

void AudioMapFree(AudioMap *map) {
    if (!map)
        return;
    // The table goes first, since its pointer is read from the map. NULL is accepted and ignored.
    std::free(map->table);
    std::free(map);
}

// K is pasted into the function names while S and D select the templates, so the three must
// describe the same kind.
#define KIV_DEFINE_AUDIOMAP_KIND(K, S, D)                                                          \
    int AudioMap##K##Copy(AudioMap *src, AudioMap *dest) { return Copy<S, D>(src, dest); }         \
    int AudioMap##K##Apply(AudioMap *map, AudioBuffer *src, AudioBuffer *dest) {                   \
        return Apply<S, D>(map, src, dest);                                                        \
    }                                                                                              \
    int AudioMap##K##ApplySome(AudioMap *map, AudioBuffer *src, int srcOffset, int srcStride,      \
                               int destOffset, int destStride, AudioBuffer *dest) {                \
        return ApplySome<S, D>(map, src, srcOffset, srcStride, destOffset, destStride, dest);      \
    }                                                                                              \
    int AudioMap##K##GetValue(AudioMap *map, int s, int *value) {                                  \
        return GetValue<S, D>(map, s, value);                                                      \
    }                                                                                              \
    int AudioMap##K##SetValue(AudioMap *map, int s, int value) {                                   \
        return SetValue<S, D>(map, s, value);                                                      \
    }                                                                                              \
    int AudioMap##K##InitCustom(AudioMap *map, const int *values) {                                \
        return InitCustom<S, D>(map, values);                                                      \
    }
KIV_DEFINE_AUDIOMAP_KIND(8To8, 8, 8)
KIV_DEFINE_AUDIOMAP_KIND(8To16, 8, 16)
KIV_DEFINE_AUDIOMAP_KIND(16To8, 16, 8)
KIV_DEFINE_AUDIOMAP_KIND(16To16, 16, 16)

int AudioMap8To8InitIdentity(AudioMap *map) {
    return Fill<8, 8>(map, [](int s) { return s; });
}
int AudioMap16To16InitIdentity(AudioMap *map) {
    return Fill<16, 16>(map, [](int s) { return s; });
}
int AudioMap8To8InitComplement(AudioMap *map) {
    return Fill<8, 8>(map, [](int s) { return 255 - s; });
}
int AudioMap16To16InitComplement(AudioMap *map) {
    // -1 - s maps -32768 to 32767 and 0 to -1. Plain negation would turn -32768 into 32768, which
    // does not fit a 16-bit entry.
    return Fill<16, 16>(map, [](int s) { return -1 - s; });
}
int AudioMap16To16InitBigLittleSwap(AudioMap *map) {
    return Fill<16, 16>(map, [](int s) {
        // Working on the unsigned 16-bit pattern avoids sign extension, and the inner cast drops
        // the bits that u << 8 pushes above bit 15. Sample 1 becomes 256 and -2 (0xFFFE) becomes
        // -257 (0xFEFF).
        unsigned u = static_cast<uint16_t>(s);
        return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
    });
}
int AudioMap8To16InitULawToLinear(AudioMap *map) { return CopyIn<8, 16>(map, G711().ulawToLinear); }
int AudioMap8To16InitALawToLinear(AudioMap *map) { return CopyIn<8, 16>(map, G711().alawToLinear); }
int AudioMap16To8InitLinearToULaw(AudioMap *map) { return CopyIn<16, 8>(map, G711().linearToULaw); }
int AudioMap16To8InitLinearToALaw(AudioMap *map) { return CopyIn<16, 8>(map, G711().linearToALaw); }
int AudioMap16To16InitVolume(AudioMap *map, int maxVal) {
    // Excluding 0 protects the division below.
    if (maxVal < 1 || maxVal > 32767)
        return -1;
    return Fill<16, 16>(map, [maxVal](int s) {
        if (s < -maxVal)
            return -32768;
        if (s > maxVal)
            return 32767;
        // The clamps limit s to maxVal in magnitude, so the product is at most 32767 * 32767 and
        // fits an int. With maxVal 16384, 8192 gives 16383 (truncated), -16384 gives -32767 and
        // -20000 saturates to -32768. With maxVal 32767 the map is the identity.
        return s * 32767 / maxVal;
    });
}

// The names join two kinds without a separator: 8To8 followed by 8To8 here. The first is the map
// applied first.
int AudioMap8To88To8Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<8, 8, 8>(a, b, o);
}
int AudioMap8To88To16Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<8, 8, 16>(a, b, o);
}
int AudioMap16To88To8Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<16, 8, 8>(a, b, o);
}
// Narrowing and widening again shows the loss of a code: linear to mu-law followed by mu-law to
// linear takes 1000 to 988.
int AudioMap16To88To16Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<16, 8, 16>(a, b, o);
}
// Going through 16 bits can convert one companding into the other in a single table: mu-law 0xFF
// decodes to 0, which encodes as A-law 0xD5.
int AudioMap8To1616To8Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<8, 16, 8>(a, b, o);
}
int AudioMap8To1616To16Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<8, 16, 16>(a, b, o);
}
int AudioMap16To1616To8Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<16, 16, 8>(a, b, o);
}
int AudioMap16To1616To16Compose(AudioMap *a, AudioMap *b, AudioMap *o) {
    return Compose<16, 16, 16>(a, b, o);
}
