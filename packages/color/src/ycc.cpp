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
 */
#include "kiv/ycc.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kiv/cmd.h"

using namespace kiv;

namespace {

inline const uint8_t *Row(const ByteImage *img, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
}
inline uint8_t *Row(ByteImage *img, int y) {
    return img->firstByte + static_cast<ptrdiff_t>(y) * img->parentWidth;
}

/* One output row of 2x1 smooth upsampling of `in` (width n > 2), limited to `limit` samples. */
void SmoothRow2(const uint8_t *in, int n, uint8_t *out, int limit) {
    uint8_t full[2 * 4096 + 8];
    uint8_t *o = 2 * n <= limit ? out : nullptr;
    std::vector<uint8_t> wide;
    if (!o) {
        if (2 * n <= static_cast<int>(sizeof full)) {
            o = full;
        } else {
            wide.resize(2 * static_cast<size_t>(n));
            o = wide.data();
        }
    }
    o[0] = in[0];
    o[1] = static_cast<uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
    for (int i = 1; i < n - 1; i++) {
        int v = in[i] * 3;
        o[2 * i] = static_cast<uint8_t>((v + in[i - 1] + 1) >> 2);
        o[2 * i + 1] = static_cast<uint8_t>((v + in[i + 1] + 2) >> 2);
    }
    o[2 * n - 2] = static_cast<uint8_t>((in[n - 1] * 3 + in[n - 2] + 1) >> 2);
    o[2 * n - 1] = in[n - 1];
    if (o != out)
        std::memcpy(out, o, static_cast<size_t>(limit));
}

/* One output row of 2x2 smooth upsampling from the nearer row and the other neighbour row. */
void SmoothRow22(const uint8_t *near, const uint8_t *far, int n, uint8_t *out, int limit) {
    std::vector<int> sum(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        sum[i] = near[i] * 3 + far[i];
    auto put = [&](int x, int v) {
        if (x < limit)
            out[x] = static_cast<uint8_t>(v);
    };
    put(0, (sum[0] * 4 + 8) >> 4);
    put(1, (sum[0] * 3 + sum[1] + 7) >> 4);
    for (int i = 1; i < n - 1; i++) {
        put(2 * i, (sum[i] * 3 + sum[i - 1] + 8) >> 4);
        put(2 * i + 1, (sum[i] * 3 + sum[i + 1] + 7) >> 4);
    }
    put(2 * n - 2, (sum[n - 1] * 3 + sum[n - 2] + 8) >> 4);
    put(2 * n - 1, (sum[n - 1] * 4 + 7) >> 4);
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
    if (smooth && hFactor == 2 && vFactor == 1 && h2) {
        for (int y = 0; y < outHeight; y++)
            SmoothRow2(Row(src, y), width, Row(dest, y), outWidth);
        return true;
    }
    if (smooth && vFactor == 2 && ((hFactor == 2 && h2) || hFactor == 1)) {
        for (int y = 0; y < outHeight; y++) {
            int sy = y / 2;
            int other = (y & 1) ? std::min(sy + 1, height - 1) : std::max(sy - 1, 0);
            const uint8_t *near = Row(src, sy), *far = Row(src, other);
            uint8_t *out = Row(dest, y);
            if (hFactor == 2) {
                SmoothRow22(near, far, width, out, outWidth);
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
    for (int row = 0; row < h; row++) {
        const uint8_t *py = Row(y, row), *pcb = Row(cb, row), *pcr = Row(cr, row);
        uint8_t *pr = Row(r, row), *pg = Row(g, row), *pb = Row(b, row);
        for (int x = 0; x < w; x++) {
            int l = py[x], u = pcb[x], v = pcr[x];
            pr[x] = Clamp255(l + tables.crToR[v]);
            pg[x] = Clamp255(l + ((tables.cbToG[u] + tables.crToG[v]) >> 16));
            pb[x] = Clamp255(l + tables.cbToB[u]);
        }
    }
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
