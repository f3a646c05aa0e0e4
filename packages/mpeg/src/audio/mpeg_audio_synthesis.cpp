/*
 * mpeg_audio_synthesis.cpp --
 *
 *	The polyphase synthesis filter shared by the three layers: the plain
 *	direct-sum reference (64 x 32 matrixing, then the 512-tap window) and
 *	the fast paths, chosen once at load. With AVX2 and FMA: single
 *	precision, the matrixing as one even/odd split and two 16 x 16
 *	products, the window vectorised over the 32 outputs, the history
 *	ring held as floats. Otherwise: double precision, the matrixing as a
 *	32-point DCT by recursive even/odd splitting, the window loop over
 *	the 32 outputs.
 *
 *	Rounding rule: each output sample is the filter sum times 32768,
 *	rounded to the nearest integer (halves away from zero) and clamped to
 *	-32768 .. 32767. The fast paths compute the same sums in another
 *	order (and the AVX2 one in single precision); their samples equal the
 *	reference's except where a sum lies near a rounding boundary (within
 *	a few 1e-9 in double, a few 1e-3 in single precision), and then
 *	differ by one.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kiv/cpu.h"
#include "kiv/mpegaudio.h"
#include "mpeg_audio_synthesis.h"

namespace {

/* The synthesis window D[0..511], multiples of 2^-16 printed to nine decimals. */
const double kWindow[512] = {
    0.000000000, -0.000015259, -0.000015259, -0.000015259, -0.000015259, -0.000015259, -0.000015259, -0.000030518,
    -0.000030518, -0.000030518, -0.000030518, -0.000045776, -0.000045776, -0.000061035, -0.000061035, -0.000076294,
    -0.000076294, -0.000091553, -0.000106812, -0.000106812, -0.000122070, -0.000137329, -0.000152588, -0.000167847,
    -0.000198364, -0.000213623, -0.000244141, -0.000259399, -0.000289917, -0.000320435, -0.000366211, -0.000396729,
    -0.000442505, -0.000473022, -0.000534058, -0.000579834, -0.000625610, -0.000686646, -0.000747681, -0.000808716,
    -0.000885010, -0.000961304, -0.001037598, -0.001113892, -0.001205444, -0.001296997, -0.001388550, -0.001480103,
    -0.001586914, -0.001693726, -0.001785278, -0.001907349, -0.002014160, -0.002120972, -0.002243042, -0.002349854,
    -0.002456665, -0.002578735, -0.002685547, -0.002792358, -0.002899170, -0.002990723, -0.003082275, -0.003173828,
    0.003250122, 0.003326416, 0.003387451, 0.003433228, 0.003463745, 0.003479004, 0.003479004, 0.003463745,
    0.003417969, 0.003372192, 0.003280640, 0.003173828, 0.003051758, 0.002883911, 0.002700806, 0.002487183,
    0.002227783, 0.001937866, 0.001617432, 0.001266479, 0.000869751, 0.000442505, -0.000030518, -0.000549316,
    -0.001098633, -0.001693726, -0.002334595, -0.003005981, -0.003723145, -0.004486084, -0.005294800, -0.006118774,
    -0.007003784, -0.007919312, -0.008865356, -0.009841919, -0.010848999, -0.011886597, -0.012939453, -0.014022827,
    -0.015121460, -0.016235352, -0.017349243, -0.018463135, -0.019577026, -0.020690918, -0.021789551, -0.022857666,
    -0.023910522, -0.024932861, -0.025909424, -0.026840210, -0.027725220, -0.028533936, -0.029281616, -0.029937744,
    -0.030532837, -0.031005859, -0.031387329, -0.031661987, -0.031814575, -0.031845093, -0.031738281, -0.031478882,
    0.031082153, 0.030517578, 0.029785156, 0.028884888, 0.027801514, 0.026535034, 0.025085449, 0.023422241,
    0.021575928, 0.019531250, 0.017257690, 0.014801025, 0.012115479, 0.009231567, 0.006134033, 0.002822876,
    -0.000686646, -0.004394531, -0.008316040, -0.012420654, -0.016708374, -0.021179199, -0.025817871, -0.030609131,
    -0.035552979, -0.040634155, -0.045837402, -0.051132202, -0.056533813, -0.061996460, -0.067520142, -0.073059082,
    -0.078628540, -0.084182739, -0.089706421, -0.095169067, -0.100540161, -0.105819702, -0.110946655, -0.115921021,
    -0.120697021, -0.125259399, -0.129562378, -0.133590698, -0.137298584, -0.140670776, -0.143676758, -0.146255493,
    -0.148422241, -0.150115967, -0.151306152, -0.151962280, -0.152069092, -0.151596069, -0.150497437, -0.148773193,
    -0.146362305, -0.143264771, -0.139450073, -0.134887695, -0.129577637, -0.123474121, -0.116577148, -0.108856201,
    0.100311279, 0.090927124, 0.080688477, 0.069595337, 0.057617188, 0.044784546, 0.031082153, 0.016510010,
    0.001068115, -0.015228271, -0.032379150, -0.050354004, -0.069168091, -0.088775635, -0.109161377, -0.130310059,
    -0.152206421, -0.174789429, -0.198059082, -0.221984863, -0.246505737, -0.271591187, -0.297210693, -0.323318481,
    -0.349868774, -0.376800537, -0.404083252, -0.431655884, -0.459472656, -0.487472534, -0.515609741, -0.543823242,
    -0.572036743, -0.600219727, -0.628295898, -0.656219482, -0.683914185, -0.711318970, -0.738372803, -0.765029907,
    -0.791213989, -0.816864014, -0.841949463, -0.866363525, -0.890090942, -0.913055420, -0.935195923, -0.956481934,
    -0.976852417, -0.996246338, -1.014617920, -1.031936646, -1.048156738, -1.063217163, -1.077117920, -1.089782715,
    -1.101211548, -1.111373901, -1.120223999, -1.127746582, -1.133926392, -1.138763428, -1.142211914, -1.144287109,
    1.144989014, 1.144287109, 1.142211914, 1.138763428, 1.133926392, 1.127746582, 1.120223999, 1.111373901,
    1.101211548, 1.089782715, 1.077117920, 1.063217163, 1.048156738, 1.031936646, 1.014617920, 0.996246338,
    0.976852417, 0.956481934, 0.935195923, 0.913055420, 0.890090942, 0.866363525, 0.841949463, 0.816864014,
    0.791213989, 0.765029907, 0.738372803, 0.711318970, 0.683914185, 0.656219482, 0.628295898, 0.600219727,
    0.572036743, 0.543823242, 0.515609741, 0.487472534, 0.459472656, 0.431655884, 0.404083252, 0.376800537,
    0.349868774, 0.323318481, 0.297210693, 0.271591187, 0.246505737, 0.221984863, 0.198059082, 0.174789429,
    0.152206421, 0.130310059, 0.109161377, 0.088775635, 0.069168091, 0.050354004, 0.032379150, 0.015228271,
    -0.001068115, -0.016510010, -0.031082153, -0.044784546, -0.057617188, -0.069595337, -0.080688477, -0.090927124,
    0.100311279, 0.108856201, 0.116577148, 0.123474121, 0.129577637, 0.134887695, 0.139450073, 0.143264771,
    0.146362305, 0.148773193, 0.150497437, 0.151596069, 0.152069092, 0.151962280, 0.151306152, 0.150115967,
    0.148422241, 0.146255493, 0.143676758, 0.140670776, 0.137298584, 0.133590698, 0.129562378, 0.125259399,
    0.120697021, 0.115921021, 0.110946655, 0.105819702, 0.100540161, 0.095169067, 0.089706421, 0.084182739,
    0.078628540, 0.073059082, 0.067520142, 0.061996460, 0.056533813, 0.051132202, 0.045837402, 0.040634155,
    0.035552979, 0.030609131, 0.025817871, 0.021179199, 0.016708374, 0.012420654, 0.008316040, 0.004394531,
    0.000686646, -0.002822876, -0.006134033, -0.009231567, -0.012115479, -0.014801025, -0.017257690, -0.019531250,
    -0.021575928, -0.023422241, -0.025085449, -0.026535034, -0.027801514, -0.028884888, -0.029785156, -0.030517578,
    0.031082153, 0.031478882, 0.031738281, 0.031845093, 0.031814575, 0.031661987, 0.031387329, 0.031005859,
    0.030532837, 0.029937744, 0.029281616, 0.028533936, 0.027725220, 0.026840210, 0.025909424, 0.024932861,
    0.023910522, 0.022857666, 0.021789551, 0.020690918, 0.019577026, 0.018463135, 0.017349243, 0.016235352,
    0.015121460, 0.014022827, 0.012939453, 0.011886597, 0.010848999, 0.009841919, 0.008865356, 0.007919312,
    0.007003784, 0.006118774, 0.005294800, 0.004486084, 0.003723145, 0.003005981, 0.002334595, 0.001693726,
    0.001098633, 0.000549316, 0.000030518, -0.000442505, -0.000869751, -0.001266479, -0.001617432, -0.001937866,
    -0.002227783, -0.002487183, -0.002700806, -0.002883911, -0.003051758, -0.003173828, -0.003280640, -0.003372192,
    -0.003417969, -0.003463745, -0.003479004, -0.003479004, -0.003463745, -0.003433228, -0.003387451, -0.003326416,
    0.003250122, 0.003173828, 0.003082275, 0.002990723, 0.002899170, 0.002792358, 0.002685547, 0.002578735,
    0.002456665, 0.002349854, 0.002243042, 0.002120972, 0.002014160, 0.001907349, 0.001785278, 0.001693726,
    0.001586914, 0.001480103, 0.001388550, 0.001296997, 0.001205444, 0.001113892, 0.001037598, 0.000961304,
    0.000885010, 0.000808716, 0.000747681, 0.000686646, 0.000625610, 0.000579834, 0.000534058, 0.000473022,
    0.000442505, 0.000396729, 0.000366211, 0.000320435, 0.000289917, 0.000259399, 0.000244141, 0.000213623,
    0.000198364, 0.000167847, 0.000152588, 0.000137329, 0.000122070, 0.000106812, 0.000106812, 0.000091553,
    0.000076294, 0.000076294, 0.000061035, 0.000061035, 0.000045776, 0.000045776, 0.000030518, 0.000030518,
    0.000030518, 0.000030518, 0.000015259, 0.000015259, 0.000015259, 0.000015259, 0.000015259, 0.000015259,
};

/* N[i][k] = cos((16 + i)(2k + 1) pi / 64), rounded to nine decimals. */
struct Matrixing {
    double n[64][32];
    void Fill() {
        for (int i = 0; i < 64; i++)
            for (int k = 0; k < 32; k++) {
                double c = std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0);
                n[i][k] = std::round(c * 1e9) / 1e9;
            }
    }
};
Matrixing matrixing; /* filled by FillTables */

inline int16_t RoundSample(double sum) {
    double x = sum * 32768.0;
    if (x >= 32767.0)
        return 32767;
    if (x <= -32768.0)
        return -32768;
    return static_cast<int16_t>(std::lround(x));
}

/* ---- Fast matrixing: a 32-point DCT-II by even/odd splitting ----------------------- */

/* 1 / (2 cos((2k + 1) pi / (2n))) for the splits of size n = 32, 16, 8, 4, 2. */
struct DctFactors {
    double f32[16], f16[8], f8[4], f4[2], f2[1];
    static void Fill(double *f, int n) {
        for (int k = 0; k < n / 2; k++) f[k] = 0.5 / std::cos((2 * k + 1) * M_PI / (2.0 * n));
    }
    void Fill() {
        Fill(f32, 32);
        Fill(f16, 16);
        Fill(f8, 8);
        Fill(f4, 4);
        Fill(f2, 2);
    }
};
DctFactors dctFactors; /* filled by FillTables */

template <int N> __attribute__((always_inline)) inline const double *FactorsFor();
template <> inline const double *FactorsFor<32>() { return dctFactors.f32; }
template <> inline const double *FactorsFor<16>() { return dctFactors.f16; }
template <> inline const double *FactorsFor<8>() { return dctFactors.f8; }
template <> inline const double *FactorsFor<4>() { return dctFactors.f4; }
template <> inline const double *FactorsFor<2>() { return dctFactors.f2; }

/* X[n] = sum over k of x[k] cos((2k + 1) n pi / (2N)), n = 0 .. N - 1. */
template <int N> __attribute__((always_inline)) inline void Dct(const double *x, double *X) {
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        const double *f = FactorsFor<N>();
        double a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        for (int k = 0; k < N / 2; k++) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * f[k];
        }
        Dct<N / 2>(a, A);
        Dct<N / 2>(b, B);
        for (int m = 0; m < N / 2 - 1; m++) {
            X[2 * m] = A[m];
            X[2 * m + 1] = B[m] + B[m + 1];
        }
        X[N - 2] = A[N / 2 - 1];
        X[N - 1] = B[N / 2 - 1];
    }
}

/* V[i] = sum N[i][k] S[k] through the DCT: V[i] = X[16 + i], 0, -X[48 - i], -X[i - 48]. */
__attribute__((always_inline)) inline void FastMatrixing(const double *S, double *V) {
    double X[32];
    Dct<32>(S, X);
    for (int i = 0; i < 16; i++) V[i] = X[16 + i];
    V[16] = 0.0;
    for (int i = 17; i <= 48; i++) V[i] = -X[48 - i];
    for (int i = 49; i < 64; i++) V[i] = -X[i - 48];
}

/*
 * The window sum over the history, vectorised over the 32 outputs: the 32
 * values read for one tap lie contiguously in v (offset is a multiple of
 * 64, so no run crosses the end of the ring).
 */
void WindowGeneric(const double *v, int offset, int16_t *out) {
    double sum[32] = {};
    for (int i = 0; i < 8; i++) {
        const double *a = v + ((offset + 128 * i) & 1023);
        const double *b = v + ((offset + 128 * i + 96) & 1023);
        const double *da = kWindow + 64 * i, *db = kWindow + 64 * i + 32;
        for (int j = 0; j < 32; j++) sum[j] += a[j] * da[j] + b[j] * db[j];
    }
    for (int j = 0; j < 32; j++) out[j] = RoundSample(sum[j]);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void WindowAvx2(const double *v, int offset, int16_t *out) {
    __m256d sum[8];
    for (int q = 0; q < 8; q++) sum[q] = _mm256_setzero_pd();
    for (int i = 0; i < 8; i++) {
        const double *a = v + ((offset + 128 * i) & 1023);
        const double *b = v + ((offset + 128 * i + 96) & 1023);
        const double *da = kWindow + 64 * i, *db = kWindow + 64 * i + 32;
        for (int q = 0; q < 8; q++) {
            sum[q] = _mm256_fmadd_pd(_mm256_loadu_pd(a + 4 * q), _mm256_loadu_pd(da + 4 * q), sum[q]);
            sum[q] = _mm256_fmadd_pd(_mm256_loadu_pd(b + 4 * q), _mm256_loadu_pd(db + 4 * q), sum[q]);
        }
    }
    const __m256d scale = _mm256_set1_pd(32768.0);
    const __m256d hi = _mm256_set1_pd(32767.0), lo = _mm256_set1_pd(-32768.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d signMask = _mm256_set1_pd(-0.0);
    for (int q = 0; q < 8; q++) {
        __m256d x = _mm256_mul_pd(sum[q], scale);
        /* Halves away from zero: trunc(x + copysign(0.5, x)). */
        __m256d s = _mm256_or_pd(_mm256_and_pd(x, signMask), half);
        __m256d r = _mm256_round_pd(_mm256_add_pd(x, s), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        r = _mm256_min_pd(_mm256_max_pd(r, lo), hi);
        __m128i i32 = _mm256_cvttpd_epi32(r);
        __m128i i16 = _mm_packs_epi32(i32, i32);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 4 * q), i16);
    }
}

/*
 * The matrixing by one even/odd split and two 16 x 16 products vectorised
 * over the outputs: X[2m] from the sums x[k] + x[31 - k], X[2m + 1] from
 * the differences, then V from X as in FastMatrixing.
 */
struct SplitCosines {
    alignas(32) double even[16][16]; /* [k][m]: cos((2k + 1) 2m pi / 64) */
    alignas(32) double odd[16][16];  /* [k][m]: cos((2k + 1)(2m + 1) pi / 64) */
    void Fill() {
        for (int k = 0; k < 16; k++)
            for (int m = 0; m < 16; m++) {
                even[k][m] = std::cos((2 * k + 1) * (2 * m) * M_PI / 64.0);
                odd[k][m] = std::cos((2 * k + 1) * (2 * m + 1) * M_PI / 64.0);
            }
    }
};
SplitCosines splitCosines; /* filled by FillTables */

__attribute__((target("avx2,fma"))) void MatrixingAvx2(const double *S, double *V) {
    __m256d e[4], o[4];
    for (int q = 0; q < 4; q++) e[q] = o[q] = _mm256_setzero_pd();
    for (int k = 0; k < 16; k++) {
        __m256d a = _mm256_set1_pd(S[k] + S[31 - k]);
        __m256d b = _mm256_set1_pd(S[k] - S[31 - k]);
        for (int q = 0; q < 4; q++) {
            e[q] = _mm256_fmadd_pd(a, _mm256_load_pd(&splitCosines.even[k][4 * q]), e[q]);
            o[q] = _mm256_fmadd_pd(b, _mm256_load_pd(&splitCosines.odd[k][4 * q]), o[q]);
        }
    }
    /* X in order: interleave the even and odd outputs, four at a time. */
    alignas(32) double X[36];
    for (int q = 0; q < 4; q++) {
        __m256d lo = _mm256_unpacklo_pd(e[q], o[q]); /* e0 o0 e2 o2 */
        __m256d hi = _mm256_unpackhi_pd(e[q], o[q]); /* e1 o1 e3 o3 */
        _mm256_store_pd(X + 8 * q, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_store_pd(X + 8 * q + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    X[32] = X[33] = X[34] = X[35] = 0.0;
    /* V[0..15] = X[16..31]; V[16] = 0; V[17..48] = -X[31..0]; V[49..63] = -X[1..15]. */
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int q = 0; q < 4; q++) _mm256_storeu_pd(V + 4 * q, _mm256_load_pd(X + 16 + 4 * q));
    V[16] = 0.0;
    for (int q = 0; q < 8; q++) {
        /* V[17 + 4q .. 20 + 4q] = -X[31 - 4q .. 28 - 4q] */
        __m256d x = _mm256_loadu_pd(X + 28 - 4 * q);
        x = _mm256_permute4x64_pd(x, 0x1B);
        _mm256_storeu_pd(V + 17 + 4 * q, _mm256_xor_pd(x, sign));
    }
    for (int q = 0; q < 4; q++) {
        /* V[49 + 4q ..] = -X[1 + 4q ..] (the last lane past V[63] is not stored) */
        __m256d x = _mm256_loadu_pd(X + 1 + 4 * q);
        if (q < 3) {
            _mm256_storeu_pd(V + 49 + 4 * q, _mm256_xor_pd(x, sign));
        } else {
            alignas(32) double t[4];
            _mm256_store_pd(t, _mm256_xor_pd(x, sign));
            V[61] = t[0];
            V[62] = t[1];
            V[63] = t[2];
        }
    }
}

/*
 * The single-precision path (AVX2 and FMA): the history ring holds floats,
 * kept in the first half of the record's storage, and the window is
 * pre-scaled by 32768. Float sums carry about 1e-7 relative error, a few
 * thousandths of an LSB at full scale: the samples equal the double
 * reference's except, in about one in a hundred, by one where a sum lies
 * near a rounding boundary.
 */
struct FloatTables {
    alignas(32) float window[512]; /* D[i] * 32768 */
    alignas(32) float even[16][16];
    alignas(32) float odd[16][16];
    void Fill() {
        for (int i = 0; i < 512; i++) window[i] = static_cast<float>(kWindow[i] * 32768.0);
        for (int k = 0; k < 16; k++)
            for (int m = 0; m < 16; m++) {
                even[k][m] = static_cast<float>(splitCosines.even[k][m]);
                odd[k][m] = static_cast<float>(splitCosines.odd[k][m]);
            }
    }
};
FloatTables floatTables; /* filled by FillTables */

/*
 * The cosine tables are computed on the first synthesis rather than when the
 * package loads (thousands of cosines every process would pay); the guard
 * of the function-local static makes the filling happen once, before any
 * reader, whatever the thread.
 */
void FillTables() {
    static const bool filled = [] {
        matrixing.Fill();
        dctFactors.Fill();
        splitCosines.Fill();
        floatTables.Fill(); /* from splitCosines */
        return true;
    }();
    (void)filled;
}

inline float *FloatRing(MpegAudioSynData *syn) { return reinterpret_cast<float *>(syn->v); }
static_assert(sizeof(MpegAudioSynData::v) >= 1024 * sizeof(float),
              "the float ring fits the record");

__attribute__((target("avx2,fma"))) void MatrixingFloatAvx2(const double *S, float *V) {
    /* a[k] = S[k] + S[31 - k], b[k] = S[k] - S[31 - k], k = 0 .. 15, in float. */
    alignas(32) float a[16], b[16];
    for (int q = 0; q < 2; q++) {
        __m256 lo = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(S + 8 * q + 4)),
                                    _mm256_cvtpd_ps(_mm256_loadu_pd(S + 8 * q)));
        /* S[31 - 8q - 7 .. 31 - 8q] reversed */
        __m256 hi = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(S + 24 - 8 * q)),
                                    _mm256_cvtpd_ps(_mm256_loadu_pd(S + 28 - 8 * q)));
        hi = _mm256_permutevar8x32_ps(hi, _mm256_set_epi32(4, 5, 6, 7, 0, 1, 2, 3));
        _mm256_store_ps(a + 8 * q, _mm256_add_ps(lo, hi));
        _mm256_store_ps(b + 8 * q, _mm256_sub_ps(lo, hi));
    }
    __m256 e0 = _mm256_setzero_ps(), e1 = e0, o0 = e0, o1 = e0;
    for (int k = 0; k < 16; k++) {
        __m256 ak = _mm256_broadcast_ss(a + k), bk = _mm256_broadcast_ss(b + k);
        e0 = _mm256_fmadd_ps(ak, _mm256_load_ps(&floatTables.even[k][0]), e0);
        e1 = _mm256_fmadd_ps(ak, _mm256_load_ps(&floatTables.even[k][8]), e1);
        o0 = _mm256_fmadd_ps(bk, _mm256_load_ps(&floatTables.odd[k][0]), o0);
        o1 = _mm256_fmadd_ps(bk, _mm256_load_ps(&floatTables.odd[k][8]), o1);
    }
    /* X in order, eight at a time in registers: X[2m] = e[m], X[2m + 1] = o[m]. */
    __m256 lo = _mm256_unpacklo_ps(e0, o0), hi = _mm256_unpackhi_ps(e0, o0);
    __m256 x0 = _mm256_permute2f128_ps(lo, hi, 0x20), x1 = _mm256_permute2f128_ps(lo, hi, 0x31);
    lo = _mm256_unpacklo_ps(e1, o1);
    hi = _mm256_unpackhi_ps(e1, o1);
    __m256 x2 = _mm256_permute2f128_ps(lo, hi, 0x20), x3 = _mm256_permute2f128_ps(lo, hi, 0x31);
    /*
     * V[0..15] = X[16..31]; V[16] = 0; V[17..48] = -X[31..0]; V[49..63] =
     * -X[1..15]. With r = x[0], x[7], x[6], .. x[1] of each register, the
     * mirrored run is lane 0 of one r and lanes 1..7 of the next lower, so
     * all eight stores are whole registers (loads of the window then take
     * them straight from the store buffer).
     */
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i mirror = _mm256_set_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    __m256 r0 = _mm256_permutevar8x32_ps(x0, mirror), r1 = _mm256_permutevar8x32_ps(x1, mirror);
    __m256 r2 = _mm256_permutevar8x32_ps(x2, mirror), r3 = _mm256_permutevar8x32_ps(x3, mirror);
    _mm256_storeu_ps(V, x2);
    _mm256_storeu_ps(V + 8, x3);
    _mm256_storeu_ps(V + 16, _mm256_xor_ps(_mm256_blend_ps(r3, _mm256_setzero_ps(), 1), sign));
    _mm256_storeu_ps(V + 24, _mm256_xor_ps(_mm256_blend_ps(r2, r3, 1), sign));
    _mm256_storeu_ps(V + 32, _mm256_xor_ps(_mm256_blend_ps(r1, r2, 1), sign));
    _mm256_storeu_ps(V + 40, _mm256_xor_ps(_mm256_blend_ps(r0, r1, 1), sign));
    _mm256_storeu_ps(V + 48, _mm256_xor_ps(x0, sign));
    _mm256_storeu_ps(V + 56, _mm256_xor_ps(x1, sign));
}

__attribute__((target("avx2,fma"))) void WindowFloatAvx2(const float *v, int offset, int16_t *out) {
    __m256 sa[4], sb[4];
    for (int q = 0; q < 4; q++) sa[q] = sb[q] = _mm256_setzero_ps();
    for (int i = 0; i < 8; i++) {
        const float *a = v + ((offset + 128 * i) & 1023);
        const float *b = v + ((offset + 128 * i + 96) & 1023);
        const float *da = floatTables.window + 64 * i, *db = da + 32;
        for (int q = 0; q < 4; q++) {
            sa[q] = _mm256_fmadd_ps(_mm256_loadu_ps(a + 8 * q), _mm256_load_ps(da + 8 * q), sa[q]);
            sb[q] = _mm256_fmadd_ps(_mm256_loadu_ps(b + 8 * q), _mm256_load_ps(db + 8 * q), sb[q]);
        }
    }
    const __m256 hiLimit = _mm256_set1_ps(32767.0f), loLimit = _mm256_set1_ps(-32768.0f);
    const __m256 half = _mm256_set1_ps(0.5f), signMask = _mm256_set1_ps(-0.0f);
    __m256i r[4];
    for (int q = 0; q < 4; q++) {
        __m256 x = _mm256_add_ps(sa[q], sb[q]);
        /* Halves away from zero: trunc(x + copysign(0.5, x)), clamped first. */
        x = _mm256_min_ps(_mm256_max_ps(x, loLimit), hiLimit);
        __m256 s = _mm256_or_ps(_mm256_and_ps(x, signMask), half);
        r[q] = _mm256_cvttps_epi32(_mm256_add_ps(x, s));
    }
    /* packs works per 128-bit lane: a0-3 b0-3 a4-7 b4-7, put back in order. */
    __m256i p0 = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
    __m256i p1 = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[2], r[3]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), p0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16), p1);
}
#endif

using WindowFn = void(const double *, int, int16_t *);

bool ScalarForced() { return kiv::SimdLevel() == kiv::Simd::Scalar; }

using MatrixingFn = void(const double *, double *);

void MatrixingGeneric(const double *S, double *V) { FastMatrixing(S, V); }

MatrixingFn *PickMatrixing() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return MatrixingAvx2;
#endif
    return MatrixingGeneric;
}

WindowFn *PickWindow() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return WindowAvx2;
#endif
    return WindowGeneric;
}

/* Whether the machine has the single-precision path; chosen once at load. */
bool PickSingle() {
#if defined(__x86_64__)
    return kiv::SimdAllows(kiv::Simd::Avx2);
#else
    return false;
#endif
}

const bool scalarForced = ScalarForced();
const bool singleWide = PickSingle();
WindowFn *const windowFn = PickWindow();
MatrixingFn *const matrixingFn = PickMatrixing();

} // namespace

MpegAudioSynData *MpegAudioSynDataNew(void) {
    MpegAudioSynData *syn = static_cast<MpegAudioSynData *>(std::calloc(1, sizeof(MpegAudioSynData)));
    if (syn)
        syn->offset = 64;
    return syn;
}

void MpegAudioSynDataFree(MpegAudioSynData *syn) { std::free(syn); }

void SubBandSynthesisReference(MpegAudioSynData *syn, const double *S, int16_t **out) {
    FillTables();
    int offset = syn->offset = (syn->offset - 64) & 1023;
    double *v = syn->v;
    for (int i = 0; i < 64; i++) {
        double sum = 0.0;
        for (int k = 0; k < 32; k++) sum += matrixing.n[i][k] * S[k];
        v[offset + i] = sum;
    }
    int16_t *o = *out;
    for (int j = 0; j < 32; j++) {
        double sum = 0.0;
        for (int i = 0; i < 8; i++) {
            sum += v[(offset + 128 * i + j) & 1023] * kWindow[64 * i + j];
            sum += v[(offset + 128 * i + 96 + j) & 1023] * kWindow[64 * i + 32 + j];
        }
        o[j] = RoundSample(sum);
    }
    *out = o + 32;
}

namespace kiv::mpegaudio {

void SubBandSynthesisFast(MpegAudioSynData *syn, const double *S, int16_t **out, bool wide) {
    FillTables();
    int offset = syn->offset = (syn->offset - 64) & 1023;
    if (wide && singleWide) {
#if defined(__x86_64__)
        float *ring = FloatRing(syn);
        MatrixingFloatAvx2(S, ring + offset);
        WindowFloatAvx2(ring, offset, *out);
#endif
    } else if (wide) {
        matrixingFn(S, syn->v + offset);
        windowFn(syn->v, offset, *out);
    } else {
        FastMatrixing(S, syn->v + offset);
        WindowGeneric(syn->v, offset, *out);
    }
    *out += 32;
}

double SynthesisHistory(const MpegAudioSynData *syn, int i, bool wide) {
    if (wide && singleWide)
        return reinterpret_cast<const float *>(syn->v)[i & 1023];
    return syn->v[i & 1023];
}

} // namespace kiv::mpegaudio

void SubBandSynthesis(MpegAudioSynData *syn, const double *S, int16_t **out) {
    if (scalarForced)
        SubBandSynthesisReference(syn, S, out);
    else
        kiv::mpegaudio::SubBandSynthesisFast(syn, S, out, true);
}
