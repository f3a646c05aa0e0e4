/*
 * mpeg_audio_l3_stereo.cpp --
 *
 *	Layer III stereo processing of one granule: middle/side and intensity
 *	stereo over the requantised values, still in band/window/frequency
 *	order. The intensity positions come from the right channel's scale
 *	factors above its highest non-zero line (per window for short blocks).
 *	Positions 7 and above mean "not intensity coded".
 */
#include <cmath>

#include "kiv/mpegaudio.h"
#include "mpeg_audio_l3.h"
#include "mpeg_audio_l3_stages.h"

namespace kiv::mpegaudio {

namespace {

struct Ratios {
    double kL[16], kR[16];
    Ratios() {
        for (int p = 0; p < 16; p++) {
            // Position 0 sends everything right, 3 splits evenly (t = 1, both 0.5) and 6 goes
            // almost wholly left: the shortened pi keeps its tangent large but finite. Entries
            // from 7 on are filled but not read.
            double t = std::tan(p * 3.1415926 / 12.0);
            kL[p] = t / (1.0 + t);
            kR[p] = 1.0 / (1.0 + t);
        }
    }
};
const Ratios ratios;

// About 1/sqrt(2), so the sum and difference together keep the energy of the pair.
constexpr double kMs = 0.707106782373095;

/* Highest non-zero line of band b, window w (band/window/frequency order), or -1. */
int ShortBandTop(const double *right, int fs, int b, int w) {
    int width = kShortBands[fs][b + 1] - kShortBands[fs][b];
    int lo = 3 * kShortBands[fs][b] + w * width;
    for (int i = lo + width - 1; i >= lo; i--)
        if (right[i] != 0.0)
            return i;
    return -1;
}

void SetShortBand(uint8_t *isPos, int fs, int b, int w, int value) {
    int width = kShortBands[fs][b + 1] - kShortBands[fs][b];
    int lo = 3 * kShortBands[fs][b] + w * width;
    for (int i = lo; i < lo + width; i++) isPos[i] = static_cast<uint8_t>(value);
}

void IntensityPositions(const MpegAudioL3 *d, int gr, int fs, const double *right, uint8_t *isPos) {
    // Side information of the right channel, which carries the positions in place of scale
    // factors.
    int k = gr * 2 + 1;
    if (d->windowSwitching[k] && d->blockType[k] == 2) {
        bool mixed = d->mixedBlock[k];
        int low = mixed ? 3 : 0;
        bool anyShort = false;
        // Each window has its own limit: intensity starts in the band above the window's highest
        // non-zero one.
        for (int w = 0; w < 3; w++) {
            int top = -1;
            for (int b = 12; b >= low; b--)
                if (ShortBandTop(right, fs, b, w) >= 0) {
                    top = b;
                    break;
                }
            if (top >= 0)
                anyShort = true;
            for (int b = (top >= 0 ? top + 1 : low); b < 12; b++)
                SetShortBand(isPos, fs, b, w, d->scalefacShort[gr][1][b][w]);
            int width11 = kShortBands[fs][12] - kShortBands[fs][11];
            // Band 12 has no factor of its own and takes band 11's position. If band 11 or 12
            // holds non-zero lines, that is still the initial 7, so band 12 stays out of
            // intensity.
            SetShortBand(isPos, fs, 12, w, isPos[3 * kShortBands[fs][11] + w * width11]);
        }
        if (mixed && !anyShort) {
            int h = -1;
            for (int i = 53; i >= 0; i--)
                if (right[i] != 0.0) {
                    h = i;
                    break;
                }
            for (int b = 0; b < 8; b++)
                if (kLongBands[fs][b] > h)
                    for (int i = kLongBands[fs][b]; i < kLongBands[fs][b + 1]; i++)
                        isPos[i] = static_cast<uint8_t>(d->scalefacLong[gr][1][b]);
        }
        return;
    }
    int h = -1;
    for (int i = 575; i >= 0; i--)
        if (right[i] != 0.0) {
            h = i;
            break;
        }
    // Finds the first band that starts above h. In the first table row h = 100 gives band 14,
    // which starts at 110; an empty right channel (h = -1) gives band 0.
    int first = 0;
    while (first < 22 && kLongBands[fs][first] <= h) first++;
    if (first > 21)
        return;
    for (int b = first; b <= 20; b++)
        for (int i = kLongBands[fs][b]; i < kLongBands[fs][b + 1]; i++)
            isPos[i] = static_cast<uint8_t>(d->scalefacLong[gr][1][b]);
    // Band 21 repeats band 20's position. When first is 21 the loop above set nothing, so the
    // value copied is 7.
    uint8_t last = isPos[kLongBands[fs][20]];
    for (int i = kLongBands[fs][21]; i < 576; i++) isPos[i] = last;
}

} // namespace

void L3Stereo(const MpegAudioHdr *hdr, const MpegAudioL3 *d, int gr, double *left, double *right) {
    bool ms = hdr->mode == 1 && (hdr->modeExtension & 2);
    bool intensity = hdr->mode == 1 && (hdr->modeExtension & 1);
    if (!ms && !intensity)
        return;
    int fs = hdr->samplingFreqIndex;
    int n0 = d->nonzeroCount[gr * 2], n1 = d->nonzeroCount[gr * 2 + 1];
    // Beyond the larger count both channels are zero, and no stereo mode would change that.
    int lines = n0 > n1 ? n0 : n1;
    uint8_t isPos[576];
    for (int i = 0; i < 576; i++) isPos[i] = 7;
    if (intensity) {
        // Must run before the loop below, which overwrites the right channel's values that the
        // positions are derived from.
        IntensityPositions(d, gr, fs, right, isPos);
    }
    for (int i = 0; i < lines; i++) {
        int p = isPos[i];
        if (p >= 7) {
            if (ms) {
                double l = left[i], r = right[i];
                left[i] = (l + r) * kMs;
                right[i] = (l - r) * kMs;
            }
        } else {
            // Only the left value carries signal here; it is saved because both outputs are scaled
            // from it.
            double l = left[i];
            right[i] = l * ratios.kR[p];
            left[i] = l * ratios.kL[p];
        }
    }
}

} // namespace kiv::mpegaudio
