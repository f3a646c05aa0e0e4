/*
 * mpeg_audio_l3_requant.cpp --
 *
 *	Layer III requantisation: xr = sign(is) |is|^(4/3) 2^(e/4), the
 *	exponent e from the global gain, subblock gain and scale factors,
 *	by long bands, short bands, or the mixed split (long bands below line
 *	36, short bands from band 3 on). Powers come from tables.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kiv/mpegaudio.h"
#include "mpeg_audio_l3.h"

using namespace kiv::mpegaudio;

namespace {

constexpr int kPow43Size = 8207; /* |is| up to 15 + 8191 */
constexpr int kExpLimit = 400;

struct PowerTables {
    double pow43[kPow43Size];
    double pow2[2 * kExpLimit + 1]; /* 2^(e/4), e = -400 .. 400 */
    PowerTables() {
        for (int i = 0; i < kPow43Size; i++) pow43[i] = std::pow(static_cast<double>(i), 4.0 / 3.0);
        for (int e = -kExpLimit; e <= kExpLimit; e++) pow2[e + kExpLimit] = std::pow(2.0, e / 4.0);
    }
};
/* Built on first use (a thread-safe static): loading the package computes nothing. */
const PowerTables &Powers() {
    static const PowerTables tables;
    return tables;
}

constexpr int kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

inline double Scale(int e) {
    if (e < -kExpLimit)
        e = -kExpLimit;
    if (e > kExpLimit)
        e = kExpLimit;
    return Powers().pow2[e + kExpLimit];
}

/* Without branches: the signs of the lines are as good as random. */
inline double Value(int32_t is, double scale) {
    uint32_t negative = static_cast<uint32_t>(is) >> 31;
    uint32_t mag = negative ? 0u - static_cast<uint32_t>(is) : static_cast<uint32_t>(is);
    mag = mag < kPow43Size - 1 ? mag : kPow43Size - 1;
    double v = Powers().pow43[mag] * scale;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    bits ^= static_cast<uint64_t>(negative) << 63;
    std::memcpy(&v, &bits, 8);
    return v;
}

inline int Count(int count) { return count < 0 ? 0 : count > 576 ? 576 : count; }

inline int Fs(int samplingFreqIndex) { return samplingFreqIndex >= 0 && samplingFreqIndex <= 2 ? samplingFreqIndex : 0; }

/* Long-band lines [from, to) with long scale factors. */
void LongLines(MpegAudioL3 *d, int gr, int ch, double *out, int fs, int from, int to) {
    int k = gr * 2 + ch;
    int base = d->globalGain[k] - 210;
    int shift = 2 * (1 + d->scalefacScale[k]);
    const int32_t *is = d->is[gr][ch];
    int b = 0;
    while (b < 21 && kLongBands[fs][b + 1] <= from) b++;
    for (int i = from; i < to;) {
        int end = kLongBands[fs][b + 1] < to ? kLongBands[fs][b + 1] : to;
        int sf = d->scalefacLong[gr][ch][b] + (d->preflag[k] ? kPretab[b < 22 ? b : 21] : 0);
        double scale = Scale(base - shift * sf);
        for (; i < end; i++) out[i] = Value(is[i], scale);
        if (b < 21)
            b++;
        else
            for (; i < to; i++) out[i] = Value(is[i], scale);
    }
}

/* Short-band lines [from, to) in band/window/frequency order, bands from firstBand. */
void ShortLines(MpegAudioL3 *d, int gr, int ch, double *out, int fs, int from, int to) {
    int k = gr * 2 + ch;
    int base = d->globalGain[k] - 210;
    int shift = 2 * (1 + d->scalefacScale[k]);
    const int32_t *is = d->is[gr][ch];
    for (int b = 0; b < 13; b++) {
        int start = 3 * kShortBands[fs][b], width = kShortBands[fs][b + 1] - kShortBands[fs][b];
        for (int w = 0; w < 3; w++) {
            int lo = start + w * width, hi = lo + width;
            if (hi <= from || lo >= to)
                continue;
            double scale = Scale(base - 8 * d->subblockGain[w][k] - shift * d->scalefacShort[gr][ch][b][w]);
            for (int i = lo > from ? lo : from; i < hi && i < to; i++) out[i] = Value(is[i], scale);
        }
    }
}

} // namespace

void RequantizeLong(MpegAudioL3 *data, int gr, int ch, double *out, int samplingFreqIndex, int) {
    LongLines(data, gr, ch, out, Fs(samplingFreqIndex), 0, Count(data->nonzeroCount[gr * 2 + ch]));
}

void RequantizeShort(MpegAudioL3 *data, int gr, int ch, double *out, int samplingFreqIndex, int) {
    ShortLines(data, gr, ch, out, Fs(samplingFreqIndex), 0, Count(data->nonzeroCount[gr * 2 + ch]));
}

void RequantizeSwitch(MpegAudioL3 *data, int gr, int ch, double *out, int samplingFreqIndex,
                      int count) {
    int n = Count(count);
    int fs = Fs(samplingFreqIndex);
    LongLines(data, gr, ch, out, fs, 0, n < 36 ? n : 36);
    if (n > 36)
        ShortLines(data, gr, ch, out, fs, 36, n);
}
