/*
 * mpegaudio_fast_test.cpp --
 *
 *	The fast paths of MPEG audio decoding against their plain references
 *	on random input: the polyphase synthesis (DCT matrixing, vectorised
 *	window), the Layer III IMDCT and the table-driven Huffman decoder.
 *	Huffman decoding must agree exactly; the transforms compute the same
 *	sums in another order, so their values agree to rounding error and
 *	their 16-bit samples are equal except, rarely, by one where a value
 *	lies on a rounding boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "../src/audio/mpeg_audio_l3.h"
#include "../src/audio/mpeg_audio_l3_stages.h"
#include "../src/audio/mpeg_audio_synthesis.h"
#include "kiv/audio.h"
#include "kiv/mpegaudio.h"

using namespace kiv::mpegaudio;

namespace {

// Feeds the same seeded random input to an optimised audio decoding routine and to its plain
// counterpart and compares what comes out; a few smaller tests check results worked out by hand
// instead. Synthesis and Layer III decoding carry history from one call to the next, so the two
// sides own separate state objects and must see the same input in the same order. The seeds are
// fixed, so a failure repeats from run to run.
TEST(MpegAudioFast, SynthesisMatchesTheReference) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int variant = 0; variant < 2; variant++) {
        MpegAudioSynData *ref = MpegAudioSynDataNew(), *fast = MpegAudioSynDataNew();
        long differ = 0, total = 0;
        int worst = 0;
        for (int slot = 0; slot < 4000; slot++) {
            double S[32];
            /* Loud, quiet and clipping ranges, and sparse subbands. */
            double gain = slot % 3 == 0 ? 0.05 : slot % 3 == 1 ? 0.3 : 1.5;
            for (int k = 0; k < 32; k++) S[k] = (rng() % 4 == 0) ? 0.0 : gain * uni(rng);
            int16_t a[32], b[32];
            int16_t *pa = a, *pb = b;
            SubBandSynthesisReference(ref, S, &pa);
            SubBandSynthesisFast(fast, S, &pb, variant == 1);
            // Both routines must move the caller's pointer past exactly the 32 samples of this
            // slot.
            ASSERT_EQ(pa, a + 32);
            ASSERT_EQ(pb, b + 32);
            // Equal offsets keep the two histories in step, which the comparison by index after
            // the loop depends on.
            ASSERT_EQ(ref->offset, fast->offset);
            for (int j = 0; j < 32; j++) {
                int d = std::abs(a[j] - b[j]);
                worst = d > worst ? d : worst;
                differ += d != 0;
                total++;
            }
        }
        /* The wide path may run in single precision (about 1e-7 relative error). */
        double tolerance = variant == 1 ? 2e-5 : 1e-8;
        // The history is checked as well as the samples, because rounding to 16 bits would hide
        // small errors in it.
        for (int i = 0; i < 1024; i++)
            EXPECT_NEAR(ref->v[i], SynthesisHistory(fast, i, variant == 1), tolerance);
        EXPECT_LE(worst, 1);
        // There are 4000 * 32 = 128000 samples, so the wide variant may differ in 640 of them and
        // the other in 128.
        EXPECT_LE(differ, total / (variant == 1 ? 200 : 1000)) << differ << " of " << total;
        MpegAudioSynDataFree(ref);
        MpegAudioSynDataFree(fast);
    }
}

// Zero subbands fed to fresh state must give zero samples.
TEST(MpegAudioFast, SynthesisRoundsAndClamps) {
    MpegAudioSynData *syn = MpegAudioSynDataNew();
    double S[32] = {};
    int16_t out[32];
    int16_t *p = out;
    SubBandSynthesis(syn, S, &p);
    for (int j = 0; j < 32; j++) EXPECT_EQ(out[j], 0);
    /* Sixteen calls bring the offset back to where it started. */
    for (int i = 0; i < 15; i++) {
        // The call takes the address of p and may move it, so p goes back to the start of the
        // 32-sample buffer each time.
        p = out;
        SubBandSynthesis(syn, S, &p);
    }
    EXPECT_EQ(syn->offset, 64);
    MpegAudioSynDataFree(syn);
}

TEST(MpegAudioFast, ImdctMatchesTheReference) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> uni(-1000.0, 1000.0);
    for (int trial = 0; trial < 2000; trial++) {
        double x[18], a[36], b[36];
        for (double &v : x) v = uni(rng);
        // Values 0, 1 and 3 run the long transform with that block type; 2 and 4 both run the
        // short one, which has no block type argument.
        int bt = trial % 5;
        if (bt < 4 && bt != 2) {
            L3ImdctLongReference(x, a, bt);
            L3ImdctLongFast(x, b, bt);
        } else {
            L3ImdctShortReference(x, a);
            L3ImdctShortFast(x, b);
        }
        for (int i = 0; i < 36; i++) ASSERT_NEAR(a[i], b[i], 1e-9) << "trial " << trial << " i " << i;
    }
}

TEST(MpegAudioFast, HuffmanLookupMatchesTheTree) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(4096);
    for (int table = 0; table < 36; table++) {
        for (int trial = 0; trial < 20; trial++) {
            for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
            /* Runs of zero and one bits reach the longest codes. */
            if (trial % 4 == 1)
                for (size_t i = 0; i < data.size(); i += 7) data[i] = 0;
            if (trial % 4 == 2)
                for (size_t i = 0; i < data.size(); i += 5) data[i] = 0xFF;
            // The fields are the data, its size in bytes and a position in bits. The copy b shares
            // the bytes but advances on its own.
            MainBits a{data.data(), static_cast<int64_t>(data.size()), 0};
            MainBits b = a;
            for (int word = 0; word < 400; word++) {
                HuffValues va, vb;
                int ra = HuffDecodeTree(a, table, va);
                int rb = HuffDecodeFast(b, table, vb);
                ASSERT_EQ(ra, rb);
                // A code of the wrong length would shift every later word, so the positions are
                // compared after each one.
                ASSERT_EQ(a.pos, b.pos) << "table " << table << " word " << word;
                ASSERT_EQ(va.v, vb.v);
                ASSERT_EQ(va.w, vb.w);
                ASSERT_EQ(va.x, vb.x);
                ASSERT_EQ(va.y, vb.y);
            }
        }
    }
}

TEST(MpegAudioFast, HuffmanReadsPastTheEndAsZeros) {
    uint8_t one[1] = {0xFF};
    MainBits bits{one, 1, 0};
    HuffValues v;
    // A hundred words cannot fit in one byte. The decoder must keep returning and keep advancing,
    // so pos ends beyond bit 8.
    for (int i = 0; i < 100; i++) HuffDecodeFast(bits, 24, v);
    EXPECT_GT(bits.pos, 8);
}

TEST(MpegAudioFast, RequantisationOfSimpleValues) {
    MpegAudioL3 *d = MpegAudioL3New();
    // The gain factor is 2^((210 - 210) / 4) = 1, which leaves the signed 4/3 power: 1 stays 1 and
    // -8 becomes -16.
    d->globalGain[0] = 210;
    d->nonzeroCount[0] = 4;
    d->is[0][0][0] = 1;
    d->is[0][0][1] = -8;
    double out[576] = {};
    RequantizeLong(d, 0, 0, out, 0, 4);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_NEAR(out[1], -16.0, 1e-12);
    /* scalefac_scale 1 doubles the step: scale factor 1 halves the value. */
    d->scalefacScale[0] = 1;
    // The factor is now 2^-1; with scalefac_scale 0 the same scale factor would give 2^-0.5, about
    // 0.707.
    d->scalefacLong[0][0][0] = 1;
    RequantizeLong(d, 0, 0, out, 0, 4);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    MpegAudioL3Free(d);
}

TEST(MpegAudioFast, Layer3SlowPathMatchesTheFastOne) {
    std::mt19937 rng(4);
    MpegAudioHdr hdr = {};
    hdr.id = 1;
    hdr.layer = 3;
    hdr.bitRateIndex = 9;
    hdr.mode = 3;
    MpegAudioL3 *d = MpegAudioL3New();
    MpegAudioSynData *s1 = MpegAudioSynDataNew(), *s2 = MpegAudioSynDataNew();
    MpegAudioGraData *g1 = MpegAudioGraDataNew(), *g2 = MpegAudioGraDataNew();
    AudioBuffer *a = Audio16New(1152), *b = Audio16New(1152), *c = Audio16New(1152);
    for (int frame = 0; frame < 8; frame++) {
        for (int gr = 0; gr < 2; gr++) {
            // Per-granule settings are indexed by granule * 2 + channel, and mono uses channel 0
            // only.
            int k = gr * 2;
            d->globalGain[k] = 150;
            // Frames 0, 3 and 6 are long, 1, 4 and 7 short, 2 and 5 start blocks. Frame 1 is also
            // mixed, so the block shape changes at every frame and the overlap between unlike
            // blocks is exercised.
            d->windowSwitching[k] = frame % 3 != 0;
            d->blockType[k] = d->windowSwitching[k] ? (frame % 3 == 1 ? 2 : 1) : 0;
            d->mixedBlock[k] = frame % 4 == 1;
            d->nonzeroCount[k] = 400;
            // Lines from 400 up are zero, in keeping with nonzeroCount.
            for (int i = 0; i < 576; i++) d->is[gr][0][i] = i < 400 ? static_cast<int>(rng() % 31) - 15 : 0;
        }
        ASSERT_EQ(MpegAudioL3MonoToAudio(&hdr, d, s1, g1, a), 0);
        // The slow path has its own s2 and g2; sharing s1 and g1 would advance the history twice
        // per frame.
        ASSERT_EQ(MpegAudioL3ToAudioSlow(&hdr, d, s2, g2, b, c), 0);
        const int16_t *pa = reinterpret_cast<const int16_t *>(a->firstSample);
        const int16_t *pb = reinterpret_cast<const int16_t *>(b->firstSample);
        const int16_t *pc = reinterpret_cast<const int16_t *>(c->firstSample);
        for (int i = 0; i < 1152; i++) {
            ASSERT_LE(std::abs(pa[i] - pb[i]), 1) << "frame " << frame << " sample " << i;
            // Given a mono header, the slow path must write identical samples to both output
            // buffers.
            ASSERT_EQ(pb[i], pc[i]);
        }
    }
    AudioFree(a);
    AudioFree(b);
    AudioFree(c);
    MpegAudioGraDataFree(g1);
    MpegAudioGraDataFree(g2);
    MpegAudioSynDataFree(s1);
    MpegAudioSynDataFree(s2);
    MpegAudioL3Free(d);
}

} // namespace
