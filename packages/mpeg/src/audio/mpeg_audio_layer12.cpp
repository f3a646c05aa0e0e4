/*
 * mpeg_audio_layer12.cpp --
 *
 *	Layer I and II audio data: the records, the parse of one frame's bit
 *	allocations, scale factors and sample codes, and the dequantisation
 *	into the polyphase synthesis.
 *
 *	A parse first measures the frame's audio data from its allocations
 *	(and scfsi) on a copy of the parser and reads only when all of it lies
 *	inside the data, so a frame cut short leaves the cursor and the records
 *	as they were.
 */
#include <cstdlib>
#include <cstring>

#include "kiv/mpegaudio.h"
#include "mpeg_audio_l12.h"

namespace kiv::mpegaudio {

/* steps, bits, grouped, sampleBits, C, D (the standard's classes of quantisation). */
const QuantClass kQuantClass[17] = {
    {3, 5, 1, 2, 1.33333333333, 0.50000000000},
    {5, 7, 1, 3, 1.60000000000, 0.50000000000},
    {7, 3, 0, 3, 1.14285714286, 0.25000000000},
    {9, 10, 1, 4, 1.77777777777, 0.50000000000},
    {15, 4, 0, 4, 1.06666666666, 0.12500000000},
    {31, 5, 0, 5, 1.03225806452, 0.06250000000},
    {63, 6, 0, 6, 1.01587301587, 0.03125000000},
    {127, 7, 0, 7, 1.00787401575, 0.01562500000},
    {255, 8, 0, 8, 1.00392156863, 0.00781250000},
    {511, 9, 0, 9, 1.00195694716, 0.00390625000},
    {1023, 10, 0, 10, 1.00097751711, 0.00195312500},
    {2047, 11, 0, 11, 1.00048851979, 0.00097656250},
    {4095, 12, 0, 12, 1.00024420024, 0.00048828125},
    {8191, 13, 0, 13, 1.00012208522, 0.00024414063},
    {16383, 14, 0, 14, 1.00006103888, 0.00012207031},
    {32767, 15, 0, 15, 1.00003051851, 0.00006103516},
    {65535, 16, 0, 16, 1.00001525902, 0.00003051758},
};

namespace {

/* The class lists of the subband groups of the four tables (codes 1, 2, ...). */
constexpr int8_t kClassesA0[15] = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int8_t kClassesA1[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
constexpr int8_t kClassesA2[7] = {0, 1, 2, 3, 4, 5, 16};
constexpr int8_t kClassesA3[3] = {0, 1, 16};
constexpr int8_t kClassesC0[15] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int8_t kClassesC1[7] = {0, 1, 3, 4, 5, 6, 7};

struct Group {
    int first, last, nbal;
    const int8_t *classes;
};

constexpr AllocTable Build(int sblimit, const Group *groups, int count) {
    AllocTable t{};
    t.sblimit = sblimit;
    for (int sb = 0; sb < 32; sb++)
        for (int c = 0; c < 16; c++) t.classOf[sb][c] = -1;
    for (int g = 0; g < count; g++)
        for (int sb = groups[g].first; sb <= groups[g].last; sb++) {
            t.nbal[sb] = static_cast<int8_t>(groups[g].nbal);
            for (int c = 1; c < (1 << groups[g].nbal); c++)
                t.classOf[sb][c] = groups[g].classes[c - 1];
        }
    return t;
}

constexpr Group kGroupsA[] = {
    {0, 2, 4, kClassesA0}, {3, 10, 4, kClassesA1}, {11, 22, 3, kClassesA2}, {23, 26, 2, kClassesA3}};
constexpr Group kGroupsB[] = {
    {0, 2, 4, kClassesA0}, {3, 10, 4, kClassesA1}, {11, 22, 3, kClassesA2}, {23, 29, 2, kClassesA3}};
constexpr Group kGroupsC[] = {{0, 1, 4, kClassesC0}, {2, 7, 3, kClassesC1}};
constexpr Group kGroupsD[] = {{0, 1, 4, kClassesC0}, {2, 11, 3, kClassesC1}};

/* Table by [mono ? 0 : 1][samplingFreqIndex][bitRateIndex]; A 0, B 1, C 2, D 3. */
constexpr int8_t kTableChoice[2][3][16] = {
    {{0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
     {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {{0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0},
     {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
};

} // namespace

const AllocTable kAllocTable[4] = {Build(27, kGroupsA, 4), Build(30, kGroupsB, 4),
                                   Build(8, kGroupsC, 2), Build(12, kGroupsD, 2)};

/* 2 * 2^(-i/3) for i = 0..62; 63 is the "silence" entry. */
const double kScaleFactor[64] = {
    2.0, 1.5874010519681996, 1.2599210498948732, 1.0,
    0.7937005259840998, 0.6299605249474366, 0.5, 0.39685026299204984,
    0.3149802624737183, 0.25, 0.19842513149602492, 0.15749013123685915,
    0.125, 0.09921256574801249, 0.07874506561842956, 0.0625,
    0.049606282874006244, 0.03937253280921478, 0.03125, 0.024803141437003122,
    0.01968626640460739, 0.015625, 0.012401570718501561, 0.009843133202303695,
    0.0078125, 0.006200785359250777, 0.00492156660115185, 0.00390625,
    0.0031003926796253885, 0.002460783300575925, 0.001953125, 0.0015501963398126943,
    0.0012303916502879625, 0.0009765625, 0.0007750981699063471, 0.0006151958251439813,
    0.00048828125, 0.00038754908495317356, 0.00030759791257199063, 0.000244140625,
    0.00019377454247658678, 0.00015379895628599532, 0.0001220703125, 9.688727123829339e-05,
    7.689947814299766e-05, 6.103515625e-05, 4.8443635619146695e-05, 3.844973907149883e-05,
    3.0517578125e-05, 2.4221817809573375e-05, 1.922486953574939e-05, 1.52587890625e-05,
    1.2110908904786687e-05, 9.612434767874695e-06, 7.62939453125e-06, 6.055454452393344e-06,
    4.806217383937348e-06, 3.814697265625e-06, 3.027727226196672e-06, 2.403108691968674e-06,
    1.9073486328125e-06, 1.513863613098336e-06, 1.201554345984337e-06, 1e-20,
};

bool Decodable(const MpegAudioHdr *hdr, int layer) {
    return hdr->id == 1 && hdr->layer == layer && hdr->bitRateIndex >= 1 &&
           hdr->bitRateIndex <= 14 && hdr->samplingFreqIndex >= 0 && hdr->samplingFreqIndex <= 2;
}

int L2TableIndex(const MpegAudioHdr *hdr, bool mono) {
    if (!Decodable(hdr, 2))
        return -1;
    return kTableChoice[mono ? 0 : 1][hdr->samplingFreqIndex][hdr->bitRateIndex];
}

const AllocTable *L2TableFor(int sblimit) {
    for (const AllocTable &t : kAllocTable)
        if (t.sblimit == sblimit)
            return &t;
    return nullptr;
}

} // namespace kiv::mpegaudio

using namespace kiv::mpegaudio;

/* A scale factor by index (the index masked to 6 bits). */
#define SF(i) (kScaleFactor[(i) & 63])

namespace {

/*
 * A reader over the frame's bytes with a 64-bit cache: bits past the end
 * of the data read as zeros (the measures run before the data are known
 * to be complete). consumed() is the bit count read so far.
 */
struct FrameBits {
    const uint8_t *start, *p, *end;
    uint64_t cache = 0;
    int count = 0;
    explicit FrameBits(const BitParser *bp)
        : start(bp->offsetPtr), p(bp->offsetPtr), end(bp->bs->endDataPtr) {}
    /* Tops the cache up to 56..63 bits. */
    inline void refill() {
        if (end - p >= 8) {
            /* Whole bytes up to 56..63 cached bits from one unaligned load. */
            uint64_t word;
            __builtin_memcpy(&word, p, 8);
            cache |= __builtin_bswap64(word) >> count;
            p += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56) {
                uint64_t byte = p < end ? *p : 0;
                p++;
                cache |= byte << (56 - count);
                count += 8;
            }
        }
    }
    /* The next n bits, 1 <= n <= 32. */
    inline uint32_t get(int n) {
        if (count < n)
            refill();
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        cache <<= n;
        count -= n;
        return v;
    }
    /* At least n (at most 56) bits in the cache, for take(). */
    inline void ensure(int n) {
        if (count < n)
            refill();
    }
    /* The next n bits, 1 <= n <= count (after ensure). */
    inline uint32_t take(int n) {
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        cache <<= n;
        count -= n;
        return v;
    }
    int64_t consumed() const { return (p - start) * 8 - count; }
};

/* A Layer I allocation code: 15 is forbidden and read as "not coded". */
inline int8_t L1Alloc(uint32_t code) { return code == 15 ? 0 : static_cast<int8_t>(code); }

void L1Parse(FrameBits &bp, int bound, MpegAudioL1 *l, MpegAudioL1 *r) {
    for (int sb = 0; sb < 32; sb++) {
        l->allocation[sb] = L1Alloc(bp.get(4));
        if (r)
            r->allocation[sb] = sb < bound ? L1Alloc(bp.get(4)) : l->allocation[sb];
    }
    for (int sb = 0; sb < 32; sb++) {
        if (l->allocation[sb])
            l->scaleFactor[sb] = static_cast<int8_t>(bp.get(6));
        if (r && r->allocation[sb])
            r->scaleFactor[sb] = static_cast<int8_t>(bp.get(6));
    }
    for (int s = 0; s < 12; s++)
        for (int sb = 0; sb < 32; sb++) {
            if (int a = l->allocation[sb])
                l->sample[s][sb] = static_cast<int32_t>(bp.get(a + 1));
            if (!r)
                continue;
            if (sb >= bound)
                r->sample[s][sb] = l->sample[s][sb];
            else if (int a = r->allocation[sb])
                r->sample[s][sb] = static_cast<int32_t>(bp.get(a + 1));
        }
}

/* The three scale factors of a subband by its scfsi. */
void L2ScaleFactors(FrameBits &bp, MpegAudioL2 *d, int sb) {
    int8_t *p0 = &d->scaleFactor[0][sb], *p1 = &d->scaleFactor[1][sb], *p2 = &d->scaleFactor[2][sb];
    auto get = [&bp] { return static_cast<int8_t>(bp.get(6)); };
    switch (d->scfsi[sb] & 3) {
    case 0: *p0 = get(); *p1 = get(); *p2 = get(); break;
    case 1: *p0 = *p1 = get(); *p2 = get(); break;
    case 2: *p0 = *p1 = *p2 = get(); break;
    default: *p0 = get(); *p1 = *p2 = get(); break;
    }
}

/* Grouped codes split into their three level indexes, for 3, 5 and 9 levels. */
struct Ungrouped {
    uint8_t by3[32][3], by5[128][3], by9[1024][3];
    static void Fill(uint8_t (*t)[3], int count, int steps) {
        for (int code = 0; code < count; code++) {
            int c = code;
            for (int j = 0; j < 3; j++) {
                t[code][j] = static_cast<uint8_t>(c % steps);
                c /= steps;
            }
        }
    }
    Ungrouped() {
        Fill(by3, 32, 3);
        Fill(by5, 128, 5);
        Fill(by9, 1024, 9);
    }
};
const Ungrouped ungrouped;

/* The three level indexes of a triple: one grouped code split by table, or three codes. */
inline void L2Triple(FrameBits &bp, int bits, const uint8_t (*levels)[3], uint32_t levelMask,
                     int32_t *s) {
    bp.ensure(3 * bits);
    if (levels) {
        const uint8_t *l = levels[bp.take(bits) & levelMask];
        s[0] = l[0];
        s[32] = l[1];
        s[64] = l[2];
    } else {
        s[0] = static_cast<int32_t>(bp.take(bits));
        s[32] = static_cast<int32_t>(bp.take(bits));
        s[64] = static_cast<int32_t>(bp.take(bits));
    }
}

void L2Parse(FrameBits &bp, const AllocTable &t, int bound, MpegAudioL2 *l, MpegAudioL2 *r) {
    int limit = t.sblimit;
    l->sblimit = limit;
    if (r)
        r->sblimit = limit;
    for (int sb = 0; sb < limit; sb++) {
        l->allocation[sb] = static_cast<int8_t>(bp.get(t.nbal[sb]));
        if (r)
            r->allocation[sb] =
                sb < bound ? static_cast<int8_t>(bp.get(t.nbal[sb])) : l->allocation[sb];
    }
    for (int sb = 0; sb < limit; sb++) {
        if (l->allocation[sb])
            l->scfsi[sb] = static_cast<uint8_t>(bp.get(2));
        if (r && r->allocation[sb])
            r->scfsi[sb] = static_cast<uint8_t>(bp.get(2));
    }
    for (int sb = 0; sb < limit; sb++) {
        if (l->allocation[sb])
            L2ScaleFactors(bp, l, sb);
        if (r && r->allocation[sb])
            L2ScaleFactors(bp, r, sb);
    }
    /*
     * The coded subbands in stream order, each with its code width, its
     * ungrouping table (nullptr for three plain codes) and where its
     * triples go in granule 0 (a shared subband also goes to the right).
     */
    struct Coded {
        int32_t *dst, *shared;
        const uint8_t (*levels)[3];
        uint32_t levelMask;
        int bits;
    } coded[64];
    int count = 0;
    auto add = [&](const QuantClass *q, int32_t *dst, int32_t *shared) {
        Coded &e = coded[count++];
        e.dst = dst;
        e.shared = shared;
        e.bits = q->bits;
        e.levels = !q->grouped      ? nullptr
                   : q->steps == 3 ? ungrouped.by3
                   : q->steps == 5 ? ungrouped.by5
                                   : ungrouped.by9;
        e.levelMask = q->steps == 3 ? 31 : q->steps == 5 ? 127 : 1023;
    };
    for (int sb = 0; sb < limit; sb++) {
        if (const QuantClass *q = ClassOf(t, sb, l->allocation[sb]))
            add(q, &l->sample[0][0][sb], r && sb >= bound ? &r->sample[0][0][sb] : nullptr);
        if (r && sb < bound)
            if (const QuantClass *q = ClassOf(t, sb, r->allocation[sb]))
                add(q, &r->sample[0][0][sb], nullptr);
    }
    for (int g = 0; g < 12; g++)
        for (int c = 0; c < count; c++) {
            const Coded &e = coded[c];
            int32_t *s = e.dst + 96 * g;
            L2Triple(bp, e.bits, e.levels, e.levelMask, s);
            if (e.shared) {
                int32_t *o = e.shared + 96 * g;
                o[0] = s[0];
                o[32] = s[32];
                o[64] = s[64];
            }
        }
}

/* Bits of audio data a Layer I frame needs, from its allocations (read on a copy of bp). */
int64_t L1Bits(const BitParser *parser, int bound, bool stereo) {
    FrameBits bp(parser);
    int64_t bits = 0;
    for (int sb = 0; sb < 32; sb++) {
        int channels = stereo && sb < bound ? 2 : 1;
        for (int c = 0; c < channels; c++) {
            int a = L1Alloc(bp.get(4));
            bits += 4;
            if (a) {
                int users = stereo && sb >= bound ? 2 : 1; /* shared: two scale factors */
                bits += 6 * users + 12 * (a + 1);
            }
        }
    }
    return bits;
}

/* Bits of audio data a Layer II frame needs, from its allocations and scfsi. */
int64_t L2Bits(const BitParser *parser, const AllocTable &t, int bound, bool stereo) {
    FrameBits bp(parser);
    static const int sfBits[4] = {18, 12, 6, 12};
    int limit = t.sblimit;
    int8_t alloc[2][32];
    int64_t bits = 0;
    for (int sb = 0; sb < limit; sb++) {
        alloc[0][sb] = static_cast<int8_t>(bp.get(t.nbal[sb]));
        bits += t.nbal[sb];
        if (stereo && sb < bound) {
            alloc[1][sb] = static_cast<int8_t>(bp.get(t.nbal[sb]));
            bits += t.nbal[sb];
        } else {
            alloc[1][sb] = alloc[0][sb];
        }
    }
    int channels = stereo ? 2 : 1;
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < channels; c++)
            if (alloc[c][sb])
                bits += 2 + sfBits[bp.get(2)];
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < (stereo && sb < bound ? 2 : 1); c++)
            if (const QuantClass *q = ClassOf(t, sb, alloc[c][sb]))
                bits += 12 * (q->grouped ? q->bits : 3 * q->bits);
    return bits;
}

/* Whether bits of data lie between the (byte-aligned) cursor and the end of the data. */
inline bool Available(BitParser *bp, int64_t bits) {
    int64_t left = bp->bs->endDataPtr - bp->offsetPtr;
    return left >= 0 && bits <= left * 8;
}

/* Parses at bp's (byte-aligned) cursor and leaves it on the byte after the last code. */
template <class Fn> int Commit(BitParser *bp, Fn parse) {
    FrameBits bits(bp);
    parse(bits);
    bp->offsetPtr += (bits.consumed() + 7) >> 3;
    bp->bitCount = 0;
    return 0;
}

/* Samples of 16 bits that the buffer can take from its first sample. */
inline bool Fits(AudioBuffer *out, int n) {
    return out && out->firstSample && KivAudioSamples16(out) >= n;
}

} // namespace

MpegAudioL1 *MpegAudioL1New(void) {
    return static_cast<MpegAudioL1 *>(std::calloc(1, sizeof(MpegAudioL1)));
}
void MpegAudioL1Free(MpegAudioL1 *data) { std::free(data); }
MpegAudioL2 *MpegAudioL2New(void) {
    MpegAudioL2 *d = static_cast<MpegAudioL2 *>(std::calloc(1, sizeof(MpegAudioL2)));
    if (d)
        d->sblimit = 27;
    return d;
}
void MpegAudioL2Free(MpegAudioL2 *data) { std::free(data); }

int MpegAudioL1MonoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL1 *data) {
    if (!Decodable(hdr, 1))
        return MPEG_AUDIO_UNSUPPORTED;
    Bp_ByteAlign(bp);
    if (!Available(bp, L1Bits(bp, 32, false)))
        return MPEG_AUDIO_CUT;
    return Commit(bp, [data](FrameBits &p) { L1Parse(p, 32, data, nullptr); });
}

int MpegAudioL1StereoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL1 *left,
                           MpegAudioL1 *right) {
    if (!Decodable(hdr, 1))
        return MPEG_AUDIO_UNSUPPORTED;
    int bound = JointBound(hdr, 32);
    if (left == right)
        return MPEG_AUDIO_BAD_RECORD;
    Bp_ByteAlign(bp);
    if (!Available(bp, L1Bits(bp, bound, true)))
        return MPEG_AUDIO_CUT;
    return Commit(bp, [=](FrameBits &p) { L1Parse(p, bound, left, right); });
}

int MpegAudioL2MonoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL2 *data) {
    int table = L2TableIndex(hdr, true);
    if (table < 0)
        return MPEG_AUDIO_UNSUPPORTED;
    const AllocTable &t = kAllocTable[table];
    Bp_ByteAlign(bp);
    if (!Available(bp, L2Bits(bp, t, t.sblimit, false)))
        return MPEG_AUDIO_CUT;
    return Commit(bp, [&t, data](FrameBits &p) { L2Parse(p, t, t.sblimit, data, nullptr); });
}

int MpegAudioL2StereoParse(BitParser *bp, MpegAudioHdr *hdr, MpegAudioL2 *left,
                           MpegAudioL2 *right) {
    int table = L2TableIndex(hdr, false);
    if (table < 0)
        return MPEG_AUDIO_UNSUPPORTED;
    if (left == right)
        return MPEG_AUDIO_BAD_RECORD;
    const AllocTable &t = kAllocTable[table];
    int bound = JointBound(hdr, t.sblimit);
    Bp_ByteAlign(bp);
    if (!Available(bp, L2Bits(bp, t, bound, true)))
        return MPEG_AUDIO_CUT;
    return Commit(bp, [&t, bound, left, right](FrameBits &p) { L2Parse(p, t, bound, left, right); });
}

/*
 * Layer I code c of nb bits dequantises to
 * (2^nb / (2^nb - 1)) * SF * (c + 1 - 2^(nb-1)) / 2^(nb-1).
 */
int MpegAudioL1ToAudio(MpegAudioHdr *, MpegAudioL1 *data, MpegAudioSynData *syn, AudioBuffer *out) {
    if (!Fits(out, 384))
        return MPEG_AUDIO_SHORT_OUTPUT;
    double factor[32], half[32];
    int nbits[32];
    for (int sb = 0; sb < 32; sb++) {
        int a = data->allocation[sb];
        nbits[sb] = (a >= 1 && a <= 14) ? a + 1 : 0;
        if (nbits[sb]) {
            double full = static_cast<double>(1 << nbits[sb]);
            factor[sb] = full / (full - 1.0) * SF(data->scaleFactor[sb]);
            half[sb] = 1.0 / static_cast<double>(1 << (nbits[sb] - 1));
        }
    }
    int16_t *pcm = reinterpret_cast<int16_t *>(out->firstSample);
    for (int s = 0; s < 12; s++) {
        double S[32];
        for (int sb = 0; sb < 32; sb++) {
            int nb = nbits[sb];
            if (!nb) {
                S[sb] = 0.0;
                continue;
            }
            int code = data->sample[s][sb] & ((1 << nb) - 1);
            S[sb] = factor[sb] * ((code + 1 - (1 << (nb - 1))) * half[sb]);
        }
        SubBandSynthesis(syn, S, &pcm);
    }
    return 0;
}

/*
 * Layer II level index c of a class with nb-bit samples dequantises to
 * ((c - 2^(nb-1)) / 2^(nb-1) + D) * (SF * C).
 */
int MpegAudioL2ToAudio(MpegAudioHdr *, MpegAudioL2 *data, MpegAudioSynData *syn, AudioBuffer *out) {
    const AllocTable *t = L2TableFor(data->sblimit);
    if (!t)
        return MPEG_AUDIO_BAD_RECORD;
    if (!Fits(out, 1152))
        return MPEG_AUDIO_SHORT_OUTPUT;
    int limit = t->sblimit;
    /*
     * Per subband and part: level index c dequantises to c * step + base,
     * step = SF * C / 2^(nb-1) and base = (D - 1) * SF * C; a subband not
     * coded has mask, step and base 0, so every slot is one vectorisable
     * pass over the 32 subbands.
     */
    alignas(32) int32_t mask[32] = {};
    alignas(32) double step[3][32] = {}, base[3][32] = {};
    for (int sb = 0; sb < limit; sb++) {
        const QuantClass *q = ClassOf(*t, sb, data->allocation[sb]);
        if (!q)
            continue;
        int nb = q->sampleBits;
        mask[sb] = (1 << nb) - 1;
        double inv = 1.0 / static_cast<double>(1 << (nb - 1));
        for (int part = 0; part < 3; part++) {
            double sc = SF(data->scaleFactor[part][sb]) * q->c;
            step[part][sb] = inv * sc;
            base[part][sb] = (q->d - 1.0) * sc;
        }
    }
    int16_t *pcm = reinterpret_cast<int16_t *>(out->firstSample);
    alignas(32) double S[32];
    for (int g = 0; g < 12; g++) {
        const double *st = step[g >> 2], *ba = base[g >> 2];
        for (int j = 0; j < 3; j++) {
            const int32_t *codes = data->sample[g][j];
            for (int sb = 0; sb < 32; sb++)
                S[sb] = static_cast<double>(codes[sb] & mask[sb]) * st[sb] + ba[sb];
            SubBandSynthesis(syn, S, &pcm);
        }
    }
    return 0;
}

double MpegAudioL2ScaleFactorSum(MpegAudioHdr *, MpegAudioL2 *data) {
    const AllocTable *t = L2TableFor(data->sblimit);
    int limit = t ? t->sblimit : 0;
    double sum = 0.0;
    for (int g = 0; g < 12; g++)
        for (int k = 0; k < 3; k++)
            for (int sb = 0; sb < limit; sb++)
                if (data->allocation[sb])
                    sum += SF(data->scaleFactor[g >> 2][sb]);
    return sum;
}

int MpegAudioL2ShiftScaleFactors(MpegAudioL2 *data, int steps) {
    const AllocTable *t = L2TableFor(data->sblimit);
    int limit = t ? t->sblimit : 0;
    int clamped = 0;
    for (int part = 0; part < 3; part++)
        for (int sb = 0; sb < limit; sb++) {
            if (!data->allocation[sb])
                continue;
            int v = (data->scaleFactor[part][sb] & 63) + steps;
            if (v < 0 || v > 62) {
                clamped++;
                v = v < 0 ? 0 : 62;
            }
            data->scaleFactor[part][sb] = static_cast<int8_t>(v);
        }
    return clamped;
}
