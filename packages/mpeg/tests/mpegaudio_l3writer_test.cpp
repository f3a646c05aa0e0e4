/*
 * mpegaudio_l3writer_test.cpp --
 *
 *	A test-only Layer III writer that crafts what no encoder here writes:
 *	mixed blocks, short blocks with subblock gains, intensity stereo (also
 *	with an all-zero right channel), middle/side, scfsi, preflag,
 *	scalefac_scale, count1 table B and linbits tables. Random frames of
 *	such granules are decoded by the library and by the float decoders of
 *	mpg123 and ffmpeg (each skipped when absent); ours must meet the
 *	accuracy gate of the other tests against them (RMS at most 0.295 LSB
 *	or the rounding floor plus 0.002, every sample within 2 LSB). Where
 *	the two peers disagree with each other the frames avoid the case for
 *	the peer that departs (see avoidEmptyRight and fixedShape).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kiv/audio.h"
#include "kiv/mpegaudio.h"

namespace {

// Builds random but valid Layer III frames, decodes the same bytes with the library and with an
// external decoder, and compares the samples. RandomFrame settles the side information, values and
// tables, WriteFrame turns them into bits, and RunAgainst joins twelve frames into a file for both
// decoders. The choice of tables and the writing of values must split the spectrum into the same
// regions. Two globals, avoidEmptyRight and fixedShape, steer the random frames; the tests set
// them around a run and put them back. HuffCode stands before the include because the code tables
// there use it.
struct HuffCode {
    uint32_t code;
    int len;
};
#include "../src/audio/mpeg_audio_l3_codes.inc"

// Appends bit fields with the most significant bit first. bits counts all bits written, so its low
// three bits give the place in the last byte, and unused bits at the end stay zero.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int64_t bits = 0;
    // A field of n = 0 writes nothing, which is how scale factors of length zero vanish from the
    // stream. Bits of v above the low n are dropped. For example, put(3, 5) on an empty writer
    // leaves the single byte 0xA0.
    void put(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; i--) {
            if ((bits & 7) == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bits & 7));
            bits++;
        }
    }
};

// Band b covers the lines from entry b up to, but not including, entry b + 1, so 23 edges bound 22
// bands and the last edge is the full 576 lines.
const int16_t kLong44[23] = {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
const int16_t kShort44[14] = {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192};
// Scale factor bit lengths indexed by scalefac_compress: kSlen1 for the lower bands, kSlen2 for
// the upper ones. Index 15 gives 4 and 3 bits, index 4 gives 3 and 0.
const uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

/* A pair table: its codes, xlen and linbits. */
struct PairTable {
    // An xlen by xlen array in row order: the pair (x, y) is at x * xlen + y.
    const HuffCode *codes;
    int xlen, linbits;
};
// The cases must cover every number ChooseTables can pick. Any other number gets a null code
// pointer and xlen 0, for which TableMax returns -1, so it could never be chosen as fitting. Table
// 17 pairs the codes of 16 with its own linbits.
PairTable Table(int t) {
    switch (t) {
    case 1: return {kCodes1, 2, 0};
    case 2: return {kCodes2, 3, 0};
    case 3: return {kCodes3, 3, 0};
    case 5: return {kCodes5, 4, 0};
    case 6: return {kCodes6, 4, 0};
    case 7: return {kCodes7, 6, 0};
    case 8: return {kCodes8, 6, 0};
    case 9: return {kCodes9, 6, 0};
    case 10: return {kCodes10, 8, 0};
    case 11: return {kCodes11, 8, 0};
    case 12: return {kCodes12, 8, 0};
    case 13: return {kCodes13, 16, 0};
    case 15: return {kCodes15, 16, 0};
    case 17: return {kCodes16, 16, 2};
    case 24: return {kCodes24, 16, 4};
    default: return {nullptr, 0, 0};
    }
}
/* The largest magnitude a table codes. */
int TableMax(int t) {
    PairTable p = Table(t);
    // With linbits, 15 is an escape to which the extra bits are added: table 17 reaches 15 + 3 =
    // 18 and table 24 reaches 15 + 15 = 30. Without them the largest index is the limit, so table
    // 1 stops at 1.
    return p.linbits ? 15 + (1 << p.linbits) - 1 : p.xlen - 1;
}

// One channel of one granule: its side information, scale factors and quantised values. The
// defaults describe a long block. tableSelect must be set by ChooseTables before writing, since
// its default 0 has no codes here.
struct Granule {
    int globalGain = 150, scalefacCompress = 0, windowSwitching = 0, blockType = 0, mixed = 0;
    int tableSelect[3] = {0, 0, 0}, subblockGain[3] = {0, 0, 0};
    // Both region counts are stored as the number of bands minus one, hence the + 1 and + 2 where
    // the edges are looked up.
    int region0 = 0, region1 = 0, preflag = 0, scalefacScale = 0, count1Table = 0;
    // The lines covered, 2 * bigValues + 4 * count1, must not exceed 576; later lines are not
    // written and decode as zero.
    int bigValues = 0, count1 = 0; /* pairs; quadruples after them */
    int sfLong[22] = {}, sfShort[13][3] = {};
    int is[576] = {};
    /* Filled by the writer. */
    int part23 = 0;
};

// Mind the index order: g is [granule][channel], whereas scfsi is [channel][band group].
struct Frame {
    int modeExtension = 0;
    int scfsi[2][4] = {};
    Granule g[2][2];
};

// Writes the scale factors in stream order. They count towards part2_3_length, so WriteFrame calls
// this between taking the start position and measuring.
void WriteScaleFactors(BitWriter &w, const Granule &g, const Frame &f, int gr, int ch) {
    int s1 = kSlen1[g.scalefacCompress], s2 = kSlen2[g.scalefacCompress];
    if (g.windowSwitching && g.blockType == 2) {
        int first = 0;
        if (g.mixed) {
            for (int b = 0; b < 8; b++) w.put(s1, g.sfLong[b]);
            first = 3;
        }
        // The three windows of a band are written together before the next band. The last short
        // band, 12, has no transmitted factor.
        for (int b = first; b < 12; b++)
            for (int win = 0; win < 3; win++) w.put(b < 6 ? s1 : s2, g.sfShort[b][win]);
        return;
    }
    // Edges of the four scfsi groups. Band 21 is left out because no factor is sent for it. With
    // scalefac_compress 15 a full set takes 11 * 4 + 10 * 3 = 74 bits.
    static const int groups[5] = {0, 6, 11, 16, 21};
    for (int k = 0; k < 4; k++) {
        // A shared group costs no bits in granule 1; the decoder reuses the factors of granule 0.
        if (gr == 1 && f.scfsi[ch][k])
            continue;
        for (int b = groups[k]; b < groups[k + 1]; b++) w.put(k < 2 ? s1 : s2, g.sfLong[b]);
    }
}


// Writes the pairs, then the quadruples. Values must already fit the selected tables, as a larger
// one would index the wrong code.
void WriteHuffman(BitWriter &w, const Granule &g) {
    int region1, region2;
    if (g.windowSwitching && g.blockType == 2) {
        region1 = 36;
        region2 = 576;
    } else {
        region1 = kLong44[g.region0 + 1];
        // The band index is capped at the last edge. A start or stop block has 7 + 13 + 2 = 22, so
        // its second region runs to 576.
        region2 = kLong44[std::min(g.region0 + g.region1 + 2, 22)];
    }
    int i = 0;
    for (; i < 2 * g.bigValues; i += 2) {
        int t = g.tableSelect[i < region1 ? 0 : i < region2 ? 1 : 2];
        PairTable p = Table(t);
        int x = std::abs(g.is[i]), y = std::abs(g.is[i + 1]);
        // For a linbits table, values of 15 and more share index 15 and the remainder follows the
        // code. In table 24, 28 is index 15 and then 13 in four bits; 15 itself still needs a
        // remainder of 0.
        int cx = std::min(x, p.xlen - 1), cy = std::min(y, p.xlen - 1);
        if (!p.linbits) {
            cx = x;
            cy = y;
        }
        const HuffCode &c = p.codes[cx * p.xlen + cy];
        w.put(c.len, c.code);
        if (p.linbits && cx == 15)
            w.put(p.linbits, static_cast<uint32_t>(x - 15));
        // The sign follows the linbits of its own value, and zero has no sign bit. The decoder
        // expects the order code, x linbits, x sign, y linbits, y sign.
        if (x)
            w.put(1, g.is[i] < 0);
        if (p.linbits && cy == 15)
            w.put(p.linbits, static_cast<uint32_t>(y - 15));
        if (y)
            w.put(1, g.is[i + 1] < 0);
    }
    const HuffCode *quad = g.count1Table ? kCodes33 : kCodes32;
    for (int q = 0; q < g.count1; q++, i += 4) {
        int v = g.is[i], ww = g.is[i + 1], x = g.is[i + 2], y = g.is[i + 3];
        // Each non-zero value sets one bit of the index, so (1, 0, -1, 0) gives 8 + 2 = 10. Only
        // signs follow, so magnitudes here must be 0 or 1.
        int index = (v != 0) << 3 | (ww != 0) << 2 | (x != 0) << 1 | (y != 0);
        w.put(quad[index].len, quad[index].code);
        for (int val : {v, ww, x, y})
            if (val)
                w.put(1, val < 0);
    }
}

/* One frame: header, side information and main data (main_data_begin 0), padded to size. */
std::vector<uint8_t> WriteFrame(Frame &f, int frameBytes) {
    /* Main data first, to learn part2_3_length. */
    BitWriter main;
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < 2; ch++) {
            Granule &g = f.g[gr][ch];
            // Lengths are taken in bits because granules follow each other without byte alignment.
            int64_t start = main.bits;
            WriteScaleFactors(main, g, f, gr, ch);
            WriteHuffman(main, g);
            g.part23 = static_cast<int>(main.bits - start);
        }
    BitWriter w;
    /* 44.1 kHz, 320 kbit/s, no check word, joint stereo. */
    w.put(12, 0xFFF);
    // ID 1 is MPEG-1, layer code 1 is Layer III, and protection bit 1 means that no check word
    // follows.
    w.put(1, 1);
    w.put(2, 1);
    w.put(1, 1);
    w.put(4, 14);
    w.put(2, 0);
    w.put(1, 0);
    w.put(1, 0);
    w.put(2, 1);
    w.put(2, static_cast<uint32_t>(f.modeExtension));
    w.put(4, 0);
    // main_data_begin 0: this frame's main data start right after its side information and borrow
    // nothing from earlier frames.
    w.put(9, 0);
    w.put(3, 0);
    for (int ch = 0; ch < 2; ch++)
        for (int k = 0; k < 4; k++) w.put(1, static_cast<uint32_t>(f.scfsi[ch][k]));
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < 2; ch++) {
            const Granule &g = f.g[gr][ch];
            w.put(12, static_cast<uint32_t>(g.part23));
            w.put(9, static_cast<uint32_t>(g.bigValues));
            w.put(8, static_cast<uint32_t>(g.globalGain));
            w.put(4, static_cast<uint32_t>(g.scalefacCompress));
            w.put(1, static_cast<uint32_t>(g.windowSwitching));
            // Both branches write 22 bits, so the side information has a constant size. Region
            // counts are absent from the first branch, where the decoder implies them.
            if (g.windowSwitching) {
                w.put(2, static_cast<uint32_t>(g.blockType));
                w.put(1, static_cast<uint32_t>(g.mixed));
                for (int r = 0; r < 2; r++) w.put(5, static_cast<uint32_t>(g.tableSelect[r]));
                for (int k = 0; k < 3; k++) w.put(3, static_cast<uint32_t>(g.subblockGain[k]));
            } else {
                for (int r = 0; r < 3; r++) w.put(5, static_cast<uint32_t>(g.tableSelect[r]));
                w.put(4, static_cast<uint32_t>(g.region0));
                w.put(3, static_cast<uint32_t>(g.region1));
            }
            w.put(1, static_cast<uint32_t>(g.preflag));
            w.put(1, static_cast<uint32_t>(g.scalefacScale));
            w.put(1, static_cast<uint32_t>(g.count1Table));
        }
    std::vector<uint8_t> out = w.bytes;
    // Header and side information take 32 + 256 bits, exactly 36 bytes, so the main data can be
    // appended as whole bytes.
    out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    EXPECT_LE(out.size(), static_cast<size_t>(frameBytes));
    // Zeros fill the frame up to the length that the bit rate implies, so the next header falls
    // where a decoder looks for it. Oversized data would be cut here, after the check above has
    // failed the test.
    out.resize(static_cast<size_t>(frameBytes), 0);
    return out;
}

/* Random spectral values for lines [0, n) with small magnitudes (at most maxMag). */
void FillValues(std::mt19937 &rng, Granule &g, int pairs, int quads, int maxMag) {
    std::uniform_int_distribution<int> mag(-maxMag, maxMag);
    for (int i = 0; i < 576; i++) g.is[i] = 0;
    // A third of the values are forced to zero, on top of the zeros drawn from the range.
    for (int i = 0; i < 2 * pairs; i++) g.is[i] = (rng() % 3 == 0) ? 0 : mag(rng);
    for (int i = 2 * pairs; i < 2 * pairs + 4 * quads; i++) g.is[i] = static_cast<int>(rng() % 3) - 1;
    g.bigValues = pairs;
    g.count1 = quads;
}

/* A table for each region that codes its largest magnitude. */
void ChooseTables(std::mt19937 &rng, Granule &g) {
    static const int tables[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 24};
    int region1, region2;
    // The same split as in WriteHuffman; if the two differed, a value could meet a table too small
    // for it. Block type and region counts must therefore be set before this call.
    if (g.windowSwitching && g.blockType == 2) {
        region1 = 36;
        region2 = 576;
    } else {
        region1 = kLong44[g.region0 + 1];
        region2 = kLong44[std::min(g.region0 + g.region1 + 2, 22)];
    }
    int maxima[3] = {0, 0, 0};
    for (int i = 0; i < 2 * g.bigValues; i++) {
        int r = i < region1 ? 0 : i < region2 ? 1 : 2;
        maxima[r] = std::max(maxima[r], std::abs(g.is[i]));
    }
    for (int r = 0; r < 3; r++) {
        // The list is never empty: table 24 codes up to 30 and RandomFrame draws at most 28. A
        // region without values has maximum 0 and accepts any table.
        std::vector<int> fit;
        for (int t : tables)
            if (TableMax(t) >= maxima[r])
                fit.push_back(t);
        g.tableSelect[r] = fit[rng() % fit.size()];
    }
}

/*
 * The float decoders disagree on one case: a long-block granule coded in
 * intensity stereo whose right channel is all zero. ffmpeg (and we) start
 * the intensity region at band 0; mpg123 leaves band 0 alone. Frames for
 * mpg123 keep at least one non-zero right value in such granules.
 */
bool avoidEmptyRight = false;
/*
 * ffmpeg also departs from mpg123 (and us) when a short block directly
 * follows a long one or the blocks change between granules; its files keep
 * one block shape for all granules (-1: a shape per granule and channel).
 */
int fixedShape = -1;

// The frame depends on the order of the rng() calls, so adding, removing or moving one changes all
// later frames for a given seed. kind only shifts which block shape comes first.
Frame RandomFrame(std::mt19937 &rng, int kind) {
    Frame f;
    // Bit 0 turns on intensity stereo and bit 1 middle/side.
    f.modeExtension = static_cast<int>(rng() % 4);
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < 2; ch++) {
            Granule &g = f.g[gr][ch];
            g.globalGain = 140 + static_cast<int>(rng() % 20);
            g.scalefacCompress = static_cast<int>(rng() % 16);
            g.preflag = static_cast<int>(rng() % 2);
            g.scalefacScale = static_cast<int>(rng() % 2);
            g.count1Table = static_cast<int>(rng() % 2);
            /* 0 long, 1 short, 2 mixed, 3 start/stop; with the stereo tools both
             * channels of a granule have the same blocks, as the format requires. */
            int shape = (kind + gr + (f.modeExtension ? 0 : ch)) % 4;
            if (fixedShape >= 0) shape = fixedShape;
            if (shape == 1 || shape == 2) {
                g.windowSwitching = 1;
                g.blockType = 2;
                g.mixed = shape == 2;
                for (int k = 0; k < 3; k++) g.subblockGain[k] = static_cast<int>(rng() % 3);
            } else if (shape == 3) {
                /* Start or stop block: the regions are implied (7 and 13 bands). */
                g.windowSwitching = 1;
                // With the stereo tools on, the right channel copies the left one's type;
                // otherwise the type is drawn as 1 (start) or 3 (stop).
                g.blockType = (ch == 1 && f.modeExtension) ? f.g[gr][0].blockType
                                                           : 1 + 2 * static_cast<int>(rng() % 2);
                g.region0 = 7;
                g.region1 = 13;
            } else {
                g.region0 = static_cast<int>(rng() % 8);
                g.region1 = static_cast<int>(rng() % 6);
            }
            int s1 = kSlen1[g.scalefacCompress], s2 = kSlen2[g.scalefacCompress];
            // Each factor stays below 2^slen so that it fits its field; a length of 0 makes the
            // modulus 1 and the factor 0.
            for (int b = 0; b < 22; b++) g.sfLong[b] = static_cast<int>(rng() % (1u << (b < 11 ? s1 : s2)));
            for (int b = 0; b < 13; b++)
                for (int w = 0; w < 3; w++) g.sfShort[b][w] = static_cast<int>(rng() % (1u << (b < 6 ? s1 : s2)));
            for (int b = 0; b < 8; b++) g.sfLong[b] = static_cast<int>(rng() % (1u << s1));
            int pairs = 40 + static_cast<int>(rng() % 120);
            int quads = static_cast<int>(rng() % 40);
            // The ranges above reach at most 2 * 159 + 4 * 39 = 474 lines; the cap holds the total
            // to 576 should they grow.
            if (2 * pairs + 4 * quads > 576)
                quads = (576 - 2 * pairs) / 4;
            // One granule in four draws magnitudes up to 28; anything above 15 needs a linbits
            // table, and above 18 only table 24 is left.
            FillValues(rng, g, pairs, quads, (rng() % 4 == 0) ? 28 : 6);
            /* Intensity: the right channel ends early, or is all zero; its scale
             * factors are the positions 0..6, or 7 for "not intensity coded". */
            if (ch == 1 && (f.modeExtension & 1)) {
                // One limit serves all bands, so it comes from the shorter of the two lengths.
                // With lengths 4 and 3 the positions are 0 to 7; with 1 and 1 only 0 and 1 fit.
                int len = std::min<int>(kSlen1[g.scalefacCompress], kSlen2[g.scalefacCompress]);
                int top = len >= 3 ? 8 : (1 << len);
                for (int b = 0; b < 22; b++) g.sfLong[b] = static_cast<int>(rng() % top);
                for (int b = 0; b < 13; b++)
                    for (int w = 0; w < 3; w++) g.sfShort[b][w] = static_cast<int>(rng() % top);
                int keep = (rng() % 3 == 0) ? 0 : static_cast<int>(rng() % 100);
                if (avoidEmptyRight && keep == 0)
                    keep = 1 + static_cast<int>(rng() % 20);
                for (int i = keep; i < 576; i++) g.is[i] = 0;
                if (avoidEmptyRight && g.is[0] == 0)
                    g.is[0] = 1;
                // Rounds up so that an odd keep still includes its last line: keep 5 needs 3
                // pairs.
                g.bigValues = std::min(g.bigValues, (keep + 1) / 2);
                g.count1 = 0;
            }
            // Comes after the right channel has been trimmed, because the choice depends on the
            // final values and on bigValues.
            ChooseTables(rng, g);
        }
    /* scfsi where both granules of a channel are long blocks; granule 1 repeats those bands. */
    for (int ch = 0; ch < 2; ch++)
        if (!f.g[0][ch].windowSwitching && !f.g[1][ch].windowSwitching) {
            static const int groups[5] = {0, 6, 11, 16, 21};
            for (int k = 0; k < 4; k++) {
                f.scfsi[ch][k] = static_cast<int>(rng() % 2);
                if (f.scfsi[ch][k]) {
                    /* The same slen for both granules keeps the repeated values in range. */
                    f.g[1][ch].scalefacCompress = f.g[0][ch].scalefacCompress;
                    // Granule 1 must hold the same values as granule 0 for a shared group, since
                    // they are not written a second time.
                    for (int b = groups[k]; b < groups[k + 1]; b++) f.g[1][ch].sfLong[b] = f.g[0][ch].sfLong[b];
                }
            }
        }
    return f;
}

// Decodes a whole file to interleaved 16-bit samples, left first, the layout in which the peers
// deliver theirs.
std::vector<int16_t> DecodeOurs(const std::vector<uint8_t> &file) {
    BitStream *bs = BitStreamNew(static_cast<int>(file.size()));
    std::memcpy(bs->buffer, file.data(), file.size());
    bs->endDataPtr = bs->buffer + file.size();
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    BitStream *res = BitStreamNew(4096);
    BitParser *aux = BitParserNew();
    BitParserWrap(aux, res);
    MpegAudioHdr *hdr = MpegAudioHdrNew();
    MpegAudioL3 *l3 = MpegAudioL3New();
    // The synthesis and granule states live for the whole file, as each frame overlaps with the
    // one before; new ones per call make every file start from silence.
    MpegAudioSynData *ls = MpegAudioSynDataNew(), *rs = MpegAudioSynDataNew();
    MpegAudioGraData *gra = MpegAudioGraDataNew();
    AudioBuffer *left = Audio16New(1152), *right = Audio16New(1152);
    std::vector<int16_t> out;
    // A negative result means no further header was found and ends the loop. Twelve frames give 12
    // * 1152 * 2 = 27648 samples.
    while (MpegAudioHdrFind(bp) >= 0) {
        EXPECT_GT(MpegAudioHdrParse(bp, hdr), 0);
        EXPECT_EQ(MpegAudioL3Parse(bp, aux, hdr, l3), 0);
        EXPECT_EQ(MpegAudioL3StereoToAudio(hdr, l3, ls, rs, gra, left, right), 0);
        const int16_t *a = reinterpret_cast<const int16_t *>(left->firstSample);
        const int16_t *b = reinterpret_cast<const int16_t *>(right->firstSample);
        for (int i = 0; i < 1152; i++) {
            out.push_back(a[i]);
            out.push_back(b[i]);
        }
    }
    AudioFree(left);
    AudioFree(right);
    MpegAudioGraDataFree(gra);
    MpegAudioSynDataFree(ls);
    MpegAudioSynDataFree(rs);
    MpegAudioL3Free(l3);
    MpegAudioHdrFree(hdr);
    BitParserFree(aux);
    BitStreamFree(res);
    BitParserFree(bp);
    BitStreamFree(bs);
    return out;
}

// Succeeds if the tool exits with status 0 for either spelling of the version option. Input comes
// from /dev/null so that a tool cannot wait on the terminal.
bool Have(const char *tool) {
    return std::system((std::string(tool) + " -version > /dev/null 2>&1 < /dev/null").c_str()) == 0 ||
           std::system((std::string(tool) + " --version > /dev/null 2>&1 < /dev/null").c_str()) == 0;
}

void RunAgainst(const std::string &peer) {
    // Integer division gives 1044 bytes, the length of a frame whose padding bit is 0, as
    // WriteFrame writes it.
    const int frameBytes = 144 * 320000 / 44100;
    for (int kind = 0; kind < 4; kind++) {
        std::mt19937 rng(100 + kind);
        // Each of the four files for ffmpeg keeps one shape: long, short, mixed, then start/stop.
        // For mpg123 the shape varies within a file.
        if (peer == "ffmpeg")
            fixedShape = kind;
        std::vector<uint8_t> file;
        std::vector<Frame> frames;
        for (int n = 0; n < 12; n++) {
            Frame f = RandomFrame(rng, kind + n);
            // The copy is taken before WriteFrame fills part23; only the verbose listing reads it.
            frames.push_back(f);
            std::vector<uint8_t> bytes = WriteFrame(f, frameBytes);
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        std::string path = testing::TempDir() + "l3writer_" + peer + std::to_string(kind) + ".mp3";
        FILE *fp = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(fp);
        std::fwrite(file.data(), 1, file.size(), fp);
        // Closing flushes the file before the peer opens it.
        std::fclose(fp);
        std::vector<int16_t> ours = DecodeOurs(file);
        // Both commands send raw 32-bit floats to standard output. --no-gapless and skip_manual
        // stop the peers from trimming samples at the start, which would break the alignment with
        // ours.
        std::string cmd = peer == "mpg123"
                              ? "mpg123 -q --no-gapless -e f32 -s '" + path + "' 2>/dev/null < /dev/null"
                              : "ffmpeg -v error -flags2 +skip_manual -c:a mp3float -i '" + path +
                                    "' -f f32le - 2>/dev/null < /dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        std::vector<float> ref;
        float buf[4096];
        size_t got;
        while ((got = std::fread(buf, sizeof(float), 4096, p)) > 0) ref.insert(ref.end(), buf, buf + got);
        pclose(p);
        // Must stop here on a mismatch, because the loops below index ref by positions in ours.
        ASSERT_EQ(ref.size(), ours.size()) << "kind " << kind;
        double sum = 0, floorSum = 0, worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            // Brings the peer's floats to 16-bit scale and clips them to the 16-bit range, so loud
            // passages do not count as errors.
            double r = std::clamp(static_cast<double>(ref[i]) * 32768.0, -32768.0, 32767.0);
            double e = std::fabs(ours[i] - r);
            sum += e * e;
            // The error that perfect rounding of the peer's value would leave; for evenly spread
            // fractions its RMS is about 0.289.
            double q = std::round(r) - r;
            floorSum += q * q;
            if (e > worst) {
                worst = e;
                worstAt = i;
            }
        }
        double rms = std::sqrt(sum / ours.size()), floorRms = std::sqrt(floorSum / ours.size());
        /* KIV_TEST_VERBOSE=1 lists the largest error of every granule and channel. */
        if (std::getenv("KIV_TEST_VERBOSE"))
            for (size_t n = 0; n < frames.size(); n++)
                for (int gr = 0; gr < 2; gr++) {
                    double e[2] = {0, 0};
                    for (int i = 0; i < 1152; i++)
                        for (int ch = 0; ch < 2; ch++) {
                            size_t k = n * 2304 + gr * 1152 + 2 * i + ch;
                            double r = std::clamp(static_cast<double>(ref[k]) * 32768.0, -32768.0, 32767.0);
                            e[ch] = std::max(e[ch], std::fabs(ours[k] - r));
                        }
                    const Granule &R = frames[n].g[gr][1];
                    // Stays -1 when the right channel is all zero.
                    int top = -1;
                    for (int i = 0; i < 576; i++) if (R.is[i]) top = i;
                    const Granule &L = frames[n].g[gr][0];
                    std::printf("frame %zu gr %d ext %d err %.1f %.1f  left: bt %d mx %d sfc %d  right: ws %d bt %d mx %d top %d sfc %d scfsi %d%d%d%d\n", n, gr,
                                frames[n].modeExtension, e[0], e[1], L.blockType, L.mixed, L.scalefacCompress, R.windowSwitching, R.blockType, R.mixed, top,
                                R.scalefacCompress, frames[n].scfsi[1][0], frames[n].scfsi[1][1], frames[n].scfsi[1][2], frames[n].scfsi[1][3]);
                }
        // The second bound takes over when the rounding floor itself exceeds 0.293.
        EXPECT_LE(rms, std::max(0.295, floorRms + 0.002)) << "kind " << kind;
        EXPECT_LE(worst, 2.0) << "kind " << kind << " sample " << worstAt << " frame " << worstAt / 2304;
    }
}

TEST(MpegAudioL3Writer, CraftedGranulesMeetTheGateAgainstFfmpeg) {
    if (!Have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    avoidEmptyRight = false;
    RunAgainst("ffmpeg");
    // A failed assertion inside RunAgainst leaves only that function, so this reset still runs and
    // the mpg123 test gets mixed shapes again.
    fixedShape = -1;
}

TEST(MpegAudioL3Writer, CraftedGranulesMeetTheGateAgainstMpg123) {
    if (!Have("mpg123"))
        GTEST_SKIP() << "mpg123 not installed";
    // Must be set before the frames are drawn, as RandomFrame reads it while building them.
    avoidEmptyRight = true;
    RunAgainst("mpg123");
    avoidEmptyRight = false;
}

} // namespace
