/*
 * colorspace.cpp --
 *
 *	RGB <-> YCbCr conversion between byte image planes, at 4:4:4, 4:2:2,
 *	4:2:0 and 4:1:1, and the luma plane alone.
 *
 *	Arithmetic (all sums in 32-bit integers, >> an arithmetic shift):
 *
 *	    Y  = (YR[r] + YG[g] + YB[b]) >> 16
 *	    Cb = (CbR[r] + CbG[g] + CbB[b]) >> 16
 *	    Cr = (CrR[r] + CrG[g] + CrB[b]) >> 16
 *	    R  = clamp(y + RCr[v])
 *	    G  = clamp(y + ((GCb[u] + GCr[v]) >> 16))
 *	    B  = clamp(y + BCb[u])
 *
 *	with the tables below (16 fraction bits). The forward tables are exact
 *	multiples, so the forward sums never leave 0..255 and need no clamp.
 *	Subsampled chroma on the forward side is the top-left pixel's value
 *	(4:2:2, 4:1:1), or for 4:2:0 the four pixels' sums added before the
 *	shift and shifted by 18: their mean, rounded. On the inverse side every
 *	chroma sample is used unchanged for each pixel it covers.
 *
 *	Two versions give identical samples. The scalar reference follows the
 *	formulas pixel by pixel through the tables. The fast version works a
 *	row at a time in loops the compiler vectorises (SSE2 on every x86-64,
 *	AVX2 where the processor has it, chosen at run time): the forward
 *	tables are replaced by the multiplications they tabulate, and
 *	subsampled chroma is formed once per group from its channel sums; on the
 *	inverse side the chroma terms are computed once per chroma sample by
 *	arithmetic equal to the tables entry for entry, spread over the row,
 *	then added to the luma and clamped sixteen or thirty-two samples at a
 *	time.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "kiv/color.h"
#include "kiv/cpu.h"

using kiv::color::Path;
using kiv::color::Subsampling;

namespace {

/* ---- Tables ---------------------------------------------------------------------------- */

constexpr int32_t kOneHalf = 1 << 15;
/* FIX(x): x with 16 fraction bits, rounded to nearest. */
constexpr int32_t kYR = 19595;   /* FIX(0.29900) */
constexpr int32_t kYG = 38470;   /* FIX(0.58700) */
constexpr int32_t kYB = 7471;    /* FIX(0.11400) */
constexpr int32_t kCbR = 11059;  /* FIX(0.16874) */
constexpr int32_t kCbG = 21709;  /* FIX(0.33126) */
constexpr int32_t kHalf = 32768; /* FIX(0.5) */
constexpr int32_t kCrG = 27439;  /* FIX(0.41869) */
constexpr int32_t kCrB = 5329;   /* FIX(0.08131) */
/*
 * The chroma offset 128 and a rounding term just below one half: with it
 * the sums of Cb and Cr stay inside 0..255 << 16 for every input.
 */
constexpr int32_t kChromaBias = (128 << 16) + kOneHalf - 1;

struct ForwardTables {
    int32_t yR[256], yG[256], yB[256];
    int32_t cbR[256], cbG[256];
    int32_t half[256]; /* Cb from B and Cr from R share one table */
    int32_t crG[256], crB[256];
};

struct InverseTables {
    int32_t rCr[256], bCb[256]; /* whole samples */
    int32_t gCb[256], gCr[256]; /* 16 fraction bits */
};

ForwardTables MakeForwardTables() {
    ForwardTables t{};
    for (int32_t i = 0; i < 256; i++) {
        t.yR[i] = kYR * i;
        t.yG[i] = kYG * i;
        t.yB[i] = kYB * i + kOneHalf;
        t.cbR[i] = -kCbR * i;
        t.cbG[i] = -kCbG * i;
        t.half[i] = kHalf * i + kChromaBias;
        t.crG[i] = -kCrG * i;
        t.crB[i] = -kCrB * i;
    }
    return t;
}

/*
 * R and B terms are floor(k * (i - 128)) in double precision; the G terms
 * are -k * (i - 128) * 65536 in single precision, truncated toward zero.
 */
InverseTables MakeInverseTables() {
    InverseTables t{};
    for (int i = 0; i < 256; i++) {
        int d = i - 128;
        t.rCr[i] = static_cast<int32_t>(std::floor(1.402 * d));
        t.bCb[i] = static_cast<int32_t>(std::floor(1.772 * d));
        t.gCb[i] = static_cast<int32_t>(-0.34414f * static_cast<float>(d) * 65536.0f);
        t.gCr[i] = static_cast<int32_t>(-0.71414f * static_cast<float>(d) * 65536.0f);
    }
    return t;
}

const ForwardTables fwd = MakeForwardTables();
const InverseTables inv = MakeInverseTables();

/* ---- Geometry -------------------------------------------------------------------------- */

struct Factors {
    int sx, sy;
};

constexpr Factors FactorsOf(Subsampling s) {
    switch (s) {
    case Subsampling::S422: return {2, 1};
    case Subsampling::S420: return {2, 2};
    case Subsampling::S411: return {4, 1};
    default: return {1, 1};
    }
}

/* Row r of an image. */
inline unsigned char *Row(const ByteImage *img, int r) {
    return img->firstByte + static_cast<ptrdiff_t>(r) * img->parentWidth;
}

/*
 * The groups to convert: whole groups of sx x sy pixels inside every
 * full-resolution plane whose chroma sample lies inside both chroma planes.
 */
struct Area {
    int groupsX = 0, groupsY = 0;
};

Area CommonArea(std::initializer_list<const ByteImage *> full, const ByteImage *u,
                const ByteImage *v, Factors f) {
    int w = std::min(u->width, v->width), h = std::min(u->height, v->height);
    int fw = full.begin()[0]->width, fh = full.begin()[0]->height;
    for (const ByteImage *p : full) {
        fw = std::min(fw, p->width);
        fh = std::min(fh, p->height);
    }
    Area a;
    a.groupsX = std::max(0, std::min(w, fw / f.sx));
    a.groupsY = std::max(0, std::min(h, fh / f.sy));
    if (a.groupsX == 0 || a.groupsY == 0)
        a.groupsX = a.groupsY = 0;
    return a;
}

/* ---- Scalar reference ------------------------------------------------------------------ */

/* The Cb and Cr sums of one pixel, before the shift. */
inline void ChromaSums(int r, int g, int b, int32_t &cb, int32_t &cr) {
    cb = fwd.cbR[r] + fwd.cbG[g] + fwd.half[b];
    cr = fwd.half[r] + fwd.crG[g] + fwd.crB[b];
}

inline unsigned char Luma(int r, int g, int b) {
    return static_cast<unsigned char>((fwd.yR[r] + fwd.yG[g] + fwd.yB[b]) >> 16);
}

/* Forward conversion pixel by pixel through the tables. */
void ForwardScalar(Factors f, ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, ByteImage *u,
                   ByteImage *v, Area a) {
    bool average = f.sx == 2 && f.sy == 2;
    for (int gy = 0; gy < a.groupsY; gy++) {
        for (int gx = 0; gx < a.groupsX; gx++) {
            int32_t cbAcc = 0, crAcc = 0;
            for (int dy = 0; dy < f.sy; dy++) {
                int row = gy * f.sy + dy;
                for (int dx = 0; dx < f.sx; dx++) {
                    int col = gx * f.sx + dx;
                    int R = Row(r, row)[col], G = Row(g, row)[col], B = Row(b, row)[col];
                    int32_t cb, cr;
                    ChromaSums(R, G, B, cb, cr);
                    Row(y, row)[col] = Luma(R, G, B);
                    if (average || (dx == 0 && dy == 0)) {
                        cbAcc += cb;
                        crAcc += cr;
                    }
                }
            }
            int shift = average ? 18 : 16;
            Row(u, gy)[gx] = static_cast<unsigned char>(cbAcc >> shift);
            Row(v, gy)[gx] = static_cast<unsigned char>(crAcc >> shift);
        }
    }
}

/* Inverse conversion pixel by pixel through the tables and the saturation table. */
void InverseScalar(Factors f, ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r, ByteImage *g,
                   ByteImage *b, Area a) {
    for (int gy = 0; gy < a.groupsY; gy++) {
        for (int gx = 0; gx < a.groupsX; gx++) {
            int U = Row(u, gy)[gx], V = Row(v, gy)[gx];
            for (int dy = 0; dy < f.sy; dy++) {
                int row = gy * f.sy + dy;
                for (int dx = 0; dx < f.sx; dx++) {
                    int col = gx * f.sx + dx;
                    int Y = Row(y, row)[col];
                    Row(r, row)[col] = theCropTable[Y + inv.rCr[V]];
                    Row(g, row)[col] = theCropTable[Y + ((inv.gCb[U] + inv.gCr[V]) >> 16)];
                    Row(b, row)[col] = theCropTable[Y + inv.bCb[U]];
                }
            }
        }
    }
}

/* ---- Fast rows ------------------------------------------------------------------------- */

#define KIV_INLINE inline __attribute__((always_inline))

/* One 4:4:4 row of n pixels: luma and chroma straight into the planes. */
KIV_INLINE void Forward444Row(const unsigned char *__restrict rp,
                              const unsigned char *__restrict gp,
                              const unsigned char *__restrict bp, unsigned char *__restrict yp,
                              unsigned char *__restrict up, unsigned char *__restrict vp, int n) {
    for (int x = 0; x < n; x++) {
        int32_t R = rp[x], G = gp[x], B = bp[x];
        yp[x] = static_cast<unsigned char>((kYR * R + kYG * G + kYB * B + kOneHalf) >> 16);
        up[x] = static_cast<unsigned char>((kHalf * B - kCbR * R - kCbG * G + kChromaBias) >> 16);
        vp[x] = static_cast<unsigned char>((kHalf * R - kCrG * G - kCrB * B + kChromaBias) >> 16);
    }
}

/* Luma alone for n pixels. */
KIV_INLINE void LumaRow(const unsigned char *__restrict rp, const unsigned char *__restrict gp,
                        const unsigned char *__restrict bp, unsigned char *__restrict yp, int n) {
    for (int x = 0; x < n; x++) {
        int32_t R = rp[x], G = gp[x], B = bp[x];
        yp[x] = static_cast<unsigned char>((kYR * R + kYG * G + kYB * B + kOneHalf) >> 16);
    }
}

/*
 * The red, green and blue of one row's groups into sr, sg, sb (added to
 * them when accumulate is set): the sum of each horizontal pair for 4:2:0,
 * the first pixel of each group otherwise.
 */
template <int SX, int SY, bool accumulate>
KIV_INLINE void GroupChannels(const unsigned char *__restrict rp,
                              const unsigned char *__restrict gp,
                              const unsigned char *__restrict bp, int32_t *__restrict sr,
                              int32_t *__restrict sg, int32_t *__restrict sb, int groups) {
    for (int i = 0; i < groups; i++) {
        int32_t R, G, B;
        if constexpr (SY == 2) {
            R = rp[2 * i] + rp[2 * i + 1];
            G = gp[2 * i] + gp[2 * i + 1];
            B = bp[2 * i] + bp[2 * i + 1];
        } else {
            R = rp[SX * i], G = gp[SX * i], B = bp[SX * i];
        }
        if constexpr (accumulate) {
            sr[i] += R, sg[i] += G, sb[i] += B;
        } else {
            sr[i] = R, sg[i] = G, sb[i] = B;
        }
    }
}

/*
 * The chroma samples of one group row from its channel sums. The sums are
 * linear, so the Cb (Cr) sum of the k pixels of a 4:2:0 block, each taken
 * with its offset, equals the coefficients times the channel sums plus k
 * offsets: the per-pixel arithmetic, exactly, with a quarter of the work.
 */
template <int SX, int SY>
KIV_INLINE void ChromaFromChannels(const int32_t *__restrict sr, const int32_t *__restrict sg,
                                   const int32_t *__restrict sb, unsigned char *__restrict up,
                                   unsigned char *__restrict vp, int groups) {
    constexpr int32_t pixels = SY == 2 ? 4 : 1;
    constexpr int shift = SY == 2 ? 18 : 16;
    for (int i = 0; i < groups; i++) {
        int32_t R = sr[i], G = sg[i], B = sb[i];
        up[i] = static_cast<unsigned char>(
            (kHalf * B - kCbR * R - kCbG * G + pixels * kChromaBias) >> shift);
        vp[i] = static_cast<unsigned char>(
            (kHalf * R - kCrG * G - kCrB * B + pixels * kChromaBias) >> shift);
    }
}

/*
 * The inverse's chroma terms for n chroma samples as arithmetic the
 * compiler vectorises, equal to the tables entry for entry: the G terms
 * repeat the tables' single-precision products and truncation lane by
 * lane, and (91879 d) >> 16 and (116126 d) >> 16 equal floor(1.402 d) and
 * floor(1.772 d) for every d in -128..127 (the exhaustive test over all
 * (u, v) pairs holds the two paths together).
 */
KIV_INLINE void ChromaTerms(const unsigned char *__restrict up, const unsigned char *__restrict vp,
                            int16_t *__restrict rAdd, int16_t *__restrict gAdd,
                            int16_t *__restrict bAdd, int n) {
    for (int i = 0; i < n; i++) {
        int32_t du = up[i] - 128, dv = vp[i] - 128;
        int32_t gu = static_cast<int32_t>(-0.34414f * static_cast<float>(du) * 65536.0f);
        int32_t gv = static_cast<int32_t>(-0.71414f * static_cast<float>(dv) * 65536.0f);
        rAdd[i] = static_cast<int16_t>((91879 * dv) >> 16);
        gAdd[i] = static_cast<int16_t>((gu + gv) >> 16);
        bAdd[i] = static_cast<int16_t>((116126 * du) >> 16);
    }
}

/*
 * The chroma terms of one group row spread over the SX pixels each sample
 * covers: whole-sample offsets to add to the luma. For SX > 1 the terms are
 * formed once per sample in the term arrays, then repeated.
 */
template <int SX>
KIV_INLINE void SpreadChroma(const unsigned char *up, const unsigned char *vp, int16_t *rAdd,
                             int16_t *gAdd, int16_t *bAdd, int16_t *__restrict rTerm,
                             int16_t *__restrict gTerm, int16_t *__restrict bTerm, int groups) {
    if constexpr (SX == 1) {
        ChromaTerms(up, vp, rAdd, gAdd, bAdd, groups);
    } else {
        ChromaTerms(up, vp, rTerm, gTerm, bTerm, groups);
        for (int i = 0; i < groups; i++)
            for (int k = 0; k < SX; k++) {
                rAdd[SX * i + k] = rTerm[i];
                gAdd[SX * i + k] = gTerm[i];
                bAdd[SX * i + k] = bTerm[i];
            }
    }
}

KIV_INLINE unsigned char Clamp255(int16_t v) {
    return static_cast<unsigned char>(std::min<int16_t>(std::max<int16_t>(v, 0), 255));
}

/* One row of n pixels: luma plus the spread chroma terms, clamped to 0..255. */
KIV_INLINE void InverseRow(const unsigned char *yp, const int16_t *__restrict rAdd,
                           const int16_t *__restrict gAdd, const int16_t *__restrict bAdd,
                           unsigned char *rp, unsigned char *gp, unsigned char *bp, int n) {
    /* No __restrict on the planes: an output may be the luma plane itself. */
    for (int x = 0; x < n; x++) {
        int16_t Y = yp[x];
        unsigned char R = Clamp255(static_cast<int16_t>(Y + rAdd[x]));
        unsigned char G = Clamp255(static_cast<int16_t>(Y + gAdd[x]));
        unsigned char B = Clamp255(static_cast<int16_t>(Y + bAdd[x]));
        rp[x] = R;
        gp[x] = G;
        bp[x] = B;
    }
}

/* Scratch rows for the fast path, sized for one row of the area. */
struct Scratch {
    std::vector<int32_t> sr, sg, sb;          /* channel sums, one per group */
    std::vector<int16_t> rAdd, gAdd, bAdd;    /* one per pixel of the row */
    std::vector<int16_t> rTerm, gTerm, bTerm; /* one per chroma sample */
};

struct Planes {
    ByteImage *r, *g, *b, *y, *u, *v;
};

/*
 * The fast drivers. The row kernels are written to keep
 * every pixel's reads ahead of its writes, but the __restrict on the row
 * kernels would let the compiler reorder them when planes alias; aliasing
 * plane sets therefore go to the scalar reference (see Overlaps).
 */
template <int SX, int SY> KIV_INLINE void ForwardFastBody(const Planes &p, Area a, Scratch &s) {
    int n = a.groupsX * SX;
    if constexpr (SX == 1) {
        for (int row = 0; row < a.groupsY; row++)
            Forward444Row(Row(p.r, row), Row(p.g, row), Row(p.b, row), Row(p.y, row), Row(p.u, row),
                          Row(p.v, row), n);
        return;
    }
    int32_t *sr = s.sr.data(), *sg = s.sg.data(), *sb = s.sb.data();
    for (int gy = 0; gy < a.groupsY; gy++) {
        for (int dy = 0; dy < SY; dy++) {
            int row = gy * SY + dy;
            const unsigned char *rp = Row(p.r, row), *gp = Row(p.g, row), *bp = Row(p.b, row);
            LumaRow(rp, gp, bp, Row(p.y, row), n);
            if (dy == 0)
                GroupChannels<SX, SY, false>(rp, gp, bp, sr, sg, sb, a.groupsX);
            else
                GroupChannels<SX, SY, true>(rp, gp, bp, sr, sg, sb, a.groupsX);
        }
        ChromaFromChannels<SX, SY>(sr, sg, sb, Row(p.u, gy), Row(p.v, gy), a.groupsX);
    }
}

template <int SX, int SY> KIV_INLINE void InverseFastBody(const Planes &p, Area a, Scratch &s) {
    int n = a.groupsX * SX;
    for (int gy = 0; gy < a.groupsY; gy++) {
        SpreadChroma<SX>(Row(p.u, gy), Row(p.v, gy), s.rAdd.data(), s.gAdd.data(), s.bAdd.data(),
                         s.rTerm.data(), s.gTerm.data(), s.bTerm.data(), a.groupsX);
        for (int dy = 0; dy < SY; dy++) {
            int row = gy * SY + dy;
            InverseRow(Row(p.y, row), s.rAdd.data(), s.gAdd.data(), s.bAdd.data(), Row(p.r, row),
                       Row(p.g, row), Row(p.b, row), n);
        }
    }
}

KIV_INLINE void LumaFastBody(const Planes &p, int w, int h) {
    for (int row = 0; row < h; row++)
        LumaRow(Row(p.r, row), Row(p.g, row), Row(p.b, row), Row(p.y, row), w);
}

/* One dispatch over the layouts, instantiated once per instruction set. */
#define KIV_FAST_DRIVERS(SUFFIX, ATTR)                                                             \
    ATTR void ForwardFast##SUFFIX(Subsampling k, const Planes &p, Area a, Scratch &s) {            \
        switch (k) {                                                                               \
        case Subsampling::S444: ForwardFastBody<1, 1>(p, a, s); break;                             \
        case Subsampling::S422: ForwardFastBody<2, 1>(p, a, s); break;                             \
        case Subsampling::S420: ForwardFastBody<2, 2>(p, a, s); break;                             \
        case Subsampling::S411: ForwardFastBody<4, 1>(p, a, s); break;                             \
        }                                                                                          \
    }                                                                                              \
    ATTR void InverseFast##SUFFIX(Subsampling k, const Planes &p, Area a, Scratch &s) {            \
        switch (k) {                                                                               \
        case Subsampling::S444: InverseFastBody<1, 1>(p, a, s); break;                             \
        case Subsampling::S422: InverseFastBody<2, 1>(p, a, s); break;                             \
        case Subsampling::S420: InverseFastBody<2, 2>(p, a, s); break;                             \
        case Subsampling::S411: InverseFastBody<4, 1>(p, a, s); break;                             \
        }                                                                                          \
    }                                                                                              \
    ATTR void LumaFast##SUFFIX(const Planes &p, int w, int h) { LumaFastBody(p, w, h); }

KIV_FAST_DRIVERS(Base, )
#if defined(__x86_64__)
KIV_FAST_DRIVERS(Avx2, __attribute__((target("avx2"))))
#endif

struct FastDrivers {
    void (*forward)(Subsampling, const Planes &, Area, Scratch &);
    void (*inverse)(Subsampling, const Planes &, Area, Scratch &);
    void (*luma)(const Planes &, int, int);
};

FastDrivers PickFastDrivers() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return {ForwardFastAvx2, InverseFastAvx2, LumaFastAvx2};
#endif
    return {ForwardFastBase, InverseFastBase, LumaFastBase};
}

const FastDrivers fastDrivers = PickFastDrivers();
const FastDrivers baselineDrivers = {ForwardFastBase, InverseFastBase, LumaFastBase};

const FastDrivers &DriversFor(Path path) {
    return path == Path::Baseline ? baselineDrivers : fastDrivers;
}

/* True when any two of the planes show overlapping memory. */
bool Overlaps(std::initializer_list<const ByteImage *> planes) {
    struct Span {
        uintptr_t lo, hi;
    };
    std::vector<Span> spans;
    for (const ByteImage *p : planes) {
        if (p->width <= 0 || p->height <= 0)
            continue;
        uintptr_t lo = reinterpret_cast<uintptr_t>(p->firstByte);
        uintptr_t hi = lo + static_cast<uintptr_t>(p->height - 1) * p->parentWidth + p->width;
        spans.push_back({lo, hi});
    }
    for (size_t i = 0; i < spans.size(); i++)
        for (size_t j = i + 1; j < spans.size(); j++)
            if (spans[i].lo < spans[j].hi && spans[j].lo < spans[i].hi)
                return true;
    return false;
}

} // namespace

/* ---- Entry points ---------------------------------------------------------------------- */

/*
 * kiv::color::DefaultPath --
 *	Fast unless the environment sets KIV_SCALAR to a non-empty value other
 *	than "0"; read once per process.
 */
Path kiv::color::DefaultPath() {
    static const Path path = kiv::SimdLevel() == kiv::Simd::Scalar ? Path::Scalar : Path::Fast;
    return path;
}

/*
 * kiv::color::RgbToYuv --
 *	Converts the common area of r, g, b into y, u, v with the chroma layout
 *	s. Writes only the converted samples of y, u and v.
 */
void kiv::color::RgbToYuv(Subsampling s, ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y,
                          ByteImage *u, ByteImage *v, Path path) {
    Factors f = FactorsOf(s);
    Area a = CommonArea({r, g, b, y}, u, v, f);
    if (a.groupsX == 0)
        return;
    if (path == Path::Scalar || Overlaps({r, y, u, v}) || Overlaps({g, y, u, v}) ||
        Overlaps({b, y, u, v})) {
        ForwardScalar(f, r, g, b, y, u, v, a);
        return;
    }
    Scratch scratch;
    scratch.sr.resize(a.groupsX);
    scratch.sg.resize(a.groupsX);
    scratch.sb.resize(a.groupsX);
    DriversFor(path).forward(s, Planes{r, g, b, y, u, v}, a, scratch);
}

/*
 * kiv::color::YuvToRgb --
 *	Converts the common area of y, u, v (chroma layout s) into r, g, b.
 *	Writes only the converted samples of r, g and b.
 */
void kiv::color::YuvToRgb(Subsampling s, ByteImage *y, ByteImage *u, ByteImage *v, ByteImage *r,
                          ByteImage *g, ByteImage *b, Path path) {
    Factors f = FactorsOf(s);
    Area a = CommonArea({y, r, g, b}, u, v, f);
    if (a.groupsX == 0)
        return;
    /* Outputs may share memory with y pixel for pixel (InverseRow reads first); not with u, v. */
    if (path == Path::Scalar || Overlaps({u, r, g, b}) || Overlaps({v, r, g, b})) {
        InverseScalar(f, y, u, v, r, g, b, a);
        return;
    }
    Scratch scratch;
    size_t n = static_cast<size_t>(a.groupsX) * f.sx;
    scratch.rAdd.resize(n);
    scratch.gAdd.resize(n);
    scratch.bAdd.resize(n);
    scratch.rTerm.resize(a.groupsX);
    scratch.gTerm.resize(a.groupsX);
    scratch.bTerm.resize(a.groupsX);
    DriversFor(path).inverse(s, Planes{r, g, b, y, u, v}, a, scratch);
}

/*
 * kiv::color::RgbToLuma --
 *	Computes y over the common area of r, g, b and y.
 */
void kiv::color::RgbToLuma(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y, Path path) {
    int w = std::min({r->width, g->width, b->width, y->width});
    int h = std::min({r->height, g->height, b->height, y->height});
    if (w <= 0 || h <= 0)
        return;
    if (path == Path::Scalar || Overlaps({r, y}) || Overlaps({g, y}) || Overlaps({b, y})) {
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                Row(y, row)[col] = Luma(Row(r, row)[col], Row(g, row)[col], Row(b, row)[col]);
        return;
    }
    DriversFor(path).luma(Planes{r, g, b, y, nullptr, nullptr}, w, h);
}

#define KIV_COLOR_ENTRY(NAME, FN, KIND, A, B, C, D, E, F)                                          \
    void NAME(ByteImage *A, ByteImage *B, ByteImage *C, ByteImage *D, ByteImage *E,                \
              ByteImage *F) {                                                                      \
        kiv::color::FN(Subsampling::KIND, A, B, C, D, E, F, kiv::color::DefaultPath());            \
    }

KIV_COLOR_ENTRY(RgbToYuv444, RgbToYuv, S444, r, g, b, y, u, v)
KIV_COLOR_ENTRY(RgbToYuv422, RgbToYuv, S422, r, g, b, y, u, v)
KIV_COLOR_ENTRY(RgbToYuv420, RgbToYuv, S420, r, g, b, y, u, v)
KIV_COLOR_ENTRY(RgbToYuv411, RgbToYuv, S411, r, g, b, y, u, v)
KIV_COLOR_ENTRY(YuvToRgb444, YuvToRgb, S444, y, u, v, r, g, b)
KIV_COLOR_ENTRY(YuvToRgb422, YuvToRgb, S422, y, u, v, r, g, b)
KIV_COLOR_ENTRY(YuvToRgb420, YuvToRgb, S420, y, u, v, r, g, b)
KIV_COLOR_ENTRY(YuvToRgb411, YuvToRgb, S411, y, u, v, r, g, b)

void RgbToY(ByteImage *r, ByteImage *g, ByteImage *b, ByteImage *y) {
    kiv::color::RgbToLuma(r, g, b, y, kiv::color::DefaultPath());
}
