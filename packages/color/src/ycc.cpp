/*
 * ycc.cpp --
 *
 *	Chroma upsampling and YCbCr to RGB conversion with the JPEG library's
 *	rounding, so that a decoded picture equals that library's output byte
 *	for byte.
 *
 *	Smooth upsampling by 2 horizontally gives each output sample 3/4 of the
 *	nearer input sample and 1/4 of the next one over, rounded alternately
 *	down (+1) and up (+2) so that no direction is favoured; by 2 vertically
 *	the same with rows; by 2x2 the products of both (weights 9, 3, 3, 1 over
 *	16, rounded +8 and +7). Edge samples have themselves as neighbours.
 *
 *	Each row kernel exists as the plain scalar reference and as an AVX2
 *	version (chosen once at load where the processor has it; KIV_SCALAR
 *	forces the reference) with identical results: the same integer
 *	arithmetic, lane by lane.
 */
#include "kiv/ycc.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kiv/cmd.h"
#include "kiv/dct.h"

using namespace kiv;

namespace {

inline const uint8_t *Row(const ByteImage *img, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
}
inline uint8_t *Row(ByteImage *img, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
}

/*
 * The smooth upsampling by 2 across of one row: s[-1 .. n] with the edge
 * samples repeated (s[-1] = s[0], s[n] = s[n-1]), weights 3 and 1 over
 * `scale` (4 for a row, 16 for 2x2 sums), rounded by evenBias and oddBias:
 * out[2i] = (3 s[i] + s[i-1] + evenBias) / scale, out[2i+1] = (3 s[i] +
 * s[i+1] + oddBias) / scale, limited to `limit` samples.
 */
struct Spread {
    int shift, evenBias, oddBias;
};

void SpreadRowScalar(const int16_t *s, int n, Spread k, uint8_t *out, int limit) {
    for (int i = 0; i < n; i++) {
        int v = s[i] * 3;
        if (2 * i < limit)
            out[2 * i] = static_cast<uint8_t>((v + s[i - 1] + k.evenBias) >> k.shift);
        if (2 * i + 1 < limit)
            out[2 * i + 1] = static_cast<uint8_t>((v + s[i + 1] + k.oddBias) >> k.shift);
    }
}

/* YCbCr to RGB of n samples of one row, as the tables below give it. */
void YccRowScalar(const uint8_t *py, const uint8_t *pcb, const uint8_t *pcr, uint8_t *pr,
                  uint8_t *pg, uint8_t *pb, int n);

struct RowKernels {
    void (*spread)(const int16_t *, int, Spread, uint8_t *, int);
    void (*ycc)(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, uint8_t *,
                uint8_t *, int);
};

#if defined(__x86_64__)
/* Sixteen input samples (32 outputs) a step; sums stay below 2^12, so 16-bit lanes hold them. */
__attribute__((target("avx2"))) void SpreadRowAvx2(const int16_t *s, int n, Spread k, uint8_t *out,
                                                   int limit) {
    const __m256i evenBias = _mm256_set1_epi16(static_cast<int16_t>(k.evenBias));
    const __m256i oddBias = _mm256_set1_epi16(static_cast<int16_t>(k.oddBias));
    const __m128i shift = _mm_cvtsi32_si128(k.shift);
    int i = 0;
    for (; i + 16 <= n && 2 * (i + 16) <= limit; i += 16) {
        __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i - 1));
        __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i));
        __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 1));
        __m256i v = _mm256_add_epi16(_mm256_add_epi16(centre, centre), centre);
        __m256i even = _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(v, left), evenBias), shift);
        __m256i odd = _mm256_sra_epi16(_mm256_add_epi16(_mm256_add_epi16(v, right), oddBias), shift);
        /* Interleaved within each 128-bit half, then packed: the halves stay in order. */
        __m256i packed = _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd),
                                             _mm256_unpackhi_epi16(even, odd));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i), packed);
    }
    if (i < n)
        SpreadRowScalar(s + i, n - i, k, out + 2 * i, limit - 2 * i);
}

/* Eight samples a step in 32-bit lanes: the tables' products and rounding, exactly. */
__attribute__((target("avx2"))) void YccRowAvx2(const uint8_t *py, const uint8_t *pcb,
                                                const uint8_t *pcr, uint8_t *pr, uint8_t *pg,
                                                uint8_t *pb, int n) {
    const __m256i centre = _mm256_set1_epi32(128), half = _mm256_set1_epi32(1 << 15);
    const __m256i order = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    /* Loads eight samples as 32-bit lanes; stores eight values, which lie in -180..435, with
     * the saturating packs as the clamp to 0..255. (Macros: lambdas would not inherit the
     * instruction set.) */
#define KIV_YCC_LOAD(p) _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)))
#define KIV_YCC_STORE(p, value)                                                                    \
    do {                                                                                           \
        __m256i w = _mm256_packus_epi32(value, value);                                             \
        w = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w, w), order);                         \
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(w));               \
    } while (0)
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i l = KIV_YCC_LOAD(py + x);
        __m256i u = _mm256_sub_epi32(KIV_YCC_LOAD(pcb + x), centre);
        __m256i v = _mm256_sub_epi32(KIV_YCC_LOAD(pcr + x), centre);
        __m256i r = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(91881)), half), 16);
        __m256i g = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(-22554)),
                                              half),
                             _mm256_mullo_epi32(v, _mm256_set1_epi32(-46802))),
            16);
        __m256i b = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(116130)), half), 16);
        KIV_YCC_STORE(pr + x, _mm256_add_epi32(l, r));
        KIV_YCC_STORE(pg + x, _mm256_add_epi32(l, g));
        KIV_YCC_STORE(pb + x, _mm256_add_epi32(l, b));
    }
#undef KIV_YCC_LOAD
#undef KIV_YCC_STORE
    if (x < n)
        YccRowScalar(py + x, pcb + x, pcr + x, pr + x, pg + x, pb + x, n - x);
}
#endif

RowKernels PickRowKernels() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return {SpreadRowAvx2, YccRowAvx2};
#endif
    return {SpreadRowScalar, YccRowScalar};
}
const RowKernels fastRows = PickRowKernels();
const RowKernels scalarRows = {SpreadRowScalar, YccRowScalar};
const RowKernels &Rows() { return ScalarForced() ? scalarRows : fastRows; }

/* One output row of 2x1 smooth upsampling of `in` (width n > 2), limited to `limit` samples. */
void SmoothRow2(const uint8_t *in, int n, uint8_t *out, int limit, std::vector<int16_t> &scratch) {
    int16_t *s = scratch.data() + 1;
    for (int i = 0; i < n; i++)
        s[i] = in[i];
    s[-1] = s[0];
    s[n] = s[n - 1];
    Rows().spread(s, n, Spread{2, 1, 2}, out, limit);
}

/* One output row of 2x2 smooth upsampling from the nearer row and the other neighbour row. */
void SmoothRow22(const uint8_t *near, const uint8_t *far, int n, uint8_t *out, int limit,
                 std::vector<int16_t> &scratch) {
    int16_t *s = scratch.data() + 1;
    for (int i = 0; i < n; i++)
        s[i] = static_cast<int16_t>(near[i] * 3 + far[i]);
    s[-1] = s[0];
    s[n] = s[n - 1];
    Rows().spread(s, n, Spread{4, 8, 7}, out, limit);
}

/* The YCbCr to RGB tables: red and blue offsets by Cr and Cb, the two green terms. */
struct YccTables {
    int crToR[256], cbToB[256];
    int32_t crToG[256], cbToG[256];
    YccTables() {
        const int32_t half = 1 << 15;
        for (int i = 0; i < 256; i++) {
            int32_t x = i - 128;
            crToR[i] = static_cast<int>((91881 * x + half) >> 16);
            cbToB[i] = static_cast<int>((116130 * x + half) >> 16);
            crToG[i] = -46802 * x;
            cbToG[i] = -22554 * x + half;
        }
    }
};
const YccTables tables;

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void YccRowScalar(const uint8_t *py, const uint8_t *pcb, const uint8_t *pcr, uint8_t *pr,
                  uint8_t *pg, uint8_t *pb, int n) {
    for (int x = 0; x < n; x++) {
        int l = py[x], u = pcb[x], v = pcr[x];
        pr[x] = Clamp255(l + tables.crToR[v]);
        pg[x] = Clamp255(l + ((tables.cbToG[u] + tables.crToG[v]) >> 16));
        pb[x] = Clamp255(l + tables.cbToB[u]);
    }
}

} // namespace

bool kiv::YccUpsample(const ByteImage *src, int width, int height, int hFactor, int vFactor,
                      bool smooth, ByteImage *dest) {
    if (width < 1 || height < 1 || width > src->width || height > src->height || hFactor < 1 ||
        hFactor > 4 || vFactor < 1 || vFactor > 4)
        return false;
    const int outWidth = std::min(dest->width, width * hFactor);
    const int outHeight = std::min(dest->height, height * vFactor);
    if (outWidth <= 0 || outHeight <= 0)
        return true;
    const bool h2 = hFactor == 2 && width > 2;
    std::vector<int16_t> scratch(static_cast<size_t>(width) + 2);
    if (smooth && hFactor == 2 && vFactor == 1 && h2) {
        for (int y = 0; y < outHeight; y++)
            SmoothRow2(Row(src, y), width, Row(dest, y), outWidth, scratch);
        return true;
    }
    if (smooth && vFactor == 2 && ((hFactor == 2 && h2) || hFactor == 1)) {
        for (int y = 0; y < outHeight; y++) {
            int sy = y / 2;
            int other = (y & 1) ? std::min(sy + 1, height - 1) : std::max(sy - 1, 0);
            const uint8_t *near = Row(src, sy), *far = Row(src, other);
            uint8_t *out = Row(dest, y);
            if (hFactor == 2) {
                SmoothRow22(near, far, width, out, outWidth, scratch);
            } else {
                int bias = (y & 1) ? 2 : 1;
                for (int x = 0; x < outWidth; x++)
                    out[x] = static_cast<uint8_t>((near[x] * 3 + far[x] + bias) >> 2);
            }
        }
        return true;
    }
    for (int y = 0; y < outHeight; y++) {
        const uint8_t *in = Row(src, y / vFactor);
        uint8_t *out = Row(dest, y);
        for (int x = 0; x < outWidth; x++)
            out[x] = in[x / hFactor];
    }
    return true;
}

void kiv::YccToRgb(const ByteImage *y, const ByteImage *cb, const ByteImage *cr, ByteImage *r,
                   ByteImage *g, ByteImage *b) {
    int w = std::min({y->width, cb->width, cr->width, r->width, g->width, b->width});
    int h = std::min({y->height, cb->height, cr->height, r->height, g->height, b->height});
    if (w <= 0)
        return;
    const RowKernels &rows = Rows();
    for (int row = 0; row < h; row++)
        rows.ycc(Row(y, row), Row(cb, row), Row(cr, row), Row(r, row), Row(g, row), Row(b, row), w);
}

namespace {
const char kLookup[] = "%s: no such byte image %s";
}

/* ycc_upsample src width height hFactor vFactor mode dest: mode "smooth" or "replicate". */
int YccUpsampleCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    int width, height, hFactor, vFactor;
    const char *mode;
    if (!c.usage("src width height hFactor vFactor mode dest") || !c.handle(src, kLookup) ||
        !c.integer(width) || !c.integer(height) || !c.integer(hFactor) || !c.integer(vFactor) ||
        !c.word(mode) || !c.handle(dest, kLookup))
        return TCL_ERROR;
    bool smooth = std::strcmp(mode, "smooth") == 0;
    if (!smooth && std::strcmp(mode, "replicate") != 0)
        return c.error("%s: unknown mode \"%s\": must be smooth or replicate", c.name(), mode);
    if (hFactor < 1 || hFactor > 4 || vFactor < 1 || vFactor > 4)
        return c.error("%s: factors %d x %d: each must lie between 1 and 4", c.name(), hFactor,
                       vFactor);
    if (!YccUpsample(src, width, height, hFactor, vFactor, smooth, dest))
        return c.error("%s: %d x %d samples do not lie inside the %d x %d source", c.name(), width,
                       height, src->width, src->height);
    return c.ok();
}

/* ycc_to_rgb y cb cr r g b: the JPEG library's fixed-point conversion over the common area. */
int YccToRgbCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *p[6];
    if (!c.usage("y cb cr r g b"))
        return TCL_ERROR;
    for (ByteImage *&plane : p)
        if (!c.handle(plane, kLookup))
            return TCL_ERROR;
    YccToRgb(p[0], p[1], p[2], p[3], p[4], p[5]);
    return c.ok();
}
