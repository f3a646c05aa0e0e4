/*
 * quant.cpp --
 *
 *	The colour hash table, the median-cut palette chooser and the two
 *	pixel-to-palette mappings (exhaustive search and vantage-point tree).
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kiv/quant.h"

namespace {

/* The hash multiples of r, g and b, and the squares of channel differences -255..255. */
struct Tables {
    uint32_t hr[256], hg[256], hb[256];
    int sq[511];
    Tables() {
        for (int i = 0; i < 256; i++) {
            hr[i] = 33023u * (uint32_t)i;
            hg[i] = 30013u * (uint32_t)i;
            hb[i] = 27011u * (uint32_t)i;
        }
        for (int d = -255; d <= 255; d++)
            sq[d + 255] = d * d;
    }
};
const Tables theTables;

/* Squared RGB distance between two colours. */
inline int Dist2(int r1, int g1, int b1, int r2, int g2, int b2) {
    return theTables.sq[r1 - r2 + 255] + theTables.sq[g1 - g2 + 255] + theTables.sq[b1 - b2 + 255];
}

/* The common width and height of the given planes (all non-null). */
void CommonArea(std::initializer_list<const ByteImage *> planes, int &w, int &h) {
    w = INT_MAX;
    h = INT_MAX;
    for (const ByteImage *p : planes) {
        w = std::min(w, std::max(0, (int)p->width));
        h = std::min(h, std::max(0, (int)p->height));
    }
}

inline uint8_t *Row(ByteImage *img, int y) {
    return img->firstByte + (ptrdiff_t)y * img->parentWidth;
}

/*
 * Clears t and counts the colours of the common area of r, g, b (value =
 * pixel count). Returns false when the table filled up before every colour
 * was counted.
 */
bool CountColours(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t, int w, int h) {
    ColorHashTableClear(t);
    for (int y = 0; y < h; y++) {
        const uint8_t *pr = Row(r, y), *pg = Row(g, y), *pb = Row(b, y);
        for (int x = 0; x < w; x++) {
            int slot;
            uint32_t value;
            int res = ColorHashTableFind(t, pr[x], pg[x], pb[x], &slot, &value);
            if (res == KIV_CHT_FOUND)
                ColorHashTableSet(t, slot, value + 1);
            else if (res == KIV_CHT_EMPTY)
                ColorHashTableAddAt(t, slot, pr[x], pg[x], pb[x], 1);
            else
                return false;
        }
    }
    return true;
}

/* Replaces every sample v of the common area of the three planes by map[v]. */
void MapSamples(ByteImage *r, ByteImage *g, ByteImage *b, int w, int h, const uint8_t map[256]) {
    for (ByteImage *p : {r, g, b})
        for (int y = 0; y < h; y++) {
            uint8_t *row = Row(p, y);
            for (int x = 0; x < w; x++)
                row[x] = map[row[x]];
        }
}

/* One counted colour of the median cut. */
struct Colour {
    uint8_t c[3]; /* r, g, b */
    uint32_t count;
};

/* A box of the median cut: colours [first, first + colours), holding pixels pixels. */
struct Box {
    int first, colours;
    uint64_t pixels;
};

/*
 * Sorts v[0..n) ascending by channel ch with the in-place 256-bucket
 * distribution: positions are examined from the last to the first, and a
 * colour outside its bucket is swapped with the highest position of its
 * bucket not yet holding a colour of that bucket; the position is then
 * examined again. (Colours of one bucket inside that bucket never move, so
 * a falling cursor per bucket finds that position.)
 */
void BucketSort(Colour *v, int n, int ch) {
    int start[257] = {0};
    for (int i = 0; i < n; i++)
        start[v[i].c[ch] + 1]++;
    for (int k = 0; k < 256; k++)
        start[k + 1] += start[k];
    int cursor[256];
    for (int k = 0; k < 256; k++)
        cursor[k] = start[k + 1] - 1;
    for (int pos = n - 1; pos >= 0;) {
        int k = v[pos].c[ch];
        if (pos >= start[k] && pos < start[k + 1]) {
            pos--;
            continue;
        }
        while (v[cursor[k]].c[ch] == k)
            cursor[k]--;
        std::swap(v[pos], v[cursor[k]]);
    }
}

/* Node builder of the vantage-point tree. */
struct VpBuilder {
    VpTree *tree;
    int rgb[256][3];
    int next = 0;

    int D2(int i, int j) const {
        return Dist2(rgb[i][0], rgb[i][1], rgb[i][2], rgb[j][0], rgb[j][1], rgb[j][2]);
    }

    /* Builds the node for points (palette indexes, in set order); returns its node index. */
    int Build(const std::vector<int> &points) {
        int id = next++;
        VpNode &node = tree->nodes[id];
        if (points.size() == 1) {
            node.vantage = (uint8_t)points[0];
            node.mu = 0;
            node.insideMin = node.outsideMin = 5;
            node.insideMax = node.outsideMax = -5;
            node.inside = node.outside = 255;
            return id;
        }
        size_t n = points.size() - 1;
        std::vector<int> d(n);
        int best = 0;
        int32_t bestSpread = INT32_MIN;
        int bestMedian = 0;
        bool chosen = false;
        for (size_t ci = 0; ci < points.size(); ci++) {
            size_t k = 0;
            for (size_t j = 0; j < points.size(); j++)
                if (j != ci)
                    d[k++] = D2(points[ci], points[j]);
            std::vector<int> sorted(d);
            std::nth_element(sorted.begin(), sorted.begin() + (ptrdiff_t)(n / 2), sorted.end());
            int m = sorted[n / 2];
            /* The spread in wrapping 32-bit arithmetic. */
            uint32_t sum = 0, sum2 = 0;
            for (int dv : d) {
                uint32_t diff = (uint32_t)(dv - m);
                sum += diff;
                sum2 += diff * diff;
            }
            int32_t spread = (int32_t)(sum2 - sum * sum);
            if (!chosen || spread > bestSpread) {
                chosen = true;
                best = (int)ci;
                bestSpread = spread;
                bestMedian = m;
            }
        }
        int vantage = points[(size_t)best];
        node.vantage = (uint8_t)vantage;
        node.mu = std::sqrt((float)bestMedian);
        node.insideMin = 1 << 30;
        node.insideMax = -(1 << 30);
        node.outsideMin = 1 << 30;
        node.outsideMax = -(1 << 30);
        node.inside = node.outside = 255;
        std::vector<int> in, out;
        for (size_t j = 0; j < points.size(); j++) {
            if ((int)j == best)
                continue;
            float dist = std::sqrt((float)D2(vantage, points[j]));
            if (dist >= node.mu) {
                out.push_back(points[j]);
                node.outsideMin = std::min(node.outsideMin, dist);
                node.outsideMax = std::max(node.outsideMax, dist);
            } else {
                in.push_back(points[j]);
                node.insideMin = std::min(node.insideMin, dist);
                node.insideMax = std::max(node.insideMax, dist);
            }
        }
        /* node may not be held across Build: it is an element of the fixed array, so it stays
         * valid. */
        if (!in.empty())
            node.inside = (uint8_t)Build(in);
        if (!out.empty())
            node.outside = (uint8_t)Build(out);
        return id;
    }
};

/* The pruned search below node id; lowers best and sets result. */
void VpSearch(const VpTree *tree, const ImageMap *rm, const ImageMap *gm, const ImageMap *bm,
              int id, int r, int g, int b, int &best, int &result) {
    const VpNode &n = tree->nodes[id];
    int v = n.vantage;
    int d = (int)std::sqrt((float)Dist2(r, g, b, rm->table[v], gm->table[v], bm->table[v]));
    if (d < best) {
        best = d;
        result = v;
    }
    /* Children always follow their parent in preorder; anything else is no child. */
    auto descend = [&](int child) {
        if (child > id)
            VpSearch(tree, rm, gm, bm, child, r, g, b, best, result);
    };
    if ((float)d < std::floor((n.outsideMin + n.insideMax) / 2)) {
        if (d > n.insideMin - best && d < n.insideMax + best)
            descend(n.inside);
        if (d <= n.outsideMin - best)
            return;
        if (d < n.outsideMax + best)
            descend(n.outside);
    } else {
        if (d > n.outsideMin - best && d < n.outsideMax + best)
            descend(n.outside);
        if (d <= n.insideMin - best)
            return;
        if (d < n.insideMax + best)
            descend(n.inside);
    }
}

/* The first palette entry nearest to (r, g, b) by exhaustive search. */
int NearestExhaustive(const ImageMap *rm, const ImageMap *gm, const ImageMap *bm, int r, int g,
                      int b) {
    int best = INT_MAX, index = 0;
    for (int i = 0; i < 256; i++) {
        int d = Dist2(r, g, b, rm->table[i], gm->table[i], bm->table[i]);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

/*
 * Maps every pixel of the common area through the cache t, computing a
 * missing colour's index with nearest(r, g, b) and caching it until the
 * table reports itself full. A cached value above 255 (a pixel count left
 * by an uncleared table) is no index: it is recomputed and replaced.
 */
template <class Nearest>
void QuantWithCache(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t, ByteImage *out,
                    Nearest nearest) {
    int w, h;
    CommonArea({r, g, b, out}, w, h);
    bool full = false;
    for (int y = 0; y < h; y++) {
        const uint8_t *pr = Row(r, y), *pg = Row(g, y), *pb = Row(b, y);
        uint8_t *po = Row(out, y);
        for (int x = 0; x < w; x++) {
            int slot;
            uint32_t value;
            int res = ColorHashTableFind(t, pr[x], pg[x], pb[x], &slot, &value);
            if (res == KIV_CHT_FOUND && value <= 255) {
                po[x] = (uint8_t)value;
                continue;
            }
            int index = nearest(pr[x], pg[x], pb[x]);
            if (res == KIV_CHT_FOUND)
                ColorHashTableSet(t, slot, (uint32_t)index);
            else if (res == KIV_CHT_EMPTY && !full)
                ColorHashTableAddAt(t, slot, pr[x], pg[x], pb[x], (uint32_t)index);
            else
                full = true;
            po[x] = (uint8_t)index;
        }
    }
}

} // namespace

ColorHashTable *ColorHashTableNew(int bits) {
    if (bits < KIV_CHT_MIN_BITS || bits > KIV_CHT_MAX_BITS)
        return nullptr;
    auto *t = static_cast<ColorHashTable *>(std::calloc(1, sizeof(ColorHashTable)));
    if (!t)
        return nullptr;
    t->size = 1 << bits;
    t->items = static_cast<uint32_t *>(std::calloc((size_t)t->size * 2, sizeof(uint32_t)));
    if (!t->items) {
        std::free(t);
        return nullptr;
    }
    return t;
}

void ColorHashTableClear(ColorHashTable *t) {
    std::memset(t->items, 0, (size_t)t->size * 2 * sizeof(uint32_t));
    t->count = 0;
}

void ColorHashTableFree(ColorHashTable *t) {
    if (!t)
        return;
    std::free(t->items);
    std::free(t);
}

int ColorHashTableFind(ColorHashTable *t, int r, int g, int b, int *slot, uint32_t *value) {
    uint32_t key = ColorHashKey(r, g, b);
    uint32_t mask = (uint32_t)t->size - 1;
    uint32_t hash = theTables.hr[r & 255] + theTables.hg[g & 255] + theTables.hb[b & 255];
    uint32_t step = 2 * (hash % mask) + 1;
    uint32_t s = hash & mask;
    for (int32_t n = 0; n < t->size; n++) {
        s = (s + step) & mask;
        uint32_t k = t->items[2 * s];
        if (k == key) {
            *slot = (int)s;
            *value = t->items[2 * s + 1];
            return KIV_CHT_FOUND;
        }
        if (k == 0) {
            *slot = (int)s;
            return KIV_CHT_EMPTY;
        }
    }
    return KIV_CHT_FULL;
}

int ColorHashTableAdd(ColorHashTable *t, int r, int g, int b, uint32_t value) {
    int slot;
    uint32_t old;
    int res = ColorHashTableFind(t, r, g, b, &slot, &old);
    if (res == KIV_CHT_FULL)
        return KIV_CHT_FULL;
    if (res == KIV_CHT_FOUND)
        ColorHashTableSet(t, slot, value);
    else
        ColorHashTableAddAt(t, slot, r, g, b, value);
    return 0;
}

int ColorHashTableAddAt(ColorHashTable *t, int slot, int r, int g, int b, uint32_t value) {
    t->items[2 * slot] = ColorHashKey(r & 255, g & 255, b & 255);
    t->items[2 * slot + 1] = value;
    t->count++;
    return 0;
}

void ColorHashTableSet(ColorHashTable *t, int slot, uint32_t value) {
    t->items[2 * slot + 1] = value;
}

void ColorHashTablePackSelf(ColorHashTable *t) {
    int32_t to = 0;
    for (int32_t s = 0; s < t->size; s++)
        if (t->items[2 * s] != 0) {
            t->items[2 * to] = t->items[2 * s];
            t->items[2 * to + 1] = t->items[2 * s + 1];
            if (to != s)
                t->items[2 * s] = t->items[2 * s + 1] = 0;
            to++;
        }
}

void ColorHashTablePrint(ColorHashTable *t) {
    for (int32_t s = 0; s < t->size; s++)
        if (t->items[2 * s] != 0)
            std::printf("%d %d\n", (int)t->items[2 * s], (int)t->items[2 * s + 1]);
    std::fflush(stdout);
}

int RgbTo256(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t, ImageMap *rmap,
             ImageMap *gmap, ImageMap *bmap) {
    if (t->size < 8)
        return -1;
    int w, h;
    CommonArea({r, g, b}, w, h);
    /* Precision loop: each failed pass maps the range 0..f onto 0..f/2. At f = 1 at most 8 colours
     * remain. */
    int f = 255;
    uint8_t map[256];
    while (!CountColours(r, g, b, t, w, h)) {
        if (f <= 1)
            return -1; /* cannot happen with 8 or more slots */
        for (int v = 0; v < 256; v++)
            map[v] = (uint8_t)std::min(255, ((v + 1) * (f / 2)) / f);
        MapSamples(r, g, b, w, h, map);
        f /= 2;
    }
    if (f != 255) {
        for (int v = 0; v < 256; v++)
            map[v] = (uint8_t)std::min(255, (f / 2 + 255 * v) / f);
        MapSamples(r, g, b, w, h, map);
        CountColours(r, g, b, t, w, h); /* the same number of colours: it fits */
    }
    ColorHashTablePackSelf(t);

    std::vector<Colour> colours((size_t)t->count);
    uint64_t total = 0;
    for (int32_t i = 0; i < t->count; i++) {
        uint32_t key = t->items[2 * i];
        colours[(size_t)i] = {{(uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)},
                              t->items[2 * i + 1]};
        total += t->items[2 * i + 1];
    }
    if (colours.empty())
        return 0; /* an empty image: no box, the maps are left alone */

    std::vector<Box> boxes{{0, (int)colours.size(), total}};
    while (boxes.size() < 256) {
        auto it =
            std::find_if(boxes.begin(), boxes.end(), [](const Box &x) { return x.colours >= 2; });
        if (it == boxes.end())
            break;
        Box &box = *it;
        Colour *v = colours.data() + box.first;
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int i = 0; i < box.colours; i++)
            for (int ch = 0; ch < 3; ch++) {
                lo[ch] = std::min(lo[ch], (int)v[i].c[ch]);
                hi[ch] = std::max(hi[ch], (int)v[i].c[ch]);
            }
        float rr = 0.299f * (float)(hi[0] - lo[0]);
        float rg = 0.587f * (float)(hi[1] - lo[1]);
        float rb = 0.114f * (float)(hi[2] - lo[2]);
        int ch = (rr >= rg && rr >= rb) ? 0 : (rg >= rb ? 1 : 2);
        BucketSort(v, box.colours, ch);
        uint64_t sum = v[0].count;
        int j = 1;
        while (j < box.colours - 1 && sum < box.pixels / 2)
            sum += v[j++].count;
        Box rest{box.first + j, box.colours - j, box.pixels - sum};
        box.colours = j;
        box.pixels = sum;
        boxes.push_back(rest);
        /* Largest first; equal counts keep their order. */
        std::stable_sort(boxes.begin(), boxes.end(),
                         [](const Box &x, const Box &y) { return x.pixels > y.pixels; });
    }
    for (size_t k = 0; k < boxes.size(); k++) {
        uint64_t s[3] = {0, 0, 0};
        const Box &box = boxes[k];
        for (int i = 0; i < box.colours; i++)
            for (int ch = 0; ch < 3; ch++)
                s[ch] += (uint64_t)colours[(size_t)(box.first + i)].c[ch] *
                         colours[(size_t)(box.first + i)].count;
        rmap->table[k] = (uint8_t)(s[0] / box.pixels);
        gmap->table[k] = (uint8_t)(s[1] / box.pixels);
        bmap->table[k] = (uint8_t)(s[2] / box.pixels);
    }
    return 0;
}

void RgbQuantWithHashTable(ByteImage *r, ByteImage *g, ByteImage *b, ColorHashTable *t,
                           ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, ByteImage *out) {
    QuantWithCache(r, g, b, t, out, [&](int pr, int pg, int pb) {
        return NearestExhaustive(rmap, gmap, bmap, pr, pg, pb);
    });
}

VpTree *VpTreeNew(void) { return static_cast<VpTree *>(std::calloc(1, sizeof(VpTree))); }

void VpTreeInit(ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, VpTree *tree) {
    VpBuilder builder;
    builder.tree = tree;
    std::vector<int> all(256);
    for (int i = 0; i < 256; i++) {
        all[(size_t)i] = i;
        builder.rgb[i][0] = rmap->table[i];
        builder.rgb[i][1] = gmap->table[i];
        builder.rgb[i][2] = bmap->table[i];
    }
    builder.Build(all);
}

int VpTreeFind(VpTree *tree, ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, int r, int g, int b) {
    int best = 65536, result = 0;
    VpSearch(tree, rmap, gmap, bmap, 0, r & 255, g & 255, b & 255, best, result);
    return result;
}

void VpTreeFree(VpTree *tree) { std::free(tree); }

void RgbQuantWithVpTree(ByteImage *r, ByteImage *g, ByteImage *b, VpTree *tree, ColorHashTable *t,
                        ImageMap *rmap, ImageMap *gmap, ImageMap *bmap, ByteImage *out) {
    QuantWithCache(r, g, b, t, out, [&](int pr, int pg, int pb) {
        return VpTreeFind(tree, rmap, gmap, bmap, pr, pg, pb);
    });
}
