/*
 * mpeg_audio_l12.h --
 *
 *	Tables and helpers shared by the Layer I/II parse, dequantisation and
 *	frame writer: the Layer II allocation tables A-D, the table choice,
 *	the quantisation classes and the frame checks.
 */
#ifndef KIV_MPEG_AUDIO_L12_H
#define KIV_MPEG_AUDIO_L12_H

#include <cstdint>

#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {

/* One Layer II quantisation class: levels, bits per code, grouped (three samples one code). */
struct QuantClass {
    int32_t steps;
    int8_t bits;
    int8_t grouped;
    int8_t sampleBits; /* bits of one level index: smallest n with 2^n >= steps */
    double c, d;       /* the dequantisation constants */
};
extern const QuantClass kQuantClass[17];

/* A Layer II allocation table: per subband nbal and the class of codes 1 .. 2^nbal - 1. */
struct AllocTable {
    int sblimit;
    int8_t nbal[32];
    int8_t classOf[32][16]; /* -1: no entry (code 0 and codes past the subband's list) */
};
extern const AllocTable kAllocTable[4];

/*
 * The quantisation class of allocation code `code` in subband sb, or
 * nullptr when the code is 0 or the table has no entry for it (which is
 * also the case for every subband from the table's sblimit on).
 */
inline const QuantClass *ClassOf(const AllocTable &t, int sb, int code) {
    if (code <= 0 || code > 15 || sb >= t.sblimit)
        return nullptr;
    int q = t.classOf[sb][code];
    return q < 0 ? nullptr : &kQuantClass[q];
}

/* Scale factors 2^(1 - i/3) for i = 0..62, entry 63 1e-20. */
extern const double kScaleFactor[64];

/* Table index 0..3 for the header (single-channel row when mono), or -1 when undecodable. */
int L2TableIndex(const MpegAudioHdr *hdr, bool mono);
/* The table identified by a record's sblimit, or nullptr. */
const AllocTable *L2TableFor(int sblimit);
/* Whether the header names a decodable MPEG-1 frame of the given layer. */
bool Decodable(const MpegAudioHdr *hdr, int layer);
/* The joint-stereo bound for a two-channel frame, clamped to limit. */
inline int JointBound(const MpegAudioHdr *hdr, int limit) {
    int bound = hdr->mode == 1 ? 4 * (hdr->modeExtension & 3) + 4 : limit;
    return bound < limit ? bound : limit;
}

} // namespace kiv::mpegaudio

#endif
