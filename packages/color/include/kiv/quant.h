/*
 * quant.h --
 *
 *	Colour quantisation of a true-colour image held as three byte image
 *	planes: a colour hash table (RGB triple -> 32-bit value), a median-cut
 *	palette chooser writing into three ImageMaps, and two mappings of
 *	pixels to palette indexes (exhaustive search, vantage-point tree).
 *
 *	Every operation walks the common width and height of all the planes it
 *	is given, each through its own parentWidth, so no size can make it
 *	touch memory outside an image.
 */
#ifndef KIV_QUANT_H
#define KIV_QUANT_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"
/* The ImageMap record only: this package reads and writes maps but does not link their package. */
#include "../../../imap/include/kiv/imagemap.h"

/* Table sizes accepted by ColorHashTableNew: 2^3 to 2^24 slots. */
#define KIV_CHT_MIN_BITS 3
#define KIV_CHT_MAX_BITS 24

typedef struct ColorHashTable {
    int32_t size;    /* number of slots, a power of two */
    int32_t count;   /* number of slots in use */
    uint32_t *items; /* size slots of two words: key (0 = empty) and value */
} ColorHashTable;

/* Result codes of ColorHashTableFind / ColorHashTableAdd. */
#define KIV_CHT_FOUND 0
#define KIV_CHT_FULL (-1)
#define KIV_CHT_EMPTY (-2)

/* The key of (r, g, b): r in bits 8-15, g in 16-23, b in 24-31, bit 0 set. */
static inline uint32_t ColorHashKey(int r, int g, int b) {
    return (((uint32_t)b << 24) | ((uint32_t)g << 16) | ((uint32_t)r << 8)) | 1u;
}

/* A new table of 2^bits slots, all empty; NULL when bits is out of range or memory is short. */
KIV_EXPORT ColorHashTable *ColorHashTableNew(int bits);
/* Empties every slot and sets count to 0. */
KIV_EXPORT void ColorHashTableClear(ColorHashTable *t);
/* Releases the table and its slots (NULL is ignored). */
KIV_EXPORT void ColorHashTableFree(ColorHashTable *t);
/*
 * Probes for (r, g, b): KIV_CHT_FOUND with *slot and *value set, KIV_CHT_EMPTY
 * with *slot the empty slot where the key would go, KIV_CHT_FULL when size
 * slots were examined without either.
 */
KIV_EXPORT int ColorHashTableFind(ColorHashTable *t, int r, int g, int b, int *slot,
                                  uint32_t *value);
/* Stores or replaces the value of (r, g, b): KIV_CHT_FOUND, or KIV_CHT_FULL when full. */
KIV_EXPORT int ColorHashTableAdd(ColorHashTable *t, int r, int g, int b, uint32_t value);
/* Stores key and value at slot (an empty slot from Find) and counts it. Returns 0. */
KIV_EXPORT int ColorHashTableAddAt(ColorHashTable *t, int slot, int r, int g, int b,
                                   uint32_t value);
/* Replaces the value held at slot. */
KIV_EXPORT void ColorHashTableSet(ColorHashTable *t, int slot, uint32_t value);
/*
 * Moves all used slots, in slot order, to the front of the slot array. The
 * table is then a list of count entries, no longer a hash table: clear it
 * before using it as one again.
 */
KIV_EXPORT void ColorHashTablePackSelf(ColorHashTable *t);
/* Writes "key value\n" (both as signed decimals) to standard output for each used slot. */
KIV_EXPORT void ColorHashTablePrint(ColorHashTable *t);

/*
 * Chooses a palette of at most 256 colours by median cut and writes entry k
 * of the maps for each box k; entries beyond the number of boxes are left
 * alone. When the colours do not fit the table the planes are posterised in
 * place first. Returns 0, or -1 when the table has fewer than 8 slots.
 */
KIV_EXPORT int RgbTo256(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t, ImageMap *rmap,
                        ImageMap *gmap, ImageMap *bmap);
/* Maps every pixel to its nearest palette entry (exhaustive search), caching in t. */
KIV_EXPORT void RgbQuantWithHashTable(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t,
                                      ImageMap *rmap, ImageMap *gmap, ImageMap *bmap,
                                      ByteImage *out);

/* One node of a vantage-point tree over the 256 palette entries. */
typedef struct VpNode {
    uint8_t vantage; /* palette index of the vantage point */
    uint8_t inside;  /* node index of the subtree of points closer than mu */
    uint8_t outside; /* node index of the subtree of points at mu or farther */
    float insideMin; /* distance range of the inside points (empty: min > max) */
    float insideMax;
    float outsideMin; /* the same for the outside points */
    float outsideMax;
    float mu; /* the splitting distance */
} VpNode;

/* 256 nodes in preorder; node 0 is the root. */
typedef struct VpTree {
    VpNode nodes[256];
} VpTree;

/* A new tree (all nodes zero until VpTreeInit); NULL if out of memory. */
KIV_EXPORT VpTree *VpTreeNew(void);
/* Builds the tree over all 256 entries of the maps. */
KIV_EXPORT void VpTreeInit(ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, VpTree *tree);
/* The palette index nearest to (r, g, b) found by the pruned tree search. */
KIV_EXPORT int VpTreeFind(VpTree *tree, ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, int r,
                          int g, int b);
/* Releases the tree (NULL is ignored). */
KIV_EXPORT void VpTreeFree(VpTree *tree);
/* As RgbQuantWithHashTable, a colour missing from the cache being mapped by VpTreeFind. */
KIV_EXPORT void RgbQuantWithVpTree(ByteImage *r, ByteImage *g, ByteImage *b, VpTree *tree,
                                   ColorHashTable *t, ImageMap *rmap, ImageMap *gmap,
                                   ImageMap *bmap, ByteImage *out);

KIV_EXPORT int ColorHashTableNewCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int ColorHashTableClearCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int ColorHashTableFreeCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int ColorHashTableGetSizeCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int ColorHashTableGetNumOfEntryCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbTo256Cmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbQuantWithHashTableCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int RgbQuantWithVpTreeCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int VpTreeNewCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int VpTreeInitCmd(ClientData, Tcl_Interp *, int, const char *[]);
KIV_EXPORT int VpTreeFreeCmd(ClientData, Tcl_Interp *, int, const char *[]);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<ColorHashTable> { static constexpr const char *prefix = "kivClrHTb"; };
template <> struct KivType<VpTree> { static constexpr const char *prefix = "kivVpTree"; };
#endif

#endif /* KIV_QUANT_H */
