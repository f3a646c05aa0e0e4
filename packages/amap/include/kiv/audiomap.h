/*
 * audiomap.h --
 *
 *	AudioMap: a lookup table over every possible sample value. Applying a
 *	map to an AudioBuffer replaces each sample by its table entry. Four
 *	kinds, named by source and destination width:
 *
 *	  8 -> 8    256 unsigned bytes   index s (0 .. 255)
 *	  8 -> 16   256 signed shorts    index s
 *	  16 -> 8   65536 unsigned bytes index s + 32768 (s from -32768 to 32767)
 *	  16 -> 16  65536 signed shorts  index s + 32768
 *
 *	The kind is fixed when the map is made. Every function below checks the
 *	kinds of the maps it is given and answers -1, touching nothing, for a
 *	map of another kind, so nothing is ever read or written outside a table.
 */
#ifndef KIV_AUDIOMAP_H
#define KIV_AUDIOMAP_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/audio.h"
#include "kiv/export.h"

typedef struct AudioMap {
    void *table;     /* the entries (uint8_t or int16_t), owned by the map */
    int32_t srcRes;  /* 8 or 16: width of the samples the map reads */
    int32_t destRes; /* 8 or 16: width of the samples the map writes */
} AudioMap;

/* Entries of a map whose source is res bits wide (256 or 65536). */
#define KIV_AUDIOMAP_ENTRIES(res) ((res) == 8 ? 256 : 65536)

/* A new map of the kind, its entries all 0; NULL when out of memory. */
KIV_EXPORT AudioMap *AudioMap8To8New(void);
KIV_EXPORT AudioMap *AudioMap8To16New(void);
KIV_EXPORT AudioMap *AudioMap16To8New(void);
KIV_EXPORT AudioMap *AudioMap16To16New(void);
/* Releases the table and the record (NULL is ignored). */
KIV_EXPORT void AudioMapFree(AudioMap *map);

/*
 * Per kind (8To8, 8To16, 16To8, 16To16). Each answers 0, or -1 with nothing
 * changed when a map is not of the function's kind or an argument is out of
 * range.
 *
 * Copy: dest's entries = src's entries (src may be dest).
 * Apply: dest[i] = entry(src[i]) for i below the samples both buffers have;
 *   src and dest may be the same buffer (for kinds of equal width).
 * ApplySome: dest[destOffset + k destStride] = entry(src[srcOffset + k srcStride])
 *   for k = 0, 1, ... while both positions lie in their buffers; -1 for a
 *   negative offset or a stride below 1.
 * GetValue: *value = the entry for sample value s (8-bit entries unsigned,
 *   16-bit signed); -1 for s outside the source range.
 * SetValue: the entry for s becomes value cut to the entry width.
 * InitCustom: the entries, in index order, from values (256 or 65536 of them,
 *   each in the destination range: -1, nothing changed, otherwise).
 */
#define KIV_DECLARE_AUDIOMAP_KIND(K)                                                               \
    KIV_EXPORT int AudioMap##K##Copy(AudioMap *src, AudioMap *dest);                               \
    KIV_EXPORT int AudioMap##K##Apply(AudioMap *map, AudioBuffer *src, AudioBuffer *dest);         \
    KIV_EXPORT int AudioMap##K##ApplySome(AudioMap *map, AudioBuffer *src, int srcOffset,          \
                                          int srcStride, int destOffset, int destStride,           \
                                          AudioBuffer *dest);                                      \
    KIV_EXPORT int AudioMap##K##GetValue(AudioMap *map, int s, int *value);                        \
    KIV_EXPORT int AudioMap##K##SetValue(AudioMap *map, int s, int value);                         \
    KIV_EXPORT int AudioMap##K##InitCustom(AudioMap *map, const int *values);
KIV_DECLARE_AUDIOMAP_KIND(8To8)
KIV_DECLARE_AUDIOMAP_KIND(8To16)
KIV_DECLARE_AUDIOMAP_KIND(16To8)
KIV_DECLARE_AUDIOMAP_KIND(16To16)

/* Fixed contents; 0, or -1 for a map of another kind. */
/* entry s = s */
KIV_EXPORT int AudioMap8To8InitIdentity(AudioMap *map);
KIV_EXPORT int AudioMap16To16InitIdentity(AudioMap *map);
/* 8-bit: entry s = 255 - s; 16-bit: entry s = -1 - s (the bits inverted). */
KIV_EXPORT int AudioMap8To8InitComplement(AudioMap *map);
KIV_EXPORT int AudioMap16To16InitComplement(AudioMap *map);
/* entry s = s with its two bytes exchanged. */
KIV_EXPORT int AudioMap16To16InitBigLittleSwap(AudioMap *map);
/* G.711 companding: code -> linear 16-bit, linear 16-bit -> code. */
KIV_EXPORT int AudioMap8To16InitULawToLinear(AudioMap *map);
KIV_EXPORT int AudioMap8To16InitALawToLinear(AudioMap *map);
KIV_EXPORT int AudioMap16To8InitLinearToULaw(AudioMap *map);
KIV_EXPORT int AudioMap16To8InitLinearToALaw(AudioMap *map);
/*
 * Gain 32767 / maxVal with saturation: s < -maxVal -> -32768, s > maxVal ->
 * 32767, otherwise (s * 32767) / maxVal truncated toward zero. -1 for maxVal
 * outside 1 .. 32767.
 */
KIV_EXPORT int AudioMap16To16InitVolume(AudioMap *map, int maxVal);

/*
 * out[i] = map2[index(map1[i])] for every index i of map1: map1 first, then
 * map2. Named <map1 kind><map2 kind>; out has map1's source and map2's
 * destination width. Any of the three may be the same map (the result is
 * formed apart, then stored). 0, or -1 when a kind is wrong.
 */
KIV_EXPORT int AudioMap8To88To8Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap8To88To16Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap16To88To8Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap16To88To16Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap8To1616To8Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap8To1616To16Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap16To1616To8Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);
KIV_EXPORT int AudioMap16To1616To16Compose(AudioMap *map1, AudioMap *map2, AudioMap *out);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<AudioMap> { static constexpr const char *prefix = "kivAudMap"; };
#endif

#endif /* KIV_AUDIOMAP_H */
