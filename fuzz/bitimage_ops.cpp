/*
 * bitimage_ops.cpp --
 *
 *	Fuzz target over the bit-image operations and the row-copy helpers.
 *	The input chooses an operation, the geometry of each parent and of the
 *	window clipped from it, and the parents' bits. Each parent lives in its
 *	own exact-size allocation between guard bytes, so ASan sees any read or
 *	write past it and the guards catch a stray write inside the slack. After
 *	the operation the destination parent must equal a pixel-by-pixel model:
 *	the window's pixels changed as the operation says, every other bit
 *	(the sentinels) as before. Refusals must leave everything unchanged.
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/bitimage.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

constexpr int kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

/* A parent bit image over its own guarded buffer; clip is a window on it. */
struct Parent {
    std::unique_ptr<uint8_t[]> storage;
    size_t bytes = 0;
    BitImage owner{};
    BitImage *clip = nullptr;

    Parent(FuzzedDataProvider &in) {
        int width = in.ConsumeIntegralInRange(1, 300);
        int height = in.ConsumeIntegralInRange(1, 4);
        int stride = (width + 7) / 8 + in.ConsumeIntegralInRange(0, 1);
        bytes = static_cast<size_t>(stride) * height;
        storage.reset(new uint8_t[bytes + 2 * kGuard]);
        std::memset(storage.get(), kGuardByte, bytes + 2 * kGuard);
        std::vector<uint8_t> bits = in.ConsumeBytes<uint8_t>(bytes);
        bits.resize(bytes, 0x5A);
        std::memcpy(data(), bits.data(), bytes);
        owner.width = width;
        owner.height = height;
        owner.byteWidth = width >> 3;
        owner.lastBit = static_cast<uint8_t>(width & 7);
        owner.parentWidth = stride;
        owner.firstByte = data();
        int x = in.ConsumeIntegralInRange(0, width + 2);
        int y = in.ConsumeIntegralInRange(0, height);
        int w = in.ConsumeIntegralInRange(0, width + 4);
        int h = in.ConsumeIntegralInRange(0, height + 1);
        clip = BitClip(&owner, x, y, w, h);
    }
    ~Parent() { BitFree(clip); }
    uint8_t *data() { return storage.get() + kGuard; }
    std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(data(), data() + bytes); }
    void checkGuards() {
        for (int i = 0; i < kGuard; i++) {
            Check(storage[i] == kGuardByte);
            Check(storage[kGuard + bytes + i] == kGuardByte);
        }
    }
};

/* Pixel (r, t) of a window, read from memory laid out like `base` at `at`. */
bool Pixel(const BitImage *img, const uint8_t *base, const uint8_t *at, int r, int t) {
    size_t off =
        static_cast<size_t>(img->firstByte - base) + static_cast<size_t>(r) * img->parentWidth;
    int bit = img->firstBit + t;
    return (at[off + (bit >> 3)] >> (7 - (bit & 7))) & 1;
}

void SetPixel(const BitImage *img, const uint8_t *base, uint8_t *at, int r, int t, bool v) {
    size_t off =
        static_cast<size_t>(img->firstByte - base) + static_cast<size_t>(r) * img->parentWidth;
    int bit = img->firstBit + t;
    uint8_t m = static_cast<uint8_t>(0x80 >> (bit & 7));
    at[off + (bit >> 3)] =
        static_cast<uint8_t>(v ? at[off + (bit >> 3)] | m : at[off + (bit >> 3)] & ~m);
}

/* Copy, set, union or intersect on clips, through the aligned or the general version. */
void RunImageOp(FuzzedDataProvider &in, int op) {
    Parent a(in), b(in), d(in);
    bool useAligned = in.ConsumeBool();
    int value = in.ConsumeIntegral<int>();
    BitImage *sa = a.clip, *sb = b.clip, *dc = d.clip;
    std::vector<uint8_t> before = d.snapshot(), want = before;
    std::vector<uint8_t> srcA = a.snapshot(), srcB = b.snapshot();
    int rc, w, h;
    bool aligned;
    switch (op) {
    case 0: /* copy a -> d */
        aligned = BitIsAligned(sa) && BitIsAligned(dc);
        rc = useAligned ? BitCopy8(sa, dc) : BitCopy(sa, dc);
        w = std::min(sa->width, dc->width);
        h = std::min(sa->height, dc->height);
        if (useAligned)
            w &= ~7;
        for (int r = 0; r < h; r++)
            for (int t = 0; t < w; t++)
                SetPixel(dc, d.data(), want.data(), r, t, Pixel(sa, a.data(), srcA.data(), r, t));
        break;
    case 1: /* set d */
        aligned = BitIsAligned(dc);
        rc = useAligned ? BitSet8(dc, value) : BitSet(dc, value);
        w = dc->width;
        h = dc->height;
        for (int r = 0; r < h; r++)
            for (int t = 0; t < w; t++)
                SetPixel(dc, d.data(), want.data(), r, t, (value & 0xFF) != 0);
        break;
    default: { /* union or intersect of a and b -> d */
        bool isOr = op == 2;
        aligned = BitIsAligned(sa) && BitIsAligned(sb) && BitIsAligned(dc);
        if (isOr)
            rc = useAligned ? BitUnion8(sa, sb, dc) : BitUnion(sa, sb, dc);
        else
            rc = useAligned ? BitIntersect8(sa, sb, dc) : BitIntersect(sa, sb, dc);
        w = std::min({sa->width, sb->width, dc->width});
        h = std::min({sa->height, sb->height, dc->height});
        if (useAligned)
            w &= ~7;
        for (int r = 0; r < h; r++)
            for (int t = 0; t < w; t++) {
                bool p = Pixel(sa, a.data(), srcA.data(), r, t);
                bool q = Pixel(sb, b.data(), srcB.data(), r, t);
                SetPixel(dc, d.data(), want.data(), r, t, isOr ? (p || q) : (p && q));
            }
        break;
    }
    }
    /* The aligned versions refuse unaligned images (-2), the general ones aligned images (-1). */
    bool refused = useAligned ? !aligned : aligned;
    Check(rc == (refused ? (useAligned ? -2 : -1) : 0));
    Check(d.snapshot() == (refused ? before : want));
    Check(a.snapshot() == srcA && b.snapshot() == srcB);
    a.checkGuards();
    b.checkGuards();
    d.checkGuards();
}

/* The row helpers on bare rows: the source exactly as long as its pixels. */
void RunRowHelper(FuzzedDataProvider &in) {
    int db = in.ConsumeIntegralInRange(0, 7), sb = in.ConsumeIntegralInRange(0, 7);
    int n = in.ConsumeIntegralInRange(1, 600);
    int which = in.ConsumeIntegralInRange(0, 2);
    int span = db + n - 8;
    int lastBit = span & 7, byteWidth = (span >> 3) + (db == 0);
    size_t srcBytes = static_cast<size_t>(sb + n + 7) / 8,
           destBytes = static_cast<size_t>(db + n + 7) / 8;
    std::vector<uint8_t> src = in.ConsumeBytes<uint8_t>(srcBytes);
    src.resize(srcBytes, 0xC3);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[srcBytes]);
    std::memcpy(exact.get(), src.data(), srcBytes);
    std::vector<uint8_t> dest(destBytes + 2 * kGuard);
    for (size_t i = 0; i < dest.size(); i++)
        dest[i] = static_cast<uint8_t>(i * 37 + n);
    std::vector<uint8_t> want = dest;
    for (int t = 0; t < n; t++) {
        int s = sb + t, o = 8 * kGuard + db + t;
        bool v = (src[s >> 3] >> (7 - (s & 7))) & 1;
        uint8_t m = static_cast<uint8_t>(0x80 >> (o & 7));
        want[o >> 3] = static_cast<uint8_t>(v ? want[o >> 3] | m : want[o >> 3] & ~m);
    }
    auto helper = which == 0   ? CopyRowSrcOnTheLeft
                  : which == 1 ? CopyRowSrcOnTheRight
                               : CopyRowEqual;
    helper(dest.data() + kGuard, db, lastBit, exact.get(), sb, (sb + n) & 7, byteWidth);
    Check(dest == want);
}

/* Keying, scanning and the masked byte operations over one mask. */
void RunMaskOp(FuzzedDataProvider &in) {
    Parent m(in);
    BitImage *mask = m.clip;
    int bw = in.ConsumeIntegralInRange(0, 80), bh = in.ConsumeIntegralInRange(0, 5);
    ByteImage *src = ByteNew(bw, bh), *dest = ByteNew(bw + 1, bh);
    for (int i = 0; i < bw * bh; i++)
        src->firstByte[i] = in.ConsumeIntegral<uint8_t>();
    int low = in.ConsumeIntegralInRange(-10, 265), high = in.ConsumeIntegralInRange(-10, 265);
    bool key = in.ConsumeBool();
    std::vector<uint8_t> want = m.snapshot();
    if (key) {
        int w = std::min(bw, mask->width), h = std::min(bh, mask->height);
        for (int r = 0; r < h; r++)
            for (int t = 0; t < w; t++) {
                int v = src->firstByte[r * bw + t];
                SetPixel(mask, m.data(), want.data(), r, t, v >= low && v <= high);
            }
        BitMakeFromKey(src, low, high, mask);
        Check(m.snapshot() == want);
    }
    /* Masked copy: dest starts as 0x77 and takes src exactly under the set pixels. */
    std::memset(dest->firstByte, 0x77, static_cast<size_t>(bw + 1) * bh);
    ByteCopyWithMask(src, mask, dest);
    int w = std::min(bw, mask->width), h = std::min(bh, mask->height);
    for (int r = 0; r < bh; r++)
        for (int t = 0; t <= bw; t++) {
            bool in = r < h && t < w && Pixel(mask, m.data(), want.data(), r, t);
            Check(dest->firstByte[r * (bw + 1) + t] == (in ? src->firstByte[r * bw + t] : 0x77));
        }
    /* Scan: runs are maximal, in order, inside the area. */
    BitImageScan *scan = BitImageOpenScan(mask, bw, bh);
    int x, len, y, lastY = -1, lastEnd = -1;
    while (BitImageGetNextExtent(scan, &x, &len, &y) == 0) {
        Check(y >= 0 && y < h && x >= 0 && len > 0 && x + len <= w);
        Check(y > lastY || x > lastEnd);
        Check(x == 0 || !Pixel(mask, m.data(), want.data(), y, x - 1));
        Check(x + len == w || !Pixel(mask, m.data(), want.data(), y, x + len));
        lastY = y;
        lastEnd = x + len;
    }
    BitImageCloseScan(scan);
    ByteFree(src);
    ByteFree(dest);
    m.checkGuards();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int op = in.ConsumeIntegralInRange(0, 5);
    if (op < 4)
        RunImageOp(in, op);
    else if (op == 4)
        RunRowHelper(in);
    else
        RunMaskOp(in);
    return 0;
}
