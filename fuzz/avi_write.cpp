/*
 * avi_write.cpp --
 *
 *	Fuzz target of the AVI writer, read back: the input chooses a file of
 *	one video stream (uncompressed or Motion JPEG, any small size, frame
 *	rate and key interval) and perhaps a PCM audio stream (8 or 16 bits,
 *	one or two channels) in either order, then a sequence of frame and
 *	audio writes of the input's pixels and samples. The file is closed and
 *	opened again: it must open, have the streams written, and give back
 *	every uncompressed frame and every audio sample exactly (Motion JPEG
 *	frames must decode to the stream's size). Pictures are at most 24 x 16
 *	(Motion JPEG 16 x 16), a file at most 6 writes (2 Motion JPEG frames),
 *	so that one input stays cheap.
 */
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kiv/audio.h"
#include "kiv/avi.h"
#include "kiv/image.h"

namespace {

using fuzz::Check;

struct Frame {
    std::vector<uint8_t> r, g, b;
};

ByteImage *Plane(int w, int h, const std::vector<uint8_t> &samples) {
    ByteImage *p = ByteNew(w, h);
    std::memcpy(p->firstByte, samples.data(), samples.size());
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192)
        return 0;
    FuzzedDataProvider in(data, size);
    /* Motion JPEG one file in eight: its encoder's set-up (tables, planes) and
       each frame's coding cost many times an uncompressed file, and the
       reader's side of it has its own target (avi_riff). */
    bool mjpeg = in.ConsumeIntegralInRange(0, 7) == 0;
    /* A Motion JPEG picture of at most one 16 x 16 unit: each one costs a whole encode. */
    int w = in.ConsumeIntegralInRange(1, mjpeg ? 16 : 24), h = in.ConsumeIntegralInRange(1, 16);
    int fps = in.ConsumeIntegralInRange(1, 60), keyInterval = in.ConsumeIntegralInRange(1, 4);
    bool audio = in.ConsumeBool(), audioFirst = in.ConsumeBool();
    int channels = in.ConsumeIntegralInRange(1, 2), bits = in.ConsumeBool() ? 16 : 8;
    int rate = in.ConsumeIntegralInRange(1, 48000);

    /* In memory when the machine has /dev/shm (see avi_riff.cpp). */
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/kiv_fuzz_avi_write_" + std::to_string(getpid()) + ".avi";
    AviFile *file;
    Check(AviFileCreate(path.c_str(), &file) == 0);
    AviStream *video = nullptr, *sound = nullptr;
    uint32_t codec = mjpeg ? 0x47504A4Du /* MJPG */ : 0x20424944u /* DIB  */;
    if (audio && audioFirst)
        Check(AviAudioStreamCreate(file, channels, bits, rate, &sound) == 0);
    Check(AviVideoStreamCreate(file, codec, w, h, fps, keyInterval, -1, 0, &video) == 0);
    if (audio && !audioFirst)
        Check(AviAudioStreamCreate(file, channels, bits, rate, &sound) == 0);

    std::vector<Frame> frames;
    std::vector<uint8_t> sent; /* the audio bytes written, in file order */
    int width = bits / 8;
    int videoFrames = 0;
    for (int step = 0; step < 6 && in.remaining_bytes() > 0; step++) {
        if (!sound || in.ConsumeBool()) {
            if (mjpeg && videoFrames == 2)
                continue;
            videoFrames++;
            Frame f;
            for (auto *plane : {&f.r, &f.g, &f.b})
                *plane = in.ConsumeBytes<uint8_t>(static_cast<size_t>(w * h)), plane->resize(w * h);
            ByteImage *r = Plane(w, h, f.r), *g = Plane(w, h, f.g), *b = Plane(w, h, f.b);
            Check(AviVideoFrameWrite(video, r, g, b) == 0);
            ByteFree(r);
            ByteFree(g);
            ByteFree(b);
            frames.push_back(std::move(f));
        } else {
            int n = in.ConsumeIntegralInRange(0, 300);
            std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(static_cast<size_t>(n * channels * width));
            bytes.resize(n * channels * width);
            /* length counts sample frames; the buffer behind it holds every channel. */
            AudioBuffer *buffer = width == 2 ? Audio16New(n * channels) : Audio8New(n * channels);
            if (n)
                std::memcpy(buffer->firstSample, bytes.data(), bytes.size());
            AudioBuffer *clip = width == 2 ? Audio16Clip(buffer, 0, n) : Audio8Clip(buffer, 0, n);
            int32_t written = -1;
            Check(AviAudioFrameWrite(sound, clip, &written) == 0 && written == n);
            AudioFree(clip);
            AudioFree(buffer);
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
    }
    AviStreamClose(video);
    if (sound)
        AviStreamClose(sound);
    Check(AviFileClose(file) == 0);

    Check(AviFileOpen(path.c_str(), &file) == 0);
    Check(file->numStreams == (audio ? 2 : 1));
    for (int i = 0; i < file->numStreams; i++) {
        AviStream *s;
        Check(AviStreamOpen(file, i, &s) == 0);
        if (s->type == AVI_TYPE_VIDEO) {
            Check(i == (audio && audioFirst ? 1 : 0));
            AviVideoSub *v = static_cast<AviVideoSub *>(s->sub);
            Check(v->width == w && v->height == h);
            Check(AviStreamStartDecode(s) == 0);
            ByteImage *r = ByteNew(w, h), *g = ByteNew(w, h), *b = ByteNew(w, h);
            for (const Frame &f : frames) {
                Check(AviVideoFrameRead(s, r, g, b) == 0);
                if (!mjpeg)
                    Check(std::memcmp(r->firstByte, f.r.data(), f.r.size()) == 0 &&
                          std::memcmp(g->firstByte, f.g.data(), f.g.size()) == 0 &&
                          std::memcmp(b->firstByte, f.b.data(), f.b.size()) == 0);
            }
            /* Past the last frame there is nothing to read. */
            Check(AviVideoFrameRead(s, r, g, b) != 0);
            ByteFree(r);
            ByteFree(g);
            ByteFree(b);
        } else {
            Check(s->type == AVI_TYPE_AUDIO);
            int formatTag, ch, hz, bps;
            Check(AviStreamAudioFormat(s, &formatTag, &ch, &hz, &bps) == 0);
            Check(formatTag == 1 && ch == channels && hz == rate && bps == bits);
            int samples = static_cast<int>(sent.size()) / width;
            AudioBuffer *back = width == 2 ? Audio16New(samples + channels) : Audio8New(samples + channels);
            int32_t got = 0;
            Check(AviAudioFrameRead(s, back, &got) == 0);
            Check(got * channels == samples);
            Check(sent.empty() || std::memcmp(back->firstSample, sent.data(), sent.size()) == 0);
            AudioFree(back);
        }
        AviStreamClose(s);
    }
    AviFileClose(file);
    return 0;
}
