/*
 * imagemap.h --
 *
 *	ImageMap: a 256-entry lookup table for 8-bit samples. Applying a map to
 *	a ByteImage replaces every sample s by table[s]. The record is shared:
 *	the GIF and colour packages read and write ImageMaps directly (a colour
 *	table or a palette is three of them), so its layout is fixed.
 */
#ifndef KIV_IMAGEMAP_H
#define KIV_IMAGEMAP_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"

/* The only kind of map: 256 byte entries. */
#define KIV_IMAGEMAP_BYTE 1

typedef struct ImageMap {
    uint8_t table[256]; /* table[s] is the output for input sample s */
    int32_t kind;       /* KIV_IMAGEMAP_BYTE, set by every operation that fills a map */
} ImageMap;

/* A new map, kind 1, its table all zero (never uninitialised memory); NULL if out of memory. */
KIV_EXPORT ImageMap *ImageMapNew(void);
/* Releases the record (NULL is ignored). */
KIV_EXPORT void ImageMapFree(ImageMap *map);
/* Copies 256 bytes from values into the table; kind 1. */
KIV_EXPORT void ImageMapInit(ImageMap *map, const uint8_t *values);
/* table[i] = i; kind 1. */
KIV_EXPORT void ImageMapInitIdentity(ImageMap *map);
/* table[i] = 255 - i; kind 1. */
KIV_EXPORT void ImageMapInitInverse(ImageMap *map);
/* Copies the table and kind of src into dest. */
KIV_EXPORT void ImageMapCopy(ImageMap *src, ImageMap *dest);
/*
 * dest.table[i] = map2.table[map1.table[i]] (map1 first, then map2); kind
 * 1. Any of the three may be the same map: the result is formed apart and
 * then stored.
 */
KIV_EXPORT void ImageMapCompose(ImageMap *map1, ImageMap *map2, ImageMap *dest);
/*
 * dest = table[src], sample by sample over the common width and height of
 * the two images, each walked with its own stride. src and dest may be the
 * same image.
 */
KIV_EXPORT void ImageMapApply(ImageMap *map, ByteImage *src, ByteImage *dest);
/* The plain sample-by-sample form of ImageMapApply (the reference of the fast one). */
KIV_EXPORT void KivImageMapApplyScalar(const ImageMap *map, const ByteImage *src, ByteImage *dest);
/*
 * Fills map with the histogram equalisation of the image: with n samples
 * and the quantum q = n / 256, each input level is mapped to the middle of
 * the range of output levels its share of the image occupies, limited to
 * 255. An empty image gives the all-zero map. kind 1.
 */
KIV_EXPORT void ImageMapInitHistoEqual(ByteImage *image, ImageMap *map);

#define KIV_DECLARE_IMAP_CMD(name)                                                                 \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_IMAP_CMD(ImageMapNewCmd);
KIV_DECLARE_IMAP_CMD(ImageMapFreeCmd);
KIV_DECLARE_IMAP_CMD(ImageMapCopyCmd);
KIV_DECLARE_IMAP_CMD(ImageMapInitCmd);
KIV_DECLARE_IMAP_CMD(ImageMapInitIdentityCmd);
KIV_DECLARE_IMAP_CMD(ImageMapInitInverseCmd);
KIV_DECLARE_IMAP_CMD(ImageMapInitHistoEqualCmd);
KIV_DECLARE_IMAP_CMD(ImageMapComposeCmd);
KIV_DECLARE_IMAP_CMD(ImageMapApplyCmd);
KIV_DECLARE_IMAP_CMD(ImageMapGetValuesCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<ImageMap> { static constexpr const char *prefix = "kivImgMap"; };
#endif

#endif /* KIV_IMAGEMAP_H */
