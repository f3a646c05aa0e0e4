/*
 * color_ycc.cpp --
 *
 *	Fuzz target of the chroma upsampling and the YCbCr to RGB conversion
 *	of a decoded picture, with the sizes, factors and clips a script may
 *	give: the source is a clip of a larger plane (its row stride is not
 *	its width), every destination is a clip inside a frame of guard bytes,
 *	the requested area may lie outside the source and the factors outside
 *	1..4. Checks: a refusal writes nothing; the fast kernels and the scalar
 *	ones give the same bytes; both equal a small model of the filters
 *	written from their rules (weights 3:1 and 9:3:3:1, edge samples
 *	repeated, the fixed-point colour formulas); nothing outside the
 *	destination's common area changes. Planes are at most 48 x 16 samples
 *	(outputs up to 192 x 64), so that one input stays cheap.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "kiv/dct.h"
#include "kiv/image.h"
#include "kiv/ycc.h"

namespace {

using fuzz::Check;

constexpr int kGuard = 2;
constexpr uint8_t kGuardByte = 0xA5;

/* A plane of w x h samples inside a frame of kGuard guard bytes on every side. */
struct Guarded {
    ByteImage *frame, *plane;
    Guarded(int w, int h) {
        frame = ByteNew(w + 2 * kGuard, h + 2 * kGuard);
        std::fill(frame->firstByte, frame->firstByte + frame->width * frame->height, kGuardByte);
        plane = ByteClip(frame, kGuard, kGuard, w, h);
    }
    ~Guarded() {
        ByteFree(plane);
        ByteFree(frame);
    }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    uint8_t at(int x, int y) const { return plane->firstByte[y * plane->parentWidth + x]; }
    /* The bytes of the frame outside the top-left w x h of the plane are guard bytes. */
    void checkOutside(int w, int h) const {
        for (int y = 0; y < frame->height; y++)
            for (int x = 0; x < frame->width; x++) {
                int px = x - kGuard, py = y - kGuard;
                if (px >= 0 && py >= 0 && px < w && py < h)
                    continue;
                Check(frame->firstByte[y * frame->width + x] == kGuardByte);
            }
    }
    bool same(const Guarded &o) const {
        return std::equal(frame->firstByte, frame->firstByte + frame->width * frame->height,
                          o.frame->firstByte);
    }
};

/* Fills a plane from the input (zeros once it runs out). */
void Fill(ByteImage *p, FuzzedDataProvider &in) {
    for (int y = 0; y < p->height; y++)
        for (int x = 0; x < p->width; x++)
            p->firstByte[y * p->parentWidth + x] = in.ConsumeIntegral<uint8_t>();
}

uint8_t Sample(const ByteImage *p, int x, int y) {
    x = std::clamp(x, 0, 0x7fffffff);
    return p->firstByte[y * p->parentWidth + x];
}

/* The upsampled sample at (x, y) as the filters' rules give it. */
int Model(const ByteImage *src, int width, int height, int h, int v, bool smooth, int x, int y) {
    auto s = [&](int sx, int sy) {
        return static_cast<int>(Sample(src, std::clamp(sx, 0, width - 1), std::clamp(sy, 0, height - 1)));
    };
    bool across = smooth && h == 2 && width > 2;
    if (across && v == 1) {
        int i = x / 2, other = x & 1 ? i + 1 : i - 1;
        return (3 * s(i, y) + s(other, y) + (x & 1 ? 2 : 1)) >> 2;
    }
    if (smooth && v == 2 && (across || h == 1)) {
        int sy = y / 2, far = y & 1 ? sy + 1 : sy - 1;
        auto column = [&](int sx) { return 3 * s(sx, sy) + s(sx, far); };
        if (h == 1)
            return (column(x) + (y & 1 ? 2 : 1)) >> 2;
        int i = x / 2, other = x & 1 ? i + 1 : i - 1;
        return (3 * column(i) + column(other) + (x & 1 ? 7 : 8)) >> 4;
    }
    return s(x / h, y / v);
}

int Clamp(int v) { return std::clamp(v, 0, 255); }

void Upsample(FuzzedDataProvider &in) {
    int pw = in.ConsumeIntegralInRange(1, 48), ph = in.ConsumeIntegralInRange(1, 16);
    int cx = in.ConsumeIntegralInRange(0, 3), cy = in.ConsumeIntegralInRange(0, 2);
    ByteImage *parent = ByteNew(pw + cx, ph + cy);
    ByteImage *src = ByteClip(parent, cx, cy, pw, ph);
    int width = in.ConsumeIntegralInRange(-1, pw + 1), height = in.ConsumeIntegralInRange(-1, ph + 1);
    int h = in.ConsumeIntegralInRange(0, 5), v = in.ConsumeIntegralInRange(0, 5);
    bool smooth = in.ConsumeBool();
    int dw = in.ConsumeIntegralInRange(1, 4 * 48), dh = in.ConsumeIntegralInRange(1, 4 * 16);
    Fill(parent, in);
    Guarded fast(dw, dh), scalar(dw, dh);
    kiv::SetScalarForced(false);
    bool done = kiv::YccUpsample(src, width, height, h, v, smooth, fast.plane);
    kiv::SetScalarForced(true);
    Check(kiv::YccUpsample(src, width, height, h, v, smooth, scalar.plane) == done);
    kiv::SetScalarForced(false);
    Check(fast.same(scalar));
    bool valid = width >= 1 && height >= 1 && width <= pw && height <= ph && h >= 1 && h <= 4 &&
                 v >= 1 && v <= 4;
    Check(done == valid);
    if (!done) {
        fast.checkOutside(0, 0);
    } else {
        int ow = std::min(dw, width * h), oh = std::min(dh, height * v);
        fast.checkOutside(ow, oh);
        for (int y = 0; y < oh; y++)
            for (int x = 0; x < ow; x++)
                Check(fast.at(x, y) == Model(src, width, height, h, v, smooth, x, y));
    }
    ByteFree(src);
    ByteFree(parent);
}

void Convert(FuzzedDataProvider &in) {
    int w[6], hh[6];
    for (int i = 0; i < 6; i++) {
        w[i] = in.ConsumeIntegralInRange(0, 40);
        hh[i] = in.ConsumeIntegralInRange(0, 6);
    }
    std::vector<ByteImage *> ycc;
    for (int i = 0; i < 3; i++) {
        ycc.push_back(ByteNew(w[i], hh[i]));
        Fill(ycc.back(), in);
    }
    Guarded fr(w[3], hh[3]), fg(w[4], hh[4]), fb(w[5], hh[5]);
    Guarded sr(w[3], hh[3]), sg(w[4], hh[4]), sb(w[5], hh[5]);
    kiv::SetScalarForced(false);
    kiv::YccToRgb(ycc[0], ycc[1], ycc[2], fr.plane, fg.plane, fb.plane);
    kiv::SetScalarForced(true);
    kiv::YccToRgb(ycc[0], ycc[1], ycc[2], sr.plane, sg.plane, sb.plane);
    kiv::SetScalarForced(false);
    Check(fr.same(sr) && fg.same(sg) && fb.same(sb));
    int cw = *std::min_element(w, w + 6), ch = *std::min_element(hh, hh + 6);
    for (const Guarded *g : {&fr, &fg, &fb})
        g->checkOutside(cw, ch);
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++) {
            int l = Sample(ycc[0], x, y), cb = Sample(ycc[1], x, y) - 128,
                cr = Sample(ycc[2], x, y) - 128;
            Check(fr.at(x, y) == Clamp(l + ((91881 * cr + 32768) >> 16)));
            Check(fg.at(x, y) == Clamp(l + ((-22554 * cb - 46802 * cr + 32768) >> 16)));
            Check(fb.at(x, y) == Clamp(l + ((116130 * cb + 32768) >> 16)));
        }
    for (ByteImage *p : ycc)
        ByteFree(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096)
        return 0;
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        Upsample(in);
    else
        Convert(in);
    return 0;
}
