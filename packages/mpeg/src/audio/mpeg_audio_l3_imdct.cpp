/*
 * mpeg_audio_l3_imdct.cpp --
 *
 *	Layer III reconstruction after the Huffman decoding: requantisation
 *	and stereo (their own files), then per channel the reordering of short
 *	blocks, alias reduction, the IMDCT with the four windows, overlap-add
 *	with the previous granule, frequency inversion, and the polyphase
 *	synthesis of each of the 18 time slots.
 *
 *	The IMDCT exists twice: the plain direct sums over the cosine tables,
 *	and the fast path, which computes only the outputs that are distinct
 *	(the long transform's 36 outputs are 18 values and their mirror images,
 *	the short transform's 12 are 6) and skips subbands that are all zero.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kiv/cpu.h"
#include "kiv/mpegaudio.h"
#include "mpeg_audio_l12.h"
#include "mpeg_audio_l3.h"
#include "mpeg_audio_l3_stages.h"

namespace kiv::mpegaudio {

namespace {

// Cosine and window tables for both IMDCT versions, filled in one pass when the program loads and
// only read afterwards. Rows of window are indexed by block type.
struct ImdctTables {
    double cosLong[36][18];
    double cosShort[12][6];
    double window[4][36];
    double shortWindow[12];
    double cs[8], ca[8];
    ImdctTables() {
        for (int i = 0; i < 36; i++)
            for (int k = 0; k < 18; k++) cosLong[i][k] = std::cos(M_PI / 72.0 * (2 * i + 19) * (2 * k + 1));
        for (int i = 0; i < 12; i++)
            for (int k = 0; k < 6; k++) cosShort[i][k] = std::cos(M_PI / 24.0 * (2 * i + 7) * (2 * k + 1));
        for (int i = 0; i < 36; i++) {
            window[0][i] = std::sin(M_PI / 36.0 * (i + 0.5));
            // Type 1 goes from a long block to a short one: long sine rise over 0..17, flat 1.0
            // over 18..23, short fall over 24..29, zero from 30. Type 3 below is its mirror image,
            // window[3][i] = window[1][35 - i].
            window[1][i] = i < 18   ? std::sin(M_PI / 36.0 * (i + 0.5))
                           : i < 24 ? 1.0
                           : i < 30 ? std::sin(M_PI / 12.0 * (i - 18 + 0.5))
                                    : 0.0;
            window[3][i] = i < 6    ? 0.0
                           : i < 12 ? std::sin(M_PI / 12.0 * (i - 6 + 0.5))
                           : i < 18 ? 1.0
                                    : std::sin(M_PI / 36.0 * (i + 0.5));
            // Row 2 stays zero because short blocks take shortWindow in their own transform;
            // passing type 2 to a long transform would give silence.
            window[2][i] = 0.0;
        }
        for (int i = 0; i < 12; i++) shortWindow[i] = std::sin(M_PI / 12.0 * (i + 0.5));
        static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; i++) {
            // Scaling by 1 / sqrt(1 + c^2) makes cs^2 + ca^2 = 1, so each butterfly in AliasReduce
            // is a pure rotation and keeps the energy of its pair. For c = -0.6 the root is about
            // 1.1662, giving cs = 0.8575 and ca = -0.5145.
            double sq = std::sqrt(1.0 + c[i] * c[i]);
            cs[i] = 1.0 / sq;
            ca[i] = c[i] / sq;
        }
    }
};
// Must stay defined above distinct, whose constructor copies from cosLong: namespace-scope objects
// of one file are initialised in the order of their definitions.
const ImdctTables imdct;

bool ScalarForced() { return kiv::SimdLevel() == kiv::Simd::Scalar; }
// Read once at load; it supplies the default of Decode's fast argument.
const bool scalarForced = ScalarForced();

// k is granule * 2 + channel, the index of the per-granule side information. Block type 2 counts
// only when window switching is on.
inline bool IsShort(const MpegAudioL3 *d, int k) { return d->windowSwitching[k] && d->blockType[k] == 2; }

/* Short blocks: band/window/frequency order to subband order (mixed: the first 36 stay). */
void Reorder(const MpegAudioL3 *d, int k, int fs, double *x) {
    double tmp[576];
    bool mixed = d->mixedBlock[k];
    std::memset(tmp, 0, sizeof tmp);
    int first = 0;
    if (mixed) {
        std::memcpy(tmp, x, 36 * sizeof(double));
        first = 3;
    }
    for (int b = first; b < 13; b++) {
        int start = kShortBands[fs][b], width = kShortBands[fs][b + 1] - start;
        for (int w = 0; w < 3; w++)
            for (int f = 0; f < width; f++) tmp[3 * start + 3 * f + w] = x[3 * start + w * width + f];
    }
    std::memcpy(x, tmp, sizeof tmp);
}

void AliasReduce(double *x, int boundaries) {
    for (int s = 0; s < boundaries; s++) {
        double *a = x + 18 * s, *b = x + 18 * (s + 1);
        for (int i = 0; i < 8; i++) {
            double bu = a[17 - i], bd = b[i];
            a[17 - i] = bu * imdct.cs[i] - bd * imdct.ca[i];
            b[i] = bd * imdct.cs[i] + bu * imdct.ca[i];
        }
    }
}

/* Reconstructs one channel's granule into out[18][32] (time slot, subband). */
void Hybrid(const MpegAudioL3 *d, int gr, int ch, int fs, double *x, double *overlap,
            double (*out)[32], bool fast) {
    int k = gr * 2 + ch;
    bool shortBlock = IsShort(d, k);
    bool mixed = shortBlock && d->mixedBlock[k];
    if (shortBlock)
        Reorder(d, k, fs, x);
    if (!shortBlock || mixed)
        AliasReduce(x, mixed ? 1 : 31);
    // The search for the last non-zero line has to follow alias reduction, which can carry energy
    // into the next subband up. A top line of 40 gives limit 3. An all-zero granule ends with top
    // = -1 and limit 1, so subband 0 is still transformed, harmlessly.
    int limit = 32;
    if (fast) {
        int top = 575;
        while (top >= 0 && x[top] == 0.0) top--;
        limit = top / 18 + 1;
    }
    for (int sb = 0; sb < 32; sb++) {
        double *ov = overlap + 18 * sb;
        if (sb >= limit) {
            // A zero subband transforms to zeros, so its output is just the saved tail. Clearing
            // the tail matters: otherwise it would be added again in the next granule.
            for (int t = 0; t < 18; t++) {
                out[t][sb] = ov[t];
                ov[t] = 0.0;
            }
            continue;
        }
        // In a mixed block the two lowest subbands use the long transform with the normal window;
        // the other 30 are short.
        int bt = (mixed && sb < 2) ? 0 : (d->windowSwitching[k] ? d->blockType[k] : 0);
        double y[36];
        if (bt == 2)
            (fast ? L3ImdctShortFast : L3ImdctShortReference)(x + 18 * sb, y);
        else
            (fast ? L3ImdctLongFast : L3ImdctLongReference)(x + 18 * sb, y, bt);
        // The first half completes the previous granule's tail and the second half becomes the new
        // tail. Granules of a channel must therefore pass through here in stream order with the
        // same overlap array.
        for (int t = 0; t < 18; t++) {
            out[t][sb] = y[t] + ov[t];
            ov[t] = y[18 + t];
        }
    }
    // Frequency inversion comes after the overlap-add and touches only out, so the stored tails
    // keep their original signs.
    for (int sb = 1; sb < 32; sb += 2)
        for (int t = 1; t < 18; t += 2) out[t][sb] = -out[t][sb];
}

void Requantize(MpegAudioL3 *d, int gr, int ch, int fs, double *x) {
    int k = gr * 2 + ch;
    int n = d->nonzeroCount[k];
    n = n < 0 ? 0 : n > 576 ? 576 : n;
    // The requantisers write only the lines below the non-zero count and the caller's array is
    // uninitialised, so the rest is cleared here for the stereo and hybrid stages, which read all
    // 576 lines.
    for (int i = n; i < 576; i++) x[i] = 0.0;
    if (IsShort(d, k) && !d->mixedBlock[k])
        RequantizeShort(d, gr, ch, x, fs, n);
    else if (IsShort(d, k))
        RequantizeSwitch(d, gr, ch, x, fs, n);
    else
        RequantizeLong(d, gr, ch, x, fs, n);
}

// A frame yields 2 granules x 18 time slots x 32 subbands = 1152 samples per channel.
inline bool Fits(AudioBuffer *out) { return out && out->firstSample && KivAudioSamples16(out) >= 1152; }

/* Decodes nch channels (outputs[ch] with its synthesis state) of both granules. */
int Decode(MpegAudioHdr *hdr, MpegAudioL3 *d, MpegAudioSynData **syn, MpegAudioGraData *gra,
           int16_t **pcm, int nch, bool fast = !scalarForced) {
    int fs = hdr->samplingFreqIndex;
    int streamChannels = hdr->mode == 3 ? 1 : 2;
    for (int gr = 0; gr < 2; gr++) {
        double xr[2][576];
        // All channels are requantised before any is transformed, because stereo processing
        // combines them. It also expects band/window/frequency order, so it must run before Hybrid
        // reorders short blocks.
        for (int ch = 0; ch < nch; ch++) Requantize(d, gr, ch, fs, xr[ch]);
        if (nch == 2 && streamChannels == 2)
            L3Stereo(hdr, d, gr, xr[0], xr[1]);
        for (int ch = 0; ch < nch; ch++) {
            double out[18][32];
            Hybrid(d, gr, ch, fs, xr[ch], gra->overlap[ch], out, fast);
            // The loop does not move pcm[ch] itself; it passes the pointer's address so that the
            // synthesis can advance it from slot to slot.
            for (int t = 0; t < 18; t++) SubBandSynthesis(syn[ch], out[t], &pcm[ch]);
        }
    }
    return 0;
}

} // namespace

void L3ImdctLongReference(const double *x, double *y, int bt) {
    // The mask keeps the row within the four windows for any bt.
    const double *win = imdct.window[bt & 3];
    for (int i = 0; i < 36; i++) {
        double sum = 0.0;
        for (int k = 0; k < 18; k++) sum += x[k] * imdct.cosLong[i][k];
        y[i] = win[i] * sum;
    }
}

namespace {

/* The 18 distinct outputs of the long transform by input line: [k][o], padded to 20. */
struct DistinctCosines {
    // Columns 0..8 hold outputs 0..8 and columns 9..17 hold outputs 18..26. The padding to 20
    // makes each row five whole groups of four doubles, the width of an AVX2 register; the two
    // extra columns are zero.
    alignas(32) double m[18][20];
    DistinctCosines() {
        for (int k = 0; k < 18; k++) {
            for (int o = 0; o < 9; o++) {
                m[k][o] = imdct.cosLong[o][k];
                m[k][9 + o] = imdct.cosLong[18 + o][k];
            }
            m[k][18] = m[k][19] = 0.0;
        }
    }
};
const DistinctCosines distinct;

/* y = window x IMDCT(x) from the distinct sums: s[17 - i] = -s[i], s[53 - i] = s[i]. */
template <int Dummy> __attribute__((always_inline)) inline void LongBody(const double *x, double *y, int bt) {
    // Each input line is spread over all the sums at once instead of finishing one output at a
    // time, so the inner loop vectorises without adding across a register.
    double acc[20] = {};
    for (int k = 0; k < 18; k++) {
        double xk = x[k];
        for (int o = 0; o < 20; o++) acc[o] += xk * distinct.m[k][o];
    }
    const double *win = imdct.window[bt & 3];
    // One pass fills four outputs: i = 0 gives y[0], y[17], y[18] and y[35]. The window is applied
    // after mirroring because types 1 and 3 are not symmetric.
    for (int i = 0; i < 9; i++) {
        y[i] = win[i] * acc[i];
        y[17 - i] = win[17 - i] * -acc[i];
        y[18 + i] = win[18 + i] * acc[9 + i];
        y[35 - i] = win[35 - i] * acc[9 + i];
    }
}

void LongGeneric(const double *x, double *y, int bt) { LongBody<0>(x, y, bt); }
#if defined(__x86_64__)
// LongBody is force-inlined so that its loops are compiled with this function's AVX2 and FMA
// target. It may run only on a CPU that has both, hence the check in PickLong.
__attribute__((target("avx2,fma"))) void LongAvx2(const double *x, double *y, int bt) {
    LongBody<1>(x, y, bt);
}
#endif

using LongFn = void(const double *, double *, int);
LongFn *PickLong() {
#if defined(__x86_64__)
    if (kiv::SimdAllows(kiv::Simd::Avx2))
        return LongAvx2;
#endif
    return LongGeneric;
}
// Chosen once at load, so a call costs one indirect jump and no feature test.
LongFn *const longFn = PickLong();

} // namespace

void L3ImdctLongFast(const double *x, double *y, int bt) { longFn(x, y, bt); }

void L3ImdctShortReference(const double *x, double *y) {
    // The windows land on outputs 6..17, 12..23 and 18..29. Neighbours overlap by six, so the
    // results are added and y must start at zero; 0..5 and 30..35 stay zero.
    for (int i = 0; i < 36; i++) y[i] = 0.0;
    for (int w = 0; w < 3; w++)
        for (int i = 0; i < 12; i++) {
            double sum = 0.0;
            for (int k = 0; k < 6; k++) sum += x[3 * k + w] * imdct.cosShort[i][k];
            y[6 + 6 * w + i] += imdct.shortWindow[i] * sum;
        }
}

void L3ImdctShortFast(const double *x, double *y) {
    for (int i = 0; i < 36; i++) y[i] = 0.0;
    for (int w = 0; w < 3; w++) {
        double s[12];
        for (int i = 0; i < 3; i++) {
            double a = 0.0, b = 0.0;
            for (int k = 0; k < 6; k++) {
                a += x[3 * k + w] * imdct.cosShort[i][k];
                b += x[3 * k + w] * imdct.cosShort[6 + i][k];
            }
            // The cosines for i and 5 - i are opposite and those for 6 + i and 11 - i are equal,
            // so six sums give all twelve values.
            s[i] = a;
            s[5 - i] = -a;
            s[6 + i] = b;
            s[11 - i] = b;
        }
        for (int i = 0; i < 12; i++) y[6 + 6 * w + i] += imdct.shortWindow[i] * s[i];
    }
}

} // namespace kiv::mpegaudio

using namespace kiv::mpegaudio;

// Zeroed memory means the first granule overlaps with silence. Returns null when the allocation
// fails; the caller releases it with MpegAudioGraDataFree.
MpegAudioGraData *MpegAudioGraDataNew(void) {
    return static_cast<MpegAudioGraData *>(std::calloc(1, sizeof(MpegAudioGraData)));
}
void MpegAudioGraDataFree(MpegAudioGraData *gra) { std::free(gra); }

// For a two-channel stream this decodes only the first channel and skips stereo processing. Both
// checks come before any decoding, so a refused call leaves the synthesis and overlap state as
// they were.
int MpegAudioL3MonoToAudio(MpegAudioHdr *hdr, MpegAudioL3 *data, MpegAudioSynData *syn,
                           MpegAudioGraData *gra, AudioBuffer *pcm) {
    if (!Decodable(hdr, 3))
        return MPEG_AUDIO_UNSUPPORTED;
    if (!Fits(pcm))
        return MPEG_AUDIO_SHORT_OUTPUT;
    MpegAudioSynData *s[1] = {syn};
    int16_t *out[1] = {reinterpret_cast<int16_t *>(pcm->firstSample)};
    return Decode(hdr, data, s, gra, out, 1);
}

int MpegAudioL3StereoToAudio(MpegAudioHdr *hdr, MpegAudioL3 *data, MpegAudioSynData *leftSyn,
                             MpegAudioSynData *rightSyn, MpegAudioGraData *gra,
                             AudioBuffer *leftPcm, AudioBuffer *rightPcm) {
    if (!Decodable(hdr, 3))
        return MPEG_AUDIO_UNSUPPORTED;
    if (!Fits(leftPcm) || !Fits(rightPcm))
        return MPEG_AUDIO_SHORT_OUTPUT;
    int16_t *left = reinterpret_cast<int16_t *>(leftPcm->firstSample);
    int16_t *right = reinterpret_cast<int16_t *>(rightPcm->firstSample);
    if (hdr->mode == 3) {
        MpegAudioSynData *s[1] = {leftSyn};
        int16_t *out[1] = {left};
        Decode(hdr, data, s, gra, out, 1);
        // A mono stream is decoded once and copied, leaving rightSyn untouched. The copy starts
        // from left because Decode works on the pointer in out; memmove allows the two buffers to
        // overlap.
        std::memmove(right, left, 1152 * sizeof(int16_t));
        return 0;
    }
    MpegAudioSynData *s[2] = {leftSyn, rightSyn};
    int16_t *out[2] = {left, right};
    return Decode(hdr, data, s, gra, out, 2);
}

// Runs the reference transforms over all 32 subbands, whatever the SIMD level. Only the first
// channel is decoded, even from a two-channel stream, and both outputs receive it.
int MpegAudioL3ToAudioSlow(MpegAudioHdr *hdr, MpegAudioL3 *data, MpegAudioSynData *syn,
                           MpegAudioGraData *gra, AudioBuffer *leftPcm, AudioBuffer *rightPcm) {
    if (!Decodable(hdr, 3))
        return MPEG_AUDIO_UNSUPPORTED;
    if (!Fits(leftPcm) || !Fits(rightPcm))
        return MPEG_AUDIO_SHORT_OUTPUT;
    int16_t *left = reinterpret_cast<int16_t *>(leftPcm->firstSample);
    MpegAudioSynData *s[1] = {syn};
    int16_t *out[1] = {left};
    Decode(hdr, data, s, gra, out, 1, false);
    std::memmove(rightPcm->firstSample, left, 1152 * sizeof(int16_t));
    return 0;
}
