/*
 * byteops.cpp --
 *
 *	ByteImage operations: set, interleaved (mux) copy and set, border
 *	extension, saturating add and multiply, and their commands. Every loop
 *	works on the common area of its images and walks rows by parentWidth.
 *	The inner loops are plain so the compiler vectorises them.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kiv/cpu.h"
#include "kiv/image_family.h"

using namespace kiv;

namespace {

inline unsigned char *Row(ByteImage *img, int r) {
    return img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth;
}

/* An image whose rows are back to back can be treated as one row. */
inline bool Contiguous(const ByteImage *img) { return img->width == img->parentWidth; }

/*
 * Number of groups of g bytes, stepping `step` bytes from `offset`, that lie
 * wholly inside a row of `width` bytes.
 */
inline int GroupsInRow(int width, int offset, int step, int g) {
    if (step < 1 || offset < 0 || width <= 0) return 0;
    long long room = static_cast<long long>(width) - offset - g;
    if (room < 0) return 0;
    long long fit = room / step + 1;
    return static_cast<int>(std::min<long long>(fit, width / step));
}

template <int G> void CopyMux(ByteImage *src, int srcOffset, int srcStride, ByteImage *dest,
                              int destOffset, int destStride) {
    long long srcStep = static_cast<long long>(srcStride) + G - 1;
    long long destStep = static_cast<long long>(destStride) + G - 1;
    if (srcStep < 1 || destStep < 1 || srcStep > INT32_MAX || destStep > INT32_MAX) return;
    int n = std::min(GroupsInRow(src->width, srcOffset, static_cast<int>(srcStep), G),
                     GroupsInRow(dest->width, destOffset, static_cast<int>(destStep), G));
    int h = std::min(src->height, dest->height);
    if (n <= 0) return;
    for (int r = 0; r < h; r++) {
        const unsigned char *s = Row(src, r) + srcOffset;
        unsigned char *d = Row(dest, r) + destOffset;
        for (int k = 0; k < n; k++) {
            std::memcpy(d + static_cast<ptrdiff_t>(k) * destStep,
                        s + static_cast<ptrdiff_t>(k) * srcStep, G);
        }
    }
}

template <int G> void SetMux(ByteImage *img, int offset, int stride, int value) {
    long long step = static_cast<long long>(stride) + G - 1;
    if (step < 1 || step > INT32_MAX) return;
    int n = GroupsInRow(img->width, offset, static_cast<int>(step), G);
    if (n <= 0) return;
    unsigned char v = static_cast<unsigned char>(value);
    for (int r = 0; r < img->height; r++) {
        unsigned char *d = Row(img, r) + offset;
        for (int k = 0; k < n; k++) std::memset(d + static_cast<ptrdiff_t>(k) * step, v, G);
    }
}

} // namespace

void ByteSet(ByteImage *image, int value) {
    if (image->width <= 0 || image->height <= 0) return;
    unsigned char v = static_cast<unsigned char>(value);
    if (Contiguous(image)) {
        std::memset(image->firstByte, v, static_cast<size_t>(image->width) * image->height);
        return;
    }
    for (int r = 0; r < image->height; r++) std::memset(Row(image, r), v, image->width);
}

void ByteCopyMux1(ByteImage *s, int so, int ss, ByteImage *d, int dofs, int ds) {
    CopyMux<1>(s, so, ss, d, dofs, ds);
}
void ByteCopyMux2(ByteImage *s, int so, int ss, ByteImage *d, int dofs, int ds) {
    CopyMux<2>(s, so, ss, d, dofs, ds);
}
void ByteCopyMux4(ByteImage *s, int so, int ss, ByteImage *d, int dofs, int ds) {
    CopyMux<4>(s, so, ss, d, dofs, ds);
}
void ByteSetMux1(ByteImage *img, int offset, int stride, int value) {
    SetMux<1>(img, offset, stride, value);
}
void ByteSetMux2(ByteImage *img, int offset, int stride, int value) {
    SetMux<2>(img, offset, stride, value);
}
void ByteSetMux4(ByteImage *img, int offset, int stride, int value) {
    SetMux<4>(img, offset, stride, value);
}

/*
 * ByteExtend --
 *	Edge replication. bw and nh are clamped to the image; the border is
 *	split left = bw/2, right = bw - left, top = nh/2, bottom = nh - top. The
 *	inner rows are extended sideways first, then whole rows are copied up
 *	and down. An empty inner rectangle leaves the image unchanged.
 */
void ByteExtend(ByteImage *image, int bw, int nh) {
    int width = image->width, height = image->height;
    if (width <= 0 || height <= 0) return;
    bw = std::clamp(bw, 0, width);
    nh = std::clamp(nh, 0, height);
    int left = bw / 2, right = bw - left, top = nh / 2, bottom = nh - top;
    int innerLast = width - right - 1;   /* last inner column */
    int innerBottom = height - bottom - 1; /* last inner row */
    if (innerLast < left || innerBottom < top) return;
    for (int r = top; r <= innerBottom; r++) {
        unsigned char *row = Row(image, r);
        std::memset(row, row[left], left);
        std::memset(row + innerLast + 1, row[innerLast], right);
    }
    for (int r = 0; r < top; r++) std::memcpy(Row(image, r), Row(image, top), width);
    for (int r = innerBottom + 1; r < height; r++)
        std::memcpy(Row(image, r), Row(image, innerBottom), width);
}

/* One row (or one flat run) of saturating adds; d may be a or b. */
static void AddRowScalar(const unsigned char *a, const unsigned char *b, unsigned char *d,
                         ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; i++) {
        unsigned s = static_cast<unsigned>(a[i]) + b[i];
        d[i] = static_cast<unsigned char>(s > 255 ? 255 : s);
    }
}

#if defined(__x86_64__)
/* SSE2 is part of every x86-64: sixteen saturating adds per step. */
static void AddRowSse2(const unsigned char *a, const unsigned char *b, unsigned char *d,
                       ptrdiff_t n) {
    ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_adds_epu8(va, vb));
    }
    AddRowScalar(a + i, b + i, d + i, n - i);
}

__attribute__((target("avx2"))) static void AddRowAvx2(const unsigned char *a,
                                                       const unsigned char *b, unsigned char *d,
                                                       ptrdiff_t n) {
    ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_adds_epu8(va, vb));
    }
    AddRowScalar(a + i, b + i, d + i, n - i);
}
#endif

using AddRowFn = void(const unsigned char *, const unsigned char *, unsigned char *, ptrdiff_t);

/* Chosen once per process by kiv::SimdLevel (the scalar level: the plain loop). */
static AddRowFn *PickAddRow() {
    if (!SimdAllows(Simd::Sse2)) return AddRowScalar;
#if defined(__x86_64__)
    if (SimdAllows(Simd::Avx2)) return AddRowAvx2;
    return AddRowSse2;
#else
    return AddRowScalar;
#endif
}

static void AddRow(const unsigned char *a, const unsigned char *b, unsigned char *d, ptrdiff_t n) {
    static AddRowFn *const fn = PickAddRow();
    fn(a, b, d, n);
}

void ByteAdd(ByteImage *src1, ByteImage *src2, ByteImage *dest) {
    int w = std::min({src1->width, src2->width, dest->width});
    int h = std::min({src1->height, src2->height, dest->height});
    if (w <= 0 || h <= 0) return;
    bool flat = Contiguous(src1) && Contiguous(src2) && Contiguous(dest) &&
                src1->width == w && src2->width == w && dest->width == w;
    if (flat) {
        AddRow(src1->firstByte, src2->firstByte, dest->firstByte, static_cast<ptrdiff_t>(w) * h);
        return;
    }
    for (int r = 0; r < h; r++) AddRow(Row(src1, r), Row(src2, r), Row(dest, r), w);
}

/*
 * ByteMultiply --
 *	dest = clamp(trunc(src * k), 0, 255). The product is clamped in double
 *	before conversion, so huge k or Inf gives 255 and NaN gives 0. With only
 *	256 possible samples the products are tabulated once per call.
 */
void ByteMultiply(ByteImage *src, double k, ByteImage *dest) {
    int w = std::min(src->width, dest->width);
    int h = std::min(src->height, dest->height);
    if (w <= 0 || h <= 0) return;
    unsigned char table[256];
    for (int s = 0; s < 256; s++) {
        double v = s * k;
        table[s] = !(v > 0) ? 0 : v >= 255.0 ? 255 : static_cast<unsigned char>(v);
    }
    ForCommonRows(dest, src, [&](unsigned char *d, unsigned char *s, int n) {
        for (int i = 0; i < n; i++) d[i] = table[s[i]];
    });
}

/* ---- Commands ------------------------------------------------------------------ */

namespace {
const char kLookup[] = "%s: no such byte image %s";

/* Mux steps and offsets are checked here so no group can start outside a row. */
bool CheckMux(Cmd &c, int g, int offset, int stride) {
    long long step = static_cast<long long>(stride) + g - 1;
    if (step < 1)
        return c.fail("%s: stride %d gives a step below 1 for groups of %d", c.name(), stride, g);
    if (offset < 0) return c.fail("%s: offset must not be negative (got %d)", c.name(), offset);
    return true;
}
} // namespace

int ByteCopyMuxCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int g = static_cast<int>(reinterpret_cast<intptr_t>(cd));
    ByteImage *src, *dest;
    int srcOffset, srcStride, destOffset, destStride;
    /* Each offset and stride pair is refused before the next argument is looked at. */
    if (!c.usage("src srcOffset srcStride dest destOffset destStride") || !c.handle(src, kLookup) ||
        !c.integer(srcOffset) || !c.integer(srcStride) || !CheckMux(c, g, srcOffset, srcStride) ||
        !c.handle(dest, kLookup) || !c.integer(destOffset) || !c.integer(destStride) ||
        !CheckMux(c, g, destOffset, destStride))
        return TCL_ERROR;
    switch (g) {
    case 1: ByteCopyMux1(src, srcOffset, srcStride, dest, destOffset, destStride); break;
    case 2: ByteCopyMux2(src, srcOffset, srcStride, dest, destOffset, destStride); break;
    default: ByteCopyMux4(src, srcOffset, srcStride, dest, destOffset, destStride); break;
    }
    return TCL_OK;
}

int ByteSetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *img;
    int value;
    if (!c.usage("byteImage value") || !c.handle(img, kLookup) || !c.integer(value))
        return TCL_ERROR;
    ByteSet(img, value);
    return TCL_OK;
}

int ByteSetMuxCmd(ClientData cd, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int g = static_cast<int>(reinterpret_cast<intptr_t>(cd));
    ByteImage *img;
    int offset, stride, value;
    if (!c.usage("byteImage offset stride value") || !c.handle(img, kLookup) ||
        !c.integer(offset) || !c.integer(stride) || !c.integer(value) ||
        !CheckMux(c, g, offset, stride))
        return TCL_ERROR;
    switch (g) {
    case 1: ByteSetMux1(img, offset, stride, value); break;
    case 2: ByteSetMux2(img, offset, stride, value); break;
    default: ByteSetMux4(img, offset, stride, value); break;
    }
    return TCL_OK;
}

int ByteExtendCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *img;
    int bw, nh;
    if (!c.usage("byteImage bw nh") || !c.handle(img, kLookup) || !c.integer(bw) ||
        !c.integer(nh))
        return TCL_ERROR;
    ByteExtend(img, bw, nh);
    return TCL_OK;
}

int ByteAddCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *a, *b, *d;
    if (!c.usage("src1 src2 dest") || !c.handle(a, kLookup) || !c.handle(b, kLookup) ||
        !c.handle(d, kLookup))
        return TCL_ERROR;
    ByteAdd(a, b, d);
    return TCL_OK;
}

int ByteMultiplyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *src, *dest;
    double k;
    if (!c.usage("src k dest") || !c.handle(src, kLookup) || !c.real(k) ||
        !c.handle(dest, kLookup))
        return TCL_ERROR;
    ByteMultiply(src, k, dest);
    return TCL_OK;
}
