/*
 * mpeg_audio_writer.cpp --
 *
 *	Layer I and II frame writing: the audio data of one frame from the
 *	records, in exactly the layout the parses read. Values are masked to
 *	their field widths; fields of zero width write nothing; an allocation
 *	code the chosen table has no entry for is written as 0 (not coded), as
 *	is the forbidden Layer I code 15, and so are Layer II subbands at or
 *	past the record's sblimit. A fresh (zeroed) record therefore writes a
 *	silent frame. Every encode ends with Bp_OutByteAlign.
 */
#include "kiv/mpegaudio.h"
#include "mpeg_audio_l12.h"

using namespace kiv::mpegaudio;

namespace {

inline void Put(BitParser *bp, int n, uint32_t value) {
    if (n > 0)
        Bp_PutBits(bp, n, value);
}

inline int L1Code(const MpegAudioL1 *d, int sb) {
    int a = d->allocation[sb];
    return a >= 1 && a <= 14 ? a : 0;
}

/* Aligns, then reports a write that did not fit. */
int Finish(BitParser *bp, uint32_t overrunBefore) {
    Bp_OutByteAlign(bp);
    bool dropped = Bp_WriteOverrun(bp) && !(overrunBefore & KIV_BP_WRITE_OVERRUN);
    return dropped ? MPEG_NO_ROOM : 0;
}

void L1Write(BitParser *bp, int bound, const MpegAudioL1 *l, const MpegAudioL1 *r) {
    for (int sb = 0; sb < 32; sb++) {
        Put(bp, 4, L1Code(l, sb));
        if (r && sb < bound)
            Put(bp, 4, L1Code(r, sb));
    }
    /* From the bound on the right channel shares the left allocation. */
    auto rightCode = [&](int sb) { return sb < bound ? L1Code(r, sb) : L1Code(l, sb); };
    for (int sb = 0; sb < 32; sb++) {
        if (L1Code(l, sb))
            Put(bp, 6, static_cast<uint32_t>(l->scaleFactor[sb]));
        if (r && rightCode(sb))
            Put(bp, 6, static_cast<uint32_t>(r->scaleFactor[sb]));
    }
    for (int s = 0; s < 12; s++)
        for (int sb = 0; sb < 32; sb++) {
            if (int a = L1Code(l, sb))
                Put(bp, a + 1, static_cast<uint32_t>(l->sample[s][sb]));
            if (r && sb < bound)
                if (int a = L1Code(r, sb))
                    Put(bp, a + 1, static_cast<uint32_t>(r->sample[s][sb]));
        }
}

/*
 * The allocation code as written: 0 when the table has no class for it,
 * and 0 for subbands at or past the record's own sblimit (a record parsed
 * with a smaller table holds nothing there), so the record's sblimit is
 * read before the encode stores the table's.
 */
inline int L2Code(const AllocTable &t, const MpegAudioL2 *d, int sb) {
    int c = d->allocation[sb];
    return sb < d->sblimit && ClassOf(t, sb, c) ? c : 0;
}

void L2WriteScaleFactors(BitParser *bp, const MpegAudioL2 *d, int sb) {
    uint32_t s0 = static_cast<uint32_t>(d->scaleFactor[0][sb]);
    uint32_t s1 = static_cast<uint32_t>(d->scaleFactor[1][sb]);
    uint32_t s2 = static_cast<uint32_t>(d->scaleFactor[2][sb]);
    switch (d->scfsi[sb] & 3) {
    case 0: Put(bp, 6, s0); Put(bp, 6, s1); Put(bp, 6, s2); break;
    case 1: Put(bp, 6, s0); Put(bp, 6, s2); break;
    case 2: Put(bp, 6, s0); break;
    default: Put(bp, 6, s0); Put(bp, 6, s1); break;
    }
}

void L2WriteTriple(BitParser *bp, const QuantClass &q, const MpegAudioL2 *d, int g, int sb) {
    if (!q.grouped) {
        for (int j = 0; j < 3; j++) Put(bp, q.bits, static_cast<uint32_t>(d->sample[g][j][sb]));
        return;
    }
    uint32_t steps = static_cast<uint32_t>(q.steps);
    uint32_t code = static_cast<uint32_t>(d->sample[g][0][sb]) +
                    steps * static_cast<uint32_t>(d->sample[g][1][sb]) +
                    steps * steps * static_cast<uint32_t>(d->sample[g][2][sb]);
    Put(bp, q.bits, code);
}

void L2Write(BitParser *bp, const AllocTable &t, int bound, const MpegAudioL2 *l,
             const MpegAudioL2 *r) {
    int limit = t.sblimit;
    for (int sb = 0; sb < limit; sb++) {
        Put(bp, t.nbal[sb], L2Code(t, l, sb));
        if (r && sb < bound)
            Put(bp, t.nbal[sb], L2Code(t, r, sb));
    }
    auto rightCode = [&](int sb) { return sb < bound ? L2Code(t, r, sb) : L2Code(t, l, sb); };
    for (int sb = 0; sb < limit; sb++) {
        if (L2Code(t, l, sb))
            Put(bp, 2, l->scfsi[sb]);
        if (r && rightCode(sb))
            Put(bp, 2, r->scfsi[sb]);
    }
    for (int sb = 0; sb < limit; sb++) {
        if (L2Code(t, l, sb))
            L2WriteScaleFactors(bp, l, sb);
        if (r && rightCode(sb))
            L2WriteScaleFactors(bp, r, sb);
    }
    for (int g = 0; g < 12; g++)
        for (int sb = 0; sb < limit; sb++) {
            if (int c = L2Code(t, l, sb))
                L2WriteTriple(bp, *ClassOf(t, sb, c), l, g, sb);
            if (r && sb < bound)
                if (int c = L2Code(t, r, sb))
                    L2WriteTriple(bp, *ClassOf(t, sb, c), r, g, sb);
        }
}

} // namespace

int MpegAudioL1MonoEncode(MpegAudioL1 *data, MpegAudioHdr *, BitParser *bp) {
    uint32_t before = bp->overrun;
    L1Write(bp, 32, data, nullptr);
    return Finish(bp, before);
}

int MpegAudioL1StereoEncode(MpegAudioL1 *left, MpegAudioL1 *right, MpegAudioHdr *hdr,
                            BitParser *bp) {
    uint32_t before = bp->overrun;
    L1Write(bp, JointBound(hdr, 32), left, right);
    return Finish(bp, before);
}

int MpegAudioL2MonoEncode(MpegAudioL2 *data, MpegAudioHdr *hdr, BitParser *bp) {
    int table = L2TableIndex(hdr, true);
    if (table < 0)
        return MPEG_AUDIO_UNSUPPORTED;
    const AllocTable &t = kAllocTable[table];
    uint32_t before = bp->overrun;
    L2Write(bp, t, t.sblimit, data, nullptr);
    data->sblimit = t.sblimit;
    return Finish(bp, before);
}

int MpegAudioL2StereoEncode(MpegAudioL2 *left, MpegAudioL2 *right, MpegAudioHdr *hdr,
                            BitParser *bp) {
    int table = L2TableIndex(hdr, false);
    if (table < 0)
        return MPEG_AUDIO_UNSUPPORTED;
    const AllocTable &t = kAllocTable[table];
    uint32_t before = bp->overrun;
    L2Write(bp, t, JointBound(hdr, t.sblimit), left, right);
    left->sblimit = right->sblimit = t.sblimit;
    return Finish(bp, before);
}
