// The playback state machine over a scripted device (refusals, a buffer
// still playing, completion on poll), and header parsing at the C level:
// a failed parse leaves the header as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kiv/wave.h"

namespace {

// A device whose answers the test sets, and that finishes a buffer only
// when told to.
struct Scripted {
    // 0 accepts the call; the tests set 1 to have it refused.
    int openAnswer = 0, writeAnswer = 0, closeAnswer = 0;
    bool finishOnPoll = false;
    int writes = 0, closes = 0;
    // Starts at -1, a length no test plays, so a value of 20 can only have come through ScWrite.
    int32_t lastLength = -1;
    KivWaveFormat format{};
};

// Copies the format instead of keeping the pointer, so a test can read it after the open has
// returned, and does so even when the answer is a refusal.
int ScOpen(void *c, const KivWaveFormat *f) {
    auto *s = static_cast<Scripted *>(c);
    s->format = *f;
    return s->openAnswer;
}
int ScWrite(void *c, KivWaveBuffer *b) {
    auto *s = static_cast<Scripted *>(c);
    s->writes++;
    s->lastLength = b->length;
    return s->writeAnswer;
}
// Swaps the queued flag for the done flag and keeps the other bits. While finishOnPoll is false
// the buffer is left untouched, which is how a test holds it in the playing state.
void ScPoll(void *c, KivWaveBuffer *b) {
    if (static_cast<Scripted *>(c)->finishOnPoll)
        b->flags = (b->flags & ~KIV_WHDR_INQUEUE) | KIV_WHDR_DONE;
}
int ScClose(void *c) {
    auto *s = static_cast<Scripted *>(c);
    s->closes++;
    return s->closeAnswer;
}

class WaveOut : public ::testing::Test {
  protected:
    Scripted script;
    KivWaveDevice device{ScOpen, ScWrite, ScPoll, ScClose, &script};
    WaveHdr *hdr = nullptr;
    void SetUp() override {
        ASSERT_EQ(KivWaveSetDevice(&device), 0);
        hdr = WaveHdrNew();
    }
    void TearDown() override {
        // A test may end with a buffer queued or closes refused, so both are lifted before
        // closing. The close has to come before KivWaveSetDevice(nullptr), which is refused while
        // a device is open and would leave the library pointing at this fixture's members. The
        // close result is ignored because a test may have closed already.
        script.finishOnPoll = true;
        script.closeAnswer = 0;
        WaveOutClose();
        KivWaveSetDevice(nullptr);
        WaveHdrFree(hdr);
    }
};

} // namespace

TEST_F(WaveOut, RefusedOpenLeavesNoDevice) {
    script.openAnswer = 1;
    EXPECT_EQ(WaveOutOpen(hdr), KIV_WAVE_REFUSED);
    EXPECT_EQ(WaveOutDone(), 1);
    EXPECT_EQ(WaveOutClose(), KIV_WAVE_NOT_OPEN);
    script.openAnswer = 0;
    EXPECT_EQ(WaveOutOpen(hdr), KIV_WAVE_OK);
    EXPECT_EQ(script.format.samplesPerSec, 11025);
    EXPECT_EQ(KivWaveSetDevice(nullptr), -1); // not while open
}

TEST_F(WaveOut, BufferStillPlayingBlocksPrepareAndClose) {
    ASSERT_EQ(WaveOutOpen(hdr), KIV_WAVE_OK);
    AudioBuffer *a = Audio16New(10);
    ASSERT_EQ(WaveAudioPrepPlay(a), KIV_WAVE_OK);
    AudioFree(a); // the prepared buffer keeps the samples alive
    // Ten 16-bit samples take 10 * 2 = 20 bytes, so this plays the whole buffer.
    ASSERT_EQ(WaveAudioPlay(20), KIV_WAVE_OK);
    EXPECT_EQ(script.lastLength, 20);
    EXPECT_EQ(WaveOutDone(), 0);
    AudioBuffer *other = Audio16New(4);
    EXPECT_EQ(WaveAudioPrepPlay(other), KIV_WAVE_REFUSED);
    AudioFree(other);
    EXPECT_EQ(WaveAudioPlay(20), KIV_WAVE_REFUSED);
    EXPECT_EQ(WaveOutClose(), KIV_WAVE_REFUSED);
    // The next WaveOutDone polls the device, and that poll marks the buffer done.
    script.finishOnPoll = true;
    EXPECT_EQ(WaveOutDone(), 1);
    EXPECT_EQ(WaveOutClose(), KIV_WAVE_OK);
    // Only the successful close reached the device; the one refused during playback never called
    // ScClose.
    EXPECT_EQ(script.closes, 1);
}

TEST_F(WaveOut, RefusedWriteAndCloseAreReported) {
    ASSERT_EQ(WaveOutOpen(hdr), KIV_WAVE_OK);
    AudioBuffer *a = Audio8New(8);
    ASSERT_EQ(WaveAudioPrepPlay(a), KIV_WAVE_OK);
    script.writeAnswer = 1;
    EXPECT_EQ(WaveAudioPlay(8), KIV_WAVE_REFUSED);
    EXPECT_EQ(WaveOutDone(), 0);
    script.closeAnswer = 1;
    EXPECT_EQ(WaveOutClose(), KIV_WAVE_REFUSED); // still open
    EXPECT_EQ(WaveOutOpen(hdr), KIV_WAVE_ALREADY_OPEN);
    script.closeAnswer = 0;
    // Succeeds although finishOnPoll is still false: a buffer whose write was refused does not
    // block closing as a playing one does.
    EXPECT_EQ(WaveOutClose(), KIV_WAVE_OK);
    AudioFree(a);
}

TEST(WaveHdr, FailedParseLeavesHeaderAndCursor) {
    const uint8_t canonical[44] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                   'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                   0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    BitStream *bs = BitStreamNew(44);
    std::memcpy(bs->buffer, canonical, 44);
    bs->endDataPtr = bs->buffer + 43; // one byte short
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    WaveHdr *h = WaveHdrNew();
    EXPECT_EQ(WaveHdrParse(bp, h), KIV_WAVE_TRUNCATED);
    EXPECT_EQ(BitParserTell(bp), 0);
    EXPECT_EQ(h->numOfChan, 1);
    // The failed parse left the cursor at 0, so the same parser can try again without a seek.
    bs->endDataPtr = bs->buffer + 44;
    EXPECT_EQ(WaveHdrParse(bp, h), 44);
    EXPECT_EQ(h->numOfChan, 2);
    EXPECT_EQ(h->samplesPerSec, 44100);
    // Extra format bytes are written after their size and counted in both sizes.
    h->extraSize = 3;
    h->extra = static_cast<uint8_t *>(std::malloc(3));
    std::memcpy(h->extra, "xyz", 3);
    // 44 header bytes + 2 for the extra size + 3 extra bytes = 49, an exact fit.
    BitStream *out = BitStreamNew(49);
    BitParserWrap(bp, out);
    EXPECT_EQ(WaveHdrEncode(h, bp), 49);
    EXPECT_EQ(out->buffer[16], 21);    // fmt size 16 + 3 + 2
    EXPECT_EQ(out->buffer[4], 36 + 5); // RIFF size
    // The extra bytes start at 12 (RIFF and WAVE) + 8 (chunk id and size) + 16 (format fields) + 2
    // (extra size) = 38.
    EXPECT_EQ(std::memcmp(out->buffer + 38, "xyz", 3), 0);
    BitParserWrap(bp, out);
    BitParserSeek(bp, 1);
    EXPECT_EQ(WaveHdrEncode(h, bp), -1); // one byte short: nothing written
    WaveHdrFree(h);
    BitParserFree(bp);
    BitStreamFree(bs);
    BitStreamFree(out);
}
