/*
 * mpeg_audio_l12.cpp --
 *
 *	Fuzz target of the Layer I and II parses: a frame walk over the input
 *	(header, then the mono or stereo parse of its layer), checking that a
 *	refused frame leaves the cursor where it was, that a parsed frame never
 *	moves past the data, and on the first two frames, that writing the
 *	records back and parsing the written bits gives the same records and
 *	that the to-audio step fills an output of exactly the frame's samples
 *	without touching more. On the first frame the writer also takes records
 *	of any content (the bytes after the header) into a buffer that may be
 *	too small.
 */
#include <cstring>

#include "kiv/audio.h"
#include "kiv/mpegaudio.h"
#include "mpeg_fuzz.h"

using namespace mpegfuzz;

namespace {

template <class Rec> bool SameCoded(const Rec &a, const Rec &b);

template <> bool SameCoded(const MpegAudioL1 &a, const MpegAudioL1 &b) {
    for (int sb = 0; sb < 32; sb++) {
        if (a.allocation[sb] != b.allocation[sb])
            return false;
        if (!a.allocation[sb])
            continue;
        if (a.scaleFactor[sb] != b.scaleFactor[sb])
            return false;
        for (int s = 0; s < 12; s++)
            if (a.sample[s][sb] != b.sample[s][sb])
                return false;
    }
    return true;
}

template <> bool SameCoded(const MpegAudioL2 &a, const MpegAudioL2 &b) {
    if (a.sblimit != b.sblimit)
        return false;
    for (int sb = 0; sb < a.sblimit; sb++) {
        if (a.allocation[sb] != b.allocation[sb])
            return false;
        if (!a.allocation[sb])
            continue;
        if ((a.scfsi[sb] & 3) != (b.scfsi[sb] & 3))
            return false;
        for (int p = 0; p < 3; p++)
            if (a.scaleFactor[p][sb] != b.scaleFactor[p][sb])
                return false;
        for (int g = 0; g < 12; g++)
            for (int j = 0; j < 3; j++)
                if (a.sample[g][j][sb] != b.sample[g][j][sb])
                    return false;
    }
    return true;
}

struct Layer1 {
    using Rec = MpegAudioL1;
    static Rec *New() { return MpegAudioL1New(); }
    static int Mono(BitParser *bp, MpegAudioHdr *h, Rec *l) { return MpegAudioL1MonoParse(bp, h, l); }
    static int Stereo(BitParser *bp, MpegAudioHdr *h, Rec *l, Rec *r) { return MpegAudioL1StereoParse(bp, h, l, r); }
    static int EncMono(Rec *l, MpegAudioHdr *h, BitParser *bp) { return MpegAudioL1MonoEncode(l, h, bp); }
    static int EncStereo(Rec *l, Rec *r, MpegAudioHdr *h, BitParser *bp) { return MpegAudioL1StereoEncode(l, r, h, bp); }
    static int ToAudio(MpegAudioHdr *h, Rec *d, MpegAudioSynData *s, AudioBuffer *o) { return MpegAudioL1ToAudio(h, d, s, o); }
};

struct Layer2 {
    using Rec = MpegAudioL2;
    static Rec *New() { return MpegAudioL2New(); }
    static int Mono(BitParser *bp, MpegAudioHdr *h, Rec *l) { return MpegAudioL2MonoParse(bp, h, l); }
    static int Stereo(BitParser *bp, MpegAudioHdr *h, Rec *l, Rec *r) { return MpegAudioL2StereoParse(bp, h, l, r); }
    static int EncMono(Rec *l, MpegAudioHdr *h, BitParser *bp) { return MpegAudioL2MonoEncode(l, h, bp); }
    static int EncStereo(Rec *l, Rec *r, MpegAudioHdr *h, BitParser *bp) { return MpegAudioL2StereoEncode(l, r, h, bp); }
    static int ToAudio(MpegAudioHdr *h, Rec *d, MpegAudioSynData *s, AudioBuffer *o) { return MpegAudioL2ToAudio(h, d, s, o); }
};

/* Parses one frame's audio data at the cursor with layer L; checks the properties. */
template <class L> void Frame(Reader &r, MpegAudioHdr *hdr, typename L::Rec *left, typename L::Rec *right,
                              MpegAudioSynData *syn, AudioBuffer *out, bool deep) {
    bool mono = hdr->mode == 3;
    int at = r.tell();
    int res = mono ? L::Mono(r.bp, hdr, left) : L::Stereo(r.bp, hdr, left, right);
    if (res < 0) {
        Check(r.tell() == at);
        return;
    }
    Check(r.tell() >= at && r.bp->offsetPtr <= r.bs->endDataPtr && r.bp->bitCount == 0);
    if (!deep)
        return;
    /* Round trip: write, parse the written bits into fresh records, compare. */
    Writer w(4096);
    Check((mono ? L::EncMono(left, hdr, w.bp) : L::EncStereo(left, right, hdr, w.bp)) == 0);
    Check(w.length() == r.tell() - at);
    static Kept<typename L::Rec, &L::New> keptA, keptB;
    typename L::Rec *a = keptA.reset(), *b = keptB.reset();
    Reader back(w.bs->buffer, w.length());
    Check((mono ? L::Mono(back.bp, hdr, a) : L::Stereo(back.bp, hdr, a, b)) == 0);
    Check(SameCoded(*a, *left));
    if (!mono)
        Check(SameCoded(*b, *right));
    Check(L::ToAudio(hdr, left, syn, out) == 0);
}

/*
 * The writer on records of any content, as a script's edits may leave them
 * (allocation codes and sblimit out of range, values wider than their
 * fields): the record's bytes are the input's bytes after the frame's
 * header, the output buffer is ample or a few bytes. An encode fits,
 * answers MPEG_NO_ROOM, or (Layer II without a table for the header)
 * MPEG_AUDIO_UNSUPPORTED having written nothing; it never writes past its
 * buffer (the guards), and what it wrote parses back over exactly the
 * bytes written.
 */
template <class L> void Hostile(Reader &r, MpegAudioHdr *hdr, int room) {
    static Kept<typename L::Rec, &L::New> keptL, keptR;
    typename L::Rec *left = keptL.reset(), *right = keptR.reset();
    int at = r.tell(), size = static_cast<int>(r.bs->endDataPtr - r.bs->buffer);
    size_t n = static_cast<size_t>(size - at);
    std::memcpy(left, r.bs->buffer + at, n < sizeof *left ? n : sizeof *left);
    if (n > sizeof *left)
        std::memcpy(right, r.bs->buffer + at + sizeof *left,
                    n - sizeof *left < sizeof *right ? n - sizeof *left : sizeof *right);
    bool mono = hdr->mode == 3;
    Writer w(room);
    int rc = mono ? L::EncMono(left, hdr, w.bp) : L::EncStereo(left, right, hdr, w.bp);
    Check(rc == 0 || rc == MPEG_NO_ROOM || (rc == MPEG_AUDIO_UNSUPPORTED && w.length() == 0));
    Check(w.length() <= room);
    if (rc != 0)
        return;
    static Kept<typename L::Rec, &L::New> keptA, keptB;
    typename L::Rec *a = keptA.reset(), *b = keptB.reset();
    Reader back(w.bs->buffer, w.length());
    int parsed = mono ? L::Mono(back.bp, hdr, a) : L::Stereo(back.bp, hdr, a, b);
    /* The Layer I writer takes any header; the parse refuses one it cannot decode. */
    if (parsed == MPEG_AUDIO_UNSUPPORTED)
        return;
    Check(parsed == 0 && back.tell() == w.length());
}

} // namespace

/*
 * What one input may ask for: its size and the frames walked.
 */
constexpr size_t kMostBytes = 1 << 14;
constexpr int kMostFrames = 8;
/* Frames also written back, parsed again and taken through the to-audio
   step: the first two (three times the work of the parse alone). */
constexpr int kDeep = 2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMostBytes)
        return 0;
    Reader r(data, size);
    static Kept<MpegAudioHdr, MpegAudioHdrNew> keptHdr;
    static Kept<MpegAudioL1, MpegAudioL1New> keptL1, keptR1;
    static Kept<MpegAudioL2, MpegAudioL2New> keptL2, keptR2;
    static Kept<MpegAudioSynData, MpegAudioSynDataNew> keptSyn;
    /* Exactly the most samples of a frame, and one fewer than Layer I's 384. */
    static AudioBuffer *out = Audio16New(1152), *shortOut = Audio16New(383);
    MpegAudioHdr *hdr = keptHdr.reset();
    MpegAudioL1 *l1 = keptL1.reset(), *r1 = keptR1.reset();
    MpegAudioL2 *l2 = keptL2.reset(), *r2 = keptR2.reset();
    MpegAudioSynData *syn = keptSyn.reset();
    for (int frames = 0; frames < kMostFrames && MpegAudioHdrFind(r.bp) >= 0; frames++) {
        if (MpegAudioHdrParse(r.bp, hdr) < 0)
            continue;
        bool deep = frames < kDeep;
        if (frames == 0 && (hdr->layer == 1 || hdr->layer == 2)) {
            /* Ample, or as small as the header's private bit and emphasis say. */
            int room = hdr->privateBit ? 4096 : 1 + 16 * (hdr->emphasis & 3);
            if (hdr->layer == 1)
                Hostile<Layer1>(r, hdr, room);
            else
                Hostile<Layer2>(r, hdr, room);
        }
        if (hdr->layer == 1)
            Frame<Layer1>(r, hdr, l1, r1, syn, out, deep);
        else if (hdr->layer == 2)
            Frame<Layer2>(r, hdr, l2, r2, syn, out, deep);
        Check(MpegAudioL1ToAudio(hdr, l1, syn, shortOut) == MPEG_AUDIO_SHORT_OUTPUT);
    }
    return 0;
}
