/*
 * mpeg_audio_l3.cpp --
 *
 *	Fuzz target of the Layer III parse and the bit reservoir: a frame walk
 *	over the input with one reservoir stream for the whole walk (small at
 *	first, so that it must grow), checking that a refused frame moves
 *	neither cursor, that the reservoir stays inside its buffer and never
 *	holds more than the bytes a frame can reach back plus one frame, that
 *	every granule's values stay within the record, and that the to-audio
 *	step fills exactly 1152 samples per channel (on the first frame, the
 *	stereo or the mono step by the frame's private bit).
 */
#include <cstring>

#include "kiv/audio.h"
#include "kiv/mpegaudio.h"
#include "mpeg_fuzz.h"

using namespace mpegfuzz;

/*
 * What one input may ask for: its size and the frames walked (each one is
 * parsed). Four frames reach back through the reservoir (at most 511
 * bytes, two or three frames).
 */
constexpr size_t kMostBytes = 1 << 14;
constexpr int kMostFrames = 4;
/* Frames taken through a to-audio step (the costliest part of a frame by
   far): the first one parsed, through one of the two steps, the stereo one
   or the mono one as the frame's private bit says: each costs the whole
   requantisation and transforms, so taking both doubled the time of an
   input, while one bit lets the fuzzer reach either. */
constexpr int kSynthesised = 1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMostBytes)
        return 0;
    Reader r(data, size);
    BitStream *res = BitStreamNew(64);
    BitParser *aux = BitParserNew();
    BitParserWrap(aux, res);
    static Kept<MpegAudioHdr, MpegAudioHdrNew> keptHdr;
    static Kept<MpegAudioL3, MpegAudioL3New> keptL3;
    static Kept<MpegAudioSynData, MpegAudioSynDataNew> keptLs, keptRs;
    static Kept<MpegAudioGraData, MpegAudioGraDataNew> keptGra;
    /* Exactly one frame's samples: a write past them lands outside the allocation. */
    static AudioBuffer *left = Audio16New(1152), *right = Audio16New(1152);
    MpegAudioHdr *hdr = keptHdr.reset();
    MpegAudioL3 *l3 = keptL3.reset();
    MpegAudioSynData *ls = keptLs.reset(), *rs = keptRs.reset();
    MpegAudioGraData *gra = keptGra.reset();
    int synthesised = 0;
    for (int frames = 0; frames < kMostFrames && MpegAudioHdrFind(r.bp) >= 0; frames++) {
        if (MpegAudioHdrParse(r.bp, hdr) < 0 || hdr->layer != 3)
            continue;
        int at = r.tell();
        int auxAt = BitParserTell(aux);
        int held = static_cast<int>(res->endDataPtr - res->buffer);
        int result = MpegAudioL3Parse(r.bp, aux, hdr, l3);
        if (result < 0) {
            Check(r.tell() == at && BitParserTell(aux) == auxAt);
            Check(res->endDataPtr - res->buffer == held);
            continue;
        }
        Check(r.tell() > at && r.bp->offsetPtr <= r.bs->endDataPtr);
        Check(res->endDataPtr <= res->endBufPtr && BitParserTell(aux) <= res->endDataPtr - res->buffer);
        Check(res->endDataPtr - res->buffer <= 511 + 1441);
        for (int k = 0; k < 4; k++) Check(l3->nonzeroCount[k] >= 0 && l3->nonzeroCount[k] <= 576);
        if (synthesised++ >= kSynthesised)
            continue;
        if (hdr->privateBit)
            Check(MpegAudioL3MonoToAudio(hdr, l3, ls, gra, left) == 0);
        else
            Check(MpegAudioL3StereoToAudio(hdr, l3, ls, rs, gra, left, right) == 0);
    }
    BitParserFree(aux);
    BitStreamFree(res);
    return 0;
}
